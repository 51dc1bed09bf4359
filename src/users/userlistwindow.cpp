/*
 * Lists the database accounts in a read-only table with four columns and lets the user add an
 * account, remove the selected one or set its password. Adding and setting a password go through a
 * UserDialog, and removing asks for confirmation first. The constructor builds the table and the
 * buttons once. open() fills the table and then runs the window modally, and each successful
 * change calls refresh() to read the accounts again. m_users keeps the accounts in the same order
 * as the table rows, which lets currentLogin() turn the selected row back into a login. The three
 * action buttons are wired through connectGuarded with the shared MessageService, while Close
 * simply rejects the dialog.
 */
#include "users/userlistwindow.h"

#include "data/datamodule.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowsetup.h"
#include "users/userdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tabel {

UserListWindow::UserListWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("UserListWindow"));
    setWindowTitle(QStringLiteral("Пользователи"));
    auto *column = new QVBoxLayout(this);
    // The table starts with no rows because refresh() sets the row count. Its four columns match
    // the cells refresh() writes: login, name, role or worker label, and time added.
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("usersTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Вход"), QStringLiteral("Фамилия И.О."),
                                        QStringLiteral("Роль"), QStringLiteral("Добавлен")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table is only for display and selection. Every change goes through the buttons below.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(m_table);
    auto *row = new QHBoxLayout;
    auto button = [&](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, none of these buttons becomes the dialog's default while it has
        // focus, so Enter does not press it by accident.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton *add = button(QStringLiteral("Добавить"), "addButton");
    // Remove and password are kept as members so refresh() can disable them when there are no
    // accounts.
    m_remove = button(QStringLiteral("Удалить"), "removeButton");
    m_password = button(QStringLiteral("Сменить пароль"), "passwordButton");
    row->addStretch();
    QPushButton *close = button(QStringLiteral("Закрыть"), "closeButton");
    column->addLayout(row);
    MessageService *messages = m_context.services.messages;
    connectGuarded(add, &QPushButton::clicked, this, messages, [this] { addUser(); });
    connectGuarded(m_remove, &QPushButton::clicked, this, messages, [this] { removeUser(); });
    connectGuarded(m_password, &QPushButton::clicked, this, messages, [this] { resetPassword(); });
    // Close is connected directly to reject() rather than through the guard, since it does no work
    // of its own.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    setUpWindow(this, Frame::Sizable, Placement::MainWindowCentre);
    resize(640, 360);
}

void UserListWindow::open()
{
    // The table is filled before the modal run starts, so the window never shows stale or empty
    // rows.
    refresh();
    m_context.services.exec(this);
}

void UserListWindow::refresh()
{
    // The selected login is saved before rereading so the same account stays selected. It is
    // matched by login, not by row, because rows shift. Example: b is selected at row 1 and a
    // above it is removed; b is now row 0, and row 0 gets selected.
    const QString keep = currentLogin();
    m_users = accessUsers(&m_context.data->connection());
    m_table->setRowCount(int(m_users.size()));
    // If the saved login is gone, or nothing was selected, the selection falls back to the first
    // row.
    int current = 0;
    for (int i = 0; i < m_users.size(); ++i) {
        const AccessUser &u = m_users.at(i);
        // Accounts flagged as worker show a fixed label instead of a role name. The time added is
        // converted to local time before formatting.
        const QStringList cells{u.login, u.name,
                                u.worker ? QStringLiteral("Страница работника") : roleName(u.role),
                                u.added.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
        if (u.login == keep)
            current = i;
    }
    // An empty list selects nothing and disables both row buttons, so their handlers never see a
    // missing selection from here.
    if (!m_users.isEmpty())
        m_table->selectRow(current);
    m_table->resizeColumnsToContents();
    m_remove->setEnabled(!m_users.isEmpty());
    m_password->setEnabled(!m_users.isEmpty());
}

QString UserListWindow::currentLogin() const
{
    const int row = m_table->currentRow();
    // Returns an empty string when there is no current row (-1) or the row lies outside m_users.
    // Callers treat that as nothing to do.
    return row >= 0 && row < m_users.size() ? m_users.at(row).login : QString();
}

void UserListWindow::addUser()
{
    // The account is created inside the callback handed to the dialog. The list is reread only
    // when the dialog finishes Accepted.
    UserDialog dialog(
        UserDialog::Mode::NewUser, QString(), m_context.services.messages,
        [this](const UserDialog::Answers &a) {
            addAccessUser(&m_context.data->connection(), a.login, a.role, a.name, a.password);
        },
        this);
    if (m_context.services.exec(&dialog) == QDialog::Accepted)
        refresh();
}

void UserListWindow::removeUser()
{
    const QString login = currentLogin();
    if (login.isEmpty())
        return;
    // Nothing is removed unless the user confirms the question naming the login.
    if (!m_context.services.messages->ask(QStringLiteral("Подтверждение"),
                                          QStringLiteral("Удалить пользователя %1?").arg(login)))
        return;
    removeAccessUser(&m_context.data->connection(), login);
    refresh();
}

void UserListWindow::resetPassword()
{
    const QString login = currentLogin();
    if (login.isEmpty())
        return;
    // The login is captured by value, so the callback changes the password of the account that was
    // selected when the dialog opened, whatever happens to the table later.
    UserDialog dialog(
        UserDialog::Mode::SetPassword, login, m_context.services.messages,
        [this, login](const UserDialog::Answers &a) {
            setAccessPassword(&m_context.data->connection(), login, a.password);
        },
        this);
    // Only an accepted dialog leads to the information message. The table is not reread because it
    // shows no password.
    if (m_context.services.exec(&dialog) == QDialog::Accepted)
        m_context.services.messages->show(QStringLiteral("Информация"),
                                          QStringLiteral("Пароль пользователя %1 изменён.").arg(login),
                                          MessageService::Icon::Information);
}

} // namespace tabel

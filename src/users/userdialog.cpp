/*
 * Builds a form whose fields depend on the mode, checks the answers when OK is pressed, and only
 * then passes them to the caller's action. Login, name and role fields exist only for a new user,
 * and the current-password field only for one's own password. The fields a mode lacks stay null,
 * and accept leaves their answers empty. A validation problem or a DataError from the action is
 * shown and keeps the dialog open, while success closes it as accepted.
 */
#include "users/userdialog.h"

#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "shop/access.h"
#include "ui/messageservice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace tabel {

namespace {
QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(128);
    return edit;
}
} // namespace

UserDialog::UserDialog(Mode mode, const QString &login, MessageService *messages,
                       std::function<void(const Answers &)> action, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_messages(messages), m_action(std::move(action))
{
    setObjectName(QStringLiteral("UserDialog"));
    auto *form = new QFormLayout(this);
    // SetPassword adds no field of its own, only the new password and its repeat below.
    switch (mode) {
    case Mode::NewUser:
        setWindowTitle(QStringLiteral("Новый пользователь"));
        m_login = new QLineEdit(this);
        m_login->setObjectName(QStringLiteral("loginEdit"));
        m_login->setMaxLength(63);
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("nameEdit"));
        m_name->setMaxLength(100);
        m_role = new QComboBox(this);
        m_role->setObjectName(QStringLiteral("roleBox"));
        // The role's number is stored as item data, which accept turns back into a Role.
        for (Role r : {Role::Reporting, Role::Entry, Role::Acceptance, Role::Full})
            m_role->addItem(roleName(r), int(r));
        form->addRow(QStringLiteral("Вход"), m_login);
        form->addRow(QStringLiteral("Фамилия И.О."), m_name);
        form->addRow(QStringLiteral("Роль"), m_role);
        break;
    case Mode::SetPassword:
        setWindowTitle(QStringLiteral("Новый пароль: ") + login);
        break;
    case Mode::OwnPassword:
        setWindowTitle(QStringLiteral("Смена пароля: ") + login);
        m_current = passwordEdit(this, "currentEdit");
        form->addRow(QStringLiteral("Текущий пароль"), m_current);
        break;
    }
    m_password = passwordEdit(this, "passwordEdit");
    m_repeat = passwordEdit(this, "repeatEdit");
    form->addRow(mode == Mode::NewUser ? QStringLiteral("Пароль") : QStringLiteral("Новый пароль"),
                 m_password);
    form->addRow(QStringLiteral("Повторите пароль"), m_repeat);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button texts are set here, so they read in Russian even where Qt's translations are
    // missing.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(380);
}

QString UserDialog::problem(const Answers &a) const
{
    // Checks run in form order and the first failure is returned: login, name, current password,
    // repeat, then the password rules.
    if (m_mode == Mode::NewUser) {
        if (const QString why = loginProblem(a.login); !why.isEmpty())
            return why;
        if (a.name.isEmpty())
            return QStringLiteral("Укажите фамилию и инициалы.");
    }
    if (m_mode == Mode::OwnPassword && a.current.isEmpty())
        return QStringLiteral("Введите текущий пароль.");
    // The repeat is compared with the untrimmed password, so a stray space makes the two differ.
    if (a.password != m_repeat->text())
        return QStringLiteral("Пароли не совпадают.");
    return passwordProblem(a.password);
}

void UserDialog::accept()
{
    Answers a;
    // The login is trimmed and the name's spaces collapsed ("  Иванов   И.И. " gives "Иванов
    // И.И."); passwords are taken as typed.
    if (m_login)
        a.login = m_login->text().trimmed();
    if (m_name)
        a.name = m_name->text().simplified();
    if (m_role)
        a.role = Role(m_role->currentData().toInt());
    if (m_current)
        a.current = m_current->text();
    a.password = m_password->text();
    const QString why = problem(a);
    if (!why.isEmpty()) {
        // The dialog stays open with the fields as typed.
        m_messages->error(QStringLiteral("Ошибка"), why);
        return;
    }
    try {
        // Only a DataError is caught here; any other exception leaves accept without closing the
        // dialog.
        m_action(a);
    } catch (const DataError &e) {
        m_messages->error(QStringLiteral("Ошибка"), e.message());
        return;
    }
    QDialog::accept();
}

} // namespace tabel

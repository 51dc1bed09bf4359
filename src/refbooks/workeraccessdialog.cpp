/*
 * A dialog for one worker's login to his own page. It reads the current login and lets the user
 * create one with a freshly made first password or replace that password, withdraw the login, and
 * print a slip. m_login and m_password are its state: each action changes them and then calls
 * showState, which derives every label, the give button's text and which buttons are enabled. The
 * first password lives only in this dialog object, shown on screen and on the slip, and is empty
 * again after a withdrawal or when the dialog is built anew.
 */
#include "refbooks/workeraccessdialog.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "shop/access.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowsetup.h"

#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tabel {

WorkerAccessDialog::WorkerAccessDialog(const AppContext &context, int worker, const QString &name,
                                       QWidget *parent)
    : QDialog(parent), m_context(context), m_worker(worker), m_name(name.trimmed())
{
    setObjectName(QStringLiteral("WorkerAccessDialog"));
    setWindowTitle(QStringLiteral("Доступ к странице"));
    auto *layout = new QVBoxLayout(this);
    // The label escapes the name as HTML so that it cannot be read as markup; the slip prints it
    // unescaped.
    layout->addWidget(
        new QLabel(QStringLiteral("Работник: %1 (№ %2)").arg(m_name.toHtmlEscaped()).arg(worker)));
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("stateLabel"));
    layout->addWidget(m_state);
    auto *form = new QFormLayout;
    m_loginEdit = new QLineEdit;
    m_loginEdit->setObjectName(QStringLiteral("loginEdit"));
    // At most 63 characters may be typed; any other rule on logins is loginProblem's.
    m_loginEdit->setMaxLength(63);
    form->addRow(QStringLiteral("Вход (табельный номер):"), m_loginEdit);
    layout->addLayout(form);
    m_passwordLabel = new QLabel;
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    m_passwordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = m_passwordLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_passwordLabel->setFont(big);
    layout->addWidget(m_passwordLabel);

    auto *buttons = new QHBoxLayout;
    m_give = new QPushButton;
    m_give->setObjectName(QStringLiteral("giveButton"));
    m_withdraw = new QPushButton(QStringLiteral("Отозвать доступ"));
    m_withdraw->setObjectName(QStringLiteral("withdrawButton"));
    m_print = new QPushButton(QStringLiteral("Печать листка..."));
    m_print->setObjectName(QStringLiteral("printButton"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton *b : {m_give, m_withdraw, m_print, close})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    MessageService *messages = m_context.services.messages;
    connectGuarded(m_give, &QPushButton::clicked, this, messages, [this] { give(); });
    connectGuarded(m_withdraw, &QPushButton::clicked, this, messages, [this] { withdraw(); });
    connectGuarded(m_print, &QPushButton::clicked, this, messages, [this] { printSlip(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);
    m_login = workerLogin(&m_context.data->connection(), worker);
    // Without a login yet, the edit proposes the worker's number, so worker 17 gets 17 as the
    // suggested login.
    m_loginEdit->setText(m_login.isEmpty() ? QString::number(worker) : m_login);
    showState();
}

void WorkerAccessDialog::showState()
{
    const bool has = !m_login.isEmpty();
    m_state->setText(has ? QStringLiteral("Вход на страницу: %1").arg(m_login.toHtmlEscaped())
                         : QStringLiteral("Доступа к странице нет."));
    // An existing login cannot be edited, so giving again only makes a new password for the same
    // login.
    m_loginEdit->setReadOnly(has);
    m_give->setText(has ? QStringLiteral("Новый пароль") : QStringLiteral("Дать доступ"));
    m_withdraw->setEnabled(has);
    // Printing is possible only after a password was made in this dialog, because the slip carries
    // it.
    m_print->setEnabled(!m_password.isEmpty());
    m_passwordLabel->setText(
        m_password.isEmpty()
            ? QString()
            : QStringLiteral("Первый пароль: %1 (показан один раз; сменить при первом входе)")
                  .arg(m_password));
}

void WorkerAccessDialog::give()
{
    const QString login = m_loginEdit->text().trimmed();
    // The login is checked before any question or server call; a non-empty text is the reason
    // shown to the user.
    if (const QString why = loginProblem(login); !why.isEmpty()) {
        m_context.services.messages->error(windowTitle(), why);
        return;
    }
    // Replacing the password of an existing login asks first; giving a first login does not ask.
    if (!m_login.isEmpty() && !m_context.services.messages->ask(
                                  windowTitle(), QStringLiteral("Дать работнику новый первый пароль? Прежний "
                                                                "перестанет действовать.")))
        return;
    // The password is made before the server call. If the call throws, it is dropped and the
    // dialog's state stays as it was.
    const QString password = firstPassword();
    try {
        addWorkerUser(&m_context.data->connection(), login, m_worker, password);
    } catch (const DataError &e) {
        // The server's own sentence ("У работника 17 уже есть вход 1017."), without its report.
        QString why = e.message();
        // Everything up to and including "ERROR:" (6 characters) is dropped and only the first
        // line is kept, trimmed, so "x ERROR: text" followed by a detail line becomes "text".
        // Without that marker the whole first line is shown.
        if (const int at = why.indexOf(QLatin1String("ERROR:")); at >= 0)
            why = why.mid(at + 6);
        m_context.services.messages->error(windowTitle(), why.section(u'\n', 0, 0).trimmed());
        return;
    }
    // The state changes only after the server accepted the login.
    m_login = login;
    m_password = password;
    showState();
}

void WorkerAccessDialog::withdraw()
{
    if (m_login.isEmpty() || !m_context.services.messages->ask(
                                 windowTitle(), QStringLiteral("Отозвать у работника доступ к странице?")))
        return;
    // If this call throws, the clearing below is skipped and the dialog keeps showing the login.
    removeAccessUser(&m_context.data->connection(), m_login);
    m_login.clear();
    m_password.clear();
    // With access withdrawn, the edit again proposes the worker's number as the login.
    m_loginEdit->setText(QString::number(m_worker));
    showState();
}

void WorkerAccessDialog::printSlip()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Any result other than Accepted prints nothing.
    if (m_context.services.exec(&dialog) != QDialog::Accepted)
        return;
    QPainter p;
    // begin fails when the printer cannot be used; the error is shown and nothing is drawn.
    if (!p.begin(&printer)) {
        m_context.services.messages->error(windowTitle(), QStringLiteral("Принтер недоступен."));
        return;
    }
    const QStringList lines = {
        QStringLiteral("Табель: моя выработка"),
        QStringLiteral("Работник: %1").arg(m_name),
        QStringLiteral("Вход: %1").arg(m_login),
        QStringLiteral("Первый пароль: %1").arg(m_password),
        QStringLiteral("При первом входе смените пароль на свой."),
        QStringLiteral("Выдан %1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"))),
    };
    QFont font(QStringLiteral("Liberation Sans"), 12);
    p.setFont(font);
    // Lines are one and a half font heights apart, starting one step down, since drawText places
    // the baseline at y: with a 20-pixel font height the baselines fall at 30, 60, 90 and so on.
    const int step = p.fontMetrics().height() * 3 / 2;
    int y = step;
    for (const QString &line : lines) {
        p.drawText(0, y, line);
        y += step;
    }
    p.end();
}

} // namespace tabel

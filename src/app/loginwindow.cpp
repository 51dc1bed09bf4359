#include "app/loginwindow.h"

#include "ui_loginwindow.h"

#include "app/versioncheck.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/session.h"
#include "register/registerwindow.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>

namespace tabel {

LoginWindow::LoginWindow(const AppContext &context, VersionCheck *versionCheck, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::LoginWindow>()), m_context(context),
      m_versionCheck(versionCheck)
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Fixed, Placement::ScreenCentre);

    m_terminateTimer = new QTimer(this);
    m_terminateTimer->setObjectName(QStringLiteral("terminateTimer"));
    m_terminateTimer->setInterval(kTerminateDelay);
    m_terminateTimer->setSingleShot(true);
    connect(m_terminateTimer, &QTimer::timeout, this, [this] { m_context.services.quit(); });
    if (m_versionCheck)
        connect(m_versionCheck, &VersionCheck::outdated, m_terminateTimer, qOverload<>(&QTimer::start));

    connectGuarded(ui->loginButton, &QPushButton::clicked, this, m_context.services.messages,
                   [this] { login(); });
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // "Отмена" and Esc end the program, not only hide its main window.
    connect(this, &QDialog::rejected, this, [this] { m_context.services.quit(); });
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::setAccess(const AccessState &access)
{
    m_access = access;
    if (!access.personal || m_userEdit)
        return;
    // The login and its label go before the password, in the same row.
    auto *row = static_cast<QHBoxLayout *>(layout());
    auto *userLabel = new QLabel(QStringLiteral("Пользователь"), this);
    m_userEdit = new QLineEdit(this);
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    m_userEdit->setMaxLength(63); // the longest name PostgreSQL keeps
    m_userEdit->setMinimumWidth(140);
    userLabel->setBuddy(m_userEdit);
    auto *passwordLabel = new QLabel(QStringLiteral("Пароль"), this);
    passwordLabel->setBuddy(ui->passwordEdit);
    row->insertWidget(0, userLabel);
    row->insertWidget(1, m_userEdit);
    row->insertWidget(2, passwordLabel);
    setTabOrder(m_userEdit, ui->passwordEdit);
    // Shown already (the program's start shows it before the connection): it grows about its centre.
    const QRect before = geometry();
    for (QWidget *w : {static_cast<QWidget *>(userLabel), static_cast<QWidget *>(m_userEdit),
                       static_cast<QWidget *>(passwordLabel)})
        w->setVisible(true);
    layout()->activate();
    if (isVisible())
        move(before.center().x() - sizeHint().width() / 2, y());
    if (m_versionCheck) {
        m_versionCheck->setMayRaise(false); // the shared login only reads the build's record
        m_versionCheck->setRaiseByOwner(true);
    }
}

void LoginWindow::openAtStart()
{
    show();
    activateOnce(); // when it was shown before the connection was there
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_marked) {
        m_marked = true;
        markShown(this);
    }
    if (m_context.data->connection().isOpen())
        activateOnce();
}

void LoginWindow::activateOnce()
{
    if (m_activated)
        return;
    m_activated = true;
    guarded(m_context.services.messages, [this] { activate(); });
}

void LoginWindow::activate()
{
    Session *session = m_context.session;
    if (m_versionCheck) {
        m_versionCheck->run(VersionCheck::Trigger::Login);
        session->setBuild(m_versionCheck->stamp().date, m_versionCheck->stamp().time);
    }
    if (m_userEdit)
        m_userEdit->setFocus();
    setWindowTitle(QStringLiteral("Авторизация (build: ") + QString::number(session->buildDate()) +
                   QLatin1Char('.') + QString::number(session->buildTime()) + QLatin1Char(')'));
}

void LoginWindow::login()
{
    Session *session = m_context.session;
    session->setShiftView(1);
    Role role = Role::None;
    if (m_access.personal) {
        role = personalLogin(m_userEdit->text().trimmed(), ui->passwordEdit->text());
    } else {
        const QString typed = trimPassword(ui->passwordEdit->text());
        session->setUserPassword(typed);
        role = roleForPassword(typed);
    }
    if (role == Role::None) {
        m_context.services.messages->error(QStringLiteral("Ошибка"),
                                           QStringLiteral("Введены неверные данные."));
        return;
    }
    m_role = role;
    session->setRole(role);
    // Who changes what, for the database's history: kept on the session, also after a reconnection.
    // With personal logins the server knows who it is.
    if (!m_access.personal)
        m_context.data->connection().setSessionValue(QStringLiteral("tabel.role"), roleName(role));
    applyRole(role, m_context.windows->windows());
    session->shiftViews().setAcceptanceFilter(QStringLiteral("ta"));
    hide();
    m_context.windows->get<RegisterWindow>()->openAfterLogin();
    close();
    m_context.services.quit();
}

Role LoginWindow::personalLogin(const QString &user, const QString &password)
{
    // Nothing the server would take as a login is sent: no empty field, no character that would
    // change the connection string.
    if (user.isEmpty() || password.isEmpty() || !fitsConnectionString(user))
        return Role::None;
    try {
        m_context.data->logIn(Login{user, password, {}});
    } catch (const DataError &) {
        if (m_context.data->connection().isOpen())
            return Role::None; // refused: the shared connection stands again
        throw;
    }
    const Role role = sessionRole(&m_context.data->connection(), m_access.roles);
    if (role == Role::None) {
        // A login of the server that is in none of the program's groups.
        m_context.data->logIn(Login{});
        return Role::None;
    }
    m_context.session->setPersonalLogin(user);
    if (m_versionCheck) {
        m_versionCheck->setMayRaise(true);
        m_versionCheck->run(VersionCheck::Trigger::Login);
    }
    return role;
}

} // namespace tabel

#pragma once

#include "data/session.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;

namespace tabel {

class MessageService;

// Asks for what a user is given: a new user's login, name, role and password; a new password for a
// user; or the caller's own new password after his current one. "ОК" hands the answers to the action,
// which may refuse with a DataError: its message is shown and the dialog stays open.
class UserDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { NewUser, SetPassword, OwnPassword };
    struct Answers
    {
        QString login, name, current, password;
        Role role = Role::None;
    };

    UserDialog(Mode mode, const QString &login, MessageService *messages,
               std::function<void(const Answers &)> action, QWidget *parent = nullptr);

    void accept() override;

private:
    QString problem(const Answers &a) const;

    Mode m_mode;
    MessageService *m_messages;
    std::function<void(const Answers &)> m_action;
    QLineEdit *m_login = nullptr, *m_name = nullptr, *m_current = nullptr, *m_password, *m_repeat;
    QComboBox *m_role = nullptr;
};

} // namespace tabel

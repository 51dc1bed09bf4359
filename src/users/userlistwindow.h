#pragma once

#include "shop/access.h"
#include "ui/appcontext.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace tabel {

// The users of a database whose rights the server decides, for the full-access role: who they are
// and in which role, and buttons to add one, remove one and give one a new password.
class UserListWindow : public QDialog
{
    Q_OBJECT
public:
    explicit UserListWindow(const AppContext &context, QWidget *parent = nullptr);

    // Reads the list anew and shows the window modally.
    void open();
    void refresh();
    QTableWidget *table() const { return m_table; }

private:
    QString currentLogin() const;
    void addUser();
    void removeUser();
    void resetPassword();

    AppContext m_context;
    QTableWidget *m_table;
    QPushButton *m_remove, *m_password;
    QList<AccessUser> m_users;
};

} // namespace tabel

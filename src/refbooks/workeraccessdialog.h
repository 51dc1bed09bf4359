#pragma once

#include "ui/appcontext.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tabel {

// "Доступ к странице": a worker's login for his own page, given or withdrawn by the full-access user.
// A first password is made here, shown once and printable on a slip; the worker changes it at his
// first login.
class WorkerAccessDialog : public QDialog
{
    Q_OBJECT
public:
    WorkerAccessDialog(const AppContext &context, int worker, const QString &name, QWidget *parent = nullptr);

    // The worker's login after what was done here; empty without access.
    QString login() const { return m_login; }
    QString shownPassword() const { return m_password; }

    void give();
    void withdraw();
    void printSlip();

private:
    void showState();

    AppContext m_context;
    int m_worker;
    QString m_name, m_login, m_password;
    QLabel *m_state, *m_passwordLabel;
    QLineEdit *m_loginEdit;
    QPushButton *m_give, *m_withdraw, *m_print;
};

} // namespace tabel

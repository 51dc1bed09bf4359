#pragma once

#include "data/session.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tabel {

class Connection;

// Who may do what, decided by the database server. A database switched to personal logins has a
// role that owns the program's objects and that nobody logs in as, and a group role per access
// role; each person logs in with a login of his own in one group. A database not switched keeps the
// shared login and the program's passwords.
struct AccessRoles
{
    QString owner, reports, entry, acceptance, full;
    // The workers' own page: each worker's login reads his own rows alone (row-level security).
    QString worker;
    QString group(Role role) const;
};

struct AccessState
{
    bool personal = false; // switched to personal logins
    AccessRoles roles;
    QString sharedLogin;
    QDateTime since;
    QString by;
};

// The roles' names for a database: its name when it is a plain lower-case one, else a digest of it.
AccessRoles accessRolesFor(const QString &database);

// What a role's group is granted, object by object: "table accounts_dep.smena", "sequence of
// accounts_dep.smena" (its id's), "schema cmn_contractor", "function accounts_dep.tabel_rebuild_month
// (integer, integer)"; privileges as SQL says them, "(*)" standing for every column but id. Derived
// from what each role's windows and commands run.
struct AccessGrant
{
    QString object;
    QString reports, entry, acceptance, full;
    QString forRole(Role role) const;
};
const QList<AccessGrant> &accessGrants();

// Read by any login, the shared one included. Not switched when the record is not there.
AccessState readAccess(Connection *connection);

// The access role of the connection's login: the first group, in the program's order, it belongs
// to; None when it is in none.
Role sessionRole(Connection *connection, const AccessRoles &roles);

// Switches the database (run by an administrator: a login that may create roles and owns the
// program's tables, not the shared login), in one transaction under the preparation lock; safe to
// run again, which sets the grants anew. Reports each step.
void secureAccess(Connection *connection, const QString &database,
                  const std::function<void(const QString &)> &progress);

// The users of a switched database. Passwords travel as their SCRAM secret only.
struct AccessUser
{
    QString login;
    QString name;
    Role role = Role::None;
    QDateTime added;
    bool worker = false; // a worker's login for his own page, no role of the program's
};
QList<AccessUser> accessUsers(Connection *connection);
void addAccessUser(Connection *connection, const QString &login, Role role, const QString &name,
                   const QString &password);
void removeAccessUser(Connection *connection, const QString &login);
void setAccessPassword(Connection *connection, const QString &login, const QString &password);
void changeOwnPassword(Connection *connection, const QString &password);

// A worker's login for his own page, with a first password he must change at his first login (an
// empty password keeps the present one). Refused for a worker who has another login.
void addWorkerUser(Connection *connection, const QString &login, int worker, const QString &password);
// The worker's present login, or empty.
QString workerLogin(Connection *connection, int worker);
// A first password for a worker's slip: ten letters and digits that cannot be mistaken for each other.
QString firstPassword();

// The role's short name in commands (reports, entry, acceptance, full), and back.
QString roleKey(Role role);
Role roleFromKey(const QString &key);

// A login the server's functions take: why not, or empty.
QString loginProblem(const QString &login);
// A password a person may be given: why not, or empty.
QString passwordProblem(const QString &password);

} // namespace tabel

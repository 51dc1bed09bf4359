#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tabel {

// Who connects: empty, the shared login the program has always used. A personal login's password
// goes in braces, so that any character of it stays a value; without one, libpq looks for it in
// PGPASSWORD and ~/.pgpass. The CA file the server's certificate must be signed by, for sslmode
// verify-ca and verify-full.
struct Login
{
    QString user;
    QString password;
    QString sslRootCert;
};

// The connection string of the shop's database, piece by piece as the program has always sent it to
// the PostgreSQL ODBC driver; the port and the SSL mode as the settings give them. Throws DataError
// for a value that would add attributes of its own (fitsConnectionString).
QString connectionString(const QString &database, const QString &server, int port = 5432,
                         const QString &sslMode = QStringLiteral("allow"), const Login &login = {});

// The same string for another login: the shared login's replaced by a personal one.
QString withLogin(const QString &connectionString, const Login &login);

// The shared login's name, as every client has used it.
QString sharedLogin();

// A value that may stand in a connection string: no ";", "{", "}", "=" nor a control character.
bool fitsConnectionString(const QString &value);

// The string used without a server on the command line.
QString builtInConnectionString();
QString builtInServer();

// The settings files, read in this order, each key from the first that has it (INI: server, port,
// database, driver = odbc | native, sslmode): the user's ~/.config/tabel/tabel.conf, then the
// machine's /etc/tabel/tabel.conf (TABEL_SYSTEM_CONFIG names another, for tests).
QStringList settingsFiles();
// Every key of the settings files, lower-cased ("server", "warnings/day_hours"), each from the first
// file that has it, its value trimmed.
// origins, when given, receives each key's file.
QMap<QString, QString> settingsValues(QMap<QString, QString> *origins = nullptr);

// Where the program connects: the positional command line (1 database name, 2 server address;
// position 1 counts only with a non-empty position 2; arguments starting with "--" are options, not
// positions), else the settings files, else the built-in database and server.
struct CommandLine
{
    QString database;
    QString server;
    int port = 5432;
    QString sslMode = QStringLiteral("allow");
    Login login;               // --user or --admin-user, or the key user; sslrootcert of the settings
    bool nativeDriver = false; // --native, or driver = native: libpq (QPSQL) instead of ODBC
    QString connectionString() const;
    // [reports] server, port, database of the settings: where reports read (a read-only standby);
    // a key not given is the primary's. Both empty when the settings name no report server.
    QString reportsServer, reportsDatabase;
    int reportsPort = 0;
    QString reportsConnectionString() const;
    QString reportsSource() const; // "10.0.0.2" or "10.0.0.2/shop"; empty: the primary
    // Why these settings cannot be used (a value that would change the connection string), naming
    // the file and key; empty when they can. Checked before anything connects.
    QString refusal;
};
CommandLine parseCommandLine(const QStringList &arguments);

// KEY=value pairs of a connection string, keys upper-cased, a braced value unbraced; used to hand the
// same settings to the native driver.
QMap<QString, QString> connectionStringPairs(const QString &connectionString);

} // namespace tabel

/*
 * Builds the ODBC connection string the program connects with and reads it back as pairs for the
 * native driver. parseCommandLine merges positional arguments, the --user option, PGPASSWORD and
 * the settings files (settingsValues over settingsFiles) into a CommandLine. It records in refusal
 * the first value that could add attributes of its own. CommandLine's string methods then call
 * connectionString, which throws for such a value instead. withLogin later swaps the shared
 * login's UID and PWD pieces for a personal login's, and connectionStringPairs turns the result
 * into upper-cased key/value pairs.
 */
#include "data/connectionstring.h"

#include "data/dataerror.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

#ifndef TABEL_SERVER
#define TABEL_SERVER "127.0.0.1"
#endif

namespace tabel {

namespace {
const QString kDatabase = QStringLiteral("tervo_erp");
const QString kPassword = QStringLiteral("wpvmzkd");
} // namespace

QString builtInServer()
{
    return QStringLiteral(TABEL_SERVER);
}

// A value fits when it holds none of ";", "=", either brace, a control or format character, or a
// line or paragraph separator. An empty value fits, since none_of over nothing is true.
bool fitsConnectionString(const QString &value)
{
    return std::none_of(value.cbegin(), value.cend(), [](QChar c) {
        return c == u';' || c == u'{' || c == u'}' || c == u'=' || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

QString sharedLogin()
{
    return QStringLiteral("sys");
}

namespace {
// A value in braces, its closing braces doubled: ODBC's way to carry ";" and "=" as characters.
QString braced(const QString &value)
{
    // Only the closing brace is doubled: "p}w" becomes "{p}}w}", which connectionStringPairs reads
    // back as "p}w".
    QString out = value;
    out.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return u'{' + out + u'}';
}

bool hasControl(const QString &value)
{
    // Looser than fitsConnectionString: a password may hold ";", "=", braces and format
    // characters, because braced() carries them, but control characters and line or paragraph
    // separators are refused.
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

// UID, PWD and the CA file of a login, as they stand in the string.
QString loginPieces(const Login &login)
{
    // An empty user gives exactly the text withLogin searches for; the two pieces must stay
    // identical or withLogin throws.
    if (login.user.isEmpty())
        return QStringLiteral(";UID=") + sharedLogin() + QStringLiteral(";PWD=") + kPassword;
    if (!fitsConnectionString(login.user))
        throw DataError(QStringLiteral("Недопустимый символ в имени пользователя: %1").arg(login.user));
    if (hasControl(login.password))
        throw DataError(QStringLiteral("Пароль не должен содержать управляющих символов."));
    QString out = QStringLiteral(";UID=") + login.user;
    // Without a password no PWD piece is written at all.
    if (!login.password.isEmpty())
        out += QStringLiteral(";PWD=") + braced(login.password);
    return out;
}

QString rootCertPiece(const Login &login)
{
    if (login.sslRootCert.isEmpty())
        return QString();
    // The path goes unbraced inside pqopt's braced value, and Connection::open later splits that
    // value at spaces, so spaces, quotes and backslashes are refused as well as what
    // fitsConnectionString refuses.
    if (!fitsConnectionString(login.sslRootCert) || login.sslRootCert.contains(u' ') ||
        login.sslRootCert.contains(u'\'') || login.sslRootCert.contains(u'\\'))
        throw DataError(
            QStringLiteral("Недопустимый символ в пути к сертификату: %1").arg(login.sslRootCert));
    // The ODBC driver hands libpq the options it has no attribute for.
    return QStringLiteral("pqopt={sslrootcert=") + login.sslRootCert + QStringLiteral("};");
}
} // namespace

QString connectionString(const QString &database, const QString &server, int port, const QString &sslMode,
                         const Login &login)
{
    // A value is never allowed to add attributes of its own (another DATABASE, another driver).
    for (const QString &value : {database, server, sslMode})
        if (!fitsConnectionString(value))
            throw DataError(QStringLiteral("Недопустимый символ в параметрах подключения: %1").arg(value));
    // The login pieces begin with ";" and the certificate piece ends with its own ";", so an empty
    // certificate leaves no empty attribute. For example, database "db", server "h" and user "ann"
    // without a password give "DRIVER={PostgreSQL
    // UNICODE};DATABASE=db;SERVER=h;PORT=5432;UID=ann;SSLmode=allow;ReadOnly=0;…". The port is a
    // number and needs no check.
    return QStringLiteral("DRIVER={PostgreSQL UNICODE};DATABASE=") + database + QStringLiteral(";SERVER=") +
           server + QStringLiteral(";PORT=") + QString::number(port) + loginPieces(login) +
           QStringLiteral(";SSLmode=") + sslMode + QStringLiteral(";") + rootCertPiece(login) +
           QStringLiteral("ReadOnly=0;Protocol=7.4;FakeOidIndex=0;ShowOidColumn=0;RowVersioning=0;"
                          "ShowSystemTables=0;Fetch=100;UnknownSizes=0;MaxVarcharSize=255;"
                          "MaxLongVarcharSize=8190;") +
           QStringLiteral("Debug=0;CommLog=0;UseDeclareFetch=0;TextAsLongVarchar=1;UnknownsAsLongVarchar=0;"
                          "BoolsAsChar=1;Parse=0;ExtraSysTablePrefixes=;LFConversion=1;UpdatableCursors=1;") +
           QStringLiteral("TrueIsMinus1=0;BI=0;ByteaAsLongVarBinary=1;UseServerSidePrepare=1;"
                          "LowerCaseIdentifier=0;D6=-101;OptionalErrors=0;XaOpt=1");
}

QString builtInConnectionString()
{
    return connectionString(kDatabase, builtInServer());
}

QStringList settingsFiles()
{
    // A variable that is set but empty yields an empty path, which QFileInfo::exists rejects, so
    // only the user's file is read.
    const QString system = qEnvironmentVariableIsSet("TABEL_SYSTEM_CONFIG")
                               ? qEnvironmentVariable("TABEL_SYSTEM_CONFIG")
                               : QStringLiteral("/etc/tabel/tabel.conf");
    // The user's file comes first, so any key it has overrides the machine's.
    return {QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                .filePath(QStringLiteral("tabel/tabel.conf")),
            system};
}

QMap<QString, QString> settingsValues(QMap<QString, QString> *origins)
{
    // Each key from the first file that has it.
    QMap<QString, QString> settings;
    for (const QString &file : settingsFiles()) {
        if (!QFileInfo::exists(file))
            continue;
        QSettings ini(file, QSettings::IniFormat);
        // Keys of a group come as "reports/server". Lower-casing makes a key match whatever its
        // case in the file, and a later file's differently cased key never overrides the first.
        for (const QString &key : ini.allKeys())
            if (!settings.contains(key.toLower())) {
                // The INI reader splits a value at its commas ("Цех № 2, покраска"): joined back.
                const QVariant v = ini.value(key);
                const QString text = v.typeId() == QMetaType::QStringList
                                         ? v.toStringList().join(QStringLiteral(", "))
                                         : v.toString();
                settings.insert(key.toLower(), text.trimmed());
                if (origins)
                    origins->insert(key.toLower(), file);
            }
    }
    return settings;
}

QString withLogin(const QString &connectionString, const Login &login)
{
    const QString shared = QStringLiteral(";UID=") + sharedLogin() + QStringLiteral(";PWD=") + kPassword;
    const qsizetype at = connectionString.indexOf(shared);
    if (at < 0)
        throw DataError(QStringLiteral("Строка подключения не содержит общего входа."));
    return connectionString.left(at) + loginPieces(login) + connectionString.mid(at + shared.size());
}

QString CommandLine::connectionString() const
{
    return tabel::connectionString(database, server, port, sslMode, login);
}

QString CommandLine::reportsConnectionString() const
{
    if (reportsServer.isEmpty() && reportsDatabase.isEmpty())
        return QString();
    return tabel::connectionString(reportsDatabase.isEmpty() ? database : reportsDatabase,
                                   reportsServer.isEmpty() ? server : reportsServer,
                                   reportsPort > 0 ? reportsPort : port, sslMode, login);
}

QString CommandLine::reportsSource() const
{
    if (reportsServer.isEmpty() && reportsDatabase.isEmpty())
        return QString();
    QString source = reportsServer.isEmpty() ? server : reportsServer;
    if (reportsPort > 0 && reportsPort != port)
        source += u':' + QString::number(reportsPort);
    if (!reportsDatabase.isEmpty() && reportsDatabase != database)
        source += u'/' + reportsDatabase;
    return source;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    QStringList positions;
    bool nativeOption = false;
    QString user;
    // Options that take the next argument as their value: it is no position.
    const QStringList valued = {QStringLiteral("--user"), QStringLiteral("--admin-user")};
    // Unknown "--" options are skipped. A --user or --admin-user with no following argument is
    // ignored, and when both are given the last one wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--native"))
            nativeOption = true;
        else if (valued.contains(a) && i + 1 < arguments.size())
            user = arguments.at(++i);
        else if (!a.startsWith(QLatin1String("--")))
            positions << a;
    }
    QMap<QString, QString> origins;
    const QMap<QString, QString> settings = settingsValues(&origins);
    // What goes into the connection string as a value: refused, naming where it was written.
    for (const QString &key :
         {QStringLiteral("server"), QStringLiteral("database"), QStringLiteral("sslmode"),
          QStringLiteral("user"), QStringLiteral("sslrootcert"), QStringLiteral("reports/server"),
          QStringLiteral("reports/database")})
        if (result.refusal.isEmpty() && !fitsConnectionString(settings.value(key)))
            result.refusal = QStringLiteral("В файле %1 ключ %2 содержит недопустимый символ (; { } = или "
                                            "управляющий).")
                                 .arg(origins.value(key), key);
    result.database = settings.value(QStringLiteral("database"), kDatabase);
    result.server = settings.value(QStringLiteral("server"), builtInServer());
    bool portOk = false;
    // A port that is not a number, or lies outside 1..65535, keeps the default 5432.
    const int port = settings.value(QStringLiteral("port")).toInt(&portOk);
    if (portOk && port > 0 && port < 65536)
        result.port = port;
    if (!settings.value(QStringLiteral("sslmode")).isEmpty())
        result.sslMode = settings.value(QStringLiteral("sslmode"));
    // --user overrides the settings key; an empty result means the shared login.
    result.login.user = user.isEmpty() ? settings.value(QStringLiteral("user")) : user;
    // Libpq's own variable: the password of a personal login given to a command.
    result.login.password = result.login.user.isEmpty() ? QString() : qEnvironmentVariable("PGPASSWORD");
    result.login.sslRootCert = settings.value(QStringLiteral("sslrootcert"));
    // The command-line user is not among the keys checked above, so it is checked here.
    if (result.refusal.isEmpty() && !fitsConnectionString(result.login.user))
        result.refusal = QStringLiteral("Имя пользователя содержит недопустимый символ (; { } = или "
                                        "управляющий).");
    result.nativeDriver =
        nativeOption || settings.value(QStringLiteral("driver")).toLower() == QLatin1String("native");
    result.reportsServer = settings.value(QStringLiteral("reports/server"));
    result.reportsDatabase = settings.value(QStringLiteral("reports/database"));
    const int reportsPort = settings.value(QStringLiteral("reports/port")).toInt(&portOk);
    if (portOk && reportsPort > 0 && reportsPort < 65536)
        result.reportsPort = reportsPort;
    if (!positions.value(1).isEmpty()) {
        result.server = positions.value(1);
        result.database = positions.value(0);
        if (!fitsConnectionString(result.server) || !fitsConnectionString(result.database))
            result.refusal = QStringLiteral("Имя базы данных или сервера в командной строке содержит "
                                            "недопустимый символ (; { } = или управляющий).");
    }
    return result;
}

// Later duplicates of a key overwrite earlier ones. Upper-casing turns "SSLmode" into "SSLMODE",
// the key Connection::open looks up.
QMap<QString, QString> connectionStringPairs(const QString &connectionString)
{
    QMap<QString, QString> pairs;
    qsizetype i = 0;
    const qsizetype n = connectionString.size();
    while (i < n) {
        const qsizetype eq = connectionString.indexOf(QLatin1Char('='), i);
        const qsizetype semi = connectionString.indexOf(QLatin1Char(';'), i);
        if (eq < 0)
            break;
        // A piece such as "abc;" before the next "=" is skipped. An empty value like
        // "ExtraSysTablePrefixes=;" is still stored, as an empty string.
        if (semi >= 0 && semi < eq) { // a piece without a value
            i = semi + 1;
            continue;
        }
        const QString key = connectionString.mid(i, eq - i).trimmed().toUpper();
        QString value;
        i = eq + 1;
        if (i < n && connectionString.at(i) == u'{') {
            // Braced: up to the single closing brace; a doubled one is a brace of the value.
            ++i;
            // "PWD={a}}b;c};" gives "a}b;c": the ";" inside the braces stays in the value. Without
            // a closing brace the value runs to the end of the string.
            while (i < n) {
                const QChar c = connectionString.at(i);
                if (c == u'}') {
                    if (i + 1 < n && connectionString.at(i + 1) == u'}') {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            // Anything between the closing brace and the next ";" is dropped.
            const qsizetype end = connectionString.indexOf(QLatin1Char(';'), i);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = connectionString.indexOf(QLatin1Char(';'), i);
            value = connectionString.mid(i, end < 0 ? n - i : end - i);
            i = end < 0 ? n : end + 1;
        }
        pairs.insert(key, value);
    }
    return pairs;
}

} // namespace tabel

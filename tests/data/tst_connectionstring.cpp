/*
 * Exercises how the program builds its ODBC connection string and reads its settings: a fixed
 * built-in string, positional database and server arguments, the user's and machine's settings
 * files, and refusal of values that carry separator characters. Each settings test calls
 * settingsIn to point XDG_CONFIG_HOME and TABEL_SYSTEM_CONFIG at a fresh temporary directory, so
 * tabel::settingsFiles() resolves inside it. The test then writes the file text, calls
 * parseCommandLine and checks the resulting CommandLine fields and connectionString(). The
 * returned guard must stay alive for the whole test body, and once it is destroyed both variables
 * are unset.
 */
#include "data/connectionstring.h"
#include "data/dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace tabel;

namespace {
// The settings files in a folder of the test's own until the guard goes.
auto settingsIn(const QTemporaryDir &dir)
{
    // With XDG_CONFIG_HOME redirected, the user's file is expected at config/tabel/tabel.conf
    // inside the temporary directory, which settingsFiles checks before anything is written.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("TABEL_SYSTEM_CONFIG", dir.filePath(QStringLiteral("etc.conf")).toUtf8());
    // The guard unsets both variables rather than restoring earlier values. Binding it to a named
    // const variable keeps the redirect in effect until the test returns.
    return qScopeGuard([] {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("TABEL_SYSTEM_CONFIG");
    });
}
} // namespace

class TestConnectionString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pins the whole built-in text, where only the server comes from builtInServer(). Any
    // reordering, extra separator or trailing semicolon fails the comparison, and the string ends
    // with XaOpt=1 with no semicolon after it.
    void builtInString()
    {
        // Every piece in order, nothing between them.
        const QString expected =
            QStringLiteral("DRIVER={PostgreSQL UNICODE};DATABASE=tervo_erp;SERVER=") + builtInServer() +
            QStringLiteral(
                ";PORT=5432;UID=sys;PWD=wpvmzkd;SSLmode=allow;"
                "ReadOnly=0;Protocol=7.4;FakeOidIndex=0;ShowOidColumn=0;RowVersioning=0;ShowSystemTables=0;Fetch=100;"
                "UnknownSizes=0;MaxVarcharSize=255;MaxLongVarcharSize=8190;"
                "Debug=0;CommLog=0;UseDeclareFetch=0;TextAsLongVarchar=1;UnknownsAsLongVarchar=0;BoolsAsChar=1;Parse=0;"
                "ExtraSysTablePrefixes=;LFConversion=1;UpdatableCursors=1;"
                "TrueIsMinus1=0;BI=0;ByteaAsLongVarBinary=1;UseServerSidePrepare=1;LowerCaseIdentifier=0;D6=-101;"
                "OptionalErrors=0;XaOpt=1");
        QCOMPARE(builtInConnectionString(), expected);
    }

    // Rows show that positional arguments count only as a pair. A single argument leaves both
    // built-ins, and an empty server falls back to both built-ins, yet an empty database with a
    // server stays empty. --native sets the flag without taking a position, and arguments after
    // the second are dropped.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("native");
        const QString builtIn = QStringLiteral("tervo_erp");
        QTest::newRow("none") << QStringList{} << builtIn << builtInServer() << false;
        QTest::newRow("only database: ignored")
            << QStringList{QStringLiteral("shop")} << builtIn << builtInServer() << false;
        QTest::newRow("database and server")
            << QStringList{QStringLiteral("shop"), QStringLiteral("10.1.2.3")} << QStringLiteral("shop")
            << QStringLiteral("10.1.2.3") << false;
        QTest::newRow("empty database") << QStringList{QString(), QStringLiteral("10.1.2.3")} << QString()
                                        << QStringLiteral("10.1.2.3") << false;
        QTest::newRow("empty server: built-in")
            << QStringList{QStringLiteral("shop"), QString()} << builtIn << builtInServer() << false;
        QTest::newRow("native option not a position")
            << QStringList{QStringLiteral("--native"), QStringLiteral("shop"), QStringLiteral("db.local")}
            << QStringLiteral("shop") << QStringLiteral("db.local") << true;
        QTest::newRow("extra positions ignored")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("a") << QStringLiteral("b") << false;
    }

    // Checks each parse three ways: against connectionString(database, server) directly, for the
    // DATABASE, SERVER and PORT run in place, and by swapping the pair back to the built-in one,
    // which must then equal builtInConnectionString() so no other attribute moved.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, database);
        QFETCH(QString, server);
        QFETCH(bool, native);
        // Index 0 is the program name, so parseCommandLine is expected to skip it as it would
        // argv[0].
        const CommandLine cl = parseCommandLine(QStringList{QStringLiteral("tabel")} + args);
        QCOMPARE(cl.nativeDriver, native);
        const QString s = cl.connectionString();
        QCOMPARE(s, connectionString(database, server));
        QVERIFY(s.contains(QStringLiteral(";DATABASE=") + database + QStringLiteral(";SERVER=") + server +
                           QStringLiteral(";PORT=5432;")));
        // Only pieces 2 and 4 differ from the built-in string.
        QString normalised = s;
        normalised.replace(QStringLiteral("DATABASE=") + database + QStringLiteral(";SERVER=") + server,
                           QStringLiteral("DATABASE=tervo_erp;SERVER=") + builtInServer());
        QCOMPARE(normalised, builtInConnectionString());
    }

    // The settings files: each key from the user's file, else the machine's, else built in; the
    // command line's database and server win over both.
    void settingsFiles_data()
    {
        QTest::addColumn<QString>("user");   // the user's file, lines joined by |
        QTest::addColumn<QString>("system"); // the machine's
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // database/server/port/sslmode/driver
        // Expected text joins five fields with slashes in the order settingsFiles formats them.
        // With no files it reads tervo_erp, the built-in server, 5432, allow and odbc.
        const QString builtIn =
            QStringLiteral("tervo_erp/") + builtInServer() + QStringLiteral("/5432/allow/odbc");
        QTest::newRow("no files") << QString() << QString() << QStringList{} << builtIn;
        QTest::newRow("machine only")
            << QString() << QStringLiteral("server = 10.0.0.7|database = shop|port = 5433|driver = native")
            << QStringList{} << QStringLiteral("shop/10.0.0.7/5433/allow/native");
        QTest::newRow("user's key first, the machine's for the rest")
            << QStringLiteral("server=db.local|sslmode=require")
            << QStringLiteral("server=10.0.0.7|database=shop") << QStringList{}
            << QStringLiteral("shop/db.local/5432/require/odbc");
        // Port 6000 from the user's file survives even though the command line replaces database
        // and server.
        QTest::newRow("command line wins for database and server")
            << QStringLiteral("server=db.local|port=6000") << QString()
            << QStringList{QStringLiteral("other"), QStringLiteral("10.9.9.9")}
            << QStringLiteral("other/10.9.9.9/6000/allow/odbc");
        // A non-numeric port falls back to 5432, and driver=ODBC in upper case still yields odbc
        // rather than native.
        QTest::newRow("a port that is no port is left out")
            << QStringLiteral("port=http|driver=ODBC") << QString() << QStringList{}
            << QStringLiteral("tervo_erp/") + builtInServer() + QStringLiteral("/5432/allow/odbc");
    }

    void settingsFiles()
    {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const auto restore = settingsIn(dir);
        // Empty text means no file is created, so the 'no files' row tests the fallback to
        // built-ins rather than an empty file.
        auto write = [](const QString &path, const QString &lines) {
            if (lines.isEmpty())
                return;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Splitting on | lets one data column carry several settings lines.
            f.write(lines.split(QLatin1Char('|')).join(QLatin1Char('\n')).toUtf8());
        };
        // Confirms the redirect took effect before anything is written.
        QCOMPARE(tabel::settingsFiles().first(), dir.filePath(QStringLiteral("config/tabel/tabel.conf")));
        write(tabel::settingsFiles().at(0), user);
        write(tabel::settingsFiles().at(1), system);
        const CommandLine cl = parseCommandLine(QStringList{QStringLiteral("tabel")} + args);
        // arg with two strings fills %1 and %2, the int port fills %3, and the last call fills %4
        // and %5, matching the column order of expected.
        QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5")
                     .arg(cl.database, cl.server)
                     .arg(cl.port)
                     .arg(cl.sslMode, cl.nativeDriver ? QStringLiteral("native") : QStringLiteral("odbc")),
                 expected);
        // Port and SSL mode read from the files must reach the connection string too, not only the
        // parsed fields.
        QVERIFY(cl.connectionString().contains(QStringLiteral(";PORT=%1;").arg(cl.port)));
        QVERIFY(cl.connectionString().contains(QStringLiteral(";SSLmode=%1;").arg(cl.sslMode)));
    }

    // A value that would add attributes to the connection string (another database to read) is
    // refused before anything connects, naming where it was written; the string is never made of it.
    void unsafeValuesRefused_data()
    {
        // inUserFile chooses which settings file gets the line. Rows with an empty line write no
        // file and put the bad value on the command line instead. Rows cover semicolons, braces,
        // an equals sign and a tab, in the main keys and in the [reports] group.
        QTest::addColumn<bool>("inUserFile");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // what the refusal names
        QTest::newRow("sslmode with a second database")
            << false << QStringLiteral("sslmode = \"allow;DATABASE=other\"") << QStringList{}
            << QStringLiteral("sslmode");
        QTest::newRow("server with a driver") << true << QStringLiteral("server = \"db;DRIVER={x}\"")
                                              << QStringList{} << QStringLiteral("server");
        QTest::newRow("database with braces")
            << true << QStringLiteral("database = \"{shop}\"") << QStringList{} << QStringLiteral("database");
        QTest::newRow("database with an equals sign")
            << false << QStringLiteral("database = \"a=b\"") << QStringList{} << QStringLiteral("database");
        QTest::newRow("report server with a separator")
            << false << QStringLiteral("[reports]|server = \"10.0.0.2;UID=postgres\"") << QStringList{}
            << QStringLiteral("reports/server");
        // The row expects the backslash-t inside the quoted value to be read as a tab, which must
        // then be refused.
        QTest::newRow("report database with a tab")
            << true << QStringLiteral("[reports]|database = \"sh\\top\"") << QStringList{}
            << QStringLiteral("reports/database");
        // When the value came from the arguments, the refusal names the command line, in Russian,
        // instead of a key.
        QTest::newRow("command line server")
            << true << QString() << QStringList{QStringLiteral("shop"), QStringLiteral("db;DATABASE=x")}
            << QStringLiteral("командной строке");
        QTest::newRow("command line database, native")
            << true << QString()
            << QStringList{QStringLiteral("--native"), QStringLiteral("a=b"), QStringLiteral("db")}
            << QStringLiteral("командной строке");
    }

    // Each row must leave a refusal naming the key, and for file rows also the file's path. For
    // keys outside [reports], connectionString() must throw DataError, so parsing records the
    // refusal and building the string enforces it.
    void unsafeValuesRefused()
    {
        QFETCH(bool, inUserFile);
        QFETCH(QString, line);
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const auto restore = settingsIn(dir);
        const QString file = tabel::settingsFiles().at(inUserFile ? 0 : 1);
        if (!line.isEmpty()) {
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(line.split(QLatin1Char('|')).join(QLatin1Char('\n')).toUtf8());
        }
        const CommandLine cl = parseCommandLine(QStringList{QStringLiteral("tabel")} + args);
        QVERIFY2(cl.refusal.contains(named), qPrintable(cl.refusal));
        if (!line.isEmpty())
            QVERIFY2(cl.refusal.contains(file), qPrintable(cl.refusal));
        if (!named.startsWith(QStringLiteral("reports/")))
            QVERIFY_THROWS_EXCEPTION(DataError, cl.connectionString());
    }

    // Dots, hyphens, digits, sslmode verify-full and a [reports] server, all in the machine's
    // file, leave the refusal empty, and that file's server reaches the connection string.
    void safeValuesPass()
    {
        QTemporaryDir dir;
        const auto restore = settingsIn(dir);
        const QString file = tabel::settingsFiles().at(1);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "server = db-1.shop.local\nsslmode = verify-full\ndatabase = tervo_erp\n[reports]\nserver = 10.0.0.2\n");
        f.close();
        const CommandLine cl = parseCommandLine({QStringLiteral("tabel")});
        QCOMPARE(cl.refusal, QString());
        QVERIFY(cl.connectionString().contains(QStringLiteral("SERVER=db-1.shop.local;")));
    }

    // A free text of the settings (the shop's name) comes back whole: commas, quotes, Cyrillic.
    void freeTextValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("name = Цех № 2") << QStringLiteral("Цех № 2");
        QTest::newRow("commas") << QStringLiteral("name = ООО «Металл», цех 2, участок покраски")
                                << QStringLiteral("ООО «Металл», цех 2, участок покраски");
        QTest::newRow("quoted") << QStringLiteral("name = \"Цех, покраска\"")
                                << QStringLiteral("Цех, покраска");
        // A key with nothing after = yields an empty string.
        QTest::newRow("empty") << QStringLiteral("name =") << QString();
    }

    // Writes a [shop] group to the machine's file and reads it through settingsValues, whose keys
    // take the form group/key. Commas must stay inside the text rather than splitting it, and
    // surrounding quotes are dropped.
    void freeTextValues()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const auto restore = settingsIn(dir);
        // No mkpath here: the test relies on the second file's folder already existing, and the
        // open check fails otherwise.
        QFile f(tabel::settingsFiles().at(1));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[shop]\n%1\n").arg(line).toUtf8());
        f.close();
        QCOMPARE(tabel::settingsValues().value(QStringLiteral("shop/name")), expected);
    }

    // Cyrillic letters, underscore, dot and hyphen go into the string unquoted and unescaped,
    // while a semicolon in the database makes connectionString throw DataError.
    void valuesInsertedAsTheyAre()
    {
        const QString s = connectionString(QStringLiteral("цех_2.shop-db"), QStringLiteral("h"));
        QVERIFY(s.startsWith(QStringLiteral("DRIVER={PostgreSQL UNICODE};DATABASE=цех_2.shop-db;SERVER=h;")));
        QVERIFY_THROWS_EXCEPTION(DataError, connectionString(QStringLiteral("a;b"), QStringLiteral("h")));
    }

    // connectionStringPairs splits the string back into attributes with upper-cased keys, as
    // SSLmode becoming SSLMODE shows. An attribute with nothing after =, such as
    // ExtraSysTablePrefixes, maps to an empty string.
    void pairsForTheNativeDriver()
    {
        const auto pairs =
            connectionStringPairs(connectionString(QStringLiteral("shop"), QStringLiteral("10.0.0.5")));
        QCOMPARE(pairs.value(QStringLiteral("DATABASE")), QStringLiteral("shop"));
        QCOMPARE(pairs.value(QStringLiteral("SERVER")), QStringLiteral("10.0.0.5"));
        QCOMPARE(pairs.value(QStringLiteral("PORT")), QStringLiteral("5432"));
        QCOMPARE(pairs.value(QStringLiteral("UID")), QStringLiteral("sys"));
        QCOMPARE(pairs.value(QStringLiteral("PWD")), QStringLiteral("wpvmzkd"));
        QCOMPARE(pairs.value(QStringLiteral("SSLMODE")), QStringLiteral("allow"));
        QCOMPARE(pairs.value(QStringLiteral("EXTRASYSTABLEPREFIXES")), QString());
    }
};

// Runs the tests without a GUI application object, since only files, the environment and strings
// are used.
QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"

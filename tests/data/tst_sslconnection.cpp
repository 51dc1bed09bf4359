/*
 * Starts a throwaway PostgreSQL cluster through a shell script, with a directory and port taken
 * from the process id. It then opens a Connection to it with each pairing of host name, sslmode
 * and root certificate file. Each row checks whether opening succeeds as expected, and that an
 * opened session reports SSL in pg_stat_ssl. cleanupTestCase stops the cluster with the same
 * script.
 */
#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/sqlexec.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace tabel;

// The client refuses a server whose certificate it cannot trust for the name it connects to: a
// throwaway cluster with a certificate for "localhost" from a CA of the test's own.
class TestSslConnection : public QObject
{
    Q_OBJECT
    QString dir;
    int port = 0;

    // Runs the script with the given arguments, waiting up to 120 seconds, and prints its standard
    // error when the exit code is not 0. It returns true only for a normal exit with code 0.
    static bool cluster(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(TABEL_SOURCE_DIR "/tests/testsupport/sslcluster.sh"), args);
        p.waitForFinished(120000);
        if (p.exitCode() != 0)
            qWarning("%s", p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const qint64 pid = QCoreApplication::applicationPid();
        dir = QStringLiteral("/tmp/tabel-ssl-%1").arg(pid);
        // The port lies between 20000 and 39999; for example, pid 123456 gives 20000 + 3456 =
        // 23456.
        port = 20000 + int(pid % 20000);
        QVERIFY(cluster({QStringLiteral("start"), dir, QString::number(port)}));
    }
    void cleanupTestCase() { cluster({QStringLiteral("stop"), dir}); }

    void verifiesServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sslMode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<bool>("opens");
        QTest::newRow("own CA, the certificate's name") << "localhost"
                                                        << "verify-full"
                                                        << "ca.crt" << true;
        QTest::newRow("own CA, an address not in it") << "127.0.0.1"
                                                      << "verify-full"
                                                      << "ca.crt" << false;
        QTest::newRow("another CA") << "localhost"
                                    << "verify-full"
                                    << "other.crt" << false;
        QTest::newRow("no CA file") << "localhost"
                                    << "verify-full"
                                    << "missing.crt" << false;
        QTest::newRow("verify-ca checks the CA only") << "127.0.0.1"
                                                      << "verify-ca"
                                                      << "ca.crt" << true;
        QTest::newRow("verify-ca, another CA") << "127.0.0.1"
                                               << "verify-ca"
                                               << "other.crt" << false;
        // An empty rootCert leaves sslRootCert unset, and require opens without checking the
        // certificate.
        QTest::newRow("require trusts any certificate") << "127.0.0.1"
                                                        << "require"
                                                        << "" << true;
    }

    void verifiesServer()
    {
        QFETCH(QString, server);
        QFETCH(QString, sslMode);
        QFETCH(QString, rootCert);
        QFETCH(bool, opens);
        Connection c(QStringLiteral("ssl"));
        c.setDriver(qEnvironmentVariable("TABEL_TEST_DRIVER") == QLatin1String("native")
                        ? Connection::Driver::Native
                        : Connection::Driver::Odbc);
        Login login;
        if (!rootCert.isEmpty())
            login.sslRootCert = dir + u'/' + rootCert;
        c.setConnectionString(connectionString(QStringLiteral("postgres"), server, port, sslMode, login));
        bool opened = false;
        try {
            c.open();
            opened = true;
        } catch (const DataError &e) {
            // Only a connection expected to open fails the row, showing the driver's message; for
            // the others the exception is the expected result.
            if (opens)
                QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(opened, opens);
        if (opened) {
            // The session's own row in pg_stat_ssl confirms that the open connection is encrypted.
            QSqlQuery q =
                execBound(&c, QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid()"), {});
            QVERIFY(q.next());
            QVERIFY(q.value(0).toBool());
        }
    }
};

QTEST_GUILESS_MAIN(TestSslConnection)
#include "tst_sslconnection.moc"

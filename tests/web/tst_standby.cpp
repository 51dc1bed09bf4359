/*
 * Runs the web pages and the reports against a real PostgreSQL primary and a streaming standby,
 * both created and removed by a shell script. initTestCase builds and secures the primary and adds
 * a worker login, and only then clones the standby from it; cleanupTestCase stops both. where()
 * points the service's ordinary connection at the primary and its reports connection at the
 * standby. waitForReplay writes a mark on the primary and polls the standby until the mark
 * appears, so a test reads replayed data. One test forces a replay lock conflict to check that a
 * cancelled read is run again; the other stops the primary and checks that the page and a fresh
 * login are still served.
 */
#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/rowcursor.h"
#include "data/sqlexec.h"
#include "shop/access.h"
#include "shop/moneywords.h"
#include "web/webservice.h"
#include "web/workermonth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <future>
#include <memory>

using namespace tabel;

// The pages and the reports on a real streaming standby: a primary and a standby made from it by
// pg_basebackup -R, each a throwaway cluster of this test.
class TestStandby : public QObject
{
    Q_OBJECT
    QString dir;
    // Derived from the process id in initTestCase, with the standby one above the primary.
    int primaryPort = 0, standbyPort = 0;
    const QString database = QStringLiteral("tabel_standby");
    const QString worker = QStringLiteral("standby_w");
    int workerId = 0;
    // Makes each connection name unique and also supplies the numbers used as replay marks.
    int sequence = 0;

    // Runs the cluster script with the given arguments and waits up to five minutes. On a non-zero
    // exit code it prints the script's standard error. It returns true only for a normal exit with
    // code 0.
    static bool cluster(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(TABEL_SOURCE_DIR "/tests/testsupport/standbycluster.sh"), args);
        p.waitForFinished(300000);
        if (p.exitCode() != 0)
            qWarning("%s", p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A native-driver connection to the test database on the local host with SSL disabled, as the
    // given user.
    std::unique_ptr<Connection> open(int port, const QString &user)
    {
        auto c = std::make_unique<Connection>(QStringLiteral("standby_%1").arg(++sequence));
        c->setDriver(Connection::Driver::Native);
        c->setConnectionString(connectionString(database, QStringLiteral("127.0.0.1"), port,
                                                QStringLiteral("disable"),
                                                Login{user, QStringLiteral("x"), {}}));
        c->open();
        return c;
    }
    // The service's data goes to the primary, and its reports go to the standby.
    CommandLine where() const
    {
        CommandLine w;
        w.database = database;
        w.server = QStringLiteral("127.0.0.1");
        w.port = primaryPort;
        w.sslMode = QStringLiteral("disable");
        w.reportsServer = QStringLiteral("127.0.0.1");
        w.reportsPort = standbyPort;
        return w;
    }
    // Returns a null QVariant when the query yields no row.
    static QVariant scalar(Connection *c, const QString &sql)
    {
        QSqlQuery q = execBound(c, sql, {});
        return q.next() ? q.value(0) : QVariant();
    }
    // The standby has replayed everything the primary wrote so far: a mark written now is there.
    void waitForReplay()
    {
        auto p = open(primaryPort, QStringLiteral("tabel_admin"));
        execBound(p.get(), QStringLiteral("create table if not exists public.replay_mark (n integer)"), {});
        // Taken from the same counter as the connection names, so each call inserts a value no
        // earlier call used.
        const int mark = ++sequence;
        execBound(p.get(), QStringLiteral("insert into public.replay_mark values (%1)").arg(mark), {});
        auto s = open(standbyPort, QStringLiteral("tabel_admin"));
        // True once exactly one row with this mark is on the standby. A DataError while the table
        // itself has not been replayed counts as not yet.
        const auto there = [&] {
            try {
                return scalar(
                           s.get(),
                           QStringLiteral("select count(*) from public.replay_mark where n = %1").arg(mark))
                           .toInt() == 1;
            } catch (const DataError &) {
                return false; // the table itself not replayed yet
            }
        };
        // Polls for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(there(), 30000);
    }
    // A form makes the request a POST. The jar's cookies are sent, and the name=value part of each
    // Set-Cookie reply header (before the first ';') is stored back, so later requests carry the
    // session and CSRF cookies.
    WebReply request(WebService &service, QHash<QString, QString> &jar, const QString &path,
                     const QList<std::pair<QString, QString>> &form = {}, const QString &query = QString())
    {
        WebRequest r;
        r.path = path;
        r.post = !form.isEmpty();
        for (const auto &[k, v] : form)
            r.form.addQueryItem(k, v);
        r.query = QUrlQuery(query);
        r.cookies = jar;
        r.address = QStringLiteral("127.0.0.1");
        const WebReply reply = service.answer(r);
        for (const auto &[n, v] : reply.headers)
            if (n == "Set-Cookie") {
                const QString pair = QString::fromUtf8(v).section(u';', 0, 0);
                jar.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
            }
        return reply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A directory per process id keeps runs from clashing. The ports are 21000 + 2 × (pid mod
        // 9000); for pid 12345 that is 21000 + 2 × 3345 = 27690, with the standby on 27691.
        const qint64 pid = QCoreApplication::applicationPid();
        dir = QStringLiteral("/tmp/tabel-standby-%1").arg(pid);
        primaryPort = 21000 + int(pid % 9000) * 2;
        standbyPort = primaryPort + 1;
        // Stops any leftovers from an earlier run with the same directory; its result is ignored.
        cluster({QStringLiteral("stop"), dir});
        QVERIFY(cluster({QStringLiteral("primary"), dir, QString::number(primaryPort),
                         QStringLiteral(TABEL_SOURCE_DIR), database}));
        auto admin = open(primaryPort, QStringLiteral("tabel_admin"));
        secureAccess(admin.get(), database, [](const QString &) {});
        // The worker with the most entries, so the worker's month has money to show.
        workerId =
            scalar(admin.get(), QStringLiteral("select w_id from accounts_dep.smena group by w_id order by "
                                               "count(*) desc limit 1"))
                .toInt();
        addWorkerUser(admin.get(), worker, workerId, QStringLiteral("pervyj-parol-1"));
        // The first password changed: the page is shown at once.
        execBound(admin.get(), QStringLiteral("update accounts_dep.tabel_users set must_change = false"), {});
        // Cloned after these writes, so the standby has the worker's login from the start.
        QVERIFY(cluster(
            {QStringLiteral("standby"), dir, QString::number(primaryPort), QString::number(standbyPort)}));
        auto standby = open(standbyPort, QStringLiteral("tabel_admin"));
        // pg_is_in_recovery confirms that the second cluster really is a standby.
        QVERIFY(scalar(standby.get(), QStringLiteral("select pg_is_in_recovery()")).toBool());
    }
    void cleanupTestCase()
    {
        // Every connection of the test is gone before the clusters are.
        cluster({QStringLiteral("stop"), dir});
    }

    // A read the standby's replay cancels ("conflict with recovery") is read again, once, and its
    // rows are the primary's.
    void readAgainAfterConflict_data()
    {
        // Chooses the reading path: a dataset or a row cursor.
        QTest::addColumn<bool>("cursor");
        QTest::newRow("a dataset (the page, the lists)") << false;
        QTest::newRow("a cursor (the period reports)") << true;
    }
    void readAgainAfterConflict()
    {
        QFETCH(bool, cursor);
        // No clean-up of the primary's pending in the replay's way but the lock (autovacuum is off).
        execBound(open(primaryPort, QStringLiteral("tabel_admin")).get(), QStringLiteral("vacuum"), {});
        waitForReplay();
        auto standby = open(standbyPort, QStringLiteral("tabel_admin"));
        // The standby's count of lock conflicts before the read, to compare with afterwards.
        const qint64 conflictsBefore =
            scalar(standby.get(),
                   QStringLiteral("select confl_lock from pg_stat_database_conflicts where datname = "
                                  "current_database()"))
                .toLongLong();
        auto primary = open(primaryPort, QStringLiteral("tabel_admin"));
        // The primary's row count, which the repeated read must return.
        const qint64 entries =
            scalar(primary.get(), QStringLiteral("select count(*) from accounts_dep.smena")).toLongLong();

        // Three seconds' sleep once, before the rows are counted.
        const QString statement =
            QStringLiteral("select count(*) as n from accounts_dep.smena where (select count(*) "
                           "from pg_sleep(3.0)) = 1");
        // Once the read runs on the standby, the primary takes the table's strongest lock: its replay
        // cancels the standby's read after max_standby_streaming_delay.
        const auto psql = [this](int port, const QString &sql) {
            QProcess p;
            p.start(QStringLiteral("psql"),
                    {QStringLiteral("-qXAt"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"),
                     QStringLiteral("tabel_admin"), QStringLiteral("-d"), database, QStringLiteral("-c"),
                     sql});
            p.waitForFinished(30000);
            return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed()
                                     : QStringLiteral("-");
        };
        // Polls the standby every 50 ms, up to 300 times (15 seconds), for exactly one active run
        // of the slow read, its own query excluded. It then takes the lock on the primary. Quiet
        // psql prints nothing for a successful lock, so success returns an empty string.
        auto locker = std::async(std::launch::async, [&] {
            for (int i = 0; i < 300; ++i) {
                if (psql(standbyPort,
                         QStringLiteral("select count(*) from pg_stat_activity where state = 'active' "
                                        "and (query like '%pg_sleep(3.0)%' or query like 'fetch forward%') "
                                        "and pid <> pg_backend_pid()")) == QLatin1String("1"))
                    return psql(primaryPort, QStringLiteral("begin; lock table accounts_dep.smena in access "
                                                            "exclusive mode; commit;"));
                QThread::msleep(50);
            }
            return QStringLiteral("the read was never seen running");
        });
        qint64 counted = -1;
        if (cursor) {
            RowCursor rows(standby.get(), statement, {});
            // Fetches up to 100 rows; a count gives exactly one.
            const QVector<RowCursor::Row> read = rows.fetch(100);
            QCOMPARE(read.size(), 1);
            counted = read.first().first().toLongLong();
        } else {
            Dataset slow(standby.get(), QStringLiteral("slow"));
            slow.setSql({statement});
            slow.open();
            counted = slow.valueAt(0, 0).toLongLong();
        }
        // Empty means the lock was taken while the read was running.
        QCOMPARE(locker.get(), QString());
        // The repeated read counted every row the primary has.
        QCOMPARE(counted, entries);
        // The conflict counter must rise within 10 seconds, which proves the read really was
        // cancelled and then read again, not simply left alone.
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar(standby.get(), QStringLiteral("select confl_lock from pg_stat_database_conflicts "
                                                 "where datname = current_database()"))
                    .toLongLong() > conflictsBefore,
            10000);
    }

    // The worker's page read on the standby, and still served with the primary stopped.
    void pageWhileThePrimaryIsDown()
    {
        waitForReplay();
        // where() makes the page read from the standby.
        WebService service(where(), WebSettings{});
        QHash<QString, QString> jar;
        // The first request sets the CSRF cookie that the login form must echo back.
        request(service, jar, QStringLiteral("/"));
        WebReply r = request(service, jar, QStringLiteral("/login"),
                             {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                              {QStringLiteral("login"), worker},
                              {QStringLiteral("password"), QStringLiteral("pervyj-parol-1")}});
        // 303 is the redirect after a successful login.
        QCOMPARE(r.status, 303);
        const QDate today = QDate::currentDate();
        // The first day of last month, sent as m=yyyy-MM.
        const QDate last = QDate(today.year(), today.month(), 1).addMonths(-1);
        const QString m = QStringLiteral("m=") + last.toString(QStringLiteral("yyyy-MM"));
        r = request(service, jar, QStringLiteral("/month"), {}, m);
        QCOMPARE(r.status, 200);
        QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("Данные на")));
        // The worker's total read straight from the primary as that worker must appear, formatted,
        // in the page's total element.
        auto primary = open(primaryPort, worker);
        const WorkerMonth month = readWorkerMonth(primary.get(), workerId, last);
        QVERIFY(month.kopecks > 0);
        const QString total = QStringLiteral("<b id=\"total\">%1</b>").arg(moneyFigures(month.kopecks));
        QVERIFY(QString::fromUtf8(r.body).contains(total));
        // Closed before the primary is stopped.
        primary.reset();

        QVERIFY(cluster({QStringLiteral("stop-primary"), dir}));
        // The same page, with the same total, is still served with only the standby running.
        r = request(service, jar, QStringLiteral("/month"), {}, m);
        QCOMPARE(r.status, 200);
        QVERIFY(QString::fromUtf8(r.body).contains(total));
        // A new login too: the standby knows the worker's password.
        QHash<QString, QString> other;
        request(service, other, QStringLiteral("/"));
        r = request(service, other, QStringLiteral("/login"),
                    {{QStringLiteral("csrf"), other.value(QStringLiteral("tabel_csrf"))},
                     {QStringLiteral("login"), worker},
                     {QStringLiteral("password"), QStringLiteral("pervyj-parol-1")}});
        QCOMPARE(r.status, 303);
        // The month's statement PDF is served from the standby as well.
        QCOMPARE(request(service, other, QStringLiteral("/statement.pdf"), {}, m).status, 200);
    }
};

QTEST_MAIN(TestStandby)
#include "tst_standby.moc"

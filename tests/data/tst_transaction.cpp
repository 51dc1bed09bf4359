#include "data/connection.h"
#include "data/dataerror.h"
#include "data/sqlexec.h"
#include "data/transaction.h"
#include "testsupport/recordingmessages.h"
#include "testsupport/testdatabase.h"
#include "ui/guard.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace tabel;

Q_DECLARE_METATYPE(QList<int>)

// One transaction at a time on a connection, and advisory locks between clients, on the real server.
class TestTransaction : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> client;  // the program's connection
    std::unique_ptr<Connection> another; // a second client

    std::unique_ptr<Connection> connect(const QString &name)
    {
        auto c = std::make_unique<Connection>(name);
        c->setDriver(db->driver());
        c->setConnectionString(db->connection().connectionString());
        c->open();
        return c;
    }
    int kinds() { return db->scalar(QStringLiteral("select count(*) from accounts_dep.vid_oper")).toInt(); }
    void addKind(Connection *c, const QString &name)
    {
        execBound(c, QStringLiteral("insert into accounts_dep.vid_oper (vid) values (?)"), {name});
    }
    bool tryLock(Connection *c, const QList<int> &key, bool shared)
    {
        const AdvisoryKey k = advisoryKey(key);
        QSqlQuery q = execBound(c,
                                shared ? QStringLiteral("select pg_try_advisory_xact_lock_shared(?, ?)")
                                       : QStringLiteral("select pg_try_advisory_xact_lock(?, ?)"),
                                {k.space, k.value});
        q.next();
        return q.value(0).toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        client = connect(QStringLiteral("client"));
        another = connect(QStringLiteral("another"));
    }
    void cleanupTestCase()
    {
        another.reset();
        client.reset();
        db.reset();
    }
    void init() { db->exec(QStringLiteral("truncate accounts_dep.vid_oper")); }

    void commitKeepsEverything()
    {
        {
            Transaction t(*client);
            addKind(client.get(), QStringLiteral("Резка"));
            addKind(client.get(), QStringLiteral("Гибка"));
            QCOMPARE(kinds(), 0); // not yet seen by others
            t.commit();
        }
        QCOMPARE(kinds(), 2);
        QVERIFY(!client->inTransaction());
    }

    void rollbackLeavesNothing_data()
    {
        QTest::addColumn<bool>("failingStatement");
        QTest::newRow("left without commit") << false;
        QTest::newRow("a statement fails") << true;
    }

    void rollbackLeavesNothing()
    {
        QFETCH(bool, failingStatement);
        test::RecordingMessages messages;
        // As a user action runs: through the guard, which shows the database's text.
        const bool done = guarded(&messages, [&] {
            Transaction t(*client);
            addKind(client.get(), QStringLiteral("Резка"));
            if (failingStatement)
                execBound(client.get(), QStringLiteral("insert into accounts_dep.nowhere values (1)"), {});
            // leaving without commit: an early return or a failure
        });
        QCOMPARE(done, !failingStatement);
        QCOMPARE(messages.boxes.size(), failingStatement ? 1 : 0);
        if (failingStatement)
            QVERIFY(messages.boxes.first().text.contains(QStringLiteral("nowhere")));
        QCOMPARE(kinds(), 0);
        QVERIFY(!client->inTransaction());
        QVERIFY(!client->isLost());
        // The connection works at the next action, outside any transaction.
        addKind(client.get(), QStringLiteral("Гибка"));
        QCOMPARE(kinds(), 1);
    }

    // A failure that the code catches inside the transaction still leaves nothing, on every driver:
    // the server aborted the transaction, so the commit must not report success.
    void failureCaughtInsideStillRollsBack()
    {
        Transaction t(*client);
        addKind(client.get(), QStringLiteral("Резка"));
        try {
            execBound(client.get(), QStringLiteral("select 1/0"), {});
            QFAIL("division by zero accepted");
        } catch (const DataError &) {
        }
        // PostgreSQL refuses what follows; psqlODBC rolls back to the failed statement and goes on.
        // Either way the commit refuses, and nothing of the transaction is kept.
        try {
            addKind(client.get(), QStringLiteral("Гибка"));
        } catch (const DataError &) {
        }
        QVERIFY_THROWS_EXCEPTION(DataError, t.commit());
        QVERIFY(!t.isActive());
        QCOMPARE(kinds(), 0);
        addKind(client.get(), QStringLiteral("Сварка")); // and the connection goes on
        QCOMPARE(kinds(), 1);
    }

    void oneTransactionAtATime()
    {
        Transaction t(*client);
        QVERIFY_THROWS_EXCEPTION(DataError, Transaction second(*client));
        QVERIFY(t.isActive());
    }

    void keys_data()
    {
        QTest::addColumn<QList<int>>("key");
        QTest::addColumn<int>("space");
        QTest::addColumn<int>("value");
        QTest::newRow("one integer") << QList<int>{3} << 3 << 0;
        QTest::newRow("two, exact") << QList<int>{1, 202403} << 1 << 202403;
        QTest::newRow("negative kept") << QList<int>{2, -7} << 2 << -7;
        QTest::newRow("three folded") << QList<int>{2, 1, 2} << 2 << int(1u * 1000003u ^ 2u);
    }

    void keys()
    {
        QFETCH(QList<int>, key);
        QFETCH(int, space);
        QFETCH(int, value);
        const AdvisoryKey k = advisoryKey(key);
        QCOMPARE(k.space, space);
        QCOMPARE(k.value, value);
        // Keys that differ in order lock differently.
        if (key.size() == 3)
            QVERIFY(advisoryKey({2, 2, 1}).value != k.value);
    }

    void locksSerializeClients_data()
    {
        QTest::addColumn<bool>("firstShared");
        QTest::addColumn<bool>("secondShared");
        QTest::addColumn<bool>("secondGets");
        QTest::newRow("exclusive, exclusive") << false << false << false;
        QTest::newRow("shared, exclusive") << true << false << false;
        QTest::newRow("exclusive, shared") << false << true << false;
        QTest::newRow("shared, shared") << true << true << true;
    }

    void locksSerializeClients()
    {
        QFETCH(bool, firstShared);
        QFETCH(bool, secondShared);
        QFETCH(bool, secondGets);
        const QList<int> month{1, 202403};
        auto t = std::make_unique<Transaction>(*client);
        t->lock(month, firstShared ? Transaction::Mode::Shared : Transaction::Mode::Exclusive);
        {
            Transaction other(*another);
            QCOMPARE(tryLock(another.get(), month, secondShared), secondGets);
            QVERIFY(tryLock(another.get(), {1, 202404}, false)); // another month is free
        }
        t->commit(); // the lock goes with the transaction
        Transaction other(*another);
        QVERIFY(tryLock(another.get(), month, secondShared));
    }

    void aWaitingClientGoesOnWhenTheLockIsReleased()
    {
        // Another client (psql) takes the same lock and writes; it must wait for our commit.
        const AdvisoryKey k = advisoryKey({2, 42});
        auto t = std::make_unique<Transaction>(*client);
        t->lock({2, 42});
        addKind(client.get(), QStringLiteral("первый"));
        const std::unique_ptr<QProcess> psql = db->startScript(
            QStringLiteral("begin; select pg_advisory_xact_lock(%1, %2); insert into accounts_dep.vid_oper "
                           "(vid) select 'второй ' || count(*) from accounts_dep.vid_oper; commit;")
                .arg(k.space)
                .arg(k.value));
        QVERIFY(!psql->waitForFinished(1500)); // still waiting for us
        t->commit();
        QVERIFY(psql->waitForFinished(10000));
        QCOMPARE(psql->exitCode(), 0);
        // It ran after us, so it saw our row.
        QCOMPARE(db->scalar(QStringLiteral("select vid from accounts_dep.vid_oper where vid like 'второй%'"))
                     .toString(),
                 QStringLiteral("второй 1"));
    }

    // What is read with the locks, in their round trip, is read once they are held: it sees what the
    // client that held them committed, and each statement sees those before it.
    void readsWithTheLocksSeeWhatTheirHolderCommitted_data()
    {
        QTest::addColumn<QStringList>("then");
        QTest::addColumn<QList<int>>("expected");
        const QString count = QStringLiteral("select count(*) as kinds from accounts_dep.vid_oper");
        QTest::newRow("one read") << QStringList{count} << QList<int>{1};
        QTest::newRow("a write, then reads")
            << QStringList{QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('второй')"), count,
                           QStringLiteral("select min(vid) as kinds from accounts_dep.vid_oper")}
            << QList<int>{-1, 2, -1};
    }
    void readsWithTheLocksSeeWhatTheirHolderCommitted()
    {
        QFETCH(QStringList, then);
        QFETCH(QList<int>, expected);
        const AdvisoryKey k = advisoryKey({2, 43});
        const std::unique_ptr<QProcess> holder = db->startScript(
            QStringLiteral("begin; select pg_advisory_xact_lock(%1, %2); insert into accounts_dep.vid_oper "
                           "(vid) values ('первый'); select pg_sleep(1); commit;")
                .arg(k.space)
                .arg(k.value));
        QVERIFY(db->waitForLockHolder(k.space, k.value));
        Transaction t(*client);
        const QList<ResultRow> rows = t.lock({{{2, 43}, Transaction::Mode::Exclusive}}, then);
        QCOMPARE(rows.size(), then.size());
        for (int i = 0; i < rows.size(); ++i)
            if (expected.at(i) >= 0)
                QCOMPARE(rows.at(i).number(QStringLiteral("kinds")), expected.at(i));
        QCOMPARE(rows.last().isEmpty(), false);
        if (then.size() > 1) // the first statement has no rows
            QVERIFY(rows.first().isEmpty());
        t.commit();
        QVERIFY(holder->waitForFinished(10000));
        QCOMPARE(holder->exitCode(), 0);
    }

    // Answers are read by the names the statements give their columns; a name the answer lacks or
    // holds twice is the asking statement's fault and throws instead of reading as null. A read
    // without rows still knows its names.
    void answersReadByName_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected"); // invalid: throws
        const QString two = QStringLiteral("select 1 as a, 2 as b");
        QTest::newRow("first") << two << QStringLiteral("a") << QVariant(1);
        QTest::newRow("second") << two << QStringLiteral("b") << QVariant(2);
        QTest::newRow("missing") << two << QStringLiteral("c") << QVariant();
        QTest::newRow("twice") << QStringLiteral("select 1 as a, 2 as a") << QStringLiteral("a")
                               << QVariant();
        QTest::newRow("no rows, known name")
            << QStringLiteral("select vid as kind from accounts_dep.vid_oper where false")
            << QStringLiteral("kind") << QVariant(0);
        QTest::newRow("no rows, unknown name")
            << QStringLiteral("select vid as kind from accounts_dep.vid_oper where false")
            << QStringLiteral("vid") << QVariant();
    }
    void answersReadByName()
    {
        QFETCH(QString, statement);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        // Sent with another statement too, so that the driver's several results are read as well.
        const QList<ResultRow> rows =
            execTogether(client.get(), {QStringLiteral("select 7 as seven"), statement});
        QCOMPARE(rows.first().number(QStringLiteral("seven")), 7);
        if (!expected.isValid())
            QVERIFY_THROWS_EXCEPTION(DataError, rows.last().value(name));
        else
            QCOMPARE(rows.last().number(name), expected.toLongLong());
    }

    // A statement refused among those sent together fails the whole: nothing before it stays.
    void aRefusedStatementAmongOthersFailsTheWhole_data()
    {
        QTest::addColumn<int>("refused");
        QTest::newRow("the second of three") << 1;
        QTest::newRow("the last") << 2;
    }
    void aRefusedStatementAmongOthersFailsTheWhole()
    {
        QFETCH(int, refused);
        QStringList statements = {QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('первый')"),
                                  QStringLiteral("select count(*) from accounts_dep.vid_oper"),
                                  QStringLiteral("select 1")};
        statements[refused] = QStringLiteral("select count(*) from accounts_dep.no_such_table");
        {
            Transaction t(*client);
            QVERIFY_THROWS_EXCEPTION(DataError,
                                     t.lock({{{2, 44}, Transaction::Mode::Exclusive}}, statements));
            QVERIFY_THROWS_EXCEPTION(DataError, t.commit());
        }
        QCOMPARE(kinds(), 0);
        addKind(client.get(), QStringLiteral("после")); // the connection goes on
        QCOMPARE(kinds(), 1);
    }
};

QTEST_MAIN(TestTransaction)
#include "tst_transaction.moc"

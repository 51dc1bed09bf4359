/*
 * Runs against a real server and switches a demo database to personal logins. initTestCase loads
 * the demo, switches access twice, adds one login per role, and then points the test database's
 * own connection at the administrator. Tests reach each role through as(), which opens a
 * connection once and keeps it in sessions; tryStatement runs writes in an uncommitted transaction
 * so the demo data outlives every row. Data-driven tests cover what each role may do, that no
 * login can alter the history, that the shared login reads only the switch, and how users and
 * worker pages are given and taken through windows and command-line runs. cleanupTestCase removes
 * the database and then the server-level roles named after it; dropRoles also clears these at
 * start if an earlier run left them.
 */
#include "app/loginwindow.h"
#include "app/startup.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/session.h"
#include "data/sqlexec.h"
#include "data/transaction.h"
#include "refbooks/workeraccessdialog.h"
#include "refbooks/workerlistwindow.h"
#include "register/registerwindow.h"
#include "shop/access.h"
#include "shop/changehistory.h"
#include "shop/timesheetrebuild.h"
#include "testsupport/entryworkload.h"
#include "testsupport/recordingmessages.h"
#include "testsupport/testdatabase.h"
#include "testsupport/windowfixture.h"
#include "ui/windowregistry.h"
#include "users/userdialog.h"
#include "users/userlistwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

#include <future>
#include <map>
#include <memory>

using namespace tabel;

// Role is used as a QTest data column and fetched with QFETCH, which needs it declared as a
// metatype.
Q_DECLARE_METATYPE(tabel::Role)

namespace {
// Returns the first row's first column, or a null QVariant when the statement gives no row.
QVariant scalar(Connection *c, const QString &sql)
{
    QSqlQuery q = execBound(c, sql, {});
    return q.next() ? q.value(0) : QVariant();
}

// The text of each recorded message box, in the order shown, for comparing with an expected list.
QStringList texts(const test::RecordingMessages &messages)
{
    QStringList out;
    for (const auto &b : messages.boxes)
        out << b.text;
    return out;
}

// The server's administrator login. It sets the database up, adds and removes users, drops roles
// and is passed to the program's command-line runs.
const QString kAdmin = QStringLiteral("tabel_admin");
const QString kAdminPassword = QStringLiteral("wpvmzkd");

// Each role's person; the full one's password holds what a connection string must keep as a value.
struct Person
{
    Role role;
    QString suffix;
    QString password;
};
// The order matters: roleActions_data matches index i to the i-th letter of "reaf", so reports,
// entry, acceptance and full must stay in this order.
const QList<Person> kPeople = {
    {Role::Reporting, QStringLiteral("reports"), QStringLiteral("Отчёт-пароль 1")},
    {Role::Entry, QStringLiteral("entry"), QStringLiteral("vvod-parol-2")},
    {Role::Acceptance, QStringLiteral("acceptance"), QStringLiteral("priemka-parol-3")},
    {Role::Full, QStringLiteral("full"), QStringLiteral("po}l{n;yj=4 x")},
};
} // namespace

// A database switched to personal logins: what each login may do is decided by the server, and the
// history is beyond the reach of every one of them.
class TestAccess : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // The administrator's connection to the test database, opened after the demo is loaded. It
    // runs the switch, adds users and does setup deletes that no role may do.
    std::unique_ptr<Connection> admin;
    // One connection per role, opened on first use by as() and kept for the whole run.
    // changeOwnPassword erases the Entry one so that it is opened again with the restored
    // password.
    std::map<Role, std::unique_ptr<Connection>> sessions;
    AccessRoles roles;
    // Gives each opened connection a distinct name: access_1, access_2 and so on.
    int sequence = 0;
    Connection::Driver driver = Connection::Driver::Odbc;

    // A person's login is the database's name, an underscore and the suffix; Role::Entry gives
    // "<database>_entry". A role with no person, such as Role::None, gives an empty string.
    QString loginOf(Role role) const
    {
        for (const Person &p : kPeople)
            if (p.role == role)
                return db->name() + u'_' + p.suffix;
        return QString();
    }
    QString passwordOf(Role role) const
    {
        for (const Person &p : kPeople)
            if (p.role == role)
                return p.password;
        return QString();
    }
    // Every connection in the test uses the same host, port and fourth argument; only the database
    // and the login vary.
    QString stringFor(const QString &database, const Login &login) const
    {
        return connectionString(database, QStringLiteral("127.0.0.1"), 5432, QStringLiteral("allow"), login);
    }
    // An empty database means the test database. A refused login throws from open(), which
    // removedUserKeepsName and workerAccessFromTheBook rely on as a DataError.
    std::unique_ptr<Connection> open(const Login &login, const QString &database = QString())
    {
        auto c = std::make_unique<Connection>(QStringLiteral("access_%1").arg(++sequence));
        c->setDriver(driver);
        c->setConnectionString(stringFor(database.isEmpty() ? db->name() : database, login));
        c->open();
        return c;
    }
    // The reference stays valid as long as sessions holds the pointer, because std::map entries do
    // not move when others are added.
    Connection &as(Role role)
    {
        auto &c = sessions[role];
        if (!c)
            c = open(Login{loginOf(role), passwordOf(role), {}});
        return *c;
    }
    // Drops what a run leaves on the server: its logins and its database's roles.
    void dropRoles(const QString &database)
    {
        std::unique_ptr<Connection> c = open(Login{kAdmin, kAdminPassword, {}}, QStringLiteral("postgres"));
        QStringList names{roles.reports, roles.entry,  roles.acceptance,
                          roles.full,    roles.worker, roles.owner};
        for (const Person &p : kPeople)
            names.prepend(database + u'_' + p.suffix);
        for (const char *made : {"_temp", "_cli", "_win", "_page"})
            names.prepend(database + QLatin1String(made));
        // Hides the notices that "drop role if exists" gives for names that do not exist.
        execBound(c.get(), QStringLiteral("set client_min_messages = warning"), {});
        for (const QString &name : names)
            execBound(c.get(), QStringLiteral("drop role if exists \"%1\"").arg(name), {});
    }
    // Runs a statement in a transaction that is rolled back; the server's refusal, if any.
    QString tryStatement(Connection &c, const QString &sql)
    {
        Transaction t(c); // never committed
        // An empty result means the server took the statement. Its effects disappear when t leaves
        // scope uncommitted, so rows can try writes without changing what later rows see.
        try {
            execBound(&c, sql, {});
        } catch (const DataError &e) {
            return e.message();
        }
        return QString();
    }
    qint64 historyLines()
    {
        // Counted through the test database's connection, which after initTestCase belongs to the
        // administrator, so the count does not depend on what a role may read.
        return db->scalar(QStringLiteral("select count(*) from accounts_dep.tabel_history")).toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        // The group roles' names come from the database's name, so runs on different databases do
        // not share roles.
        roles = accessRolesFor(db->name());
        driver = db->driver();
        dropRoles(db->name()); // left by a run that was stopped
        db->loadDemo();
        admin = open(Login{kAdmin, kAdminPassword, {}});
        QStringList steps;
        // Collects each step message; the last one must report that the database was switched.
        secureAccess(admin.get(), db->name(), [&](const QString &s) { steps << s; });
        QVERIFY(steps.last().contains(QStringLiteral("переведена")));
        // Run again: it sets the same grants anew.
        secureAccess(admin.get(), db->name(), [](const QString &) {});
        // Adds one login per person with his role, the name "Работник <suffix>" and his password
        // from kPeople.
        for (const Person &p : kPeople)
            addAccessUser(admin.get(), loginOf(p.role), p.role, QStringLiteral("Работник ") + p.suffix,
                          p.password);
        // The test database's connection is the shared login's: from now on it reads as the
        // administrator.
        db->connection().close();
        // Closed first and opened again after, so the new login is the one actually in use.
        db->connection().setConnectionString(
            withLogin(db->connection().connectionString(), Login{kAdmin, kAdminPassword, {}}));
        db->connection().open();
    }

    void cleanupTestCase()
    {
        // Every connection to the test database is released before db.reset() removes the
        // database; the roles are dropped only afterwards, through a connection to postgres.
        sessions.clear();
        admin.reset();
        const QString database = db->name();
        db.reset();
        // The roles and logins are the server's, named after the database, which is gone now.
        dropRoles(database);
    }

    // What the user reads for a right the server refused, whatever the server's language.
    void refusedRights_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("shown");
        // Every refusal shares this prefix; the last word names the object. Tables and sequences
        // both read "записям", the rebuild function its own word, an ownership error the history,
        // and an unknown name is quoted in «». Errors that are not about rights give an empty
        // string.
        const QString prefix = QStringLiteral("Недостаточно прав: сервер не дал вашей роли доступа к ");
        QTest::newRow("table")
            << QStringLiteral("ERROR: permission denied for table smena;\nError while executing the query")
            << prefix + QStringLiteral("записям.");
        QTest::newRow("sequence, Russian")
            << QStringLiteral("ОШИБКА:  нет доступа к последовательности smena_id_seq")
            << prefix + QStringLiteral("записям.");
        QTest::newRow("function") << QStringLiteral(
                                         "ERROR: permission denied for function tabel_rebuild_month")
                                  << prefix + QStringLiteral("пересчёту табеля.");
        QTest::newRow("owner") << QStringLiteral("ERROR: must be owner of table tabel_history")
                               << prefix + QStringLiteral("истории изменений.");
        QTest::newRow("unknown object") << QStringLiteral("ERROR: permission denied for table \"secret\"")
                                        << prefix + QStringLiteral("«secret».");
        QTest::newRow("another error")
            << QStringLiteral("ERROR: duplicate key value violates unique constraint") << QString();
    }

    void refusedRights()
    {
        QFETCH(QString, server);
        QFETCH(QString, shown);
        QCOMPARE(refusedRightsText(server), shown);
    }

    void switchIsRecorded()
    {
        // An empty Login is the shared login. It can still read the access state: the personal
        // flag, the full role's name and the administrator who switched it.
        std::unique_ptr<Connection> shared = open(Login{});
        const AccessState state = readAccess(shared.get());
        QVERIFY(state.personal);
        QCOMPARE(state.roles.full, roles.full);
        QCOMPARE(state.by, kAdmin);
        // Each person's connection is mapped back to his role from the server's group membership;
        // the shared login belongs to none.
        for (const Person &p : kPeople)
            QCOMPARE(sessionRole(&as(p.role), roles), p.role);
        QCOMPARE(sessionRole(shared.get(), roles), Role::None);
    }

    void roleActions_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        // The lowest entry id, so each write touches a single row.
        const QString first = QStringLiteral("(select min(id) from accounts_dep.smena)");
        // Who may: r reports, e entry, a acceptance, f full.
        const QList<std::tuple<const char *, QString, const char *>> actions = {
            {"read entries", QStringLiteral("select count(*) from accounts_dep.smena"), "reaf"},
            {"add entry",
             QStringLiteral(
                 "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, "
                 "color, time, ok, vvod, prize) select data, smena, w_id, i_id, o_id, kol_vo, brak, "
                 "cena, color, time, ok, vvod, prize from accounts_dep.smena where id = ") +
                 first,
             "ef"},
            {"acceptance mark", QStringLiteral("update accounts_dep.smena set ok = 'ok' where id = ") + first,
             "af"},
            {"change entry",
             QStringLiteral("update accounts_dep.smena set kol_vo = kol_vo + 1 where id = ") + first, "f"},
            {"delete entry", QStringLiteral("delete from accounts_dep.smena where id = ") + first, "f"},
            {"time sheet hours",
             QStringLiteral("update accounts_dep.h_tabel set d1 = 8 where id = (select min(id) from "
                            "accounts_dep.h_tabel)"),
             "ef"},
            {"delete time sheet", QStringLiteral("delete from accounts_dep.h_tabel"), ""},
            {"rebuild month", QStringLiteral("select accounts_dep.tabel_rebuild_month(2023, 3)"), "f"},
            {"read books", QStringLiteral("select count(*) from accounts_dep.oper, accounts_dep.person"),
             "reaf"},
            {"add operation kind", QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('Резка')"),
             "f"},
            {"rename worker", QStringLiteral("update accounts_dep.person set fio = fio || '.'"), "f"},
            {"change price", QStringLiteral("update accounts_dep.oper set cena = cena + 1"), "f"},
            {"read norms", QStringLiteral("select count(*) from accounts_dep.norm"), "ef"},
            {"change norm", QStringLiteral("update accounts_dep.norm set norma = norma + 1"), "f"},
            {"read history", QStringLiteral("select count(*) from accounts_dep.tabel_history"), "reaf"},
            {"read users' roles", QStringLiteral("select role, added_at from accounts_dep.tabel_users"), "f"},
            // The names the history shows.
            {"read users' names", QStringLiteral("select login, name from accounts_dep.tabel_users"), "reaf"},
            {"remove a user", QStringLiteral("select accounts_dep.tabel_remove_user('nobody_here')"), "-"},
            {"lower the version record", QStringLiteral("update accounts_dep.ver set d = 99999999"), ""},
            {"raise the version record",
             QStringLiteral("select accounts_dep.tabel_raise_version(20261213, 1)"), "reaf"},
        };
        // Letter i stands for kPeople[i]. For example, "ef" for time sheet hours makes the row
        // allowed for entry (i=1) and full (i=3) and refused for reports and acceptance. An empty
        // string refuses every role.
        const QString letters = QStringLiteral("reaf");
        for (const auto &[name, sql, who] : actions)
            for (int i = 0; i < kPeople.size(); ++i) {
                const bool allowed = QString::fromLatin1(who).contains(letters.at(i));
                QTest::addRow("%s: %s", qPrintable(kPeople.at(i).suffix), name)
                    << kPeople.at(i).role << sql << allowed;
            }
    }

    void roleActions()
    {
        QFETCH(Role, role);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        const QString refusal = tryStatement(as(role), sql);
        // Only the full role gets past the server's grant; every other role must get the program's
        // refusal wording.
        if (sql.contains(QStringLiteral("tabel_remove_user"))) {
            // The full role reaches the function, which refuses an unknown user in its own words.
            if (role == Role::Full)
                QVERIFY2(refusal.contains(QStringLiteral("нет в этой базе")), qPrintable(refusal));
            else
                QVERIFY2(refusal.startsWith(QStringLiteral("Недостаточно прав")), qPrintable(refusal));
            return;
        }
        // An allowed statement must run without error. A refused one must carry the program's own
        // wording, not the server's raw message.
        if (allowed)
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(
                refusal.startsWith(QStringLiteral("Недостаточно прав: сервер не дал вашей роли доступа к ")),
                qPrintable(refusal));
    }

    void historyBeyondReach_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("sql");
        // Ten ways to alter, bypass or forge the history: updating, deleting, truncating,
        // disabling the triggers, dropping the table, inserting directly, calling the line writer,
        // changing the writer's security, and attaching it to another table.
        const QStringList tampering = {
            QStringLiteral("update accounts_dep.tabel_history set who = 'someone'"),
            QStringLiteral("delete from accounts_dep.tabel_history"),
            QStringLiteral("truncate accounts_dep.tabel_history"),
            QStringLiteral("alter table accounts_dep.tabel_history disable trigger all"),
            QStringLiteral("alter table accounts_dep.smena disable trigger smena_history"),
            QStringLiteral("drop table accounts_dep.tabel_history"),
            QStringLiteral(
                "insert into accounts_dep.tabel_history (who, tbl, action) values ('x', 'smena', 'delete')"),
            QStringLiteral("select accounts_dep.tabel_history_line('smena', 1, 'delete', null, null, 'x')"),
            QStringLiteral("alter function accounts_dep.tabel_history_write() security invoker"),
            QStringLiteral(
                "create trigger forged before update on cmn_contractor.person for each row execute "
                "function accounts_dep.tabel_history_write()"),
        };
        // Each of the four persons and then the shared login, as Role::None, gets all ten
        // statements: 50 rows in all.
        for (const Person &p : kPeople)
            for (int i = 0; i < tampering.size(); ++i)
                QTest::addRow("%s %d", qPrintable(p.suffix), i) << p.role << tampering.at(i);
        for (int i = 0; i < tampering.size(); ++i)
            QTest::addRow("shared %d", i) << Role::None << tampering.at(i);
    }

    void historyBeyondReach()
    {
        QFETCH(Role, role);
        QFETCH(QString, sql);
        std::unique_ptr<Connection> shared;
        Connection *c = nullptr;
        // The shared login gets a fresh connection for each row, closed when the row ends; persons
        // reuse their kept connections.
        if (role == Role::None) {
            shared = open(Login{});
            c = shared.get();
        } else {
            c = &as(role);
        }
        // The count is read as the administrator before and after. A refused statement must leave
        // it unchanged, and no line may carry the forged who values 'someone' or 'x'.
        const qint64 before = historyLines();
        const QString refusal = tryStatement(*c, sql);
        QVERIFY2(!refusal.isEmpty(), qPrintable(sql));
        QCOMPARE(historyLines(), before);
        QCOMPARE(
            db
                ->scalar(QStringLiteral(
                    "select count(*) from accounts_dep.tabel_history where who = 'someone' or who = 'x'"))
                .toLongLong(),
            0);
    }

    // The old session settings were the client's word: now they change nothing in the lines.
    void sessionSettingsChangeNothing()
    {
        Connection &c = as(Role::Full);
        const qint64 before = historyLines();
        // The settings are set at session level (the third argument false), so they are still in
        // force for the insert and delete that follow.
        execBound(&c,
                  QStringLiteral("select set_config('tabel.bulk', 'on', false), set_config('tabel.role', "
                                 "'Полный доступ', false), set_config('application_name', 'forged', false)"),
                  {});
        // Copies the lowest entry with one piece and returns the new id, so exactly this row's
        // history can be checked.
        const qint64 id =
            scalar(
                &c,
                QStringLiteral(
                    "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, color, time, ok) select data, smena, w_id, i_id, o_id, 1, 0, cena, color, 1, 'ta' from accounts_dep.smena order by id limit 1 returning id"))
                .toLongLong();
        execBound(&c, QStringLiteral("delete from accounts_dep.smena where id = ?"), {id});
        // Cleared again because this Full connection is kept in sessions and used by later tests.
        execBound(
            &c,
            QStringLiteral("select set_config('tabel.bulk', '', false), set_config('tabel.role', '', false)"),
            {});
        // One insert and one delete give exactly two lines. Each line's who must be the server's
        // login, whatever the settings claimed.
        QCOMPARE(historyLines(), before + 2);
        QCOMPARE(
            db->scalar(
                  QStringLiteral(
                      "select string_agg(distinct who, ',') from accounts_dep.tabel_history where row_id = %1 and tbl = 'smena'")
                      .arg(id))
                .toString(),
            loginOf(Role::Full));
    }

    void sharedLogin_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        // Every table of the program is refused to the shared login.
        QTest::newRow("read entries") << QStringLiteral("select count(*) from accounts_dep.smena") << false;
        QTest::newRow("add entry") << QStringLiteral(
                                          "insert into accounts_dep.smena (data) values (current_date)")
                                   << false;
        QTest::newRow("change price") << QStringLiteral("update accounts_dep.oper set cena = 0") << false;
        QTest::newRow("time sheet") << QStringLiteral("delete from accounts_dep.h_tabel") << false;
        QTest::newRow("workers") << QStringLiteral("update accounts_dep.person set fio = 'x'") << false;
        QTest::newRow("version") << QStringLiteral("update accounts_dep.ver set d = 0") << false;
        QTest::newRow("raise version")
            << QStringLiteral("select accounts_dep.tabel_raise_version(1, 1)") << false;
        // The enterprise's other programs go on with the enterprise's tables, which it no longer owns.
        QTest::newRow("enterprise's contractors")
            << QStringLiteral("update cmn_contractor.person set s_caption = s_caption") << true;
        QTest::newRow("enterprise's products")
            << QStringLiteral("insert into cmn_gds_and_srv.gds_and_srv (s_caption) values ('x')") << true;
        QTest::newRow("trigger on contractors")
            << QStringLiteral(
                   "create trigger t before update on cmn_contractor.person for each row execute function suppress_redundant_updates_trigger()")
            << false;
        QTest::newRow("drop contractors")
            << QStringLiteral("drop table cmn_contractor.person cascade") << false;
        QTest::newRow("schema of products")
            << QStringLiteral("alter schema cmn_gds_and_srv rename to x") << false;
    }

    void sharedLogin()
    {
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        // Each row opens its own shared connection.
        std::unique_ptr<Connection> shared = open(Login{});
        const QString refusal = tryStatement(*shared, sql);
        QVERIFY2(refusal.isEmpty() == allowed, qPrintable(refusal));
        // What it still reads: the switch, so that clients know which login window to show.
        QVERIFY(readAccess(shared.get()).personal);
    }

    // The month's rebuild runs as the owner's function and writes its one line as the server's user.
    void rebuildWritesOneLineAsTheUser()
    {
        Connection &c = as(Role::Full);
        const qint64 before = historyLines();
        // Rebuilding March 2023 must add exactly one line, and the newest line reads as
        // login|h_tabel|rebuild.
        rebuildTimesheetMonth(&c, 2023, 3);
        QCOMPARE(historyLines(), before + 1);
        QCOMPARE(
            db
                ->scalar(QStringLiteral(
                    "select who || '|' || tbl || '|' || action from accounts_dep.tabel_history order by id desc limit 1"))
                .toString(),
            loginOf(Role::Full) + QStringLiteral("|h_tabel|rebuild"));
        // A role that may not rebuild is told so in the program's words.
        try {
            // The call must throw DataError; QFAIL is reached only when it does not.
            rebuildTimesheetMonth(&as(Role::Entry), 2023, 3);
            QFAIL("the entry role rebuilt the time sheet");
        } catch (const DataError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Недостаточно прав")), qPrintable(e.message()));
        }
    }

    // Four clients of the full role at once: the history, replayed, still gives the entries.
    void replayAfterWorkload()
    {
        Connection &c = as(Role::Full);
        // Entries are emptied as Full and the time sheet as the administrator, since no role may
        // delete h_tabel.
        execBound(&c, QStringLiteral("delete from accounts_dep.smena"), {});
        execBound(admin.get(), QStringLiteral("delete from accounts_dep.h_tabel"), {});
        const test::Workload w = test::makeWorkload(*admin);
        // The last history line before the clients start, so the replay covers only their changes.
        const qint64 from = test::lastHistoryLine(c);
        const QString full = stringFor(db->name(), Login{loginOf(Role::Full), passwordOf(Role::Full), {}});
        std::vector<std::future<test::ClientResult>> clients;
        for (quint32 seed = 1; seed <= 4; ++seed)
            clients.push_back(std::async(
                std::launch::async, [&, seed] { return test::runClient(w, db->driver(), full, 40, seed); }));
        test::ClientResult total;
        for (auto &f : clients)
            total += f.get();
        QVERIFY2(total.failed == 0, qPrintable(total.failures.join(u'\n')));
        QVERIFY(total.saved > 0);
        // Replaying the history from the mark must rebuild exactly the entries now in the table,
        // and the time sheet check must report none.
        const test::Replay replay = test::replayEntries(c, from);
        QVERIFY(replay.lines > 0);
        QCOMPARE(replay.fromHistory, replay.entries);
        QCOMPARE(test::checkTimesheet(c).total(), 0);
    }

    // A removed user's lines keep his name; his login is gone from the server.
    void removedUserKeepsName()
    {
        const QString login = db->name() + QStringLiteral("_temp");
        // Adds a login of the entry role, which later tests cannot reuse once it has been removed.
        addAccessUser(admin.get(), login, Role::Entry, QStringLiteral("Временный В.В."),
                      QStringLiteral("vremenno-123"));
        {
            std::unique_ptr<Connection> c = open(Login{login, QStringLiteral("vremenno-123"), {}});
            execBound(
                c.get(),
                QStringLiteral(
                    "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, color, time, ok) select data, smena, w_id, i_id, o_id, 1, 0, cena, color, 1, 'ta' from accounts_dep.smena order by id limit 1"),
                {});
        }
        removeAccessUser(admin.get(), login);
        // The removed login must be gone from the server's role catalogue.
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from pg_roles where rolname = '%1'").arg(login))
                     .toInt(),
                 0);
        ChangeHistory history(&as(Role::Reporting));
        // The reporting role reads today's people from the history; the removed user's name with
        // his login in brackets must still be among them.
        const QStringList people = history.people(QDate::currentDate(), QDate::currentDate());
        QVERIFY2(!people.filter(QStringLiteral("Временный В.В. [%1] (").arg(login)).isEmpty(),
                 qPrintable(people.join(u'|')));
        try {
            open(Login{login, QStringLiteral("vremenno-123"), {}});
            QFAIL("a removed user logged in");
        } catch (const DataError &) {
        }
        // The login is never given to another person, whose changes would then bear the old name.
        try {
            addAccessUser(admin.get(), login, Role::Full, QStringLiteral("Другой Д.Д."),
                          QStringLiteral("drugoj-1234"));
            QFAIL("a removed login was given again");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("был удалён")), qPrintable(e.message()));
        }
    }

    void userCommandsRefuse_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // Three refusals: a password shorter than 8, a login with quotes that fails the name
        // check, and a login that already exists on the server.
        QTest::newRow("short password")
            << QStringLiteral("new_user") << QStringLiteral("short") << QStringLiteral("не короче 8");
        QTest::newRow("quote in login")
            << QStringLiteral("a\"; drop role x; --") << QStringLiteral("long-enough-1")
            << QStringLiteral("Имя пользователя");
        QTest::newRow("server's own login")
            << kAdmin << QStringLiteral("long-enough-1") << QStringLiteral("уже есть на сервере");
    }

    void userCommandsRefuse()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, message);
        try {
            // Added through the full role's connection, not the administrator's, so these are the
            // refusals a full user meets.
            addAccessUser(&as(Role::Full), login, Role::Entry, QStringLiteral("Кто-то"), password);
            QFAIL("the user was added");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // The administrator's commands, as a shop runs them: passwords from stdin, never on the line.
    void commands()
    {
        struct Ran
        {
            int code;
            QString out, err;
        };
        // Runs the built program with the database and host first and the administrator's password
        // in PGPASSWORD. Closing stdin lets the program see the end of input, and the run waits up
        // to 60 seconds.
        auto run = [&](const QStringList &args, const QByteArray &input) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGPASSWORD"), kAdminPassword);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TABEL_PROGRAM),
                    QStringList{db->name(), QStringLiteral("127.0.0.1")} + args);
            p.write(input);
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return Ran{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        const QStringList asAdmin{QStringLiteral("--admin-user"), kAdmin};
        const QString login = db->name() + QStringLiteral("_cli");
        // The password comes on stdin. The output names the role in words, the new login can
        // connect, and --list-users prints login, role key and name separated by tabs.
        Ran r = run(QStringList{QStringLiteral("--add-user"), login, QStringLiteral("--role"),
                                QStringLiteral("reports"), QStringLiteral("--name"),
                                QStringLiteral("Кли К.К."), QStringLiteral("--password-stdin")} +
                        asAdmin,
                    "cli-password-1\n");
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("добавлен с ролью «Отчеты»")));
        QVERIFY(open(Login{login, QStringLiteral("cli-password-1"), {}})->isOpen());
        r = run(QStringList{QStringLiteral("--list-users")} + asAdmin, {});
        QVERIFY(r.out.contains(login + QStringLiteral("\treports\tКли К.К.")));
        // A short password and the role "owner" are both refused with exit code 1; removing the
        // user succeeds.
        r = run(QStringList{QStringLiteral("--set-password"), login, QStringLiteral("--password-stdin")} +
                    asAdmin,
                "short\n");
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("не короче 8")), qPrintable(r.err));
        r = run(QStringList{QStringLiteral("--add-user"), login, QStringLiteral("--role"),
                            QStringLiteral("owner")} +
                    asAdmin,
                {});
        QCOMPARE(r.code, 1);
        r = run(QStringList{QStringLiteral("--remove-user"), login} + asAdmin, {});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The shared login checks only what it can read; the administrator everything.
        r = run({QStringLiteral("--check-database")}, {});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains(QStringLiteral("Вход: личный, права решает сервер")));
        r = run(QStringList{QStringLiteral("--check-database")} + asAdmin, {});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains(QStringLiteral("База данных готова")));
        // No confirmation, no switch; the shared login may never switch.
        r = run(QStringList{QStringLiteral("--secure-access")} + asAdmin, "нет\n");
        QVERIFY(r.code != 0);
        r = run({QStringLiteral("--secure-access"), QStringLiteral("--admin-user"), QStringLiteral("sys")},
                "да\n");
        QVERIFY(r.code != 0);
        QVERIFY2(r.err.contains(QStringLiteral("не под общим входом")), qPrintable(r.err));
        r = run(QStringList{QStringLiteral("--secure-access")} + asAdmin, "да\n");
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // Through the windows: the login window asks who, the role comes from the server.
    void loginThroughWindows_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Role>("role");
        // Each person's login gives his role. Every other row must fail: a wrong password, an
        // unknown login, the administrator (who is in no group), the shared login, an empty form,
        // and a login carrying connection-string text.
        for (const Person &p : kPeople)
            QTest::newRow(qPrintable(p.suffix)) << db->name() + u'_' + p.suffix << p.password << p.role;
        QTest::newRow("wrong password")
            << db->name() + QStringLiteral("_entry") << QStringLiteral("vvod-parol-3") << Role::None;
        QTest::newRow("no such login")
            << QStringLiteral("nobody_at_all") << QStringLiteral("whatever1") << Role::None;
        QTest::newRow("administrator, in no group") << kAdmin << kAdminPassword << Role::None;
        QTest::newRow("shared login") << QStringLiteral("sys") << kAdminPassword << Role::None;
        QTest::newRow("empty") << QString() << QString() << Role::None;
        QTest::newRow("attribute in login") << QStringLiteral("x;UID=sys") << kAdminPassword << Role::None;
    }

    void loginThroughWindows()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(Role, role);
        test::RecordingMessages messages;
        QList<QDialog *> shown;
        WindowServices services;
        services.messages = &messages;
        // Records the dialogs shown instead of running them modally; 0 is the result they return.
        services.showModal = [&](QDialog *d) {
            shown << d;
            d->show();
            return 0;
        };
        services.terminate = [] {};
        // Emptied so that the check below shows whether anything wrote the build record before a
        // login.
        execBound(admin.get(), QStringLiteral("delete from accounts_dep.ver"), {});
        Startup startup(services, BuildStamp{20261213, 1000});
        QVERIFY(startup.start(db->arguments()));
        LoginWindow *login = startup.loginWindow();
        login->show();
        QLineEdit *userEdit = login->findChild<QLineEdit *>(QStringLiteral("userEdit"));
        QVERIFY(userEdit);
        // Focus is required only when the window is active.
        QVERIFY(userEdit->hasFocus() || !login->isActiveWindow());
        // Before anybody has logged in the shared login only reads the build's record.
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.ver")).toInt(), 0);
        QTest::keyClicks(userEdit, user);
        test::type(login->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), password);
        QTest::keyClick(login->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), Qt::Key_Return);
        // A failed login shows one message and no window, and the program's connection stays on
        // the shared login sys.
        if (role == Role::None) {
            QCOMPARE(texts(messages), QStringList{QStringLiteral("Введены неверные данные.")});
            QVERIFY(shown.isEmpty());
            QCOMPARE(scalar(&startup.data()->connection(), QStringLiteral("select session_user")).toString(),
                     QStringLiteral("sys"));
            return;
        }
        QVERIFY2(messages.boxes.isEmpty(), qPrintable(texts(messages).join(u'|')));
        QCOMPARE(startup.session()->role(), role);
        QCOMPARE(startup.session()->personalLogin(), user);
        // Exactly the register window is shown, and the connection now runs as the person's own
        // login.
        QCOMPARE(shown, QList<QDialog *>{startup.registerWindow()});
        QCOMPARE(scalar(&startup.data()->connection(), QStringLiteral("select session_user")).toString(),
                 user);
        // The build's record is raised by the person, after the login.
        QCOMPARE(db->scalar(QStringLiteral("select d from accounts_dep.ver")).toInt(), 20261213);
        RegisterWindow *reg = startup.registerWindow();
        QVERIFY(reg->findChild<QAction *>(QStringLiteral("changePasswordAction"))->isVisible());
        // The users action is visible to the full role alone; every role can change its password.
        QCOMPARE(reg->findChild<QAction *>(QStringLiteral("usersAction"))->isVisible(), role == Role::Full);
    }

    // The full role's user list: a user added, given a new password and removed through the window.
    void userListWindow()
    {
        test::RecordingMessages messages;
        // The window runs under the full role's own login, as a full user would.
        DataModule data(nullptr, QStringLiteral("users_window"));
        data.connection().setDriver(driver);
        data.connection().setConnectionString(
            stringFor(db->name(), Login{loginOf(Role::Full), passwordOf(Role::Full), {}}));
        data.connection().open();
        Session session(&data);
        AppContext context;
        context.data = &data;
        context.session = &session;
        context.services.messages = &messages;
        context.services.terminate = [] {};
        const QString login = db->name() + QStringLiteral("_win");
        QStringList typed; // login, name, password, repeat of the next dialog
        // Fills a UserDialog from typed. Login and name are typed only when the dialog has a
        // loginEdit, which the password dialog lacks; the role is set to Приемка. When OK does not
        // accept the dialog, cancel is clicked so the dialog is closed before its result is
        // returned.
        context.services.showModal = [&](QDialog *d) {
            d->show();
            if (auto *dialog = qobject_cast<UserDialog *>(d)) {
                if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("loginEdit"))) {
                    test::type(edit, typed.at(0));
                    test::type(d->findChild<QLineEdit *>(QStringLiteral("nameEdit")), typed.at(1));
                    auto *role = d->findChild<QComboBox *>(QStringLiteral("roleBox"));
                    role->setCurrentIndex(role->findText(QStringLiteral("Приемка")));
                }
                test::type(d->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), typed.at(2));
                test::type(d->findChild<QLineEdit *>(QStringLiteral("repeatEdit")), typed.at(3));
                d->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
                if (d->result() != QDialog::Accepted)
                    d->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            }
            const int result = d->result();
            d->hide();
            return result;
        };
        UserListWindow window(context);
        window.open();
        const int before = window.table()->rowCount();
        // At least the four persons' logins are listed.
        QVERIFY(before >= 4);
        // A hostile login is refused by the window before the server sees it.
        typed = {QStringLiteral("x'; drop role sys; --"), QStringLiteral("Злой З.З."),
                 QStringLiteral("zloj-parol-1"), QStringLiteral("zloj-parol-1")};
        window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        // The window refuses the login with its own message before the server sees it, and no row
        // is added.
        QVERIFY2(messages.last().startsWith(QStringLiteral("Имя пользователя")), qPrintable(messages.last()));
        QCOMPARE(window.table()->rowCount(), before);
        typed = {login, QStringLiteral("Оконный О.О."), QStringLiteral("okno-parol-1"),
                 QStringLiteral("okno-parol-1")};
        window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
        QCOMPARE(window.table()->rowCount(), before + 1);
        // The new login's server role is acceptance, as chosen in the dialog, and column 2 of its
        // row shows Приемка.
        QCOMPARE(sessionRole(open(Login{login, QStringLiteral("okno-parol-1"), {}}).get(), roles),
                 Role::Acceptance);
        const QList<QTableWidgetItem *> found = window.table()->findItems(login, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        window.table()->selectRow(found.first()->row());
        QCOMPARE(window.table()->item(found.first()->row(), 2)->text(), QStringLiteral("Приемка"));
        // Login and name are left empty because the password dialog has no field for them.
        typed = {QString(), QString(), QStringLiteral("okno-parol-2"), QStringLiteral("okno-parol-2")};
        window.findChild<QPushButton *>(QStringLiteral("passwordButton"))->click();
        QCOMPARE(messages.last(), QStringLiteral("Пароль пользователя %1 изменён.").arg(login));
        QVERIFY(open(Login{login, QStringLiteral("okno-parol-2"), {}})->isOpen());
        // Declining the confirmation keeps the row; confirming removes it, and the last box is the
        // question itself.
        messages.answers = {false};
        window.findChild<QPushButton *>(QStringLiteral("removeButton"))->click();
        QCOMPARE(window.table()->rowCount(), before + 1);
        messages.answers = {true};
        window.findChild<QPushButton *>(QStringLiteral("removeButton"))->click();
        QCOMPARE(messages.boxes.at(messages.boxes.size() - 1).text,
                 QStringLiteral("Удалить пользователя %1?").arg(login));
        QCOMPARE(window.table()->rowCount(), before);
    }

    // Every user changes his own password from the register's menu, after typing the current one.
    // "Доступ к странице" in the worker book: the full role gives a worker a login with a first
    // password shown once, which logs in to his rows alone and must be changed; and takes it back.
    void workerAccessFromTheBook_data()
    {
        QTest::addColumn<Role>("role");
        QTest::newRow("full access") << Role::Full;
        QTest::newRow("reports") << Role::Reporting;
    }
    void workerAccessFromTheBook()
    {
        QFETCH(Role, role);
        test::RecordingMessages messages;
        DataModule data(nullptr, QStringLiteral("worker_access"));
        data.connection().setDriver(driver);
        data.connection().setConnectionString(
            stringFor(db->name(), Login{loginOf(role), passwordOf(role), {}}));
        data.connection().open();
        Session session(&data);
        session.setRole(role);
        session.setPersonalLogin(loginOf(role));
        AppContext context;
        context.data = &data;
        context.session = &session;
        context.services.messages = &messages;
        context.services.terminate = [] {};
        bool offered = false;
        // Rejects every dialog, noting only whether a dialog with an access button shows it. Only
        // the full role must see it.
        context.services.showModal = [&](QDialog *d) {
            d->show();
            if (auto *b = d->findChild<QPushButton *>(QStringLiteral("accessButton")))
                offered = b->isVisible();
            d->hide();
            return int(QDialog::Rejected);
        };
        WindowRegistry windows;
        context.windows = &windows;
        WorkerListWindow list(context);
        list.openForMaintenance();
        QCOMPARE(offered, role == Role::Full);
        if (role != Role::Full)
            return;

        // The lowest worker with entries, so his own rows are not empty.
        const int worker = db->scalar(QStringLiteral("select min(w_id) from accounts_dep.smena")).toInt();
        const QString login = db->name() + QStringLiteral("_page");
        WorkerAccessDialog dialog(context, worker, QStringLiteral("Работник"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("stateLabel"))->text(),
                 QStringLiteral("Доступа к странице нет."));
        // A hostile login is the server's to refuse; nothing is given.
        auto *loginEdit = dialog.findChild<QLineEdit *>(QStringLiteral("loginEdit"));
        loginEdit->clear();
        test::type(loginEdit, QStringLiteral("x'; drop role sys; --"));
        // The server refuses the hostile login, and the dialog keeps no login.
        dialog.findChild<QPushButton *>(QStringLiteral("giveButton"))->click();
        QVERIFY2(messages.last().startsWith(QStringLiteral("Имя пользователя")), qPrintable(messages.last()));
        QVERIFY(dialog.login().isEmpty());
        loginEdit->clear();
        test::type(loginEdit, login);
        dialog.findChild<QPushButton *>(QStringLiteral("giveButton"))->click();
        QCOMPARE(dialog.login(), login);
        const QString first = dialog.shownPassword();
        // The first password is 10 characters long, appears in the label and can be printed.
        QCOMPARE(first.size(), 10);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("passwordLabel"))->text().contains(first));
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("printButton"))->isEnabled());
        {
            // The worker's own login returns his id with must_change set, and reading entries
            // shows only his w_id.
            auto own = open(Login{login, first, {}});
            QSqlQuery q = execBound(own.get(),
                                    QStringLiteral("select worker_id, must_change from "
                                                   "accounts_dep.tabel_worker_me()"),
                                    {});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), worker);
            QVERIFY(q.value(1).toBool());
            QCOMPARE(scalar(own.get(), QStringLiteral("select count(distinct w_id) from accounts_dep.smena"))
                         .toInt(),
                     1);
        }
        // After the withdrawal is confirmed, the dialog and the server both lose the login, and
        // the first password no longer connects.
        messages.answers = {true};
        dialog.findChild<QPushButton *>(QStringLiteral("withdrawButton"))->click();
        QVERIFY(dialog.login().isEmpty());
        QVERIFY(workerLogin(&db->connection(), worker).isEmpty());
        QVERIFY_THROWS_EXCEPTION(DataError, open(Login{login, first, {}}));
    }

    void changeOwnPassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        // Each row starts from the entry person's original password, which changeOwnPassword
        // restores at its end.
        QTest::newRow("changed") << QStringLiteral("vvod-parol-2") << QStringLiteral("Новый пароль 5")
                                 << QStringLiteral("Новый пароль 5") << QString();
        QTest::newRow("wrong current")
            << QStringLiteral("vvod-parol-9") << QStringLiteral("Новый пароль 5")
            << QStringLiteral("Новый пароль 5") << QStringLiteral("Текущий пароль введён неверно.");
        QTest::newRow("not repeated")
            << QStringLiteral("vvod-parol-2") << QStringLiteral("Новый пароль 5")
            << QStringLiteral("Новый пароль 6") << QStringLiteral("Пароли не совпадают.");
        QTest::newRow("too short") << QStringLiteral("vvod-parol-2") << QStringLiteral("korotko")
                                   << QStringLiteral("korotko")
                                   << QStringLiteral("Пароль должен быть не короче 8 знаков.");
    }

    void changeOwnPassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        const QString user = loginOf(Role::Entry);
        test::RecordingMessages messages;
        WindowServices services;
        services.messages = &messages;
        services.terminate = [] {};
        bool answered = false;
        // Only the password dialog is filled. Any other dialog returns 0 without being shown.
        services.showModal = [&](QDialog *d) {
            auto *dialog = qobject_cast<UserDialog *>(d);
            if (!dialog)
                return 0;
            answered = true;
            d->show();
            test::type(d->findChild<QLineEdit *>(QStringLiteral("currentEdit")), current);
            test::type(d->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), fresh);
            test::type(d->findChild<QLineEdit *>(QStringLiteral("repeatEdit")), repeat);
            d->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
            const int result = d->result();
            d->hide();
            return result;
        };
        Startup startup(services, BuildStamp{20261213, 1000});
        QVERIFY(startup.start(db->arguments()));
        LoginWindow *login = startup.loginWindow();
        login->show();
        login->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(user);
        login->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(passwordOf(Role::Entry));
        // Logs in directly instead of through key presses.
        login->login();
        QCOMPARE(startup.session()->role(), Role::Entry);
        startup.registerWindow()->findChild<QAction *>(QStringLiteral("changePasswordAction"))->trigger();
        QVERIFY(answered);
        const bool changed = message.isEmpty();
        // Exactly one message: the success text, or the row's refusal.
        QCOMPARE(texts(messages), QStringList{changed ? QStringLiteral("Пароль изменён.") : message});
        // The new password is the one the server takes; the session goes on, and reconnects with it.
        std::unique_ptr<Connection> again;
        // The password the server must accept now: the new one if the change went through, the old
        // one otherwise.
        const QString works = changed ? fresh : passwordOf(Role::Entry);
        again = open(Login{user, works, {}});
        QVERIFY(again->isOpen());
        if (changed) {
            // Reconnecting uses the new password and still runs as the entry user.
            startup.data()->connection().close();
            startup.data()->connection().open();
            QCOMPARE(scalar(&startup.data()->connection(), QStringLiteral("select session_user")).toString(),
                     user);
            // Restores the original password and drops the kept Entry connection so that later
            // rows and tests open it with that password.
            setAccessPassword(admin.get(), user, passwordOf(Role::Entry));
            sessions.erase(Role::Entry);
        }
    }
};

QTEST_MAIN(TestAccess)
#include "tst_access.moc"

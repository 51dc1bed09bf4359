/*
 * Tests the worker-facing side of the program: which rows a worker's database login may read or
 * write, and the web service that shows a worker his month and pay statement through that login.
 * initTestCase builds a demo database, picks two workers with entries last month plus a third
 * person with no login, and counts all entries and operations while the shared connection still
 * owns the tables. It then secures access, adds the two worker logins and a reporting staff login,
 * and switches the shared connection to the administrator. Database tests open a fresh connection
 * per login. Web tests call WebService::answer directly through get and post, which carry a cookie
 * jar the way a browser does. Qt Test runs the slots in declaration order, and that order matters:
 * throughTheForms and hostileNamesEscaped change passwords that earlier slots still open with
 * kFirst.
 */
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/sqlexec.h"
#include "data/transaction.h"
#include "reports/paystatements.h"
#include "shop/access.h"
#include "shop/moneywords.h"
#include "testsupport/testdatabase.h"
#include "web/webpages.h"
#include "web/webservice.h"
#include "web/workermonth.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tabel;

namespace {
const QString kAdmin = QStringLiteral("tabel_admin");
const QString kAdminPassword = QStringLiteral("wpvmzkd");
// The first password of every login created here. logIn appends "-2" when the service asks for a
// change, and throughTheForms gives worker B's login a new one, so any slot that opens a login
// with kFirst must run before the slot that changes it.
const QString kFirst = QStringLiteral("pervyj-parol-1");

// Runs sql with no bound values and returns the first column of the first row, or a null QVariant
// when no row comes back. Null converts to 0 under toLongLong, so an empty result reads as a zero
// count.
QVariant scalarOf(Connection *c, const QString &sql)
{
    QSqlQuery q = execBound(c, sql, {});
    return q.next() ? q.value(0) : QVariant();
}

// Case-insensitive search over the reply's headers that returns the first match. An absent header
// gives an empty string, which the Location comparisons treat as "no redirect".
QString header(const WebReply &r, const QByteArray &name)
{
    for (const auto &[n, v] : r.headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(v);
    return QString();
}

// The cookies a reply sets, as a browser keeps them.
void keepCookies(const WebReply &r, QHash<QString, QString> &jar)
{
    // Each Set-Cookie header updates the jar in the order the reply lists them. Unlike header(),
    // the name is compared case-sensitively here.
    for (const auto &[n, v] : r.headers) {
        if (n != "Set-Cookie")
            continue;
        const QString c = QString::fromUtf8(v);
        // The name=value pair is the text before the first semicolon. The value is everything
        // after the first equals sign, so "tabel_session=ab=c; HttpOnly" stores the name
        // tabel_session with the value "ab=c".
        const QString pair = c.section(u';', 0, 0);
        const QString name = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
        // A cookie set with Max-Age=0 is removed from the jar, the way a browser deletes it. This
        // is how the logout check sees tabel_session disappear.
        if (c.contains(QLatin1String("Max-Age=0")))
            jar.remove(name);
        else
            jar.insert(name, value);
    }
}

// Returns the text between name="X" value=" and the next double quote, taken from the first such
// field in the page. For example, name="csrf" value="abc" gives abc. It returns an empty string
// when the field is absent. Only markup with name written before value is found.
QString formValue(const QByteArray &page, const QString &name)
{
    const QString html = QString::fromUtf8(page);
    const QString key = QStringLiteral("name=\"%1\" value=\"").arg(name);
    const int at = html.indexOf(key);
    return at < 0 ? QString() : html.mid(at + key.size()).section(u'"', 0, 0);
}
} // namespace

// The workers' own pages: what a worker's login may read on the server, and the service that shows
// it through that login alone.
class TestWorkerPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Administrator connection shared by all slots. It reads the unfiltered reference counts, adds
    // and checks users, and prepares pay statements.
    std::unique_ptr<Connection> admin;
    AccessRoles roles;
    // Incremented by open() so that each connection it makes gets its own name: workerpage_1,
    // workerpage_2, and so on.
    int sequence = 0;
    // Set in initTestCase: A and B are the two workers with the most entries last month, A having
    // more. C is the smallest all-digit person code that is neither of them.
    int workerA = 0, workerB = 0, workerC = 0; // C has no login
    qint64 entries = 0, operations = 0;        // counted before the switch, by the tables' owner

    // Worker logins are prefixed with the database name, so they belong to this test database.
    // dropRoles removes the same two names.
    QString loginA() const { return db->name() + QStringLiteral("_wa"); }
    QString loginB() const { return db->name() + QStringLiteral("_wb"); }

    // Opens a native connection to the test database on the local server at port 5432 as user. The
    // connection is opened here, and failures are left to Connection::open.
    std::unique_ptr<Connection> open(const QString &user, const QString &password)
    {
        auto c = std::make_unique<Connection>(QStringLiteral("workerpage_%1").arg(++sequence));
        c->setDriver(Connection::Driver::Native);
        c->setConnectionString(connectionString(db->name(), QStringLiteral("127.0.0.1"), 5432,
                                                QStringLiteral("allow"), Login{user, password, {}}));
        c->open();
        return c;
    }
    // Connects as the administrator to the postgres database rather than the test database,
    // because cleanupTestCase calls this after the test database object is gone. initTestCase also
    // calls it first, to clear roles left by an earlier run under the same database name.
    void dropRoles(const QString &database)
    {
        auto c = std::make_unique<Connection>(QStringLiteral("workerpage_drop"));
        c->setDriver(Connection::Driver::Native);
        c->setConnectionString(connectionString(QStringLiteral("postgres"), QStringLiteral("127.0.0.1"), 5432,
                                                QStringLiteral("allow"), Login{kAdmin, kAdminPassword, {}}));
        c->open();
        const AccessRoles r = accessRolesFor(database);
        // Keeps "drop role if exists" on absent roles from printing notices.
        execBound(c.get(), QStringLiteral("set client_min_messages = warning"), {});
        // The list holds the two worker logins, the staff login and every role name that
        // accessRolesFor gives for the database.
        for (const QString &name : {database + QStringLiteral("_wa"), database + QStringLiteral("_wb"),
                                    database + QStringLiteral("_staff"), r.reports, r.entry, r.acceptance,
                                    r.full, r.worker, r.owner})
            execBound(c.get(), QStringLiteral("drop role if exists \"%1\"").arg(name), {});
    }
    // Points a WebService at the test database on the local server. Every other CommandLine field
    // keeps its default.
    CommandLine where() const
    {
        CommandLine w;
        w.database = db->name();
        w.server = QStringLiteral("127.0.0.1");
        return w;
    }
    // Builds a GET request from a fixed client address with the jar's cookies, answers it
    // in-process and folds any Set-Cookie headers back into the jar. The caller's jar therefore
    // evolves across calls like a browser's.
    WebReply get(WebService &s, const QString &path, QHash<QString, QString> &jar,
                 const QString &query = QString())
    {
        WebRequest r;
        r.path = path;
        r.query = QUrlQuery(query);
        r.cookies = jar;
        r.address = QStringLiteral("10.0.0.7");
        const WebReply reply = s.answer(r);
        keepCookies(reply, jar);
        return reply;
    }
    // Same as get, but for a form POST. The address can be overridden so that wrongPasswordsWait
    // can spread tries over several clients.
    WebReply post(WebService &s, const QString &path, QHash<QString, QString> &jar,
                  const QList<std::pair<QString, QString>> &fields,
                  const QString &address = QStringLiteral("10.0.0.7"))
    {
        WebRequest r;
        r.post = true;
        r.path = path;
        // Values are percent-encoded before being added, so '&', '=', quotes and Cyrillic text
        // reach the service unchanged.
        for (const auto &[k, v] : fields)
            r.form.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        r.cookies = jar;
        r.address = address;
        const WebReply reply = s.answer(r);
        keepCookies(reply, jar);
        return reply;
    }
    // Logged in through the forms, the first password changed when asked for.
    QHash<QString, QString> logIn(WebService &s, const QString &login, const QString &password)
    {
        // The first GET sets the tabel_csrf cookie. The login form must echo that value back, or
        // the service refuses the form.
        QHash<QString, QString> jar;
        get(s, QStringLiteral("/"), jar);
        const WebReply in = post(s, QStringLiteral("/login"), jar,
                                 {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                                  {QStringLiteral("login"), login},
                                  {QStringLiteral("password"), password}});
        // A redirect to /password means the login still has its first password. The change posts
        // the token from the password form's hidden field and sets password plus "-2". After this
        // the login no longer opens with the password passed in.
        if (header(in, "Location") == QLatin1String("/password")) {
            const WebReply form = get(s, QStringLiteral("/password"), jar);
            post(s, QStringLiteral("/password"), jar,
                 {{QStringLiteral("csrf"), formValue(form.body, QStringLiteral("csrf"))},
                  {QStringLiteral("password"), password + QStringLiteral("-2")},
                  {QStringLiteral("again"), password + QStringLiteral("-2")}});
        }
        return jar;
    }

private Q_SLOTS:
    // The steps run in a fixed order. Roles are dropped before the demo loads. Workers are chosen
    // and totals counted while the shared connection still owns the tables. Only after
    // secureAccess and the user creation does that connection switch to the administrator.
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        roles = accessRolesFor(db->name());
        dropRoles(db->name());
        db->loadDemo();
        // Two workers with entries last month.
        QSqlQuery q =
            execBound(&db->connection(),
                      QStringLiteral("select w_id from accounts_dep.smena where data >= date_trunc('month', "
                                     "current_date) - interval '1 month' and data < date_trunc('month', "
                                     "current_date) group by w_id order by count(*) desc limit 2"),
                      {});
        // QVERIFY returns from the slot on failure, so a demo with fewer than two workers having
        // entries last month stops setup here.
        QVERIFY(q.next());
        workerA = q.value(0).toInt();
        QVERIFY(q.next());
        workerB = q.value(0).toInt();
        // The s_code filter keeps non-numeric codes out of the integer cast. C is used by
        // refusedLogins as an existing person for whom the login or password is refused for
        // another reason.
        workerC =
            db->scalar(QStringLiteral("select min(s_code::integer) from cmn_contractor.person where s_code ~ "
                                      "'^[0-9]+$' and s_code::integer not in (%1, %2)")
                           .arg(workerA)
                           .arg(workerB))
                .toInt();
        QVERIFY(workerC > 0);
        // staffSeeEveryRow compares the staff and administrator counts against these two totals.
        entries = db->scalar(QStringLiteral("select count(*) from accounts_dep.smena")).toLongLong();
        operations = db->scalar(QStringLiteral("select count(*) from accounts_dep.oper")).toLongLong();
        admin = open(kAdmin, kAdminPassword);
        // The callback receives strings from secureAccess and ignores each one.
        secureAccess(admin.get(), db->name(), [](const QString &) {});
        addWorkerUser(admin.get(), loginA(), workerA, kFirst);
        addWorkerUser(admin.get(), loginB(), workerB, kFirst);
        // The staff login gets the reporting role with kFirst as its password. It serves as a
        // non-worker login in both the database and web tests.
        addAccessUser(admin.get(), db->name() + QStringLiteral("_staff"), Role::Reporting,
                      QStringLiteral("Отчёты"), kFirst);
        // The shared login has lost its rights: the test's own statements run as the administrator.
        db->connection().close();
        db->connection().setConnectionString(
            withLogin(db->connection().connectionString(), Login{kAdmin, kAdminPassword, {}}));
        db->connection().open();
    }

    void cleanupTestCase()
    {
        admin.reset();
        // The name is saved before db.reset(), because dropRoles needs it after the object that
        // held it is destroyed.
        const QString database = db->name();
        db.reset();
        dropRoles(database);
    }

    // What the worker group reads, table by table: his rows, and of the books the rows his entries
    // name; the administrator counts the same rows by the worker's number.
    void ownRowsOnly_data()
    {
        // asWorker runs unfiltered as worker A's login. asAdmin is a template whose %1 takes a
        // worker number and runs as the administrator, so both sides count the same rows.
        QTest::addColumn<QString>("asWorker");
        QTest::addColumn<QString>("asAdmin");
        QTest::newRow("entries") << QStringLiteral("select count(*) from accounts_dep.smena")
                                 << QStringLiteral("select count(*) from accounts_dep.smena where w_id = %1");
        QTest::newRow("time sheet") << QStringLiteral("select count(*) from accounts_dep.h_tabel")
                                    << QStringLiteral(
                                           "select count(*) from accounts_dep.h_tabel where w_id = %1");
        // A worker sees only the operations his own entries name, so the reference counts distinct
        // o_id values over his entries.
        QTest::newRow("operations")
            << QStringLiteral("select count(*) from accounts_dep.oper")
            << QStringLiteral(
                   "select count(distinct o_id) from accounts_dep.smena s join accounts_dep.oper o on "
                   "o.id = s.o_id where w_id = %1");
        QTest::newRow("kinds") << QStringLiteral("select count(*) from accounts_dep.vid_oper")
                               << QStringLiteral(
                                      "select count(distinct o.vid) from accounts_dep.smena s join "
                                      "accounts_dep.oper o on o.id = s.o_id where w_id = %1");
        // Norms are expected only for operations that appear in his entries.
        QTest::newRow("norms") << QStringLiteral("select count(*) from accounts_dep.norm")
                               << QStringLiteral(
                                      "select count(*) from accounts_dep.norm where o_id in (select o_id "
                                      "from accounts_dep.smena where w_id = %1)");
        // tabel_own_person and tabel_own_izdel are what the worker reads in place of person and
        // izdel, which nothingElse shows he cannot read. The reference counts person rows whose
        // s_code is his number as text.
        QTest::newRow("name") << QStringLiteral("select count(*) from accounts_dep.tabel_own_person")
                              << QStringLiteral(
                                     "select count(*) from cmn_contractor.person where s_code = '%1'");
        QTest::newRow("products")
            << QStringLiteral("select count(*) from accounts_dep.tabel_own_izdel")
            << QStringLiteral("select count(distinct i_id) from accounts_dep.smena where w_id = %1");
    }
    // Three things must hold: the worker sees something, he sees exactly the administrator's count
    // for A, and rows of B exist yet none of them reaches A.
    void ownRowsOnly()
    {
        QFETCH(QString, asWorker);
        QFETCH(QString, asAdmin);
        // A's password is still kFirst here, because hostileNamesEscaped, which changes it, is
        // declared later.
        auto worker = open(loginA(), kFirst);
        const qint64 seen = scalarOf(worker.get(), asWorker).toLongLong();
        // Requiring more than zero rows keeps the comparison from passing on two empty counts.
        QVERIFY(seen > 0);
        QCOMPARE(seen, scalarOf(admin.get(), asAdmin.arg(workerA)).toLongLong());
        // Every row he sees is his: the other worker's rows are there, and not his to see.
        QVERIFY(scalarOf(admin.get(), asAdmin.arg(workerB)).toLongLong() > 0);
        QCOMPARE(
            scalarOf(worker.get(),
                     QStringLiteral("select count(*) from accounts_dep.smena where w_id <> %1").arg(workerA))
                .toLongLong(),
            0);
    }

    // Nothing is his to write, and nothing beyond his page is his to read.
    void nothingElse_data()
    {
        QTest::addColumn<QString>("statement");
        // Insert, update and delete on each of five tables make 15 rows. Then come truncate, reads
        // of tables outside his page and calls to the administrative functions.
        for (const char *t : {"smena", "h_tabel", "oper", "vid_oper", "norm"}) {
            const QString table = QStringLiteral("accounts_dep.") + QLatin1String(t);
            QTest::addRow("insert %s", t) << QStringLiteral("insert into %1 (id) values (999999)").arg(table);
            QTest::addRow("update %s", t) << QStringLiteral("update %1 set id = id").arg(table);
            QTest::addRow("delete %s", t) << QStringLiteral("delete from %1").arg(table);
        }
        QTest::newRow("truncate") << QStringLiteral("truncate accounts_dep.smena");
        QTest::newRow("persons") << QStringLiteral("select count(*) from cmn_contractor.person");
        QTest::newRow("products") << QStringLiteral("select count(*) from accounts_dep.izdel");
        QTest::newRow("users") << QStringLiteral("select count(*) from accounts_dep.tabel_users");
        QTest::newRow("history") << QStringLiteral("select count(*) from accounts_dep.tabel_history");
        QTest::newRow("workers book") << QStringLiteral("select count(*) from accounts_dep.workers");
        // The arguments only have to form a callable statement; the check is just that the
        // worker's login is refused.
        QTest::newRow("add a user") << QStringLiteral(
            "select accounts_dep.tabel_add_user('x', 'full', 'x', 'SCRAM-SHA-256$x')");
        QTest::newRow("rebuild") << QStringLiteral("select accounts_dep.tabel_rebuild_month(2026, 1)");
        QTest::newRow("someone's password")
            << QStringLiteral("select accounts_dep.tabel_set_password('%1', 'SCRAM-SHA-256$x')").arg(kAdmin);
    }
    void nothingElse()
    {
        QFETCH(QString, statement);
        auto worker = open(loginA(), kFirst);
        Transaction t(*worker); // never committed
        // Each statement must throw DataError. If a statement runs, the slot fails.
        QVERIFY_THROWS_EXCEPTION(DataError, execBound(worker.get(), statement, {}));
    }

    // The other groups keep every row.
    void staffSeeEveryRow()
    {
        auto staff = open(db->name() + QStringLiteral("_staff"), kFirst);
        const QString all = QStringLiteral("select count(*) from accounts_dep.smena");
        QCOMPARE(scalarOf(staff.get(), all).toLongLong(), entries);
        QCOMPARE(scalarOf(admin.get(), all).toLongLong(), entries);
        const QString oper = QStringLiteral("select count(*) from accounts_dep.oper");
        QCOMPARE(scalarOf(staff.get(), oper).toLongLong(), operations);
    }

    void refusedLogins_data()
    {
        // In the worker column, -1 and -2 are markers that refusedLogins replaces with A and C.
        // The real numbers are known only after initTestCase.
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("worker");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The refusal message must repeat the missing worker number.
        QTest::newRow("no such worker") << QStringLiteral("nobody_w") << 987654 << kFirst
                                        << QStringLiteral("Работника с номером 987654 нет");
        // A already has a login, so a second one for him is refused.
        QTest::newRow("second login")
            << QStringLiteral("second_w") << -1 << kFirst << QStringLiteral("уже есть вход");
        // "_staff" becomes the staff login's own name, which a program user already holds.
        QTest::newRow("a user's login")
            << QStringLiteral("_staff") << -2 << kFirst << QStringLiteral("уже дан пользователю программы");
        // Seven characters, one short of the minimum the message names.
        QTest::newRow("short password")
            << QStringLiteral("short_w") << -2 << QStringLiteral("1234567") << QStringLiteral("не короче 8");
    }
    void refusedLogins()
    {
        QFETCH(QString, login);
        QFETCH(int, worker);
        QFETCH(QString, password);
        QFETCH(QString, message);
        if (worker == -1)
            worker = workerA;
        if (worker == -2)
            worker = workerC;
        // A login starting with '_' is appended to the database name directly; others get an
        // underscore in between. So "short_w" becomes <db>_short_w and "_staff" becomes
        // <db>_staff.
        const QString name = login.startsWith(u'_') ? db->name() + login : db->name() + u'_' + login;
        try {
            addWorkerUser(admin.get(), name, worker, password);
            // QFAIL returns from the slot, so reaching it means addWorkerUser accepted a login it
            // must refuse.
            QFAIL("added");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // After each refusal, both existing worker logins must still map to their workers.
        QCOMPARE(workerLogin(admin.get(), workerA), loginA());
        QCOMPARE(workerLogin(admin.get(), workerB), loginB());
    }

    // The page's figures are his pay statement's, to the kopeck, for each worker and month.
    void monthIsThePayStatement_data()
    {
        // monthsBack counts back from the first of the current month; second picks B instead of A.
        QTest::addColumn<int>("monthsBack");
        QTest::addColumn<bool>("second");
        QTest::newRow("last month, A") << 1 << false;
        QTest::newRow("last month, B") << 1 << true;
        QTest::newRow("this month, A") << 0 << false;
        QTest::newRow("two months back, B") << 2 << true;
    }
    void monthIsThePayStatement()
    {
        QFETCH(int, monthsBack);
        QFETCH(bool, second);
        const int worker = second ? workerB : workerA;
        const QDate today = QDate::currentDate();
        // Stepping back from the first of the current month keeps the day valid. monthsBack 0
        // gives this month and 1 the one before, across a year boundary too.
        const QDate month = QDate(today.year(), today.month(), 1).addMonths(-monthsBack);
        auto own = open(second ? loginB() : loginA(), kFirst);
        // The month is read through the worker's own filtered login. The statement is prepared as
        // the administrator, so the filtered view must give the same figures.
        const WorkerMonth m = readWorkerMonth(own.get(), worker, month);

        PayStatementRequest r;
        r.from = month;
        // The request runs from the first of the month to the first of the next.
        r.to = month.addMonths(1);
        r.worker = worker;
        const std::vector<PayStatement> statements = preparePayStatements(admin.get(), r);
        // A month with no statement must show no lines and a zero total on his page.
        if (statements.empty()) {
            QVERIFY(m.lines.empty());
            QCOMPARE(m.kopecks, 0);
            return;
        }
        QCOMPARE(m.kopecks, statements.front().kopecks);
        QCOMPARE(m.name, statements.front().name);
        // The lines add up as the statement's do, its rounding line the difference.
        qint64 lines = 0;
        // The line sums must equal lineKopecks. rounding() is the difference between that and the
        // total, and may be at most 5 kopecks either way.
        for (const WorkerLine &l : m.lines)
            lines += l.kopecks;
        QCOMPARE(lines, m.lineKopecks);
        QVERIFY(qAbs(m.rounding()) <= 5);
        // The first MoneyLabel text of the statement must contain the total formatted by
        // moneyFigures.
        const QStringList texts = statements.front().document.itemTexts(QStringLiteral("MoneyLabel"));
        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.first().contains(moneyFigures(m.kopecks)), qPrintable(texts.first()));
        // Hours as the time sheet has them.
        const qint64 sheet =
            db->scalar(QStringLiteral("select coalesce(sum(d1+d2+d3+d4+d5+d6+d7+d8+d9+d10+d11+"
                                      "d12+d13+d14+d15+d16+d17+d18+d19+d20+d21+d22+d23+d24+d25+"
                                      "d26+d27+d28+d29+d30+d31), 0) from accounts_dep.h_tabel "
                                      "where w_id = %1 and month = %2 and year = %3")
                           .arg(worker)
                           .arg(month.month())
                           .arg(month.year()))
                .toLongLong();
        // Only entry 4 of hoursByShift is compared, against the whole sheet total.
        QCOMPARE(qint64(m.hoursByShift()[4]), sheet);
    }

    // Log in, change the first password, see the month and its statement, leave.
    void throughTheForms()
    {
        // WebSettings are left at their defaults, since the handlers are called in-process.
        WebService service(where(), WebSettings{});
        QHash<QString, QString> jar;
        // An anonymous GET is refused with 401 but still sets the CSRF cookie used below.
        WebReply r = get(service, QStringLiteral("/month"), jar);
        QCOMPARE(r.status, 401);
        QVERIFY(!jar.value(QStringLiteral("tabel_csrf")).isEmpty());
        // A form without its token is refused, even with the right password.
        QHash<QString, QString> foreign;
        // The foreign jar is empty, so the form's token comes without its cookie. Even with the
        // right password, the service answers 403 and sets no session.
        r = post(service, QStringLiteral("/login"), foreign,
                 {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                  {QStringLiteral("login"), loginB()},
                  {QStringLiteral("password"), kFirst}});
        QCOMPARE(r.status, 403);
        QVERIFY(!foreign.contains(QStringLiteral("tabel_session")));

        // With the token matching the cookie, a first password redirects with 303 to the password
        // form.
        r = post(service, QStringLiteral("/login"), jar,
                 {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                  {QStringLiteral("login"), loginB()},
                  {QStringLiteral("password"), kFirst}});
        QCOMPARE(r.status, 303);
        QCOMPARE(header(r, "Location"), QStringLiteral("/password"));
        const QString token = jar.value(QStringLiteral("tabel_session"));
        QVERIFY(token.size() >= 32); // at least 128 random bits
        // Every cookie set at login must carry both HttpOnly and SameSite=Strict.
        for (const auto &[n, v] : r.headers)
            if (n == "Set-Cookie")
                QVERIFY(v.contains("HttpOnly") && v.contains("SameSite=Strict"));
        // The month waits for a password of his own.
        r = get(service, QStringLiteral("/month"), jar);
        QCOMPARE(r.status, 303);
        QCOMPARE(header(r, "Location"), QStringLiteral("/password"));
        // The token is read from the password form's hidden field. The same token then serves two
        // posts.
        const QString csrf =
            formValue(get(service, QStringLiteral("/password"), jar).body, QStringLiteral("csrf"));
        // Passwords that differ are refused with 400 and a message. The next post with matching
        // passwords gets 303.
        r = post(service, QStringLiteral("/password"), jar,
                 {{QStringLiteral("csrf"), csrf},
                  {QStringLiteral("password"), QStringLiteral("svoj-parol-9")},
                  {QStringLiteral("again"), QStringLiteral("svoj-parol-8")}});
        QCOMPARE(r.status, 400);
        QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("Пароли не совпадают.")));
        r = post(service, QStringLiteral("/password"), jar,
                 {{QStringLiteral("csrf"), csrf},
                  {QStringLiteral("password"), QStringLiteral("svoj-parol-9")},
                  {QStringLiteral("again"), QStringLiteral("svoj-parol-9")}});
        QCOMPARE(r.status, 303);
        // The must_change flag in tabel_users is cleared, as read through the administrator
        // connection.
        QCOMPARE(
            db->scalar(QStringLiteral("select must_change from accounts_dep.tabel_users where login = '%1'")
                           .arg(loginB()))
                .toBool(),
            false);

        const QDate today = QDate::currentDate();
        const QDate last = QDate(today.year(), today.month(), 1).addMonths(-1);
        const QString m = last.toString(QStringLiteral("yyyy-MM"));
        // m takes yyyy-MM. Here it is last month, the same month compared below.
        r = get(service, QStringLiteral("/month"), jar, QStringLiteral("m=") + m);
        QCOMPARE(r.status, 200);
        // The new password opens B's database login, so the form changed the database role's
        // password, not only a web record.
        auto own = open(loginB(), QStringLiteral("svoj-parol-9"));
        const WorkerMonth month = readWorkerMonth(own.get(), workerB, last);
        // The page's total must be the figure that readWorkerMonth gives through his own login.
        QVERIFY(QString::fromUtf8(r.body).contains(
            QStringLiteral("<b id=\"total\">%1</b>").arg(moneyFigures(month.kopecks))));
        QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("<svg")));
        QVERIFY(!QString::fromUtf8(r.body).contains(QStringLiteral("<script")));

        // Another worker's address, a month beyond the twelve.
        r = get(service, QStringLiteral("/month"), jar, QStringLiteral("m=%1&w=%2").arg(m).arg(workerA));
        QCOMPARE(r.status, 403);
        QVERIFY(!QString::fromUtf8(r.body).contains(moneyFigures(month.kopecks)));
        // A month outside the service's range and a malformed m both give 404.
        r = get(service, QStringLiteral("/month"), jar, QStringLiteral("m=2001-01"));
        QCOMPARE(r.status, 404);
        r = get(service, QStringLiteral("/month"), jar, QStringLiteral("m=x'; drop table smena; --"));
        QCOMPARE(r.status, 404);

        // The statement comes as a download: PDF type, a body starting with the PDF signature, and
        // an attachment disposition.
        r = get(service, QStringLiteral("/statement.pdf"), jar, QStringLiteral("m=") + m);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.type, QByteArray("application/pdf"));
        QVERIFY(r.body.startsWith("%PDF"));
        QVERIFY(header(r, "Content-Disposition").startsWith(QLatin1String("attachment")));

        // Leaving: without the form's token nothing happens; with it the session is gone.
        r = post(service, QStringLiteral("/logout"), jar, {{QStringLiteral("csrf"), QStringLiteral("0")}});
        QCOMPARE(get(service, QStringLiteral("/month"), jar).status, 200);
        // The right token is read from the month page's form.
        r = post(service, QStringLiteral("/logout"), jar,
                 {{QStringLiteral("csrf"),
                   formValue(get(service, QStringLiteral("/month"), jar).body, QStringLiteral("csrf"))}});
        QVERIFY(!jar.contains(QStringLiteral("tabel_session")));
        // Putting the old token back gives 401, so the server has dropped the session, not only
        // the browser cookie.
        jar.insert(QStringLiteral("tabel_session"), token);
        r = get(service, QStringLiteral("/month"), jar);
        QCOMPARE(r.status, 401);
    }

    // Five wrong passwords for a login, or from an address, within ten minutes: further tries wait,
    // the right password too; another login from another address is not held up.
    void wrongPasswordsWait_data()
    {
        QTest::addColumn<bool>("sameAddress");
        QTest::addColumn<bool>("sameLogin");
        QTest::newRow("one login, many addresses") << false << true;
        QTest::newRow("one address, many logins") << true << false;
    }
    void wrongPasswordsWait()
    {
        QFETCH(bool, sameAddress);
        QFETCH(bool, sameLogin);
        WebService service(where(), WebSettings{});
        QHash<QString, QString> jar;
        get(service, QStringLiteral("/"), jar);
        const auto tryLogIn = [&](const QString &login, const QString &password, int n) {
            return post(service, QStringLiteral("/login"), jar,
                        {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                         {QStringLiteral("login"), login},
                         {QStringLiteral("password"), password}},
                        sameAddress ? QStringLiteral("10.1.1.1") : QStringLiteral("10.2.0.%1").arg(n));
        };
        // kTries wrong tries each get 401 and the same message, whether or not the login exists.
        for (int i = 0; i < WebService::kTries; ++i) {
            const WebReply r = tryLogIn(sameLogin ? loginA() : QStringLiteral("nobody%1").arg(i),
                                        QStringLiteral("wrong-%1").arg(i), i);
            QCOMPARE(r.status, 401);
            QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("Неверный вход или пароль.")));
        }
        const WebReply held = tryLogIn(loginA(), kFirst, 99);
        QCOMPARE(held.status, 429);
        QVERIFY(QString::fromUtf8(held.body).contains(QStringLiteral("Повторите через")));
        QVERIFY(!jar.contains(QStringLiteral("tabel_session")));
        // Someone else, elsewhere.
        const WebReply other = post(service, QStringLiteral("/login"), jar,
                                    {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                                     {QStringLiteral("login"), loginB()},
                                     {QStringLiteral("password"), QStringLiteral("wrong")}},
                                    QStringLiteral("10.9.9.9"));
        QCOMPARE(other.status, 401);
    }

    // A staff login is not a worker's: no page.
    void staffLoginHasNoPage()
    {
        WebService service(where(), WebSettings{});
        QHash<QString, QString> jar;
        get(service, QStringLiteral("/"), jar);
        const WebReply r = post(service, QStringLiteral("/login"), jar,
                                {{QStringLiteral("csrf"), jar.value(QStringLiteral("tabel_csrf"))},
                                 {QStringLiteral("login"), db->name() + QStringLiteral("_staff")},
                                 {QStringLiteral("password"), kFirst}});
        // The right password for a non-worker login still gives 403 with a message, not a page.
        QCOMPARE(r.status, 403);
        QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("не для страницы работника")));
    }

    // Hostile texts in the books reach the page as text.
    void hostileNamesEscaped()
    {
        // The text holds markup, both quote kinds, an ampersand, the U+202E direction override and
        // a literal %2.
        const QString hostile =
            QStringLiteral("<script>alert(1)</script> \"q\" 'a' & \u202Eevil %2 <img src=x>");
        // Dollar-quoting with $h$ lets the quotes inside the text pass into SQL as they are.
        const QString quoted = QStringLiteral("$h$") + hostile + QStringLiteral("$h$");
        // The two-argument arg substitutes in one pass, so the %2 inside the text is not replaced
        // by the worker number.
        db->exec(QStringLiteral("update cmn_contractor.person set s_caption = %1 where s_code = '%2'")
                     .arg(quoted, QString::number(workerA)));
        // Every operation kind that A's entries use gets the same text.
        db->exec(QStringLiteral(
                     "update accounts_dep.vid_oper set vid = %1 where id in (select o.vid from "
                     "accounts_dep.smena s join accounts_dep.oper o on o.id = s.o_id where s.w_id = %2)")
                     .arg(quoted, QString::number(workerA)));
        WebService service(where(), WebSettings{});
        // logIn changes A's password to kFirst plus "-2". No later slot opens A's login.
        QHash<QString, QString> jar = logIn(service, loginA(), kFirst);
        const QDate today = QDate::currentDate();
        // The check covers this month and last month.
        for (int back = 0; back < 2; ++back) {
            const QString m =
                QDate(today.year(), today.month(), 1).addMonths(-back).toString(QStringLiteral("yyyy-MM"));
            const WebReply r = get(service, QStringLiteral("/month"), jar, QStringLiteral("m=") + m);
            QCOMPARE(r.status, 200);
            const QString page = QString::fromUtf8(r.body);
            QVERIFY(!page.contains(QStringLiteral("<script")));
            QVERIFY(!page.contains(QStringLiteral("<img")));
            // Each special character must arrive as an entity. U+202E and %2 stay as they are,
            // with the whole name inside bdi.
            QVERIFY(page.contains(
                QStringLiteral("<bdi>&lt;script&gt;alert(1)&lt;/script&gt; &quot;q&quot; &#39;a&#39; "
                               "&amp; \u202Eevil %2 &lt;img src=x&gt;</bdi>")));
        }
        // The login form gives back what was typed, as text.
        QHash<QString, QString> fresh;
        get(service, QStringLiteral("/"), fresh);
        const WebReply r = post(service, QStringLiteral("/login"), fresh,
                                {{QStringLiteral("csrf"), fresh.value(QStringLiteral("tabel_csrf"))},
                                 {QStringLiteral("login"), QStringLiteral("\"><script>x</script>")},
                                 {QStringLiteral("password"), QStringLiteral("x")}});
        QVERIFY(!QString::fromUtf8(r.body).contains(QStringLiteral("<script")));
    }

    // [web] of the settings: what is refused at start, and what is taken.
    void settings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("secure");
        // An empty [web] section must give port 8080, cookies without the secure flag and a
        // loopback address.
        QTest::newRow("nothing: 127.0.0.1:8080") << QString() << QString() << 8080 << false;
        QTest::newRow("a port") << QStringLiteral("port = 9000") << QString() << 9000 << false;
        // 70000 is beyond the highest TCP port, 65535.
        QTest::newRow("no port") << QStringLiteral("port = 70000") << QStringLiteral("[web] port") << 0
                                 << false;
        QTest::newRow("a word for a port")
            << QStringLiteral("port = http") << QStringLiteral("[web] port") << 0 << false;
        // Listening on all addresses without HTTPS is refused.
        QTest::newRow("open to all without HTTPS")
            << QStringLiteral("listen = 0.0.0.0") << QStringLiteral("только 127.0.0.1") << 0 << false;
        QTest::newRow("no address") << QStringLiteral("listen = tabel.shop.local")
                                    << QStringLiteral("не адрес") << 0 << false;
        // A certificate without a key is refused with a message naming both settings.
        QTest::newRow("a certificate without its key") << QStringLiteral("certificate = /etc/ssl/certs/x.pem")
                                                       << QStringLiteral("certificate и key") << 0 << false;
        // https = yes turns on secure cookies and leaves the default port.
        QTest::newRow("behind an HTTPS proxy") << QStringLiteral("https = yes") << QString() << 8080 << true;
        // Per the row's name, a cache of 3601 counts as an hour and more, and is refused.
        QTest::newRow("a cache of an hour and more")
            << QStringLiteral("cache = 3601") << QStringLiteral("[web] cache") << 0 << false;
    }
    void settings()
    {
        QFETCH(QString, section);
        QFETCH(QString, refusal);
        QFETCH(int, port);
        QFETCH(bool, secure);
        // The directory and the file written into it are removed when dir leaves scope.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tabel.conf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[web]\n%1\n").arg(section).toUtf8());
        f.close();
        // While webSettings runs, TABEL_SYSTEM_CONFIG names the file and HOME points to the
        // temporary directory. Both are restored before any check can return from the slot.
        qputenv("TABEL_SYSTEM_CONFIG", file.toLocal8Bit());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir.path().toLocal8Bit());
        const WebSettings s = webSettings();
        qputenv("HOME", home);
        qunsetenv("TABEL_SYSTEM_CONFIG");
        if (refusal.isEmpty()) {
            QVERIFY2(s.refusal.isEmpty(), qPrintable(s.refusal));
            QCOMPARE(int(s.port), port);
            QCOMPARE(s.secureCookies, secure);
            // Every accepted row leaves the listen address unset, so each must end up on loopback.
            QVERIFY(s.address.isLoopback());
        } else {
            QVERIFY2(s.refusal.contains(refusal), qPrintable(s.refusal));
        }
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("markup") << QStringLiteral("<b>&</b>") << QStringLiteral("&lt;b&gt;&amp;&lt;/b&gt;");
        QTest::newRow("quotes") << QStringLiteral("\"'") << QStringLiteral("&quot;&#39;");
        // The control characters U+0001 and U+0000 are dropped entirely, not escaped.
        QTest::newRow("control") << QStringLiteral("a\u0001b\u0000c") << QStringLiteral("abc");
        // An entity given as text is escaped again, so "&lt;" shows literally on the page.
        QTest::newRow("entity as text") << QStringLiteral("&lt;") << QStringLiteral("&amp;lt;");
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(htmlEscaped(text), html);
    }
};

// QTEST_MAIN builds main, which runs the slots in declaration order, the order the password
// changes above rely on.
QTEST_MAIN(TestWorkerPage)
#include "tst_workerpage.moc"

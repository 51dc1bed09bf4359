/*
 * Qt Test checks of LegacyImport, which copies a legacy SQLite shop database into a PostgreSQL
 * test database. Each target table is written out as one text line and compared with fixed
 * strings. Before each test, init empties the target, truncates public.smena, resets search_path
 * and makes a new legacy file; cleanup drops that file. The helpers divide the work: settings
 * builds ImportSettings, attemptImport turns a DataError into an Outcome, runImport requires
 * success, dump and dumpAll write tables out as text, and fillLegacy puts the same small shop into
 * both sources. checkRefused resets the fixture itself, so one test can call it several times.
 * Other tests hold a lock from a second connection, drive the register window, or start the
 * program as a separate process.
 */
#include "data/connection.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "import/legacyimport.h"
#include "register/registerwindow.h"
#include "shop/entrystore.h"
#include "testsupport/shop.h"
#include "testsupport/testdatabase.h"
#include "testsupport/windowfixture.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <future>

#include <limits>

using namespace tabel;

namespace {

// A legacy shop database in SQLite, with the old program's seven tables and nothing in them.
class LegacyFile
{
public:
    // m_dir is declared before m_path, so it is constructed first and filePath already has a
    // temporary directory to point into; the file is deleted along with that directory when the
    // fixture is destroyed.
    LegacyFile() : m_path(m_dir.filePath(QStringLiteral("legacy.sqlite")))
    {
        // The Python script writes only the empty schema into the file; a non-zero exit from it,
        // like a failed open below, stops the whole test run through qFatal rather than failing
        // one test.
        if (QProcess::execute(QStringLiteral("python3"), {QStringLiteral(TABEL_SOURCE_DIR "/sql/legacy.py"),
                                                          m_path, QStringLiteral("--schema-only")}) != 0)
            qFatal("the legacy schema could not be made");
        // The connection is registered under the fixed name kName, so exec and the destructor find
        // it again by that name; cleanup resets the fixture before the next init makes another.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), kName);
        // The file is opened through the SQLite3 ODBC driver, so the fixture writes its rows the
        // same way the import reads them, given by driver name and file path.
        db.setDatabaseName(QStringLiteral("DRIVER=SQLite3;Database=") + m_path);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
    }
    // database(kName, false) returns the handle without opening it. The temporary handle is gone
    // before removeDatabase is called, so no open handle is left behind when the name is removed.
    ~LegacyFile()
    {
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    // Seeds and reshapes the legacy tables; a statement that fails aborts the run and prints both
    // the SQL and the driver's error text.
    void exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(kName, false));
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    // The data source "Tabel", pointed at this file.
    QString source() const { return QStringLiteral("Tabel;Database=") + m_path; }
    // Only commandLine needs the bare path, to predict the file name in its error message and to
    // check that no such file appears.
    QString path() const { return m_path; }

private:
    // An inline static member, so the name is defined once in the class without a separate
    // definition.
    inline static const QString kName = QStringLiteral("legacy_fixture");
    QTemporaryDir m_dir;
    QString m_path;
};

// The order the import goes through the tables: checkRefused relies on it to tell the tables
// already imported from the failing one and those after it, and the status lists in the tests
// follow it.
const char *const kTables[] = {"h_tabel", "izdel", "nomenkl", "oper", "vid_oper", "workers", "smena"};

} // namespace

// db lives for the whole run and is made in initTestCase; legacy is replaced for every test. Each
// test function reads one or both of them through the helpers above its slots.
class TestLegacyImport : public QObject
{
    Q_OBJECT
    test::TestDatabase *db = nullptr;
    // Held by pointer so that init can build a new legacy file for each test and cleanup can drop
    // it.
    std::unique_ptr<LegacyFile> legacy;

    // The default of 2000 rows a block is more than any table here holds, so each table goes in
    // one block; tests that need several blocks pass 5 or 1. The target data source name carries
    // UID=sys and the test database's name.
    ImportSettings settings(int blockRows = 2000) const
    {
        ImportSettings s;
        s.legacySource = legacy->source();
        s.target = QStringLiteral("Tabel_PgSQL;UID=sys;Database=") + db->name();
        s.blockRows = blockRows;
        return s;
    }

    // An import that may fail: the status lines it gave, and its error (empty when it succeeded).
    struct Outcome
    {
        // Statuses gathered before a failure stay here, so a failing test can check the last line
        // the import gave.
        QStringList statuses;
        // An empty error means success, so callers test isEmpty rather than a separate flag.
        QString error;
    };
    // Builds the import on the test database's own connection and collects every status line
    // through the run callback. Only DataError is caught; any other exception passes out to the
    // test.
    Outcome attemptImport(const ImportSettings &s)
    {
        Outcome o;
        try {
            LegacyImport import(&db->connection(), s);
            import.run([&o](const QString &status) { o.statuses << status;
        });
    }
    catch (const DataError &e) { o.error = e.message(); }
    // On failure this holds the statuses given up to the throw, together with the DataError's
    // message.
    return o;
}

// An import that must succeed.
QStringList
runImport(const ImportSettings &s)
{
    // Delegates to attemptImport, so a failed run is first turned into an Outcome and then raised
    // again below.
    Outcome o = attemptImport(s);
    if (!o.error.isEmpty()) {
        // The warning puts the message into the test log, so a run that should have succeeded
        // shows why it did not.
        qWarning("%s", qPrintable(o.error));
        // The same message is raised again as a new DataError, so the calling test does not go on
        // to compare tables against a half-done import.
        throw DataError(o.error);
    }
    // On success only the status lines are wanted, for example "OPER: 2 из 2 записей" once per
    // table.
    return o.statuses;
}

// A target table as text, row by row in id order (the third table without its ids, which the
// database gives); a null number, date or time shown as "-", a null text left out.
QString dump(const QString &table)
{
    // Wraps each listed column so that a null shows as "-": "d1, d2" becomes "coalesce(d1::text,
    // '-'), coalesce(d2::text, '-')". Columns left bare go to concat_ws as they are, and concat_ws
    // skips a null together with its bar.
    const auto n = [](const char *names) {
        QStringList out;
        for (const QString &c : QString::fromLatin1(names).split(QStringLiteral(", ")))
            out << QStringLiteral("coalesce(%1::text, '-')").arg(c);
        return out.join(QStringLiteral(", "));
    };
    // Built once per run. Because concat_ws drops a null text, the empty fields between bars in
    // expected (such as "2|||-") must be empty strings in the target. A null text leaves no field
    // at all, as ok does in "60|60|-|-|-|-|2023-02-01|1|-|0|-|-".
    static const QHash<QString, QString> columns{
        {QStringLiteral("h_tabel"),
         QStringLiteral("id, ") + n("w_id, month, year, smena, d1, d2, d5, d30, d31")},
        {QStringLiteral("izdel"), QStringLiteral("id, marka, nom, ") + n("massa")},
        {QStringLiteral("nomenkl"), QStringLiteral("marka, nom")},
        {QStringLiteral("oper"), QStringLiteral("id, ") + n("vid, naimen, cena, i_id")},
        {QStringLiteral("vid_oper"), QStringLiteral("id, vid")},
        {QStringLiteral("workers"), QStringLiteral("id, fio, addr")},
        {QStringLiteral("smena"), QStringLiteral("id, ") +
                                      n("w_id, i_id, o_id, kol_vo, brak, data, smena, cena, color, time") +
                                      QStringLiteral(", ok, ") + n("vvod")},
    };
    // Rows are joined with ";" in id order. coalesce turns an empty table into "", which is why
    // dump("workers") can be compared with an empty QString. The table name is spliced in with arg
    // and comes only from the fixed list.
    return db
        ->scalar(QStringLiteral("select coalesce(string_agg(concat_ws('|', %1), ';' order by id), '') "
                                "from accounts_dep.%2")
                     .arg(columns.value(table), table))
        .toString();
}

// Keyed by the lower-case target names so the map compares with expected in one QCOMPARE, and a
// wrong table shows by name.
QMap<QString, QString> dumpAll()
{
    QMap<QString, QString> all;
    for (const char *t : kTables)
        all.insert(QString::fromLatin1(t), dump(QString::fromLatin1(t)));
    return all;
}

// The small legacy shop every check starts from: empty values, Cyrillic, an apostrophe, quotes,
// braces, commas and a backslash, an entry date with a time of day.
void fillLegacy()
{
    // Row 3 gives d1 8 and d31 12, and row 5 gives d5 10. With the dumped columns d1, d2, d5, d30
    // and d31 this yields "8|-|-|-|12" and "-|-|10|-|-" in expected.
    legacy->exec(
        QStringLiteral("insert into H_TABEL (id, w_id, month, year, smena, d1, d2, d5, d31) values "
                       "(3, 7, 3, 2024, 1, 8, null, null, 12), (5, 8, 3, 2024, 4, null, null, 10, null)"));
    // The doubled quote in the SQL literal stores a single apostrophe, as expected shows it; the
    // second row has nothing but its id, and its null massa dumps as "-".
    legacy->exec(QStringLiteral("insert into IZDEL (ID, MARKA, nom, massa) values "
                                "(1, 'КР-01', 'Кронштейн ''угловой''', 1.25), (2, null, null, null)"));
    // The second row has both texts null, which expected shows as "|": two empty strings around
    // one bar.
    legacy->exec(
        QStringLiteral("insert into NOMENKL (Nom, marka) values ('Лист Ст3 2x1250', 'Ст3'), (null, null)"));
    // Row 11 has only its id, which dumps as "11|-|-|-|-". Row 10's price 2.87 also becomes the
    // price of the first norm checked in copiesEveryTableFieldByField.
    legacy->exec(QStringLiteral("insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values "
                                "(10, 2, 1, 2.87, 1), (11, null, null, null, null)"));
    legacy->exec(QStringLiteral("insert into VID_OPER (ID, VID) values (2, 'Покраска'), (3, null)"));
    // The C++ escapes leave a plain double quote and one backslash in the SQL; SQLite keeps the
    // backslash as it is, and expected spells the same single backslash.
    legacy->exec(
        QStringLiteral("insert into WORKERS (ID, FIO, ADDR) values "
                       "(7, 'Иванов И.И.', 'ул. \"Ленина\", д. {1} \\ кв. 2'), (8, 'Петров П.П.', null)"));
    // One values list serves both entry sources, so expected holds whichever source the import
    // reads. Row 2's date carries 14:45 but is dumped as 2024-03-05, without the time.
    const QString entries = QStringLiteral(
        "(w_id, i_id, o_id, kol_vo, brak, data, smena, id, cena, color, time, ok, vvod) values "
        "(7, 1, 10, 100, 2, '2024-03-01', 1, 1, 12.5, 1015, 8, 'ok', '2024-03-01 10:20:30'), "
        "(8, null, null, null, null, '2024-03-05 14:45:00', 4, 2, null, null, null, null, null)");
    legacy->exec(QStringLiteral("insert into smena ") + entries);
    // The same rows go into public.smena, which the import reads when entries do not come from the
    // legacy file.
    db->exec(QStringLiteral("insert into public.smena ") + entries);
}

// Each value is a dump line: a null number, date or time shows as "-", and an empty text as
// nothing between bars, such as workers row 8's address.
const QMap<QString, QString> expected{
    {QStringLiteral("h_tabel"), QStringLiteral("3|7|3|2024|1|8|-|-|-|12;5|8|3|2024|4|-|-|10|-|-")},
    {QStringLiteral("izdel"), QStringLiteral("1|КР-01|Кронштейн 'угловой'|1.25;2|||-")},
    {QStringLiteral("nomenkl"), QStringLiteral("Ст3|Лист Ст3 2x1250;|")},
    {QStringLiteral("oper"), QStringLiteral("10|2|1|2.87|1;11|-|-|-|-")},
    {QStringLiteral("vid_oper"), QStringLiteral("2|Покраска;3|")},
    {QStringLiteral("workers"),
     QStringLiteral("7|Иванов И.И.|ул. \"Ленина\", д. {1} \\ кв. 2;8|Петров П.П.|")},
    {QStringLiteral("smena"), QStringLiteral("1|7|1|10|100|2|2024-03-01|1|12.5|1015|8|ok|2024-03-01 10:20:30;"
                                             "2|8|-|-|-|-|2024-03-05|4|-|-|-||-")},
};

private Q_SLOTS:
// One database for the run; each test empties it in init instead of making a new one.
void initTestCase()
{
    db = new test::TestDatabase;
    // The entries as the program's own connection finds them: a legacy table of that name.
    db->exec(QStringLiteral(
        "create table public.smena (w_id integer, i_id integer, o_id integer, kol_vo integer, brak smallint, "
        "data timestamp, smena smallint, id integer primary key, cena double precision, color integer, "
        "time integer, ok varchar(255), vvod timestamp)"));
}
void cleanupTestCase()
{
    // Deletes the target database along with every table it holds.
    delete db;
}
void init()
{
    // Each test starts from a cleared target, an empty public.smena and the default search_path,
    // which refusesEntriesReadFromTheirOwnTarget changes.
    db->clear();
    db->exec(QStringLiteral("truncate public.smena"));
    db->exec(QStringLiteral("set search_path to default"));
    // A new file, so each test starts with seven empty legacy tables.
    legacy = std::make_unique<LegacyFile>();
}
void cleanup()
{
    // Closes and removes the ODBC connection and deletes the temporary directory with the file.
    legacy.reset();
}

// The data rows cross where the entries come from, row-by-row or bulk loading, and 2000 or 1 rows
// a block.
void copiesEveryTableFieldByField_data()
{
    QTest::addColumn<bool>("entriesFromLegacy");
    // Row 1 of copiesEveryTableFieldByField and those after it give all three flags, in this
    // column order.
    QTest::addColumn<bool>("bulk"); // the tables loaded without their indexes, built after
    QTest::addColumn<int>("blockRows");
    QTest::newRow("entries through the program's connection") << false << false << 2000;
    QTest::newRow("entries from the legacy source") << true << false << 2000;
    QTest::newRow("bulk, entries through the program's connection") << false << true << 2000;
    QTest::newRow("bulk, entries from the legacy source") << true << true << 2000;
    // Every block fetched, copied out and written on its own: a null opens the second block.
    QTest::newRow("a row a block, entries from the legacy source") << true << false << 1;
    // The same one-row blocks, with the bulk load as well.
    QTest::newRow("bulk, a row a block, entries from the legacy source") << true << true << 1;
}
void copiesEveryTableFieldByField()
{
    QFETCH(bool, entriesFromLegacy);
    QFETCH(bool, bulk);
    QFETCH(int, blockRows);
    fillLegacy();
    // The block size chosen by the data row goes into the settings.
    ImportSettings s = settings(blockRows);
    s.entriesFromLegacy = entriesFromLegacy;
    // A bulkRows of 1 is how these tests ask for the bulk load; checkRefused uses the largest
    // qint64 for row by row.
    if (bulk)
        s.bulkRows = 1;
    // Taken before the import, so the comparison after it shows that every index dropped for a
    // bulk load was built again as it was.
    const QString schema = db->schemaDump();
    // The highest history id so far; the queries below look only at rows the import itself adds.
    const qint64 before =
        db->scalar(QStringLiteral("select coalesce(max(id), 0) from accounts_dep.tabel_history"))
            .toLongLong();
    const QStringList statuses = runImport(s);
    QCOMPARE(dumpAll(), expected);
    QCOMPARE(db->schemaDump(), schema); // every index there again, as it was
    // The history: one line per table loaded, none per row (the first norms included).
    QCOMPARE(
        db->scalar(QStringLiteral("select string_agg(tbl || ' ' || action || ' ' || note, '; ' order by id) "
                                  "from accounts_dep.tabel_history where id > %1 and tbl in ('smena', "
                                  "'accounts_dep.smena', 'oper', 'accounts_dep.oper', 'norm')")
                       .arg(before))
            .toString()
            .count(QStringLiteral(" import ")),
        2);
    // No other action may appear, so triggers fired per row would show up here as extra history
    // rows.
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from accounts_dep.tabel_history where id > %1 and action "
                                  "<> 'import'")
                       .arg(before))
            .toInt(),
        0);
    // Each operation is listed through a first norm at its legacy price.
    QCOMPARE(db->scalar(QStringLiteral(
                            "select string_agg(concat_ws(':', o_id, norma, coalesce(price::text, '-')), ';' "
                            "order by o_id) from accounts_dep.norm"))
                 .toString(),
             QStringLiteral("10:0:2.87;11:0:-"));
    // The tables that have indexes or a key of their own say when they are built again.
    QStringList loaded = statuses;
    // The suffix a status line gets when the table's indexes are about to be built again.
    const QString building = QStringLiteral(", построение индексов…");
    // Taken before removeIf changes the list, so the index lines can be checked on their own.
    const QStringList built = statuses.filter(building);
    // What remains is one final line per table: the building lines go, and with one-row blocks so
    // does each table's "1 из 2" line.
    loaded.removeIf([&](const QString &line) {
        // A block at a time: the first row of each table said on its own.
        return line.endsWith(building) ||
               (blockRows == 1 && line.endsWith(QStringLiteral(": 1 из 2 записей")));
    });
    // In bulk, five tables say they build indexes: H_TABEL, OPER, VID_OPER, WORKERS and smena.
    // IZDEL and NOMENKL never do. Row by row, no table says it.
    QCOMPARE(built, bulk ? QStringList({QStringLiteral("H_TABEL: 2 из 2 записей") + building,
                                        QStringLiteral("OPER: 2 из 2 записей") + building,
                                        QStringLiteral("VID_OPER: 2 из 2 записей") + building,
                                        QStringLiteral("WORKERS: 2 из 2 записей") + building,
                                        QStringLiteral("smena: 2 из 2 записей") + building})
                         : QStringList());
    // The final lines follow kTables, with each table named as the legacy source names it: upper
    // case except smena.
    QCOMPARE(
        loaded,
        QStringList({QStringLiteral("H_TABEL: 2 из 2 записей"), QStringLiteral("IZDEL: 2 из 2 записей"),
                     QStringLiteral("NOMENKL: 2 из 2 записей"), QStringLiteral("OPER: 2 из 2 записей"),
                     QStringLiteral("VID_OPER: 2 из 2 записей"), QStringLiteral("WORKERS: 2 из 2 записей"),
                     QStringLiteral("smena: 2 из 2 записей")}));
}

// A text arrives exactly as the source holds it, whatever its letters.
void textsArriveAsTheyAre_data()
{
    // Each text is written into a worker's name and must come back byte for byte.
    QTest::addColumn<QString>("text");
    QTest::newRow("the word NULL") << QStringLiteral("NULL");
    QTest::newRow("blanks around") << QStringLiteral(" а ");
    QTest::newRow("byte order mark first") << QStringLiteral("\uFEFFИванов");
    QTest::newRow("beyond the basic plane") << QStringLiteral("Петров 😀");
    QTest::newRow("array signs") << QStringLiteral("{1,2}, \"кв\" \\ д. 'Б'");
}
void textsArriveAsTheyAre()
{
    // The row whose name holds the text under test.
    QFETCH(QString, text);
    // As bytes: the way in is not the way being tried.
    legacy->exec(QStringLiteral("insert into WORKERS (ID, FIO) values (9, cast(x'%1' as text))")
                     .arg(QString::fromLatin1(text.toUtf8().toHex())));
    // Only the worker row matters here; every other table is left empty.
    runImport(settings());
    // Compared as bytes: a driver reading it back would drop a byte order mark.
    QCOMPARE(
        db->scalar(QStringLiteral("select encode(convert_to(fio, 'UTF8'), 'hex') from accounts_dep.workers "
                                  "where id = 9"))
            .toString(),
        QString::fromLatin1(text.toUtf8().toHex()));
}

// What a table replaced in bulk loses for the load comes back as it was, whatever it was set to.
void bulkLoadKeepsWhatTheTableWasSetTo_data()
{
    // set changes one table in the target; undo puts it back after the test, whatever happened in
    // between.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("undo");
    QTest::newRow("history trigger fired always")
        << "alter table accounts_dep.smena enable always trigger smena_history"
        << "alter table accounts_dep.smena enable trigger smena_history";
    QTest::newRow("history trigger off") << "alter table accounts_dep.smena disable trigger smena_history"
                                         << "alter table accounts_dep.smena enable trigger smena_history";
    QTest::newRow("replica identity by the key")
        << "alter table accounts_dep.workers replica identity using index workers_pkey"
        << "alter table accounts_dep.workers replica identity default";
    QTest::newRow("clustered on the key") << "alter table accounts_dep.h_tabel cluster on h_tabel_pkey"
                                          << "alter table accounts_dep.h_tabel set without cluster";
    QTest::newRow("commented key") << "comment on constraint workers_pkey on accounts_dep.workers is 'ключ'"
                                   << "comment on constraint workers_pkey on accounts_dep.workers is null";
    QTest::newRow("key named with a blank")
        << "alter table accounts_dep.workers rename constraint workers_pkey to \"workers key\""
        << "alter table accounts_dep.workers rename constraint \"workers key\" to workers_pkey";
}
// Each setting is made on the target before the bulk import, which must leave the setting as it
// found it.
void bulkLoadKeepsWhatTheTableWasSetTo()
{
    QFETCH(QString, set);
    QFETCH(QString, undo);
    db->exec(set);
    // The guard runs undo even when a QCOMPARE below fails and returns early, so the next test
    // does not inherit the setting.
    const auto undone = qScopeGuard([&] { db->exec(undo); });
    fillLegacy();
    ImportSettings s = settings();
    s.entriesFromLegacy = true;
    s.bulkRows = 1;
    // Taken after set, so the comparison below shows the setting survived the drop and rebuild of
    // the indexes.
    const QString schema = db->schemaDump();
    runImport(s);
    QCOMPARE(dumpAll(), expected);
    QCOMPARE(db->schemaDump(), schema);
}

void statusLinesGoBlockByBlock()
{
    // 120 rows each in H_TABEL and OPER, with the legacy table giving the ids, so that blocks of 5
    // give many status lines per table.
    for (int i = 1; i <= 120; ++i) {
        legacy->exec(
            QStringLiteral("insert into H_TABEL (w_id, month, year, smena, d1) values (%1, 1, 2024, 1, 8)")
                .arg(i));
        legacy->exec(
            QStringLiteral("insert into OPER (VID, NAIMEN, CENA, I_ID) values (1, 0, 1.5, %1)").arg(i));
    }
    // An empty source table empties its target and says nothing.
    db->exec(QStringLiteral(
        "insert into accounts_dep.nomenkl (marka, nom) values ('Ст3', 'Лист'), ('08пс', 'Полоса')"));
    // Blocks of 5 over 120 rows give 120 / 5 = 24 lines per table, running from "5 из 120" up to
    // "120 из 120".
    const QStringList statuses = runImport(settings(5));
    QVERIFY(statuses.contains(QStringLiteral("H_TABEL: 5 из 120 записей")));
    QVERIFY(statuses.contains(QStringLiteral("OPER: 5 из 120 записей")));
    // Exactly 24 lines for H_TABEL: one per block, none repeated and none for an empty block.
    QCOMPARE(statuses.filter(QStringLiteral("H_TABEL: ")).size(), 24);
    QCOMPARE(statuses.filter(QStringLiteral("H_TABEL: ")).last(),
             QStringLiteral("H_TABEL: 120 из 120 записей"));
    // OPER's final line is the last status because VID_OPER, WORKERS and smena are empty in this
    // test: public.smena was truncated in init and entries are not read from the legacy file.
    QCOMPARE(statuses.last(), QStringLiteral("OPER: 120 из 120 записей"));
    QVERIFY(statuses.filter(QStringLiteral("NOMENKL")).isEmpty());
    // Emptied even though nothing was said about it.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.nomenkl")).toInt(), 0);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.oper")).toInt(), 120);
}

void keepsRowsBelowOneAndRepeatsTheSame_data()
{
    // The data rows run the same check with the row-by-row load and with the bulk load.
    QTest::addColumn<bool>("bulk"); // the key built after the load: the ids below one left out by the program
    QTest::newRow("row by row") << false;
    QTest::newRow("bulk") << true;
}
// The target's rows of id 0 and below are its own: they stay, and a source row of such an id, whether
// the target has that id or not, is left out on every run and named in the summary.
void keepsRowsBelowOneAndRepeatsTheSame()
{
    // The bulk flag from the data row decides the load path.
    QFETCH(bool, bulk);
    ImportSettings s = settings();
    if (bulk)
        s.bulkRows = 1;
    // Taken before anything is inserted, to show the bulk load leaves no index or key changed.
    const QString schema = db->schemaDump();
    fillLegacy();
    // Target ids 0 and -4 must survive, and 40 must be replaced. Their d columns dump as 0, not
    // "-", so "-4|98|1|2020|1|0|0|0|0|0" comes before expected's rows.
    db->exec(QStringLiteral(
        "insert into accounts_dep.h_tabel (id, w_id, month, year, smena) values (0, 99, 1, 2020, 1), (-4, 98, 1, 2020, 1), (40, 97, 1, 2020, 1)"));
    // The target already holds worker 0, and the legacy file also offers a worker 0.
    db->exec(QStringLiteral("insert into accounts_dep.workers (id, fio) values (0, 'Нулевой')"));
    // Both legacy ids are 0 or below, so the summary names two rows left out: "(id -3, 0)".
    legacy->exec(
        QStringLiteral("insert into WORKERS (ID, FIO) values (0, 'Из старой базы'), (-3, 'Отрицательный')"));
    legacy->exec(QStringLiteral("insert into IZDEL (ID, MARKA) values (-2, 'Минус')")); // the goods alike
    // Entry 0 must stay and 77 must go, since the target's rows of id 0 and below are its own.
    db->exec(QStringLiteral(
        "insert into accounts_dep.smena (id, w_id, data) values (0, 99, '01.01.2020'), (77, 98, '01.01.2020')"));
    // Runs without a status callback and returns only the summary lines that the checks compare.
    const auto importOnce = [&] {
        LegacyImport import(&db->connection(), s);
        return import.run({}).lines();
    };
    // The first run, whose summary and tables the second run must repeat.
    const QStringList lines = importOnce();
    QVERIFY2(lines.contains(QStringLiteral(
                 "WORKERS: скопировано 2, оставлено как было 0, не перенесено с id 0 и меньше 2 (id -3, 0)")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral(
                 "IZDEL: скопировано 2, оставлено как было 0, не перенесено с id 0 и меньше 1 (id -2)")),
             qPrintable(lines.join(u'\n')));
    // The target's schema is unchanged after this run.
    QCOMPARE(db->schemaDump(), schema);
    // Kept for comparison with the tables after the second run.
    const QMap<QString, QString> once = dumpAll();
    // Kept rows come first in id order, -4 before 0, then the imported rows exactly as in
    // expected.
    QCOMPARE(once.value(QStringLiteral("h_tabel")),
             QStringLiteral("-4|98|1|2020|1|0|0|0|0|0;0|99|1|2020|1|0|0|0|0|0;") +
                 expected.value(QStringLiteral("h_tabel")));
    QVERIFY(once.value(QStringLiteral("workers")).startsWith(QStringLiteral("0|Нулевой;7|")));
    QVERIFY(once.value(QStringLiteral("smena")).startsWith(QStringLiteral("0|99|")));
    QVERIFY(!once.value(QStringLiteral("smena")).contains(QStringLiteral(";77|")));
    // A second run over the same sources.
    const QStringList again = importOnce();
    // WORKERS reports the same numbers again, including the two ids left out.
    QCOMPARE(again.filter(QStringLiteral("WORKERS")), lines.filter(QStringLiteral("WORKERS")));
    // The two products the first run added are now found in place: 0 copied and 2 left as they
    // were.
    QVERIFY2(again.contains(QStringLiteral(
                 "IZDEL: скопировано 0, оставлено как было 2, не перенесено с id 0 и меньше 1 (id -2)")),
             qPrintable(again.join(u'\n')));
    // The second run changes nothing in any table.
    QCOMPARE(dumpAll(), once);
    // The product of id -2 never reached the enterprise's goods table, which holds izdel's rows,
    // as the sequence list below shows.
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from cmn_gds_and_srv.gds_and_srv where id <= 0")).toInt(),
        0);
}

// Each table's highest copied id (5, 11, 3, 4000, 2 and 7000) must lie behind its sequence; large
// ids are added for workers and products to make the gap plain.
void movesTheSequencesPastTheCopiedIds()
{
    fillLegacy();
    legacy->exec(QStringLiteral("insert into WORKERS (ID, FIO) values (4000, 'Орлов О.О.')"));
    legacy->exec(QStringLiteral("insert into IZDEL (ID, MARKA) values (7000, 'РМ-7000')"));
    runImport(settings());
    // Pairs each table with the table whose id sequence it moves; izdel's is the goods table's.
    const struct
    {
        const char *table, *sequenceOf;
        qint64 past;
    } cases[] = {
        {"h_tabel", "accounts_dep.h_tabel", 5},   {"oper", "accounts_dep.oper", 11},
        {"vid_oper", "accounts_dep.vid_oper", 3}, {"workers", "accounts_dep.workers", 4000},
        {"smena", "accounts_dep.smena", 2},       {"izdel", "cmn_gds_and_srv.gds_and_srv", 7000},
    };
    // nextval uses up one value per check, but the value must still exceed the highest copied id;
    // the table name labels a failure.
    for (const auto &c : cases)
        QVERIFY2(db->scalar(QStringLiteral("select nextval(pg_get_serial_sequence('%1', 'id'))")
                                .arg(QLatin1String(c.sequenceOf)))
                         .toLongLong() > c.past,
                 c.table);
    // A sequence already ahead stays where it is.
    db->exec(QStringLiteral("select setval(pg_get_serial_sequence('accounts_dep.oper', 'id'), 900)"));
    runImport(settings());
    // 901 shows the second import left the higher sequence alone rather than setting it back to
    // 12.
    QCOMPARE(db->scalar(QStringLiteral("select nextval(pg_get_serial_sequence('accounts_dep.oper', 'id'))"))
                 .toLongLong(),
             901);
}

// Each row gives the statements to run on the legacy file, the table that must fail, a part of its
// error message, and whether the load is bulk.
void failureLeavesTheTableAsItWas_data()
{
    QTest::addColumn<QString>("legacyRow");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("bulk");
    // Statements separated by "§".
    const QString looseOper =
        QStringLiteral("drop table OPER§create table OPER (ID integer, VID integer, NAIMEN smallint, "
                       "CENA decimal(19,4), I_ID integer)§");
    // Rows added after the bad ones, so the failing table still has enough rows for more than one
    // block.
    const QString looseOperRows =
        QStringLiteral("§insert into OPER values (20, 1, 0, 1, 1), (21, 1, 0, 1, 1), (23, 1, 0, 1, 1)");
    // 40000 is past the smallint range of -32768 to 32767 that the message gives for naimen.
    QTest::newRow("number beyond the column")
        << "insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (30, 1, 40000, 1, 1)"
        << "oper"
        << "Таблица OPER, поле naimen, запись id 30: значение «40000» не помещается в поле (от -32768 до 32767)."
        << true;
    // A time sheet cell of 40000, for the same range check on a day column.
    QTest::newRow("day beyond a time sheet cell")
        << "insert into H_TABEL (id, w_id, month, year, smena, d3) values (30, 7, 3, 2024, 1, 40000)"
        << "h_tabel"
        << "поле d3, запись id 30: значение «40000» не помещается в поле" << true;
    // "okey" has 4 letters against ok's 2, and the message gives both numbers.
    QTest::newRow("text beyond the column")
        << "insert into smena (id, w_id, data, smena, ok) values (30, 7, '2024-03-02', 1, 'okey')"
        << "smena"
        << "Таблица smena, поле ok, запись id 30: значение «okey» длиннее 2 знаков (4)." << true;
    // Read whole from the file: the value as it is, and how long it is.
    QTest::newRow("text far beyond the column")
        << "insert into smena (id, w_id, data, smena, ok) values (30, 7, '2024-03-02', 1, 'нормально и в срок')"
        << "smena"
        << "Таблица smena, поле ok, запись id 30: значение «нормально и в срок» длиннее 2 знаков (18)."
        << true;
    // A text where an integer is wanted.
    QTest::newRow("value that is no number")
        << "insert into H_TABEL (id, w_id, month, year, smena, d3) values (30, 7, 3, 2024, 1, 'восемь')"
        << "h_tabel"
        << "значение «восемь» не является целым числом" << true;
    // Each bad date makes its own row, named after the date, and the message quotes it as it was.
    for (const char *bad :
         {"2023-02-30", "yesterday", "20231231", "31.12.2023 25:00", "2023-12-31 10:00 +03"})
        QTest::newRow(qPrintable(QStringLiteral("date %1").arg(QLatin1String(bad))))
            << QStringLiteral("insert into smena (id, w_id, data, smena) values (30, 7, '%1', 1)")
                   .arg(QLatin1String(bad))
            << "smena"
            << QStringLiteral("поле data, запись id 30: значение «%1» не является датой")
                   .arg(QLatin1String(bad))
            << true;
    // Left out for the kept row's id, the row is still checked.
    QTest::newRow("text beyond the column under a kept id")
        << QStringLiteral("insert into WORKERS (ID, FIO) values (0, '%1')").arg(QString(129, QChar(u'Ж')))
        << "workers"
        << "Таблица WORKERS, поле fio, запись id 0: значение" << true;
    // Ids kept partly as text come out of order; the repeat is found before the key is built.
    QTest::newRow("repeated id apart")
        << "drop table WORKERS§create table WORKERS (ID, FIO varchar(128), ADDR varchar(128))§insert into "
           "WORKERS values (20, 'Первый', ''), (21, 'Второй', ''), (' 20', 'Третий', '')"
        << "workers"
        << "Таблица WORKERS: id 20 встречается в источнике больше одного раза. Таблица не импортирована."
        << true;
    // A text that is no date in the entry-time column.
    QTest::newRow("entry time no date")
        << "insert into smena (id, w_id, data, smena, vvod) values (30, 7, '2024-03-02', 1, 'вчера')"
        << "smena"
        << "поле vvod, запись id 30: значение «вчера» не является датой" << true;
    // A nan price is refused as not a finite number.
    QTest::newRow("price nan") << "insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (30, 1, 0, 'nan', 1)"
                               << "oper"
                               << "поле cena, запись id 30: значение «nan» не является конечным числом"
                               << true;
    // An inf price is refused in the same way.
    QTest::newRow("price infinite")
        << "insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (30, 1, 0, 'inf', 1)"
        << "oper"
        << "поле cena, запись id 30: значение «inf» не является конечным числом" << true;
    // Only the message's start is fixed for this value.
    QTest::newRow("price 1e999")
        << "insert into smena (id, w_id, data, smena, cena) values (30, 7, '2024-03-02', 1, '1e999')"
        << "smena"
        << "поле cena, запись id 30: значение" << true;
    // 22 appears twice among OPER's rows, with 20, 21 and 23 after it.
    QTest::newRow("repeated id") << looseOper +
                                        QStringLiteral(
                                            "insert into OPER values (22, 1, 0, 1, 1), (22, 2, 0, 1, 1)") +
                                        looseOperRows
                                 << "oper"
                                 << "Таблица OPER: id 22 встречается в источнике больше одного раза." << true;
    // A row without an id can only be named by its place: "строка 1".
    QTest::newRow("empty id") << looseOper + QStringLiteral("insert into OPER values (null, 1, 0, 1, 1)") +
                                     looseOperRows
                              << "oper"
                              << "Таблица OPER, строка 1: пустой id." << true;
    // A text id is refused as no integer.
    QTest::newRow("text id") << looseOper + QStringLiteral("insert into OPER values ('x22', 1, 0, 1, 1)") +
                                    looseOperRows
                             << "oper"
                             << "значение «x22» не является целым числом" << true;
    // The byte C3 starts a two-byte UTF-8 sequence but 28 cannot continue it; the message shows
    // the text with that byte escaped.
    QTest::newRow("broken UTF-8")
        << "insert into WORKERS (ID, FIO) values (30, cast(X'41C328' as text))"
        << "workers"
        << "Таблица WORKERS, поле fio, запись id 30: значение «A\\xc3(» не в кодировке UTF-8." << true;
    QTest::newRow("NUL in a text")
        << "insert into WORKERS (ID, FIO) values (30, 'ab' || char(0) || 'c')"
        << "workers"
        << "Таблица WORKERS, поле fio, запись id 30: значение «ab\\u0000c» содержит символ NUL." << true;
    // Found whichever way the table is written: ids compared by value, whatever their storage.
    for (const bool bulk : {false, true}) {
        // Appended to the row names so the two load modes give different names.
        const QString how = bulk ? QStringLiteral(", bulk") : QStringLiteral(", row by row");
        // 20 stored as a number and "20" as a text must still count as one id repeated.
        QTest::newRow(qPrintable(QStringLiteral("repeated id as a number and a text") + how))
            << "drop table WORKERS§create table WORKERS (ID, FIO varchar(128), ADDR varchar(128))§insert into "
               "WORKERS values (20, 'Первый', ''), (21, 'Второй', ''), ('20', 'Третий', '')"
            << "workers"
            << "Таблица WORKERS: id 20 встречается в источнике больше одного раза. Таблица не импортирована."
            << bulk;
        // The entries table rebuilt with an untyped ID, so " 30" is kept as text beside 30.
        QTest::newRow(qPrintable(QStringLiteral("repeated id with a blank, in the entries") + how))
            << "drop table smena§create table smena (W_ID integer, I_ID integer, O_ID integer, KOL_VO integer, "
               "BRAK smallint, DATA datetime, SMENA smallint, ID, CENA double, color integer, time integer, ok "
               "varchar(255), vvod datetime)§insert into smena (id, w_id, data, smena, kol_vo) values (30, 7, "
               "'2024-03-02', 1, 5), (31, 7, '2024-03-02', 1, 6), (' 30', 7, '2024-03-03', 1, 999)"
            << "smena"
            << "Таблица smena: id 30 встречается в источнике больше одного раза." << bulk;
        // Products repeat "1" as text after the number 1.
        QTest::newRow(qPrintable(QStringLiteral("repeated id among the products") + how))
            << "drop table IZDEL§create table IZDEL (ID, MARKA varchar(50), nom varchar(100), massa "
               "decimal(19,4))§insert into IZDEL values (1, 'КР-01', '', 1), (2, 'КР-02', '', 2), ('1', "
               "'КР-01', '', 1)"
            << "izdel"
            << "Таблица IZDEL: id 1 встречается в источнике больше одного раза." << bulk;
        // 3000000000 is past the 32-bit range given in the message.
        QTest::newRow(qPrintable(QStringLiteral("product id beyond integer") + how))
            << "insert into IZDEL (ID, MARKA) values (3000000000, 'Большой')"
            << "izdel"
            << "Таблица IZDEL, поле id, запись id 3000000000: значение «3000000000» не помещается в поле (от "
               "-2147483648 до 2147483647)."
            << bulk;
        // 10^15 + 1 is just past the price limit of 10^15.
        QTest::newRow(qPrintable(QStringLiteral("price beyond 10^15") + how))
            << "insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (30, 1, 0, 1000000000000001, 1)"
            << "oper"
            << "Таблица OPER, поле cena, запись id 30: значение «1000000000000001» не помещается в поле (от "
               "-10^15 до 10^15)."
            << bulk;
        // The message quotes 1e308 as the source gives it back, «1.0e+308».
        QTest::newRow(qPrintable(QStringLiteral("price 1e308 in the entries") + how))
            << "insert into smena (id, w_id, data, smena, cena) values (30, 7, '2024-03-02', 1, 1e308)"
            << "smena"
            << "Таблица smena, поле cena, запись id 30: значение «1.0e+308» не помещается в поле" << bulk;
        // WORKERS rebuilt without its addr column.
        QTest::newRow(qPrintable(QStringLiteral("a text field missing") + how))
            << "drop table WORKERS§create table WORKERS (ID integer primary key, FIO varchar(50))§insert into "
               "WORKERS values (20, 'Первый')"
            << "workers"
            << "В таблице WORKERS источника нет поля addr. Таблица не импортирована." << bulk;
        // VID_OPER rebuilt without an id column.
        QTest::newRow(qPrintable(QStringLiteral("the id missing") + how))
            << "drop table VID_OPER§create table VID_OPER (VID varchar(50), CODE integer)§insert into VID_OPER "
               "values ('Резка', 1)"
            << "vid_oper"
            << "В таблице VID_OPER источника нет поля id. Таблица не импортирована." << bulk;
    }
}

// Each data row goes straight to checkRefused with its own load mode.
void failureLeavesTheTableAsItWas()
{
    QFETCH(QString, legacyRow);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(bool, bulk);
    checkRefused(legacyRow, failing, message, bulk);
}

// Values the target or the reports cannot hold, and a target column that takes no null: refused by
// name whether the table is loaded row by row or in bulk.
void refusesWhatTheTargetCannotHold_data()
{
    // The target change and its undo are optional; an empty string skips them.
    QTest::addColumn<QString>("arranged"); // on the target before, undone after
    QTest::addColumn<QString>("undone");
    QTest::addColumn<QString>("legacyRow");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    // With vid not null, fillLegacy's OPER row 11, whose VID is null, fails first, so the message
    // names id 11 rather than 30.
    QTest::newRow("null where the column takes none")
        << "alter table accounts_dep.oper alter column vid set not null"
        << "alter table accounts_dep.oper alter column vid drop not null"
        << "insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (30, null, 0, 1, 1)"
        << "oper"
        << "Таблица OPER, поле vid, запись id 11: значение пустое (NULL), а поле в базе пустым быть не может.";
    // (2000000000 − 0) × 1000000 = 2 × 10^15, more than the 10^15 a sum may reach.
    QTest::newRow("sum beyond 10^15")
        << QString() << QString()
        << "insert into smena (id, w_id, data, smena, kol_vo, brak, cena) values "
           "(30, 7, '2024-03-02', 1, 2000000000, 0, 1000000)"
        << "smena"
        << "Таблица smena, поле cena, запись id 30: значение «1000000.0» даёт сумму "
           "(2000000000 − 0) × цена больше 10^15.";
}
// Each case is checked twice, row by row and in bulk, with the same arrangement on the target.
void refusesWhatTheTargetCannotHold()
{
    QFETCH(QString, arranged);
    QFETCH(QString, undone);
    QFETCH(QString, legacyRow);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    if (!arranged.isEmpty())
        db->exec(arranged);
    // undone runs on every way out of the test, a failed check included.
    const auto undo = qScopeGuard([&] {
        if (!undone.isEmpty())
            db->exec(undone);
    });
    // checkRefused resets the shop on each pass, so the two modes do not see each other's results.
    for (bool bulk : {false, true})
        checkRefused(legacyRow, failing, message, bulk);
}

// The small shop, the statements on the legacy source ("§" between them): the import must stop at
// `failing` with `message`, that table (its schema too) and those after it as they were, those
// before it imported. bulk: replaced tables loaded without their indexes, else row by row.
void checkRefused(const QString &legacyRow, const QString &failing, const QString &message, bool bulk)
{
    // Called out of Qt's order, so one test function can check several imports in turn.
    cleanup(); // each call from a clean shop and a new legacy file
    init();
    fillLegacy();
    // The bad row comes in the second block, after the first has been written.
    for (int i = 0; i < 6; ++i) {
        legacy->exec(
            QStringLiteral("insert into H_TABEL (id, w_id, month, year, smena) values (%1, 9, 4, 2024, 2)")
                .arg(20 + i));
        legacy->exec(QStringLiteral("insert into OPER (ID, VID, NAIMEN, CENA, I_ID) values (%1, 1, 0, 1, 1)")
                         .arg(20 + i));
        legacy->exec(
            QStringLiteral("insert into smena (id, w_id, data, smena) values (%1, 7, '2024-03-02', 1)")
                .arg(20 + i));
    }
    // Runs the row's statements one by one; a rebuild of a table comes before the inserts into it.
    for (const QString &statement : legacyRow.split(QStringLiteral("§")))
        legacy->exec(statement);
    // Blocks of 5, to go with the rows above; entries come from the legacy file.
    ImportSettings s = settings(5);
    s.entriesFromLegacy = true;
    // In bulk the indexes dropped before the failure come back with the rollback.
    s.bulkRows = bulk ? 1 : std::numeric_limits<qint64>::max();
    // What the shop holds before.
    db->exec(QStringLiteral(
        "insert into accounts_dep.h_tabel (id, w_id, month, year, smena, d1) values (60, 1, 1, 2023, 1, 8)"));
    db->exec(QStringLiteral(
        "insert into accounts_dep.oper (id, vid, naimen, cena, i_id) values (60, 1, 0, 2, 1)"));
    // Worker 0 is one of the target's own rows, and the failing row's id can match it.
    db->exec(QStringLiteral(
        "insert into accounts_dep.workers (id, fio) values (60, 'Прежний П.П.'), (0, 'Нулевой')"));
    db->exec(QStringLiteral(
        "insert into accounts_dep.smena (id, w_id, data, smena) values (60, 60, '01.02.2023', 1)"));
    // Snapshots of the data and the schema, to compare once the import has failed.
    const QMap<QString, QString> before = dumpAll();
    const QString schema = db->schemaDump();

    // Unpacks the Outcome's two fields by name.
    const auto [statuses, error] = attemptImport(s);
    QVERIFY2(!error.isEmpty(), bulk ? "the import reported success (bulk)" : "the import reported success");
    QVERIFY2(error.contains(message), qPrintable(error));
    // Status lines name the source tables: smena in lower case, all the others in upper case.
    const QString source = failing == QLatin1String("smena") ? failing : failing.toUpper();
    // The failing table's line must be the last status: nothing is said after it.
    QCOMPARE(statuses.last(), source + QStringLiteral(": не импортирована, осталась как была"));
    const QMap<QString, QString> after = dumpAll();
    QCOMPARE(db->schemaDump(), schema);
    // Goes through kTables in import order; from the failing table on, every table must equal its
    // snapshot.
    bool reached = false;
    for (const char *t : kTables) {
        const QString table = QString::fromLatin1(t);
        if (table == failing)
            reached = true;
        if (reached)
            QVERIFY2(after.value(table) == before.value(table), t); // as it was, and those after it untouched
        else
            QVERIFY2(after.value(table).contains(expected.value(table)), t); // imported
    }
}

// The enterprise's goods stay as they are; one kept under an id the source gives another mark is
// listed in the summary (the imported entries then point to that product).
void leavesTheEnterprisesGoodsAlone_data()
{
    // The data rows set the enterprise's mark, the legacy mark, and the summary line expected for
    // them.
    QTest::addColumn<QString>("kept");   // the enterprise's mark, SQL literal
    QTest::addColumn<QString>("source"); // the legacy mark, SQL literal
    QTest::addColumn<QString>("listed"); // the summary's line for it, empty: none
    QTest::newRow("same mark") << "'КР-01'"
                               << "'КР-01'" << QString();
    QTest::newRow("another mark")
        << "'Старое'"
        << "'КР-01'"
        << "IZDEL, запись id 1: в базе оставлена марка «Старое», в источнике «КР-01»";
    QTest::newRow("none kept") << "null"
                               << "'КР-01'"
                               << "IZDEL, запись id 1: в базе оставлена марка «», в источнике «КР-01»";
    QTest::newRow("none in either") << "null"
                                    << "null" << QString();
}
void leavesTheEnterprisesGoodsAlone()
{
    QFETCH(QString, kept);
    QFETCH(QString, source);
    QFETCH(QString, listed);
    // The enterprise's product 1 under the row's mark, and product 500, which the legacy file
    // lacks.
    db->exec(QStringLiteral("insert into cmn_gds_and_srv.gds_and_srv (id, s_caption, nom, massa) values "
                            "(1, %1, 'Старое изделие', 3), (500, 'Чужое', null, 1)")
                 .arg(kept));
    // Legacy products 1 and 2, product 1 under the row's mark.
    legacy->exec(QStringLiteral("insert into IZDEL (ID, MARKA, nom, massa) values (1, %1, 'Кронштейн', 1), "
                                "(2, 'КР-02', 'Уголок', 2)")
                     .arg(source));
    // Dumps the whole goods table in id order, before and after the import.
    const auto goods = [&] {
        return db
            ->scalar(QStringLiteral(
                "select string_agg(concat_ws('|', id, s_caption, nom, massa), ';' order by id) "
                "from cmn_gds_and_srv.gds_and_srv"))
            .toString();
    };
    const QString before = goods();
    QStringList statuses;
    LegacyImport import(&db->connection(), settings());
    const ImportSummary summary = import.run([&](const QString &s) { statuses << s; });
    // The first section of before is product 1 as it was. Product 2 is added from the source, and
    // 500 is left alone: "1|…;2|КР-02|Уголок|2;500|Чужое|1".
    QCOMPARE(goods(), before.section(u';', 0, 0) + QStringLiteral(";2|КР-02|Уголок|2;500|Чужое|1"));
    // The status counts product 1 as already there and left as it was.
    QCOMPARE(statuses.filter(QStringLiteral("IZDEL")).last(),
             QStringLiteral("IZDEL: 2 из 2 записей, уже были в базе и оставлены как есть: 1"));
    // A line appears only when the marks differ; a null kept mark shows as «» against the source's
    // «КР-01».
    QCOMPARE(summary.lines().filter(QStringLiteral("IZDEL, запись id")),
             listed.isEmpty() ? QStringList() : QStringList{listed});
    // The goods sequence must pass 500, the largest id in the table after the import.
    QVERIFY(db->scalar(QStringLiteral("select nextval('cmn_gds_and_srv.gds_and_srv_id_seq')")).toLongLong() >
            500);
}

// An entry saved while the import replaces the time sheet or the entries waits for it, then finds
// what the import wrote: no second time sheet row of the worker's month, no entry alike.
void entrySavesWaitForTheImport_data()
{
    // The status after which the save starts; the query run afterwards; the result it must give;
    // and what the save must answer.
    QTest::addColumn<QString>("during"); // the status after which the save starts
    QTest::addColumn<QString>("check");  // a query on the target afterwards
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("saveSays");
    // The time sheet must end with a single row for the worker's month, where d1 is the import's 8
    // and d2 the save's 4: "1|8|4". The save answers nothing.
    QTest::newRow("time sheet")
        << "H_TABEL: 1 из 2 записей"
        << "select count(*) || '|' || max(d1) || '|' || max(d2) from accounts_dep.h_tabel "
           "where w_id = 7 and smena = 1 and month = 3 and year = 2024"
        << "1|8|4" << QString();
    // The entries must end with only one entry like it, and the save is refused with the duplicate
    // message.
    QTest::newRow("entries")
        << "smena: 1 из 3 записей"
        << "select count(*) from accounts_dep.smena where w_id = 7 and data = '2024-03-02' "
           "and smena = 1"
        << "1"
        << "Позиция с такими параметрами уже заведена!";
}
void entrySavesWaitForTheImport()
{
    QFETCH(QString, during);
    QFETCH(QString, check);
    QFETCH(QString, checked);
    QFETCH(QString, saveSays);
    // The shop rows are seeded first, then the entry like the one saved below.
    fillLegacy();
    // An entry alike the one saved below, without hours: the day's total stays what the save foresaw.
    legacy->exec(QStringLiteral("insert into smena (id, w_id, i_id, o_id, kol_vo, brak, data, smena, color, "
                                "time) values (3, 7, 1, 10, 10, 0, '2024-03-02', 1, 0, 0)"));
    // The product and operation it picks, there before the import and brought by it.
    db->exec(QStringLiteral("insert into accounts_dep.izdel (id, marka) values (1, 'КР-01')"));
    db->exec(QStringLiteral(
        "insert into accounts_dep.oper (id, vid, naimen, cena, i_id) values (10, 2, 1, 2.87, 1)"));
    // One row a block, so "1 из 2" for H_TABEL and "1 из 3" for smena, with fillLegacy's two
    // entries and id 3, come while the table is half written.
    ImportSettings s = settings(1);
    s.entriesFromLegacy = true;
    // A third connection that only reads pg_locks, apart from both the import and the save.
    Connection watcher(QStringLiteral("watcher"));
    watcher.setDriver(db->driver());
    watcher.setConnectionString(db->connection().connectionString());
    watcher.open();
    // Empty until the status named by during arrives; valid afterwards.
    std::future<QString> saved;
    LegacyImport import(&db->connection(), s);
    import.run([&](const QString &status) {
        // Starts the save only once, on the first status that matches during.
        if (saved.valid() || status != during)
            return;
    // The save runs on its own thread with its own DataModule and connection, since Qt database
    // connections belong to the thread that made them.
    saved = std::async(std::launch::async, [&] {
        DataModule data(nullptr, QStringLiteral("saver"));
        data.connection().setDriver(db->driver());
        data.connection().setConnectionString(db->connection().connectionString());
        data.connection().open();
        EntryDraft d = test::cuttingDraft(7, 1, 10, 4, QDate(2024, 3, 2), QDate(2024, 3, 3));
        d.colour = QStringLiteral("0");
        // The save returns a message string: empty when it went through, or the reason it was
        // refused.
        return EntryStore(&data).save(d);
    });
    // The import goes on, and commits the table, only once the save waits for a lock.
    bool waits = false;
    // At most 200 checks 50 ms apart, about 10 seconds, until some lock is waited for. Only then
    // does the callback return and let the import commit.
    for (int i = 0; i < 200 && !waits; ++i) {
        QSqlQuery q(watcher.database());
        waits = q.exec(QStringLiteral("select count(*) from pg_locks where not granted")) && q.next() &&
                q.value(0).toInt() > 0;
        if (!waits)
            QThread::msleep(50);
    }
    // Without a waiting lock the test would not show that the save was made to wait.
    QVERIFY2(waits, "the save waited for nothing");
});
// The save was started, so the during status did arrive.
QVERIFY(saved.valid());
// get blocks until the save, released by the import's commit, finishes.
QCOMPARE(saved.get(), saveSays);
// The check query must give the recorded result once both the import and the save are done.
QCOMPARE(db->scalar(check).toString(), checked);
}

// Through a driver, a text is read only a little past what its column holds: one far longer is
// refused as it is read, and the entries stay as they were.
void entriesFromTheProgramsConnectionAreChecked()
{
    // Entries are not read from the legacy file here, so the import reads them from public.smena
    // through the program's connection.
    fillLegacy();
    db->exec(QStringLiteral("insert into public.smena (id, w_id, data, smena, ok) values "
                            "(30, 7, '2024-03-02', 1, 'нормально и в срок')"));
    db->exec(QStringLiteral(
        "insert into accounts_dep.smena (id, w_id, data, smena) values (60, 60, '01.02.2023', 1)"));
    const QString error = attemptImport(settings()).error;
    // Through ODBC only part of the text is read, «нормал…», with no length; the other driver
    // gives all 18 letters.
    QCOMPARE(error,
             QStringLiteral("Таблица smena, поле ok, запись id 30: значение %1. Таблица не импортирована.")
                 .arg(db->driver() == Connection::Driver::Odbc
                          ? QStringLiteral("«нормал…» длиннее 2 знаков")
                          : QStringLiteral("«нормально и в срок» длиннее 2 знаков (18)")));
    // Only the target's row 60 remains. Its color dumps as 0, and its null ok leaves no field, so
    // 12 values stand for 13 columns.
    QCOMPARE(dump(QStringLiteral("smena")), QStringLiteral("60|60|-|-|-|-|2023-02-01|1|-|0|-|-"));
}

void refusesEntriesReadFromTheirOwnTarget()
{
    fillLegacy();
    db->exec(QStringLiteral(
        "insert into accounts_dep.smena (id, w_id, data, smena) values (60, 60, '01.02.2023', 1)"));
    // The program's connection now finds the shop's own entries under the bare name.
    db->exec(QStringLiteral("set search_path to accounts_dep, public"));
    // The import is refused when the entries' source would be the very table they are written
    // into.
    const QString error = attemptImport(settings()).error;
    QCOMPARE(error,
             QStringLiteral("Источник записей smena — это сама таблица accounts_dep.smena, в которую они "
                            "копируются. Импорт записей не выполнен."));
    // The entries target keeps its single row 60.
    QCOMPARE(dump(QStringLiteral("smena")), QStringLiteral("60|60|-|-|-|-|2023-02-01|1|-|0|-|-"));
    // Workers, imported before smena, are in place.
    QCOMPARE(dump(QStringLiteral("workers")), expected.value(QStringLiteral("workers")));
}

void otherWritersWaitForTheTable()
{
    // Twelve OPER rows, so blocks of 5 give a status while the table is still being written.
    for (int i = 1; i <= 12; ++i)
        legacy->exec(
            QStringLiteral("insert into OPER (VID, NAIMEN, CENA, I_ID) values (1, 0, 1.5, %1)").arg(i));
    // The one row a reader should see while the import is under way.
    db->exec(QStringLiteral(
        "insert into accounts_dep.oper (id, vid, naimen, cena, i_id) values (60, 1, 0, 2, 1)"));
    // A second client whose write must time out after 300 ms instead of waiting for the import to
    // end.
    Connection other(QStringLiteral("other_client"));
    other.setConnectionString(db->connection().connectionString());
    other.open();
    QSqlDatabase o = other.database();
    QSqlQuery(o).exec(QStringLiteral("set lock_timeout = '300ms'"));
    bool checked = false;
    // Blocks of 5 make "OPER: 5 из 12 записей" appear with 7 rows still to come.
    LegacyImport import(&db->connection(), settings(5));
        import.run([&](const QString &status) {
            // The reads and writes below run once, on the first OPER status.
            if (checked || !status.startsWith(QStringLiteral("OPER: 5 ")))
                return;
        checked = true;
        QSqlQuery read(o);
        QVERIFY(read.exec(QStringLiteral("select count(*) from accounts_dep.oper")) && read.next());
        // Only the old row 60 shows, so the rows written so far are not yet visible to others.
        QCOMPARE(read.value(0).toInt(), 1); // readers see the table as it was
        QSqlQuery write(o);
        // The insert must be refused rather than wait; the error text must name the lock timeout.
        QVERIFY2(
            !write.exec(QStringLiteral(
                "insert into accounts_dep.oper (id, vid, naimen, cena, i_id) values (1000, 1, 0, 1, 1)")),
            "another client wrote into the table being imported");
        QVERIFY2(write.lastError().text().contains(QStringLiteral("lock timeout")),
                 qPrintable(write.lastError().text()));
});
// The OPER status did arrive, so the checks inside the callback actually ran.
QVERIFY(checked);
// 12 rows after the commit: the twelve legacy rows, with row 60 replaced.
QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.oper")).toInt(), 12);
}

void waitsForAnotherWriterOnlySoLong()
{
    // The small shop is seeded for the import to copy.
    fillLegacy();
    Connection other(QStringLiteral("other_writer"));
    other.setConnectionString(db->connection().connectionString());
    other.open();
    QSqlDatabase o = other.database();
    // An open transaction holds the insert into workers, and with it a lock, until rollback.
    QVERIFY(o.transaction());
    QVERIFY(QSqlQuery(o).exec(
        QStringLiteral("insert into accounts_dep.workers (id, fio) values (1000, 'Сидоров С.С.')")));
    ImportSettings s = settings();
    // The import waits at most 300 ms for a lock before it gives up.
    s.lockWaitMs = 300;
    const auto [statuses, error] = attemptImport(s);
    // Rolled back only after the import has returned, so the lock was held the whole time.
    QVERIFY(o.rollback());
    QCOMPARE(error,
             QStringLiteral("Таблица accounts_dep.workers занята другим пользователем. Импорт остановлен, "
                            "повторите его позже."));
    // The import stops at WORKERS, the table the other client holds, and says it was left as it
    // was.
    QCOMPARE(statuses.last(), QStringLiteral("WORKERS: не импортирована, осталась как была"));
    // VID_OPER comes before WORKERS in the import order and is already imported.
    QCOMPARE(dump(QStringLiteral("vid_oper")), expected.value(QStringLiteral("vid_oper")));
    // The rolled-back insert leaves workers empty, so its dump is "".
    QCOMPARE(dump(QStringLiteral("workers")), QString());
}

// While the register window imports, it must refuse to close or act on any input.
void registerTakesNoInputWhileImporting()
{
    fillLegacy();
    test::WindowFixture fx(*db);
    // The fixture owns the window, and its message boxes are recorded.
    auto *window = fx.windows.add(std::make_unique<RegisterWindow>(fx.context));
    window->show();
    auto *label = window->findChild<QLabel *>(QStringLiteral("importStatusLabel"));
    // The status label stays hidden until an import starts.
    QVERIFY(label && !label->isVisible());
    bool tried = false;
    // Fires only once the event loop runs during runImport, so tried becomes true only if the
    // import lets events through. It then tries to close the window in four ways.
    QTimer::singleShot(0, window, [&] {
        tried = window->isImporting();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("exitButton")), Qt::LeftButton);
        QTest::keyClick(window, Qt::Key_Escape);
        window->close();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    });
    // One row a block, to give the event loop many chances to run during the import.
    window->runImport(settings(1));
    QVERIFY(tried);
    // None of the attempts closed the window.
    QVERIFY(window->isVisible());
    // One box at the end: what each table got.
    QCOMPARE(fx.messages.boxes.size(), 1);
    QCOMPARE(fx.messages.boxes.first().caption, QStringLiteral("Импорт"));
    QVERIFY2(fx.messages.last().startsWith(
                 QStringLiteral("Импорт завершён.\nH_TABEL: скопировано 2, оставлено как было 0\n")) &&
                 fx.messages.last().endsWith(
                     QStringLiteral("\nsmena: скопировано 2, оставлено как было 0, без даты 0")),
             qPrintable(fx.messages.last()));
    // The label stays shown after the import with the last status given.
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("smena: 2 из 2 записей"));
    QCOMPARE(dumpAll(), expected);
    // Afterwards the window answers again.
    QTest::keyClick(window, Qt::Key_Escape);
    // With the import over, Escape closes the window again.
    QVERIFY(!window->isVisible());
}

// Entry dates as the old program kept them: ISO or day first, with or without a time of day, or
// none at all (kept empty and counted at the end).
void datesAsTheOldProgramWroteThem()
{
    // Row 1 is day-first with a time, row 2 is ISO with a fraction of a second on a leap day, row
    // 3 is null, and row 4 is blank. Rows 3 and 4 make "без даты 2".
    legacy->exec(QStringLiteral(
        "insert into smena (id, w_id, data, smena, vvod) values "
        "(1, 7, '31.12.2023 10:00', 1, '31.12.2023 10:00'), (2, 7, '2024-02-29', 1, '2024-02-29T08:15:00.250'), "
        "(3, 7, null, 1, null), (4, 7, '  ', 1, '01.03.2024')"));
    // Entries come from the legacy file, where these dates are written.
    ImportSettings s = settings();
    s.entriesFromLegacy = true;
    LegacyImport import(&db->connection(), s);
    const ImportSummary summary = import.run({});
    // The entries' summary is the last line and counts the two rows left without a date.
    QCOMPARE(summary.lines().last(),
             QStringLiteral("smena: скопировано 4, оставлено как было 0, без даты 2"));
    // Row 4 has no date, but its vvod of 01.03.2024 is read day first, giving 2024-03-01 00:00:00.
    QCOMPARE(
        db
            ->scalar(QStringLiteral(
                "select string_agg(concat_ws('|', id, coalesce(data::text, '-'), coalesce(vvod::text, '-')), ';' "
                "order by id) from accounts_dep.smena"))
            .toString(),
        QStringLiteral(
            "1|2023-12-31|2023-12-31 10:00:00;2|2024-02-29|2024-02-29 08:15:00.25;3|-|-;4|-|2024-03-01 00:00:00"));
}

// From the window the target data source must lead to the program's own database: another one is
// refused, naming both, and nothing changes.
void windowRefusesAnotherDatabase()
{
    fillLegacy();
    ImportSettings s = settings();
    // The target data source points at the postgres database, not the test database.
    s.target = QStringLiteral("Tabel_PgSQL;UID=sys;Database=postgres");
    const QString before = dump(QStringLiteral("workers"));
    const auto [statuses, error] = attemptImport(s);
    QCOMPARE(error, QStringLiteral(
                        "Источник данных Tabel_PgSQL ведёт в базу postgres на сервере 127.0.0.1, а программа "
                        "работает с базой %1 на сервере 127.0.0.1. Импорт не выполнен.")
                        .arg(db->name()));
    // Refused before any table is touched, so there are no status lines.
    QVERIFY(statuses.isEmpty());
    QCOMPARE(dump(QStringLiteral("workers")), before);
}

// On the command line the tables go into the DATABASE and SERVER given, through the target data
// source's driver settings (which name another database).
void commandLineWritesIntoItsDatabase()
{
    // Unlike commandLine, no --target-source is passed here.
    fillLegacy();
    QProcess program;
    // The test database's arguments, without their first, followed by --import and the legacy
    // source.
    program.start(QStringLiteral(TABEL_PROGRAM),
                  db->arguments().mid(1)
                      << QStringLiteral("--import") << QStringLiteral("--legacy-source=") + legacy->source());
    // The program gets up to 60 seconds to finish.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(dumpAll(), expected);
}

void commandLine_data()
{
    // Whether the legacy file exists, and the exit code the program must return.
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("imported") << true << 0;
    QTest::newRow("no legacy file") << false << 1;
}
void commandLine()
{
    QFETCH(bool, sourceExists);
    QFETCH(int, exitCode);
    fillLegacy();
    // Appending ".missing" names a file that does not exist.
    const QString source = sourceExists ? legacy->source() : legacy->source() + QStringLiteral(".missing");
    QProcess program;
    program.start(QStringLiteral(TABEL_PROGRAM),
                  db->arguments().mid(1)
                      << QStringLiteral("--import") << QStringLiteral("--legacy-source=") + source
                      << QStringLiteral("--target-source=Tabel_PgSQL;UID=sys;Database=") + db->name());
    QVERIFY(program.waitForFinished(60000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // Exit code 0 on success, and 1 when the legacy file is missing.
    QCOMPARE(program.exitCode(), exitCode);
    if (exitCode == 0) {
        // Standard output holds each table's status line, then "Импорт завершён." and the summary,
        // in kTables order.
        QCOMPARE(
            out,
            QStringLiteral(
                "H_TABEL: 2 из 2 записей\nIZDEL: 2 из 2 записей\nNOMENKL: 2 из 2 записей\n"
                "OPER: 2 из 2 записей\nVID_OPER: 2 из 2 записей\nWORKERS: 2 из 2 записей\n"
                "smena: 2 из 2 записей\nИмпорт завершён.\n"
                "H_TABEL: скопировано 2, оставлено как было 0\nIZDEL: скопировано 2, оставлено как было 0\n"
                "NOMENKL: скопировано 2, оставлено как было 0\nOPER: скопировано 2, оставлено как было 0\n"
                "VID_OPER: скопировано 2, оставлено как было 0\nWORKERS: скопировано 2, оставлено как было 0\n"
                "smena: скопировано 2, оставлено как было 0, без даты 0\n"));
        QCOMPARE(dumpAll(), expected);
    } else {
        // A file that is not there is named, and not made.
        QCOMPARE(err, QStringLiteral("Ошибка: Файл старой базы %1.missing не найден. Импорт не выполнен.\n")
                          .arg(legacy->path()));
        QCOMPARE(out, QString());
        // The import did not create a file under the missing name.
        QVERIFY(!QFile::exists(legacy->path() + QStringLiteral(".missing")));
    }
}
}
;

// Builds main for this test class. The class is declared in this .cpp file, so its moc output is
// included below.
QTEST_MAIN(TestLegacyImport)
#include "tst_legacyimport.moc"

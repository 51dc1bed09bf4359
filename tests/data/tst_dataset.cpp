/*
 * Runs Dataset, RowCursor, Command and DatasetModel against the test database, checking that
 * values of every column type are read whole and with the driver's types, and covering navigation,
 * refresh, parameters bound by any case, filters, locate and sort, edits written back with or
 * without a key, and a grid that follows the current row. Before each test, init resets the tables
 * and inserts five kinds of operation. The assertions rely on these rows getting ids 1 to 5 in
 * insertion order, and on Гибка sorting first by vid and lowercase зачистка last.
 */
#include "data/command.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/rowcursor.h"
#include "data/sqlexec.h"
#include "testsupport/testdatabase.h"
#include "ui/datasetmodel.h"
#include "ui/windowsetup.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

using namespace tabel;

// One TestDatabase serves the whole run: initTestCase creates it and cleanupTestCase deletes it.
// Qt calls init before every test function and every data row, so each starts from the same rows.
class TestDataset : public QObject
{
    Q_OBJECT
    test::TestDatabase *db = nullptr;

private Q_SLOTS:
    void initTestCase() { db = new test::TestDatabase; }
    void cleanupTestCase() { delete db; }

    void init()
    {
        // Clearing first undoes whatever the previous test inserted, updated or deleted, so counts
        // such as 5 and ids such as 3 hold in every test.
        db->clear();
        // Inserted in this order they get ids 1 to 5: Резка 1, Гибка 2, Краска порошковая 3,
        // Сварка 4, зачистка 5.
        db->exec(QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('Резка'), ('Гибка'), "
                                "('Краска порошковая'), ('Сварка'), ('зачистка')"));
    }

    // Every kind of column the server may send, texts that exactly fill their column or are far
    // longer than any buffer: each row read once and whole, by a dataset and through a cursor a
    // block at a time. A block given up after its FETCH ran and read again would skip rows.
    void everyValueReadWhole_data()
    {
        QTest::addColumn<QString>("expression");   // of the row's number id; null where id % 10 = 0 (a
                                                   // "case" given whole keeps its column's length)
        QTest::addColumn<QStringList>("expected"); // the value of row 7 as text, as either driver gives it
        // A single code point outside the Basic Multilingual Plane: two UTF-16 units in a QString
        // and four bytes in UTF-8. It is the same character the SQL builds with U&'\+01D538'.
        const QString math = QStringView(QChar::fromUcs4(0x1D538)).toString();
        // Exactly 128 of them fill varchar(128), which is 512 bytes in UTF-8, so the column's full
        // length is read.
        QTest::newRow("varchar(128) filled with four-byte characters")
            << "(case when id % 10 = 0 then null else repeat(U&'\\+01D538', 128) end)::varchar(128)"
            << QStringList{math.repeated(128)};
        // Each Cyrillic letter is two bytes in UTF-8, so ten of them fill varchar(10) with 20
        // bytes.
        QTest::newRow("varchar(10) filled with Cyrillic")
            << "(case when id % 10 = 0 then null else repeat('ж', 10) end)::varchar(10)"
            << QStringList{QStringLiteral("жжжжжжжжжж")};
        // The id is appended so that row 7 ends in '7'. There is no case here, so
        // everyValueReadWhole wraps the expression and row 10 comes back null.
        QTest::newRow("text of 10,000 characters")
            << "repeat('я', 10000) || id" << QStringList{QStringLiteral("я").repeated(10000) + u'7'};
        // 100,000 four-byte characters make 400,000 bytes in UTF-8 in every non-null row.
        QTest::newRow("text of 100,000 characters, four-byte")
            << "repeat(U&'\\+01D538', 100000)" << QStringList{math.repeated(100000)};
        // char(3) pads 'ab' with one space; the padded and the trimmed text are both accepted.
        QTest::newRow("char(3)") << "'ab'::char(3)"
                                 << QStringList{QStringLiteral("ab "), QStringLiteral("ab")};
        // Row 7: 7 * 0.5 = 3.5, exact in real, so no rounding digits show.
        QTest::newRow("real") << "(id * 0.5)::real" << QStringList{QStringLiteral("3.5")};
        // Row 7: 7 * 0.25 = 1.75, exact in float8.
        QTest::newRow("double") << "(id * 0.25)::float8" << QStringList{QStringLiteral("1.75")};
        // Row 7: 7 + 0.125 = 7.125, kept to three decimals by numeric(12,3).
        QTest::newRow("numeric") << "(id + 0.125)::numeric(12,3)" << QStringList{QStringLiteral("7.125")};
        // Row 7: 7 shifted left 40 bits is 7 * 1,099,511,627,776 = 7,696,581,394,432, far beyond
        // 32 bits.
        QTest::newRow("bigint") << "(id::bigint << 40)" << QStringList{QStringLiteral("7696581394432")};
        QTest::newRow("smallint") << "(id * 2)::smallint" << QStringList{QStringLiteral("14")};
        // Row 7 is odd, so the value is true, read as "1" or "true".
        QTest::newRow("boolean") << "(id % 2 = 1)"
                                 << QStringList{QStringLiteral("1"), QStringLiteral("true")};
        // Row 7: lpad gives '07', so three bytes decode from '00ff07'. The text lambda turns them
        // back into lowercase hex.
        QTest::newRow("bytea") << "decode('00ff' || lpad(id::text, 2, '0'), 'hex')"
                               << QStringList{QStringLiteral("00ff07")};
        // 'ab' repeated 5,000 times is hex for 5,000 bytes. Back as hex text that is 10,000
        // characters.
        QTest::newRow("bytea of 5,000 bytes")
            << "decode(repeat('ab', 5000), 'hex')" << QStringList{QStringLiteral("ab").repeated(5000)};
        // The uuid is compared without braces (text strips them), in either letter case.
        QTest::newRow("uuid") << "md5(id::text)::uuid"
                              << QStringList{QStringLiteral("8f14e45f-ceea-167a-5a36-dedd4bea2543"),
                                             QStringLiteral("8F14E45F-CEEA-167A-5A36-DEDD4BEA2543")};
        // Seven hours, with or without a leading zero.
        QTest::newRow("interval") << "make_interval(hours => id)"
                                  << QStringList{QStringLiteral("07:00:00"), QStringLiteral("7:00:00")};
        // 2024-03-01 plus 7 days is 2024-03-08.
        QTest::newRow("date") << "date '2024-03-01' + id" << QStringList{QStringLiteral("2024-03-08")};
        QTest::newRow("json") << "json_build_object('a', id)" << QStringList{QStringLiteral("{\"a\" : 7}")};
        QTest::newRow("array") << "array[id, 2]" << QStringList{QStringLiteral("{7,2}")};
    }

    void everyValueReadWhole()
    {
        QFETCH(QString, expression);
        QFETCH(QStringList, expected);
        // 700 rows make ten full blocks of 64 and a last one of 60, so the cursor crosses many
        // block edges and ends on a short block.
        const int rows = 700;
        // Expressions that start with "(case" carry their own null case and cast and are used as
        // they are. Any other is wrapped so that every tenth row is null. For example "real"
        // becomes: case when id % 10 = 0 then null else (id * 0.5)::real end.
        const QString statement =
            QStringLiteral("select id, %1 as v from generate_series(1, %2) id order by id")
                .arg(expression.startsWith(QLatin1String("(case"))
                         ? expression
                         : QStringLiteral("case when id % 10 = 0 then null else %1 end").arg(expression))
                .arg(rows);
        // Byte arrays become lowercase hex read as Latin-1, which is the form the bytea rows
        // expect. Every other type goes through toString.
        const auto text = [](const QVariant &v) {
            QString t = v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                            : v.toString();
            // QUuid::toString puts braces around the value; mid drops the first and the last
            // character.
            if (v.typeId() == QMetaType::QUuid)
                t = t.mid(1, t.size() - 2);
            return t;
        };
        // The ids must run 1, 2, …, 700 in order, so a block that was skipped or read twice shifts
        // them and fails. Index 6 is row 7, the one the expected texts describe; index 9 is row 10
        // (null), and index 10 is row 11 (not null).
        const auto check = [&](const QVector<QVector<QVariant>> &read, const QString &how) {
            QCOMPARE(read.size(), rows);
            for (int i = 0; i < rows; ++i)
                QVERIFY2(read.at(i).value(0).toInt() == i + 1,
                         qPrintable(how + QStringLiteral(": row %1").arg(i + 1)));
            // The failure message shows at most 200 characters, since some values are 100,000
            // characters long.
            QVERIFY2(expected.contains(text(read.at(6).value(1))),
                     qPrintable(how + QStringLiteral(": ") + text(read.at(6).value(1)).left(200)));
            QVERIFY(read.at(9).value(1).isNull());
            QVERIFY(!read.at(10).value(1).isNull());
        };
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({statement});
        d.open();
        QVector<QVector<QVariant>> whole;
        // The dataset reads the whole result; first, eof and next walk it by field name.
        for (d.first(); !d.eof(); d.next())
            whole.push_back({d.value(QStringLiteral("id")), d.value(QStringLiteral("v"))});
        check(whole, QStringLiteral("dataset"));
        // The same statement, with no parameters, is read through a cursor.
        RowCursor cursor(&db->connection(), statement, {});
        QVector<QVector<QVariant>> blocks;
        // Rows are asked for 64 at a time until atEnd. Appended together, the blocks must equal
        // the dataset's 700 rows.
        while (!cursor.atEnd())
            blocks += cursor.fetch(64);
        check(blocks, QStringLiteral("cursor"));
        // Once the cursor has ended, the connection must be outside any transaction and must still
        // answer a plain query.
        QVERIFY(!db->connection().inTransaction());
        QCOMPARE(db->scalar(QStringLiteral("select 41 + 1")).toInt(), 42);
    }

    // Field names match whatever their letter case, and an unknown name throws instead of reading
    // as null.
    void fetchesWholeResultWithFieldsByAnyCase()
    {
        Dataset d(&db->connection(), QStringLiteral("Vid_oper"));
        // The statement is given as a list of lines. The unquoted VID_OPER folds to lowercase on
        // the server.
        d.setSql({QStringLiteral("select * from accounts_dep.VID_OPER"), QStringLiteral("order by vid")});
        d.open();
        // After open the first row is current, numbered from 1. Sorted by vid that is Гибка, which
        // has id 2.
        QCOMPARE(d.recordCount(), 5);
        QCOMPARE(d.recNo(), 1);
        QCOMPARE(d.asString(QStringLiteral("VID")), QStringLiteral("Гибка"));
        QCOMPARE(d.asString(QStringLiteral("vid")), QStringLiteral("Гибка"));
        QCOMPARE(d.asInt(QStringLiteral("Id")), 2);
        // Reading a field the result lacks must throw DataError, and its message must name the
        // field.
        try {
            d.value(QStringLiteral("marka"));
            QFAIL("unknown field read");
        } catch (const DataError &e) {
            QVERIFY(e.message().contains(QStringLiteral("marka")));
        }
    }

    void navigation()
    {
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select id from accounts_dep.vid_oper order by id")});
        d.open();
        QVERIFY(!d.eof());
        int seen = 0;
        // Once next passes the last row, eof is true but recNo stays 5, on the last row rather
        // than past it.
        for (d.first(); !d.eof(); d.next())
            ++seen;
        QCOMPARE(seen, 5);
        QCOMPARE(d.recNo(), 5);
        // Rows are ordered by id, so row 3 holds id 3.
        d.setRecNo(3);
        QCOMPARE(d.asInt(QStringLiteral("id")), 3);
        d.prior();
        QCOMPARE(d.recNo(), 2);
        d.first();
        // prior on the first row sets bof and stays on row 1.
        d.prior();
        QVERIFY(d.bof());
        QCOMPARE(d.recNo(), 1);
        d.last();
        QCOMPARE(d.asInt(QStringLiteral("id")), 5);
    }

    void refreshReadsAgainAndKeepsTheRowNumber()
    {
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select id, vid from accounts_dep.vid_oper order by id")});
        d.open();
        d.setRecNo(3);
        // Both changes are made behind the dataset's back, which still shows the five rows read at
        // open.
        db->exec(QStringLiteral("update accounts_dep.vid_oper set vid='Резка плазменная' where id=3"));
        db->exec(QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('Шлифовка')"));
        QCOMPARE(d.recordCount(), 5);
        // refresh reads the statement again: six rows now, still on row 3, and it shows the
        // updated vid of id 3.
        d.refresh();
        QCOMPARE(d.recordCount(), 6);
        QCOMPARE(d.recNo(), 3);
        QCOMPARE(d.asString(QStringLiteral("vid")), QStringLiteral("Резка плазменная"));
        // Only id 1 is left, so row 6, which was valid before, is out of range after the refresh.
        db->exec(QStringLiteral("delete from accounts_dep.vid_oper where id > 1"));
        d.setRecNo(6);
        d.refresh();
        QCOMPARE(d.recNo(), 1); // fewer rows now: the last one
    }

    void emptyResult()
    {
        // An id below zero matches nothing, so the result is empty.
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select id, vid from accounts_dep.vid_oper where id < 0")});
        d.open();
        QVERIFY(d.isEmpty());
        QVERIFY(d.eof());
        // An empty dataset is at eof with recNo 0. The typed accessors return an empty string and
        // 0 there instead of throwing.
        QCOMPARE(d.recNo(), 0);
        QCOMPARE(d.asString(QStringLiteral("vid")), QString());
        QCOMPARE(d.asInt(QStringLiteral("id")), 0);
    }

    // Placeholders :data, :SMENA and :ok are set as DATA, smena and Ok, with date, int, string and
    // double values. Only the 15 March row matches: smena 1, 'no' <> 'ta' and 2.5 > 0.5. The 16
    // March row fails on its date.
    void parametersByAnyCaseAndType()
    {
        db->exec(QStringLiteral(
            "insert into accounts_dep.smena (data, smena, w_id, kol_vo, brak, cena, ok) values "
            "('15.03.2023', 1, 7, 10, 1, 2.5, 'no'), ('16.03.2023', 1, 7, 20, 0, 1.25, null)"));
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select w_id, kol_vo, cena, ok, data from accounts_dep.smena"),
                  QStringLiteral("where data=:data and smena=:SMENA and ok<>:ok and cena>:cena")});
        d.setParam(QStringLiteral("DATA"), QDate(2023, 3, 15));
        d.setParam(QStringLiteral("smena"), 1);
        d.setParam(QStringLiteral("Ok"), QStringLiteral("ta"));
        d.setParam(QStringLiteral("cena"), 0.5);
        d.open();
        QCOMPARE(d.recordCount(), 1);
        QCOMPARE(d.asInt(QStringLiteral("kol_vo")), 10);
        QCOMPARE(d.asDouble(QStringLiteral("cena")), 2.5);
        QCOMPARE(d.asDate(QStringLiteral("data")), QDate(2023, 3, 15));
        // A date field read as a string comes out as dd.MM.yyyy.
        QCOMPARE(d.asString(QStringLiteral("data")), QStringLiteral("15.03.2023"));
    }

    // Whole numbers are written into the statement, so that its rows are read a block at a time;
    // what comes back is what the bound values give.
    void wholeNumberParameters_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantHash>("params");
        QTest::addColumn<QString>("values");
        // As text, -5 written after the minus must not form "--", which SQL reads as a comment. g
        // - (-5) for g = 1..3 gives 6 7 8.
        QTest::newRow("negative, after a minus")
            << QStringLiteral("select g-:n as v from generate_series(1, 3) g order by g")
            << QVariantHash{{QStringLiteral("n"), -5}} << QStringLiteral("6 7 8");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it must stay an
        // integer. The "::int8" right after the name is a cast, not part of the name. The sums are
        // …994 and …995.
        QTest::newRow("beyond 32 bits, with a cast")
            << QStringLiteral("select :big::int8 + g as v from generate_series(1, 2) g order by g")
            << QVariantHash{{QStringLiteral("big"), qint64(9007199254740993)}}
            << QStringLiteral("9007199254740994 9007199254740995");
        // Both uses of :n take its value: n = 4 gives between 4 and 6, so 4 5 6.
        QTest::newRow("a name twice")
            << QStringLiteral(
                   "select g from generate_series(1, 10) g where g between :n and :n + 2 order by g")
            << QVariantHash{{QStringLiteral("n"), 4}} << QStringLiteral("4 5 6");
        // The doubled quote inside the literal must stay as it is, and :t matches it only if
        // passed as a'b. Then g > 1 leaves 2 3.
        QTest::newRow("beside a text, all bound")
            << QStringLiteral("select g from generate_series(1, 3) g where :t = 'a''b' and g > :n order by g")
            << QVariantHash{{QStringLiteral("t"), QStringLiteral("a'b")}, {QStringLiteral("n"), 1}}
            << QStringLiteral("2 3");
        // A placeholder with no value set is bound as null, so ":missing::int is null" is true.
        // With n = 3, g < 3 leaves 1 2.
        QTest::newRow("none given, bound as null")
            << QStringLiteral(
                   "select g from generate_series(1, 3) g where :missing::int is null and g < :n order by g")
            << QVariantHash{{QStringLiteral("n"), 3}} << QStringLiteral("1 2");
    }

    void wholeNumberParameters()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantHash, params);
        QFETCH(QString, values);
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({statement});
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            d.setParam(it.key(), it.value());
        // close runs before the first open as well, so closing a dataset that was never opened
        // must do nothing.
        for (int round = 0; round < 2; ++round) { // and again, opened the same way
            d.close();
            d.open();
            QStringList got;
            // Rows are visited by number from 1 to recordCount, reading the first field.
            for (int r = 1; r <= d.recordCount(); ++r) {
                d.setRecNo(r);
                got << d.value(d.fieldNames().first()).toString();
            }
            QCOMPARE(got.join(QLatin1Char(' ')), values);
        }
    }

    void reopenedWithNewValuesAndAfterReconnecting()
    {
        db->exec(QStringLiteral("insert into accounts_dep.smena (data, smena, w_id) values "
                                "('01.03.2023', 1, 1), ('02.03.2023', 1, 2), ('02.03.2023', 1, 3)"));
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select w_id from accounts_dep.smena where data=:data order by w_id")});
        // Dates alternate between 1 and 2 March, which have 1 and 2 rows.
        for (int round = 0; round < 8; ++round) { // past the server's switch to a generic plan
            d.setParam(QStringLiteral("data"), QDate(2023, 3, 1 + round % 2));
            d.close();
            d.open();
            QCOMPARE(d.recordCount(), 1 + round % 2);
        }
        // The connection is closed and opened again under the dataset, and its next open must
        // still work on the new session.
        db->connection().close();
        db->connection().open();
        d.close();
        d.setParam(QStringLiteral("data"), QDate(2023, 3, 2));
        d.open();
        QCOMPARE(d.recordCount(), 2);
        // A changed statement is prepared anew.
        d.close();
        // After 1 March only the two rows of 2 March remain.
        d.setSql({QStringLiteral("select w_id from accounts_dep.smena where data>:data")});
        d.setParam(QStringLiteral("data"), QDate(2023, 3, 1));
        d.open();
        QCOMPARE(d.recordCount(), 2);
    }

    void nullsReadAsEmptyOrZero()
    {
        // Only data and smena are given; ok is asserted null below.
        db->exec(QStringLiteral("insert into accounts_dep.smena (data, smena) values ('01.02.2024', 2)"));
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select ok, kol_vo, cena, vvod from accounts_dep.smena")});
        d.open();
        // value gives a null QVariant, while the typed accessors turn null into an empty string or
        // 0.
        QVERIFY(d.value(QStringLiteral("ok")).isNull());
        QCOMPARE(d.asString(QStringLiteral("ok")), QString());
        QCOMPARE(d.asInt(QStringLiteral("kol_vo")), 0);
        QCOMPARE(d.asDouble(QStringLiteral("cena")), 0.0);
    }

    // Lists are read a block of rows at a time over ODBC; every value must be what the driver gives
    // cell by cell, of the same type, nulls included, and texts that do not fit the block's buffers
    // must come whole.
    void blockReadGivesTheDriversValues_data()
    {
        QTest::addColumn<QString>("columns");
        // The minimum int4, an int8 above 2^53, and typed nulls of two integer types.
        QTest::newRow("integers") << QStringLiteral(
            "1::int2 a, '-2147483648'::int4 b, 9007199254740993::int8 c, "
            "null::int4 d, null::int8 e");
        // count(*) is bigint. The statement's "group by g" makes it legal beside per-row columns,
        // and it gives 1 on each row.
        QTest::newRow("fractions") << QStringLiteral("12.5::numeric a, 0.1::numeric(12,4) b, 2.25::float8 c, "
                                                     "-0.000001::numeric d, null::numeric e, count(*) f");
        // A leap day, a timestamp with milliseconds, and the last seconds of the day.
        QTest::newRow("dates") << QStringLiteral(
            "date '2024-02-29' a, timestamp '2024-03-01 10:11:12.345' b, "
            "time '23:59:58' c, null::date d, null::timestamp e");
        // An apostrophe and Ё, char(4) padding, an empty varchar, a null text, a boolean, and
        // varchar(2) holding 'я😀': 2 characters, 6 bytes in UTF-8.
        QTest::newRow("texts") << QStringLiteral("'Ёлка О''Нил'::text a, 'ab'::char(4) b, ''::varchar(3) c, "
                                                 "null::text d, true e, 'я😀'::varchar(2) f");
        // In UTF-8 these are 2,046, 10,000 and 2,800 bytes. The emoji column is also 1,400 UTF-16
        // units.
        QTest::newRow("long texts") << QStringLiteral(
            "repeat('я', 1023) a, repeat('ж', 5000) b, repeat('😀', 700) c");
        QTest::newRow("left to the driver") << QStringLiteral("1.5::real a, 'x'::bytea b, 7 c");
    }

    void blockReadGivesTheDriversValues()
    {
        QFETCH(QString, columns);
        // 600 rows, one group for each g, so every column has one value per row.
        const QString text = QStringLiteral("select ") + columns +
                             QStringLiteral(" from generate_series(1, 600) g group by g order by g");
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({text});
        d.open();
        // The same text run through execStatement and read with QSqlQuery gives the reference
        // values, cell by cell.
        QSqlQuery q = execStatement(&db->connection(), text, {});
        QCOMPARE(d.fieldNames().size(), q.record().count());
        int row = 0;
        while (q.next()) {
            QVERIFY(row < d.recordCount());
            d.setRecNo(row + 1);
            for (int c = 0; c < q.record().count(); ++c) {
                const QVariant expected = q.value(c);
                const QVariant got = d.value(d.fieldNames().at(c));
                QCOMPARE(d.fieldNames().at(c), q.record().fieldName(c));
                // Types must be the same, not merely convertible. The message names the field and
                // both type names.
                QVERIFY2(got.metaType() == expected.metaType(),
                         qPrintable(QStringLiteral("%1: %2 for %3")
                                        .arg(d.fieldNames().at(c), QString::fromLatin1(got.typeName()),
                                             QString::fromLatin1(expected.typeName()))));
                QCOMPARE(got.isNull(), expected.isNull());
                QCOMPARE(got, expected);
            }
            ++row;
        }
        QCOMPARE(d.recordCount(), row);
        // Both reads must end at exactly 600 rows.
        QCOMPARE(row, 600);
    }

    void rejectedStatementCarriesTheDriversMessage()
    {
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select * from accounts_dep.no_such_table")});
        try {
            d.open();
            QFAIL("opened");
        } catch (const DataError &e) {
            // The driver's text must reach DataError, so the message names the table.
            QVERIFY2(e.message().contains(QStringLiteral("no_such_table")), qPrintable(e.message()));
        }
        // A failed open leaves the dataset closed.
        QVERIFY(!d.isOpen());
        Command c(&db->connection(), QStringLiteral("c"));
        c.setText(QStringLiteral("insert into accounts_dep.h_tabel (w_id, d1) values (1, 'x')"));
        // The server refuses the insert, and execute must throw DataError.
        QVERIFY_THROWS_EXCEPTION(DataError, c.execute());
    }

    void filterOnOffWithoutNewQuery()
    {
        Dataset d(&db->connection(), QStringLiteral("Vid_oper"));
        d.setSql({QStringLiteral("select * from accounts_dep.vid_oper order by vid")});
        // A filter set before open is kept but stays off until setFiltered(true).
        d.setFilter(QStringLiteral("vid like 'з%'"));
        d.open();
        QCOMPARE(d.recordCount(), 5); // set but off
        d.setFiltered(true);
        // Filter matching ignores letter case. 'з%' matches only зачистка of the five, and the
        // 'З%' check below still counts зачистка.
        QCOMPARE(d.recordCount(), 1);
        QCOMPARE(d.asString(QStringLiteral("vid")), QStringLiteral("зачистка"));
        // Rows added meanwhile are not seen until the dataset is opened again.
        db->exec(QStringLiteral("insert into accounts_dep.vid_oper (vid) values ('Зенкование')"));
        d.setFilter(QStringLiteral("vid like 'З%'"));
        // Without a new query the inserted Зенкование is not there yet, so 'З%' still finds only
        // зачистка.
        QCOMPARE(d.recordCount(), 1);
        // Filter text and switch survive closing and reopening.
        d.close();
        d.open();
        // After reopening, 'З%' finds зачистка and Зенкование.
        QCOMPARE(d.recordCount(), 2);
        d.setFiltered(false);
        QCOMPARE(d.recordCount(), 6);
        // The quote in O'Brien ends the literal early, so the filter text does not parse, and
        // switching it on throws.
        d.setFilter(QStringLiteral("vid like 'O'Brien%'"));
        QVERIFY_THROWS_EXCEPTION(DataError, d.setFiltered(true));
    }

    void locateAndSort()
    {
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select id, vid from accounts_dep.vid_oper order by id")});
        d.open();
        // The field name matches whatever its case. Rows are ordered by id, so id 4 is Сварка.
        QVERIFY(d.locate(QStringLiteral("ID"), 4));
        QCOMPARE(d.asString(QStringLiteral("vid")), QStringLiteral("Сварка"));
        QVERIFY(d.locate(QStringLiteral("vid"), QStringLiteral("ГИБКА"), Qt::CaseInsensitive));
        QCOMPARE(d.asInt(QStringLiteral("id")), 2);
        // A locate that finds nothing returns false and leaves the current row, id 2, where it
        // was.
        QVERIFY(!d.locate(QStringLiteral("vid"), QStringLiteral("Нет")));
        QCOMPARE(d.asInt(QStringLiteral("id")), 2);
        // sort reorders the rows already read: by vid descending, lowercase зачистка comes first.
        // An empty sort goes back to the statement's own order by id.
        d.sort(QStringLiteral("vid desc"));
        d.first();
        QCOMPARE(d.asString(QStringLiteral("vid")), QStringLiteral("зачистка"));
        d.sort(QString());
        d.first();
        QCOMPARE(d.asInt(QStringLiteral("id")), 1);
    }

    void tableInsertEditDeleteByKey()
    {
        Dataset d(&db->connection(), QStringLiteral("Vid_oper"));
        d.setSql({QStringLiteral("select * from accounts_dep.VID_OPER order by vid")});
        // The update table names where insert, edit and remove write. The select can use any
        // letter case for the same table.
        d.setUpdateTable(QStringLiteral("accounts_dep.vid_oper"));
        d.open();
        d.insert();
        d.setValue(QStringLiteral("VID"), QStringLiteral("Грунт-краска O'Neil"));
        d.post();
        // Ids 1 to 5 belong to the init rows, so a newly assigned id is above 5. The apostrophe in
        // O'Neil must reach the table intact.
        const qint64 id = d.asInt(QStringLiteral("id"));
        QVERIFY(id > 5); // assigned by the database and read back
        QCOMPARE(db->scalar(QStringLiteral("select vid from accounts_dep.vid_oper where id=%1").arg(id))
                     .toString(),
                 QStringLiteral("Грунт-краска O'Neil"));

        QVERIFY(d.locate(QStringLiteral("vid"), QStringLiteral("Резка")));
        // Editing the located row must change only that one row in the table; the total stays 6.
        d.edit();
        d.setValue(QStringLiteral("vid"), QStringLiteral("Резка ленточная"));
        d.post();
        QCOMPARE(db->scalar(QStringLiteral(
                                "select count(*) from accounts_dep.vid_oper where vid='Резка ленточная'"))
                     .toInt(),
                 1);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.vid_oper")).toInt(), 6);

        QVERIFY(d.locate(QStringLiteral("vid"), QStringLiteral("Сварка")));
        // remove deletes the row from the table and from the dataset's own rows.
        d.remove();
        QCOMPARE(d.recordCount(), 5);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.vid_oper where vid='Сварка'"))
                     .toInt(),
                 0);

        // Cancelled insert leaves nothing behind.
        d.insert();
        d.setValue(QStringLiteral("vid"), QStringLiteral("Черновик"));
        // cancel drops the unposted insert, so nothing is written and the dataset keeps 5 rows.
        d.cancel();
        QCOMPARE(d.recordCount(), 5);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.vid_oper")).toInt(), 5);
    }

    void tableWithoutKeyChangesOnlyItsRow()
    {
        // The first row's delim is null, so finding it by its old values has to match that null.
        db->exec(QStringLiteral(
            "insert into accounts_dep.ver (d, t, delim) values (20220101, 5, null), (20230101, 6, 'x')"));
        Dataset ver(&db->connection(), QStringLiteral("ver"));
        ver.setUpdateTable(QStringLiteral("accounts_dep.ver"));
        // No SQL is set, yet open reads the update table's two rows.
        ver.open();
        QCOMPARE(ver.recordCount(), 2);
        QVERIFY(ver.locate(QStringLiteral("d"), 20220101));
        ver.edit();
        ver.setValue(QStringLiteral("d"), 20240101);
        // Only the edited row changes. The row with d=20230101 and t=6 must stay as it was.
        ver.post();
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.ver where d=20240101 and t=5"))
                     .toInt(),
                 1);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.ver where d=20230101 and t=6"))
                     .toInt(),
                 1);
    }

    // Once another statement has changed the row behind the dataset, post must fail rather than
    // write over it.
    void updateOfARowGoneMeanwhileFails()
    {
        db->exec(QStringLiteral("delete from accounts_dep.ver"));
        db->exec(QStringLiteral("insert into accounts_dep.ver (d, t) values (20220101, 5)"));
        Dataset ver(&db->connection(), QStringLiteral("ver"));
        ver.setUpdateTable(QStringLiteral("accounts_dep.ver"));
        ver.open();
        ver.edit();
        ver.setValue(QStringLiteral("d"), 20240101);
        // The row now has t=6, so the dataset's old values t=5 match nothing.
        db->exec(QStringLiteral("update accounts_dep.ver set t = 6")); // another client got there first
        QVERIFY_THROWS_EXCEPTION(DataError, ver.post());
        // The failed post changed nothing: d keeps its old value and t keeps the other statement's
        // 6.
        QCOMPARE(db->scalar(QStringLiteral("select d || '.' || t from accounts_dep.ver")).toString(),
                 QStringLiteral("20220101.6"));
    }

    void cellTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // decimals 2 gives two fixed decimals with a comma separator: 1309.8 becomes "1309,80".
        QTest::newRow("money, one decimal") << QVariant(1309.8) << 2 << QStringLiteral("1309,80");
        QTest::newRow("money, whole") << QVariant(1260.0) << 2 << QStringLiteral("1260,00");
        QTest::newRow("money from an integer") << QVariant(15) << 2 << QStringLiteral("15,00");
        // A null double shows as an empty text.
        QTest::newRow("money, null") << QVariant(QMetaType::fromType<double>()) << 2 << QString();
        // decimals -1 shows the number as it is, with no padding: 12.5 becomes "12,5".
        QTest::newRow("general number") << QVariant(12.5) << -1 << QStringLiteral("12,5");
        // No group separator is added to large numbers.
        QTest::newRow("no grouping") << QVariant(1234567.25) << -1 << QStringLiteral("1234567,25");
        // A text value is shown unchanged, whatever decimals is.
        QTest::newRow("text stays text") << QVariant(QStringLiteral("no")) << 2 << QStringLiteral("no");
        QTest::newRow("date") << QVariant(QDate(2023, 3, 5)) << -1 << QStringLiteral("05.03.2023");
    }

    void cellTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The shop locale sets the comma and the dd.MM.yyyy date form used by every row.
        useShopLocale();
        QCOMPARE(DatasetModel::displayText(value, decimals), text);
    }

    void gridFollowsCurrentRowBothWays()
    {
        Dataset d(&db->connection(), QStringLiteral("q"));
        d.setSql({QStringLiteral("select id, vid from accounts_dep.vid_oper order by id")});
        DatasetModel model;
        // A column is a caption and a field name. "absent" is not in the result, so that column
        // shows blank.
        model.setColumns({{QStringLiteral("Вид"), QStringLiteral("vid")},
                          {QStringLiteral("Нет"), QStringLiteral("absent")}});
        model.setDataset(&d);
        QTableView view;
        model.attach(&view);
        d.open();
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Гибка"));
        QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole), QVariant()); // absent field: blank column
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Вид"));
        d.setRecNo(4);
        // Dataset rows count from 1 and view rows from 0, so row 4 is view row 3.
        QCOMPARE(view.currentIndex().row(), 3);
        // Moving the view sets the dataset's row too: view row 1 is recNo 2.
        view.setCurrentIndex(model.index(1, 0));
        QCOMPARE(d.recNo(), 2);
        // Many moves with the grid held still, then one catch-up.
        QSignalSpy moves(&d, &Dataset::currentChanged);
        // While controls are disabled the dataset sends no currentChanged and the view stays on
        // row 1.
        d.disableControls();
        for (d.first(); !d.eof(); d.next()) {
        }
        QCOMPARE(moves.count(), 0);
        QCOMPARE(view.currentIndex().row(), 1);
        d.enableControls();
        // The walk ended on the last row, recNo 5, so enableControls moves the view to row 4 in
        // one step.
        QCOMPARE(view.currentIndex().row(), 4);
        d.setFilter(QStringLiteral("id>3"));
        d.setFiltered(true);
        // The filter id>3 leaves ids 4 and 5, and the model shows 2 rows.
        QCOMPARE(model.rowCount(), 2);
        d.close();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestDataset)
#include "tst_dataset.moc"

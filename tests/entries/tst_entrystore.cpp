/*
 * Runs the entry store against a live test database and checks the time sheet it keeps beside the
 * entries. Before every slot, init clears the database, builds a shop with two workers, one
 * product and two operations of that product, and connects a fresh data module. After every slot,
 * cleanup drops that module and any outside trigger a slot left behind. The pure statement
 * builders, the number parsing and the mark toggle are compared as plain text. Save and remove are
 * checked by reading day cells and row counts back with scalar queries. The concurrency slots hold
 * an advisory lock from a separate script process, or run four asynchronous clients, and then
 * compare the time sheet and the replayed history with the entries.
 */
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/locks.h"
#include "data/transaction.h"
#include "shop/entrystore.h"
#include "testsupport/entryworkload.h"
#include "testsupport/shop.h"
#include "testsupport/testdatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <future>
#include <memory>

using namespace tabel;

// Saving, deleting and accepting entries with the hours posted to the time sheet, on the real
// database; and four clients at once, after which the time sheet must equal the entries.
class TestEntryStore : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Recreated by init for every slot and reset by cleanup. The concurrent slot resets it early
    // so that no connection of its own stays open while the database default is altered.
    std::unique_ptr<DataModule> data;
    // Ids filled by init from the shop helpers; they stay 0 until the first init runs.
    int ivanov = 0, petrov = 0, product = 0, cutting = 0, painting = 0;
    // The default entry date of every draft. Its day of month, 15, selects the column d15 of the
    // time sheet row.
    const QDate day{2023, 3, 15};
    // Passed to each draft as its input date. A saved entry shows it in the vvod column as
    // 2023-03-16 00:00:00.
    const QDate today{2023, 3, 16};

    // A draft of the shop's product and first operation with the given hours. An invalid date
    // means `day`, and the shift passed in overrides the one the helper set. For example, draft(w,
    // 4, 1, day.addDays(1)) gives 4 hours on 16.03.2023 in shift 1.
    EntryDraft draft(int worker, int hours, int shift = 1, const QDate &date = {})
    {
        EntryDraft d =
            test::cuttingDraft(worker, product, cutting, hours, date.isValid() ? date : day, today);
        d.shift = shift;
        return d;
    }
    // The day column of a worker's time sheet row, or -1 without a row.
    int cell(int worker, int shift, const QDate &date)
    {
        // The column name comes from the day of the month, and the row from worker, shift, month
        // and year. For 15 March 2023 it reads d15 of the March 2023 row.
        const QVariant v =
            db->scalar(QStringLiteral("select d%1 from accounts_dep.h_tabel where w_id=%2 and smena=%3 "
                                      "and month=%4 and year=%5")
                           .arg(date.day())
                           .arg(worker)
                           .arg(shift)
                           .arg(date.month())
                           .arg(date.year()));
        // Any null result gives -1, so a row whose cell is null reads the same as no row at all.
        return v.isNull() ? -1 : v.toInt();
    }
    qint64 count(const QString &table)
    {
        // The argument is appended raw, so it may carry a where clause, as in
        // count("accounts_dep.smena where color=999").
        return db->scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
    }
    // Used right after a save to get the id of the entry just written. This assumes the newest
    // entry has the largest id.
    int lastEntry() { return db->scalar(QStringLiteral("select max(id) from accounts_dep.smena")).toInt(); }

private Q_SLOTS:
    // One database serves the whole run; each slot empties it in init.
    void initTestCase() { db = std::make_unique<test::TestDatabase>(); }
    void cleanupTestCase()
    {
        // The module goes before the database it was connected to.
        data.reset();
        db.reset();
    }
    void init()
    {
        // Cleared first so that every slot starts with no entries and no time sheet rows.
        db->clear();
        std::tie(ivanov, petrov, product, cutting) = test::cuttingShop(*db);
        test::Shop shop(*db);
        // A second operation on the same product, under its own kind. Slots use it where an entry
        // must not match the first operation.
        painting = shop.operation(product, shop.kind(QStringLiteral("Краска")), 0, {10});
        // A fresh module per slot, connected only after the shop exists.
        data = std::make_unique<DataModule>();
        db->connectModule(*data);
    }
    void cleanup()
    {
        data.reset();
        // Removes the trigger and function that aWriterOutsideTheLocksMeanwhile creates. `if
        // exists` lets every other slot pass through. The sequence it uses is dropped by that slot
        // itself before it creates the sequence again.
        db->exec(QStringLiteral("drop trigger if exists outside_writer on accounts_dep.smena; "
                                "drop function if exists public.outside_writer()"));
    }

    // Pins the exact SQL of the statement builders. The numbers come in already parsed, in the
    // order quantity, rejects, hours, colour. With {10, 0, 8, 0} that gives kol_vo 10, brak 0,
    // time 8 and color 0.
    void statementsAsGiven()
    {
        EntryDraft d = draft(17, 8);
        // Fixed ids and a fixed input date, so the expected text does not depend on the shop the
        // database holds.
        d.productId = 5;
        d.operationId = 42;
        d.today = QDate(2023, 3, 16);
        // The price 12.5 is the draft's own. The insert uses a date mask with a time part, while
        // the update and the duplicate query use DD.MM.YYYY. A new entry starts with ok 'no' and
        // zeros in the trailing columns.
        QCOMPARE(
            EntryStore::insertStatement(d, {10, 0, 8, 0}),
            QStringLiteral(
                "insert into accounts_dep.SMENA(w_id, i_id, o_id, cena, kol_vo, brak, data, smena, color, "
                "time, vvod,ok, prize, id_doc, id_doc_item, f_gds_qty_use, id_gds_use, id_cons_use) "
                "values(17, 5, 42, 12.5,10, 0, to_date('15.03.2023', 'DD.MM.YYYY HH24:MI:SS'), 1, 0, 8, "
                "'16.03.2023', 'no', 0, 0, 0, 0, 0, 0)"));
        // An entry id makes the update target id=99. It also makes the duplicate query leave that
        // entry out with id<>99, so an edit is never its own duplicate.
        d.entryId = 99;
        // The price is written with four decimals: 0.123456 becomes 0.1235.
        d.price = 0.123456;
        QCOMPARE(
            EntryStore::updateStatement(d, {10, 0, 8, 3}),
            QStringLiteral(
                "update accounts_dep.SMENA set w_id=17, i_id=5, o_id=42, cena=0.1235, kol_vo=10, brak=0, "
                "data=to_date('15.03.2023', 'DD.MM.YYYY'), smena=1, color=3, time=8, vvod='16.03.2023', "
                "prize=0, id_doc=0, id_doc_item=0, f_gds_qty_use=0, id_gds_use=0, id_cons_use=0 where id=99"));
        // A duplicate matches worker, operation, product, date, shift and colour. It does not
        // match quantity, rejects or hours, which the duplicates slot relies on.
        QCOMPARE(EntryStore::duplicateStatement(d, {10, 0, 8, 3}),
                 QStringLiteral(
                     "select count(id) as cnt from accounts_dep.SMENA where w_id=17 and o_id=42 and i_id=5 "
                     "and data=to_date('15.03.2023', 'DD.MM.YYYY') and smena=1 and id<>99 and color=3"));
        d.date = QDate(999, 1, 2); // four-digit years whatever the locale
        // Year 999 is written zero-padded as 0999, so the DD.MM.YYYY mask still holds.
        QVERIFY(EntryStore::insertStatement(d, {10, 0, 8, 0}).contains(QStringLiteral("'02.01.0999'")));
        // Posting 11 hours of worker 17 on 15.03.2023, shift 1.
        const EntryKey day{17, QDate(2023, 3, 15), 1};
        // Counts the worker's rows for the shift and month; the day does not take part.
        QCOMPARE(
            EntryStore::postingRowsStatement(day),
            QStringLiteral("select count(w_id) as cnt from accounts_dep.h_tabel where w_id=17 and smena=1 "
                           "and month=3 and year=2023"));
        // Sums the hours of every entry of that worker, shift and date. This sum is what the day
        // column should hold.
        QCOMPARE(
            EntryStore::dayTotalStatement(day),
            QStringLiteral("select sum(time) as tim from accounts_dep.smena where w_id=17 and smena=1 and "
                           "data=to_date('15.03.2023', 'DD.MM.YYYY') group by w_id, smena, data"));
        // A new month row carries only its own day column, here d15 = 11.
        QCOMPARE(
            EntryStore::postingInsertStatement(day, 11),
            QStringLiteral(
                "insert into accounts_dep.h_tabel(smena, w_id, month, year, d15) values(1, 17, 3, 2023, 11)"));
        // An existing row is changed in its one day column only.
        QCOMPARE(
            EntryStore::postingUpdateStatement(day, 11),
            QStringLiteral(
                "update accounts_dep.h_tabel set d15=11 where w_id=17 and smena=1 and month=3 and year=2023"));
    }

    // The number boxes become numbers once: digits only, within the column, the first refusal named.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");   // quantity|rejects|hours|colour
        QTest::addColumn<QString>("values"); // as read, or the refusal
        // An empty colour box reads as 0.
        QTest::newRow("plain") << QStringLiteral("10|0|8|") << QStringLiteral("10/0/8/0");
        // Leading zeros and surrounding blanks are dropped: " 007" gives 7, "8 " gives 8, and "00"
        // gives 0.
        QTest::newRow("leading zeros and blanks")
            << QStringLiteral(" 007|00|8 |1013") << QStringLiteral("7/0/8/1013");
        // A minus sign counts as a non-digit, and the refusal names the quantity box.
        QTest::newRow("a sign") << QStringLiteral("-5|0|8|")
                                << QStringLiteral("В поле «Кол-во» допустимы только цифры.");
        // Rejects have the lower limit, 32767, while the other boxes allow up to 2147483647.
        QTest::newRow("rejects too many")
            << QStringLiteral("10|40000|8|")
            << QStringLiteral("Число в поле «Брак» слишком велико: не больше 32767.");
        // Hours "1,5" and colour "x" are both bad. Only the hours are named, because the boxes are
        // checked in the order quantity, rejects, hours, colour.
        QTest::newRow("first refusal stands")
            << QStringLiteral("10|0|1,5|x") << QStringLiteral("В поле «Время» допустимы только цифры.");
        // Twenty digits exceed even 64 bits, yet the refusal is the same too-large one as any
        // other overflow, not a digits refusal.
        QTest::newRow("beyond 64 bits")
            << QStringLiteral("10|0|8|99999999999999999999")
            << QStringLiteral("Число в поле «Цвет» слишком велико: не больше 2147483647.");
    }
    void numbers()
    {
        QFETCH(QString, text);
        // Each row's text has three bars, so there are always four boxes. A trailing empty box
        // stays as an empty string.
        const QStringList boxes = text.split(QLatin1Char('|'));
        QFETCH(QString, values);
        EntryDraft d;
        d.quantity = boxes[0];
        d.rejects = boxes[1];
        d.hours = boxes[2];
        d.colour = boxes[3];
        QString message;
        // Gives the four numbers, or no value and the refusal in message.
        const std::optional<EntryNumbers> v = EntryStore::numbers(d, &message);
        // On success the four values are joined with slashes, so one expected column covers both
        // outcomes.
        QCOMPARE(
            v ? QStringLiteral("%1/%2/%3/%4").arg(v->quantity).arg(v->rejects).arg(v->hours).arg(v->colour)
              : message,
            values);
        // Exactly one outcome must happen: a value with no message, or a message with no value.
        QCOMPARE(v.has_value(), message.isEmpty());
    }

    // 8 and 3 hours make 11; a third entry of 0 keeps 11. The first entry of the month creates the
    // row with only its day; other days stay 0.
    void postingHoldsTheDaysSum()
    {
        EntryStore store(data.get());
        // save returns an empty string on success and the refusal text otherwise.
        QCOMPARE(store.save(draft(ivanov, 8)), QString());
        QCOMPARE(cell(ivanov, 1, day), 8);
        // The neighbouring day columns of the only row must sum to 0.
        QCOMPARE(db->scalar(QStringLiteral("select d14 + d16 from accounts_dep.h_tabel")).toInt(), 0);
        EntryDraft second = draft(ivanov, 3);
        // The other operation and colour 5 keep this entry from matching the first one.
        second.operationId = painting;
        second.operation = QStringLiteral("ПН-27; Краска; Готовая продукция");
        second.colour = QStringLiteral("5");
        QCOMPARE(store.save(second), QString());
        // 8 + 3 = 11.
        QCOMPARE(cell(ivanov, 1, day), 11);
        // Colour 6 makes this a third entry rather than a duplicate of the colour-5 one. Its 0
        // hours leave the sum at 11.
        second.colour = QStringLiteral("6");
        second.hours = QStringLiteral("0");
        QCOMPARE(store.save(second), QString());
        QCOMPARE(cell(ivanov, 1, day), 11);
        // Another day of the month: the same row, its own column.
        QCOMPARE(store.save(draft(ivanov, 4, 1, day.addDays(1))), QString());
        QCOMPARE(cell(ivanov, 1, day), 11);
        QCOMPARE(cell(ivanov, 1, day.addDays(1)), 4);
        // The second day went into the same row, so the table still holds one row.
        QCOMPARE(count(QStringLiteral("accounts_dep.h_tabel")), 1);
        // Overtime goes to shift 4 in both tables.
        QCOMPARE(store.save(draft(ivanov, 2, 4)), QString());
        QCOMPARE(cell(ivanov, 4, day), 2);
        QCOMPARE(
            db->scalar(QStringLiteral("select smena from accounts_dep.smena where id=%1").arg(lastEntry()))
                .toInt(),
            4);
    }

    // Checks every column a new entry is written with.
    void newEntryColumns()
    {
        EntryStore store(data.get());
        QCOMPARE(store.save(draft(ivanov, 8)), QString());
        // Ids are compared as booleans, so the expected text does not depend on generated ids.
        // vvod comes back as a timestamp of today, and ok as 'no'.
        QCOMPARE(db->scalar(QStringLiteral(
                                "select concat_ws('|', w_id=%1, i_id=%2, o_id=%3, cena, kol_vo, brak, data, "
                                "smena, color, time, vvod, ok, prize, id_doc, id_doc_item, f_gds_qty_use, "
                                "id_gds_use, id_cons_use) from accounts_dep.smena")
                                .arg(ivanov)
                                .arg(product)
                                .arg(cutting))
                     .toString(),
                 QStringLiteral("t|t|t|12.5|10|0|2023-03-15|1|0|8|2023-03-16 00:00:00|no|0|0|0|0|0|0"));
    }

    void duplicates_data()
    {
        QTest::addColumn<QString>("change"); // what the second save changes
        QTest::addColumn<bool>("accepted");
        // Only the numbers differ, which leaves every duplicate column equal, so the save is
        // refused.
        QTest::newRow("same entry, other quantity, rejects and hours") << QStringLiteral("numbers") << false;
        QTest::newRow("another colour") << QStringLiteral("colour") << true;
        QTest::newRow("another shift") << QStringLiteral("shift") << true;
        // The entry's own id is left out of the duplicate search, so an unchanged edit is
        // accepted.
        QTest::newRow("an edit of the entry itself, unchanged") << QStringLiteral("edit") << true;
        // The colour-7 entry is edited to colour 5, which the first entry already has.
        QTest::newRow("an edit onto another entry") << QStringLiteral("edit onto") << false;
    }

    void duplicates()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        EntryStore store(data.get());
        // The first entry is on the second operation with colour 5, 8 hours in shift 1.
        EntryDraft first = draft(ivanov, 8);
        first.operationId = painting;
        first.operation = QStringLiteral("ПН-27; Покраска; Заготовки");
        first.colour = QStringLiteral("5");
        QCOMPARE(store.save(first), QString());
        const int id = lastEntry();
        EntryDraft second = first;
        if (change == QLatin1String("numbers")) {
            second.quantity = QStringLiteral("99");
            second.rejects = QStringLiteral("3");
            second.hours = QStringLiteral("1");
        } else if (change == QLatin1String("colour")) {
            second.colour = QStringLiteral("6");
        } else if (change == QLatin1String("shift")) {
            second.shift = 2;
        } else if (change == QLatin1String("edit")) {
            second.entryId = id;
        } else {
            // A colour-7 entry of its own is saved, then the second draft edits it into the first
            // entry's parameters.
            EntryDraft other = first;
            other.colour = QStringLiteral("7");
            QCOMPARE(store.save(other), QString());
            second.entryId = lastEntry();
        }
        // Counted after any extra entry, so both a refusal and an in-place edit must leave the
        // count as it is.
        const qint64 before = count(QStringLiteral("accounts_dep.smena"));
        const QString refusal = store.save(second);
        QCOMPARE(refusal,
                 accepted ? QString() : QStringLiteral("Позиция с такими параметрами уже заведена!"));
        // Accepted colour and shift changes add an entry, so the count is checked only for
        // refusals and edits.
        if (!accepted || change.startsWith(QLatin1String("edit")))
            QCOMPARE(count(QStringLiteral("accounts_dep.smena")), before);
        // Shift 1 holds 16 when the colour change adds a second 8-hour entry, or when the refused
        // edit leaves the first and the colour-7 entry at 8 + 8. A shift change goes to shift 2,
        // so shift 1 stays at 8.
        QCOMPARE(cell(ivanov, 1, day),
                 change == QLatin1String("colour") || change == QLatin1String("edit onto") ? 16 : 8);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The one refusal for every blank box.
        const QString all = QStringLiteral("Все поля должны быть заполнены!");
        // A single space counts as blank for the worker and the quantity.
        QTest::newRow("no worker") << "worker"
                                   << " " << all;
        QTest::newRow("no operation") << "operation"
                                      << "" << all;
        QTest::newRow("no quantity") << "quantity"
                                     << " " << all;
        QTest::newRow("no rejects") << "rejects"
                                    << "" << all;
        QTest::newRow("no hours") << "hours"
                                  << "" << all;
        // No box is named "paint". The fallback branch below swaps in a painting operation text
        // and leaves the draft's colour as it was, and the blank refusal is expected.
        QTest::newRow("paint without a colour") << "paint"
                                                << "" << all;
        QTest::newRow("letters") << "quantity"
                                 << "1O" << QStringLiteral("В поле «Кол-во» допустимы только цифры.");
        QTest::newRow("a minus") << "hours"
                                 << "-1" << QStringLiteral("В поле «Время» допустимы только цифры.");
        // Text that carries a statement gets the non-digits refusal. The counts afterwards show
        // that nothing reached either table.
        QTest::newRow("injection") << "rejects"
                                   << "0); delete from accounts_dep.smena; --"
                                   << QStringLiteral("В поле «Брак» допустимы только цифры.");
        QTest::newRow("a decimal comma") << "colour"
                                         << "1,5" << QStringLiteral("В поле «Цвет» допустимы только цифры.");
        // 32768 is one past the rejects limit.
        QTest::newRow("rejects beyond smallint")
            << "rejects"
            << "32768" << QStringLiteral("Число в поле «Брак» слишком велико: не больше 32767.");
        // 2147483648 is one past the 32-bit limit.
        QTest::newRow("colour beyond 32 bits")
            << "colour"
            << "2147483648" << QStringLiteral("Число в поле «Цвет» слишком велико: не больше 2147483647.");
        // Beyond 64 bits, the quantity still reports the 32-bit limit.
        QTest::newRow("quantity beyond 64 bits")
            << "quantity"
            << "99999999999999999999"
            << QStringLiteral("Число в поле «Кол-во» слишком велико: не больше 2147483647.");
    }

    void refusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        EntryDraft d = draft(ivanov, 8);
        if (field == QLatin1String("worker"))
            d.worker = text;
        else if (field == QLatin1String("operation"))
            d.operation = text;
        else if (field == QLatin1String("quantity"))
            d.quantity = text;
        else if (field == QLatin1String("rejects"))
            d.rejects = text;
        else if (field == QLatin1String("hours"))
            d.hours = text;
        else if (field == QLatin1String("colour"))
            d.colour = text;
        else
            d.operation = QStringLiteral("ПН-27; покраска; Готовая продукция");
        // A store made just for this call.
        QCOMPARE(EntryStore(data.get()).save(d), message);
        // A refusal writes nothing to either table.
        QCOMPARE(count(QStringLiteral("accounts_dep.smena")), 0);
        QCOMPARE(count(QStringLiteral("accounts_dep.h_tabel")), 0);
    }

    // One worker's hours of one day and shift are at most 24, whether the entry is new, edited or
    // moved there; a refusal names worker, day and total and leaves nothing written, not the entry
    // either, so that saving again is not met by "уже заведена".
    void dayOverTwentyFourHoursRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("total"); // 0: saved
        // 20 + 4 = 24 is allowed.
        QTest::newRow("new, 24 in all") << "new" << 4 << 0;
        // 20 + 5 = 25 is refused, and the message carries 25.
        QTest::newRow("new, 25 in all") << "new" << 5 << 25;
        // 20 + 20000 = 20020 is refused by the day rule with its true total, so the sum is not cut
        // down to fit the cell.
        QTest::newRow("new, beyond a day cell") << "new" << 20000 << 20020;
        // Editing the 20-hour entry replaces its hours, so the total is 25, not 45.
        QTest::newRow("edited to 25") << "edit" << 25 << 25;
        QTest::newRow("edited to 24") << "edit" << 24 << 0;
        // The 5-hour entry saved on the next day is moved onto the day: 20 + 5 = 25.
        QTest::newRow("moved onto the day") << "move" << 5 << 25;
    }

    void dayOverTwentyFourHoursRefused()
    {
        QFETCH(QString, how);
        QFETCH(int, hours);
        QFETCH(int, total);
        EntryStore store(data.get());
        // The 20-hour entry already on the day in shift 1.
        QCOMPARE(store.save(draft(ivanov, 20)), QString());
        const int first = lastEntry();
        EntryDraft d = draft(ivanov, hours);
        // Colour 1 keeps new drafts from matching the 20-hour entry.
        d.colour = QStringLiteral("1");
        if (how == QLatin1String("edit")) {
            d.entryId = first;
        } else if (how == QLatin1String("move")) {
            // The entry is saved first on the next day. The draft keeps `day`, so saving it with
            // this id moves it back onto the day.
            QCOMPARE(store.save(draft(ivanov, hours, 1, day.addDays(1))), QString());
            d.entryId = lastEntry();
        }
        const qint64 entries = count(QStringLiteral("accounts_dep.smena"));
        // A snapshot of every entry's id, worker, date, shift and hours, to prove that a refusal
        // changes none of them.
        const QString before =
            db->scalar(QStringLiteral("select string_agg(concat_ws(',', id, w_id, data, smena, time), ';' "
                                      "order by id) from accounts_dep.smena"))
                .toString();
        const QString refusal = store.save(d);
        if (total == 0) {
            QCOMPARE(refusal, QString());
            // An edit replaces 20 with 24; a new entry adds to it, 20 + 4 = 24.
            QCOMPARE(cell(ivanov, 1, day), how == QLatin1String("edit") ? hours : 20 + hours);
            return;
        }
        QCOMPARE(
            refusal,
            QStringLiteral("У работника Иванов И.И. за 15.03.2023 в смене 1 получается %1 ч, а больше 24 ч "
                           "быть не может. Проверьте время.")
                .arg(total));
        QCOMPARE(count(QStringLiteral("accounts_dep.smena")), entries);
        QCOMPARE(
            db->scalar(QStringLiteral(
                           "select string_agg(concat_ws(',', id, w_id, data, smena, time), ';' order by id) "
                           "from accounts_dep.smena"))
                .toString(),
            before);
        // The day cell stays at the first entry's 20.
        QCOMPARE(cell(ivanov, 1, day), 20);
    }

    // A legacy day already above 24 hours (30 here, in one entry) may be corrected downwards; only a
    // save that raises it is refused.
    void legacyDayAboveTwentyFourMayBeLowered_data()
    {
        QTest::addColumn<bool>("edit"); // the legacy entry itself, else a new one
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("cellAfter"); // -1: refused, the day left at 30
        // Lowering from 30 to 26 is accepted although 26 is still above 24.
        QTest::newRow("lowered to 26") << true << 26 << 26;
        QTest::newRow("lowered to 8") << true << 8 << 8;
        // Keeping 30 raises nothing, so it is accepted.
        QTest::newRow("kept at 30") << true << 30 << 30;
        // 31 is above the earlier 30, so it is refused.
        QTest::newRow("raised to 31") << true << 31 << -1;
        // One more hour on a new entry makes 31 and is refused.
        QTest::newRow("a new entry of 1 hour") << false << 1 << -1;
        // A new entry of 0 hours leaves the day at 30 and is accepted.
        QTest::newRow("a new entry without hours") << false << 0 << 30;
    }

    void legacyDayAboveTwentyFourMayBeLowered()
    {
        QFETCH(bool, edit);
        QFETCH(int, hours);
        QFETCH(int, cellAfter);
        EntryStore store(data.get());
        QCOMPARE(store.save(draft(ivanov, 20)), QString());
        const int legacy = lastEntry();
        // Entry and cell are both set to 30 directly, outside the store, so the legacy day is in
        // place before the save.
        db->exec(QStringLiteral("update accounts_dep.smena set time=30 where id=%1").arg(legacy));
        db->exec(QStringLiteral("update accounts_dep.h_tabel set d%1=30 where w_id=%2 and smena=1")
                     .arg(day.day())
                     .arg(ivanov));
        EntryDraft d = draft(ivanov, hours);
        // Colour 3 keeps a new entry from matching the legacy one.
        d.colour = QStringLiteral("3");
        if (edit)
            d.entryId = legacy;
        const QString refusal = store.save(d);
        if (cellAfter < 0) {
            // Only the part "больше 24 ч" of the refusal is checked, and the full text is printed
            // on failure.
            QVERIFY2(refusal.contains(QStringLiteral("больше 24 ч")), qPrintable(refusal));
            QCOMPARE(cell(ivanov, 1, day), 30);
        } else {
            QCOMPARE(refusal, QString());
            QCOMPARE(cell(ivanov, 1, day), cellAfter);
        }
    }

    // A move to another worker, date, shift or month posts both days: the old one keeps the hours of
    // the entries left there.
    void editPostsBothDays_data()
    {
        QTest::addColumn<int>("worker"); // 0 ivanov, 1 petrov
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("shift");
        // Moved to the second worker, same day and shift.
        QTest::newRow("another worker") << 1 << 0 << 1;
        QTest::newRow("another date") << 0 << 1 << 1;
        QTest::newRow("another shift") << 0 << 0 << 3;
        // 20 days after 15 March is 4 April, so the move needs a new month row.
        QTest::newRow("another month") << 0 << 20 << 1;
        // Moved to the second worker, 4 April, shift 4.
        QTest::newRow("all at once") << 1 << 20 << 4;
    }

    void editPostsBothDays()
    {
        QFETCH(int, worker);
        QFETCH(int, days);
        QFETCH(int, shift);
        EntryStore store(data.get());
        // A 3-hour entry that stays on the day.
        QCOMPARE(store.save(draft(ivanov, 3)), QString());
        EntryDraft moving = draft(ivanov, 8);
        // Colour 2 keeps the moving entry from matching the 3-hour one.
        moving.colour = QStringLiteral("2");
        QCOMPARE(store.save(moving), QString());
        const int id = lastEntry();
        // Marks set directly. After the move, ok keeps 'ok', prize and id_doc come back as 0, and
        // vvod is today again.
        db->exec(
            QStringLiteral("update accounts_dep.smena set ok='ok', prize=5, id_doc=7 where id=%1").arg(id));
        // 3 + 8 = 11 before the move.
        QCOMPARE(cell(ivanov, 1, day), 11);
        const int to = worker ? petrov : ivanov;
        const QDate date = day.addDays(days);
        EntryDraft moved = draft(to, 6, shift, date);
        moved.entryId = id;
        QCOMPARE(store.save(moved), QString());
        // The old day is recomputed to the hours left there, 3.
        QCOMPARE(cell(ivanov, 1, day), 3);
        // The day it reached holds the 6 hours.
        QCOMPARE(cell(to, shift, date), 6);
        QCOMPARE(db->scalar(QStringLiteral(
                                "select concat_ws('|', ok, prize, id_doc, vvod) from accounts_dep.smena "
                                "where id=%1")
                                .arg(id))
                     .toString(),
                 QStringLiteral("ok|0|0|2023-03-16 00:00:00"));
    }

    void goneMeanwhile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        // The entry itself was deleted.
        QTest::newRow("the entry") << "smena" << QStringLiteral("Позиция удалена другим пользователем.");
        const QString operationGone =
            QStringLiteral("Операция удалена или изменена другим пользователем. Выберите её заново.");
        QTest::newRow("the operation") << "oper" << operationGone;
        // The product was deleted while the draft counts as a new entry, so the operation and
        // product it picked are both checked.
        QTest::newRow("the product, picked again")
            << "izdel" << QStringLiteral("Изделие удалено другим пользователем. Выберите операцию заново.");
        // The entry's own operation and product, not picked again: only the operation must be there,
        // and the stored price stays.
        QTest::newRow("the product, own pick") << "izdel own" << QString();
        // The operation's product id is shifted by 1000. Editing the entry's own pick is still
        // accepted.
        QTest::newRow("operation given another product, own pick") << "moved own" << QString();
        // The same shift with the draft as a new entry gets the operation refusal.
        QTest::newRow("operation given another product, picked again") << "moved" << operationGone;
    }

    void goneMeanwhile()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        EntryStore store(data.get());
        // The 8-hour entry that is then edited to 5.
        QCOMPARE(store.save(draft(ivanov, 8)), QString());
        EntryDraft edit = draft(ivanov, 5);
        edit.entryId = lastEntry();
        edit.price = 99; // what the editor holds: the stored price
        // Each change is made by raw SQL, as another client would make it. The last branch serves
        // the two "moved" rows.
        if (what == QLatin1String("smena"))
            db->exec(QStringLiteral("delete from accounts_dep.smena"));
        else if (what == QLatin1String("oper"))
            db->exec(QStringLiteral("delete from accounts_dep.oper where id=%1").arg(cutting));
        else if (what.startsWith(QLatin1String("izdel")))
            db->exec(QStringLiteral("delete from accounts_dep.izdel where id=%1").arg(product));
        else
            db->exec(QStringLiteral("update accounts_dep.oper set i_id=i_id+1000 where id=%1").arg(cutting));
        // Without an id the draft is a new entry, so the checks on a picked operation and product
        // apply.
        if (what == QLatin1String("izdel") || what == QLatin1String("moved"))
            edit.entryId.reset(); // a new entry: its operation and product were picked
        QCOMPARE(store.save(edit), message);
        // Only the own-pick edits succeed and replace 8 with 5. Every refusal leaves the cell at
        // 8; when the entry was deleted, its cell was not touched either.
        QCOMPARE(cell(ivanov, 1, day), message.isEmpty() ? 5 : 8);
        // The saved entry keeps the draft's price of 99 and does not take the operation's price.
        if (message.isEmpty())
            QCOMPARE(
                db->scalar(
                      QStringLiteral("select cena from accounts_dep.smena where id=%1").arg(*edit.entryId))
                    .toDouble(),
                99.0);
    }

    // A save waits only for saves of the same worker's shift and month: another shift of the same
    // worker and day goes on while a client holds the first.
    void savesWaitOnlyForTheSameShift()
    {
        // The month key is year * 100 + month: 2023 * 100 + 3 = 202303.
        const int month = day.year() * 100 + day.month();
        // The lock for the first worker, shift 1, March 2023.
        const AdvisoryKey held = advisoryKey({locks::WorkerShift, ivanov, 1, month});
        // A separate process takes a transaction-level advisory lock and keeps it for 3 seconds by
        // sleeping in the same transaction. PostgreSQL releases it when that transaction ends.
        auto holder =
            db->startScript(QStringLiteral("select pg_advisory_xact_lock(%1, %2); select pg_sleep(3);")
                                .arg(held.space)
                                .arg(held.value));
        // Waits until the lock is seen held, so the timing that follows starts only after the
        // holder owns it.
        QVERIFY(db->waitForLockHolder(held.space, held.value));
        QElapsedTimer t;
        t.start();
        EntryStore store(data.get());
        QCOMPARE(store.save(draft(ivanov, 4, 2)), QString()); // shift 2: not held
        QCOMPARE(store.save(draft(petrov, 4, 1)), QString()); // another worker
        // Neither save waited for the holder.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        // The holder is still running, which shows both saves went through while it held the lock.
        QVERIFY(holder->state() != QProcess::NotRunning);
        // This save blocks until the holder's transaction ends.
        QCOMPARE(store.save(draft(ivanov, 5, 1)), QString()); // shift 1: after the holder
        QVERIFY(holder->waitForFinished(5000));
        // At least 2500 ms against the holder's 3-second sleep shows that the save waited.
        QVERIFY2(t.elapsed() >= 2500, qPrintable(QString::number(t.elapsed())));
        // 5 hours, as the first entry of shift 1.
        QCOMPARE(cell(ivanov, 1, day), 5);
        QCOMPARE(cell(ivanov, 2, day), 4);
    }

    void removeReposts()
    {
        EntryStore store(data.get());
        // Two entries on the day in shift 2, 5 and 3 hours. Colour 1 keeps the second from
        // matching the first.
        QCOMPARE(store.save(draft(ivanov, 5, 2)), QString());
        const int first = lastEntry();
        EntryDraft second = draft(ivanov, 3, 2);
        second.colour = QStringLiteral("1");
        QCOMPARE(store.save(second), QString());
        const int last = lastEntry();
        QCOMPARE(store.save(draft(ivanov, 7, 2, day.addDays(1))), QString());
        // 5 + 3 = 8.
        QCOMPARE(cell(ivanov, 2, day), 8);
        QVERIFY(store.remove(first));
        // The day is recomputed from what is left: 3.
        QCOMPARE(cell(ivanov, 2, day), 3);
        QVERIFY(store.remove(last));
        QCOMPARE(cell(ivanov, 2, day), 0); // the last one gone: the day is 0, the others stay
        QCOMPARE(cell(ivanov, 2, day.addDays(1)), 7);
        // remove returns false when the entry is already gone.
        QVERIFY(!store.remove(last)); // another client was first
        // Its own worker, date and shift count, whatever a view showed: moved meanwhile.
        QCOMPARE(store.save(draft(petrov, 4, 4)), QString());
        const int overtime = lastEntry();
        db->exec(
            QStringLiteral("update accounts_dep.smena set w_id=%1 where id=%2").arg(ivanov).arg(overtime));
        db->exec(
            QStringLiteral(
                "insert into accounts_dep.h_tabel (w_id, smena, month, year, d15) values (%1, 4, 3, 2023, 4)")
                .arg(ivanov));
        // Removing recomputes the day of the worker now stored on the entry.
        QVERIFY(store.remove(overtime));
        QCOMPARE(cell(ivanov, 4, day), 0);
        QCOMPARE(cell(petrov, 4, day), 4); // not the row it was saved to: only a rebuild mends that one
    }

    // A writer that takes none of the program's locks (a query tool, an older program) adds hours
    // to the very day between the save's reads and its write, once: the cell written must still be
    // the day's sum, or nothing is written and the save runs again.
    void aWriterOutsideTheLocksMeanwhile_data()
    {
        QTest::addColumn<QString>("action");
        // The day the outside entry lands on (NEW's or OLD's), or "no row": NEW's time sheet row deleted.
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("entries"); // afterwards
        // The outside writer copies onto NEW's day. Two entries remain: the first one and the one
        // saved.
        QTest::newRow("new entry") << QStringLiteral("save") << QStringLiteral("new") << 2;
        QTest::newRow("edit in place") << QStringLiteral("edit") << QStringLiteral("new") << 1;
        // The move goes to the second worker, the next day and shift 2; the outside entry lands on
        // that day.
        QTest::newRow("move, the day it reaches") << QStringLiteral("move") << QStringLiteral("new") << 1;
        // The outside entry lands on the day the entry leaves.
        QTest::newRow("move, the day it leaves") << QStringLiteral("move") << QStringLiteral("old") << 1;
        // The outside entry lands on OLD's day, and no entries remain.
        QTest::newRow("deletion") << QStringLiteral("remove") << QStringLiteral("old") << 0;
        // Its time sheet row deleted instead: the save's write of the cell must make it again.
        QTest::newRow("new entry, the month's row gone")
            << QStringLiteral("save") << QStringLiteral("no row") << 2;
        QTest::newRow("edit, the month's row gone")
            << QStringLiteral("edit") << QStringLiteral("no row") << 1;
    }

    void aWriterOutsideTheLocksMeanwhile()
    {
        QFETCH(QString, action);
        QFETCH(QString, row);
        QFETCH(int, entries);
        EntryStore store(data.get());
        // The single 8-hour entry that every row acts on.
        QCOMPARE(store.save(draft(ivanov, 8)), QString());
        const int id = lastEntry();
        // An after-row trigger on the entries. pg_trigger_depth skips its own nested firing, and
        // nextval lets it act only once: a PostgreSQL sequence is not rolled back, so a retried
        // save does not meet it again. It takes OLD on deletes or for "old", NEW otherwise. It
        // either deletes that worker and shift's time sheet rows or inserts a 2-hour colour-999
        // entry on that row's date.
        db->exec(
            QStringLiteral(
                "drop sequence if exists public.outside_once; create sequence public.outside_once; "
                "create function public.outside_writer() returns trigger language plpgsql as $$ "
                "declare r accounts_dep.smena; begin "
                "if pg_trigger_depth() > 1 or nextval('public.outside_once') > 1 then return null; end if; "
                "if tg_op = 'DELETE' or '%1' = 'old' then r := old; else r := new; end if; "
                "if '%1' = 'no row' then delete from accounts_dep.h_tabel where w_id=r.w_id and smena=r.smena; "
                "else insert into accounts_dep.smena (w_id, i_id, o_id, cena, kol_vo, brak, data, smena, color, time) "
                "values (r.w_id, r.i_id, r.o_id, r.cena, 1, 0, r.data, r.smena, 999, 2); end if; "
                "return null; end $$; "
                "create trigger outside_writer after insert or update or delete on accounts_dep.smena "
                "for each row execute function public.outside_writer()")
                .arg(row));
        bool done = false;
        if (action == QLatin1String("remove")) {
            done = store.remove(id);
        } else {
            // A move is 6 hours for the second worker on the next day in shift 2; the other cases
            // are 5 hours on the day.
            EntryDraft d =
                action == QLatin1String("move") ? draft(petrov, 6, 2, day.addDays(1)) : draft(ivanov, 5);
            // A new save uses colour 3 so it is not a duplicate; edits and moves carry the id.
            if (action == QLatin1String("save"))
                d.colour = QStringLiteral("3");
            else
                d.entryId = id;
            done = store.save(d).isEmpty();
        }
        // The save or removal must succeed in the end.
        QVERIFY(done);
        // Every cell and every row of the time sheet must match the entries' sums.
        const test::Mismatches m = test::checkTimesheet(data->connection());
        QCOMPARE(m.cells, 0);
        QCOMPARE(m.rows, 0);
        QCOMPARE(count(QStringLiteral("accounts_dep.smena where color=999")), 0); // rolled back with the try
        QCOMPARE(count(QStringLiteral("accounts_dep.smena")), qint64(entries));
    }

    // Entries the old program left: a month without its time sheet row, an entry without hours. The
    // cells come out as the entries' sums, and nothing is refused.
    void legacyDays_data()
    {
        QTest::addColumn<QString>("arranged"); // "no row", "no hours"
        QTest::addColumn<QString>("action");   // "move" (to the next day, same month), "edit", "remove"
        QTest::addColumn<int>("others");       // hours of another entry that stays on the first day
        QTest::addColumn<int>("left");         // the first day's cell afterwards
        QTest::addColumn<int>("reached");      // the next day's, -1 without a row
        // The remaining 3 hours rebuild the first day's cell, and the next day gets 6.
        QTest::newRow("no row, moved within the month")
            << QStringLiteral("no row") << QStringLiteral("move") << 3 << 3 << 6;
        // An in-place edit gives 3 + 6 = 9. The row made for it has 0 on the next day.
        QTest::newRow("no row, edited in place")
            << QStringLiteral("no row") << QStringLiteral("edit") << 3 << 9 << 0;
        // With no other entry, a removal creates no row, so both days read -1.
        QTest::newRow("no row, deleted")
            << QStringLiteral("no row") << QStringLiteral("remove") << 0 << -1 << -1;
        QTest::newRow("no hours, moved within the month")
            << QStringLiteral("no hours") << QStringLiteral("move") << 3 << 3 << 6;
        QTest::newRow("no hours, edited in place")
            << QStringLiteral("no hours") << QStringLiteral("edit") << 3 << 9 << 0;
        // The hourless entry removed: 3 stays, and the row's next day is 0.
        QTest::newRow("no hours, deleted")
            << QStringLiteral("no hours") << QStringLiteral("remove") << 3 << 3 << 0;
    }

    void legacyDays()
    {
        QFETCH(QString, arranged);
        QFETCH(QString, action);
        QFETCH(int, others);
        QFETCH(int, left);
        QFETCH(int, reached);
        EntryStore store(data.get());
        // Colour 4 keeps this entry from matching the 8-hour one.
        if (others) {
            EntryDraft other = draft(ivanov, others);
            other.colour = QStringLiteral("4");
            QCOMPARE(store.save(other), QString());
        }
        QCOMPARE(store.save(draft(ivanov, 8)), QString());
        const int id = lastEntry();
        // "no row" deletes every time sheet row. "no hours" nulls the entry's hours and sets the
        // day column of every row to the other entry's hours; at this point the only row is this
        // one.
        db->exec(arranged == QLatin1String("no row")
                     ? QStringLiteral("delete from accounts_dep.h_tabel")
                     : QStringLiteral("update accounts_dep.smena set time=null where id=%1; "
                                      "update accounts_dep.h_tabel set d%2=%3")
                           .arg(id)
                           .arg(day.day())
                           .arg(others));
        if (action == QLatin1String("remove")) {
            QVERIFY(store.remove(id));
        } else {
            // Moves to the next day, same month, or edits in place, with 6 hours.
            EntryDraft d = draft(ivanov, 6, 1, action == QLatin1String("move") ? day.addDays(1) : day);
            d.entryId = id;
            QCOMPARE(store.save(d), QString());
        }
        QCOMPARE(cell(ivanov, 1, day), left);
        QCOMPARE(cell(ivanov, 1, day.addDays(1)), reached);
        // Cells and rows are checked with separate calls.
        QCOMPARE(test::checkTimesheet(data->connection()).cells, 0);
        QCOMPARE(test::checkTimesheet(data->connection()).rows, 0);
    }

    void toggledMark_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("next");
        // Anything other than the exact marks "ok" and "да" becomes "ok": "no", "OK" in capitals,
        // "ta" and the empty mark.
        QTest::newRow("no") << "no"
                            << "ok";
        QTest::newRow("OK") << "OK"
                            << "ok";
        QTest::newRow("ta") << "ta"
                            << "ok";
        QTest::newRow("empty") << ""
                               << "ok";
        // "ok" and "да" both become "no".
        QTest::newRow("ok") << "ok"
                            << "no";
        QTest::newRow("да") << QStringLiteral("да") << "no";
    }

    void toggledMark()
    {
        QFETCH(QString, mark);
        QFETCH(QString, next);
        // A static call that needs no database.
        QCOMPARE(EntryStore::toggledMark(mark), next);
    }

    // The database's default isolation, which an administrator may have set: the program's
    // transactions say their own.
    void concurrentClientsKeepTheTimesheetExact_data()
    {
        QTest::addColumn<QString>("isolation");
        // Empty stands for the server's own default, which setDefault sets as read committed.
        QTest::newRow("server default") << QString();
        QTest::newRow("repeatable read") << "repeatable read";
        QTest::newRow("serializable") << "serializable";
    }

    // Four clients at once: new entries, moves, repeated saves of the same entry and deletions over
    // three workers and three days. Afterwards every day cell is the sum of its entries' hours, and the
    // history, replayed from an empty table, gives exactly the entries.
    void concurrentClientsKeepTheTimesheetExact()
    {
        QFETCH(QString, isolation);
        // PostgreSQL applies an altered database default only to new sessions, and the clients
        // below open their own connections after the change.
        data.reset();
        const QString database = db->scalar(QStringLiteral("select current_database()")).toString();
        // The database name is quoted. An empty level restores read committed.
        const auto setDefault = [&](const QString &level) {
            db->exec(QStringLiteral("alter database \"%1\" set default_transaction_isolation = '%2'")
                         .arg(database, level.isEmpty() ? QStringLiteral("read committed") : level));
        };
        setDefault(isolation);
        // QCOMPARE returns early on failure, so the scope guard is what resets the default in
        // every case.
        const auto restore = qScopeGuard([&] { setDefault(QString()); });
        // The history position before the workload, so the replay counts only lines written from
        // here on.
        const qint64 historyBefore = test::lastHistoryLine(db->connection());
        const test::Workload w = test::makeWorkload(db->connection());
        std::vector<std::future<test::ClientResult>> clients;
        // Four clients with seeds 1 to 4, each on its own thread with its own connection string.
        // The lambda takes the seed by value, because the loop variable changes.
        for (quint32 seed = 1; seed <= 4; ++seed)
            clients.push_back(std::async(std::launch::async, [&, seed] {
                return test::runClient(w, db->driver(), db->connection().connectionString(), 60, seed);
            }));
        test::ClientResult all;
        // get waits for each client in turn and adds its counts to the total.
        for (auto &c : clients)
            all += c.get();
        QCOMPARE(all.failed, 0); // no deadlock: every client takes its locks in the same order
        // The workload must have gone through every path: saves, refusals, moves and deletions.
        QVERIFY2(all.saved > 10 && all.refused > 0 && all.moved > 5 && all.deleted > 5,
                 qPrintable(QStringLiteral("%1 saved, %2 refused, %3 moved, %4 deleted")
                                .arg(all.saved)
                                .arg(all.refused)
                                .arg(all.moved)
                                .arg(all.deleted)));
        const test::Mismatches m = test::checkTimesheet(db->connection());
        QCOMPARE(m.cells, 0);
        QCOMPARE(m.rows, 0);
        // No two entries share the duplicate columns.
        QCOMPARE(m.duplicates, 0);
        const test::Replay replay = test::replayEntries(db->connection(), historyBefore);
        QVERIFY(replay.lines > all.saved); // saves, moves, marks and deletions each left a line
        QVERIFY(!replay.entries.isEmpty());
        // Replaying the history from an empty table must give exactly the entries in the table.
        QCOMPARE(replay.fromHistory, replay.entries);
    }
};

// QTEST_MAIN creates the application and runs the slots in order. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEntryStore)
#include "tst_entrystore.moc"

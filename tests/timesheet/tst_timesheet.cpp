/*
 * Tests the monthly time sheet: how one day cell looks, the set-based month rebuild against the
 * day-by-day reference loop, the rebuild's edge cases and its behaviour while clients write, the
 * window's month columns and drawn grid, the year list, and the printed and exported month. init
 * empties the database before every test. Each test then builds its own entries through the shop
 * helper or the demo data, rebuilds a month, and reads the result back from accounts_dep.h_tabel
 * or from the window's models, reports and workbook. monthRows flattens a month into one string,
 * so two states can be compared with a single QCOMPARE.
 */
#include "data/dataerror.h"
#include "data/sqlexec.h"
#include "reportengine/document.h"
#include "reports/spreadsheet.h"
#include "shop/timesheetrebuild.h"
#include "testsupport/databasetest.h"
#include "testsupport/entryworkload.h"
#include "testsupport/shop.h"
#include "testsupport/timesheetloop.h"
#include "testsupport/windowfixture.h"
#include "testsupport/xlsxcells.h"
#include "timesheet/timesheetcells.h"
#include "timesheet/timesheetmodel.h"
#include "timesheet/timesheetwindow.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>

using namespace tabel;

// Lets QTest data columns hold DayKind values; addColumn<DayKind> and QFETCH need the type
// registered as a metatype.
Q_DECLARE_METATYPE(tabel::DayKind)

// The monthly time sheet: the cell colours, the rebuild against the old program's day-by-day loop
// and under concurrent saves, the window's months, the printed month and the export.
class TestTimesheet : public test::DatabaseTest
{
    Q_OBJECT

    // The month's time sheet rows as text, in a fixed order.
    QString monthRows(int year, int month)
    {
        // Names all 31 day columns, so every day cell is part of the flattened row and a
        // difference in any day shows up.
        QStringList days;
        for (int d = 1; d <= 31; ++d)
            days << QStringLiteral("d%1").arg(d);
        // Rows are joined with ';' in shift-then-worker order, so equal contents always give an
        // equal string. Within a row, concat_ws joins the shift, the worker and the 31 days with
        // ','. A month without rows aggregates to null, which toString turns into an empty string.
        return db
            ->scalar(
                QStringLiteral("select string_agg(concat_ws(',', smena, w_id, %1), ';' order by smena, w_id) "
                               "from accounts_dep.h_tabel where year=%2 and month=%3")
                    .arg(days.join(QStringLiteral(", ")))
                    .arg(year)
                    .arg(month))
            .toString();
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no test sees rows left by another.
    void init() { db->clear(); }

    // Each row gives a value and its day kind, and the expected text colour, boldness and
    // background; an invalid QColor means the cell gets no background of its own.
    void dayCells_data()
    {
        using namespace timesheetcolours;
        const QColor text(Qt::black), window(Qt::white);
        QTest::addColumn<int>("value");
        QTest::addColumn<DayKind>("kind");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("background");
        // A zero is silver on a workday but keeps the weekend red, so the weekend rule wins over
        // the zero rule.
        QTest::newRow("0 on a workday: silver") << 0 << DayKind::Workday << silver << false << QColor();
        QTest::newRow("0 on a weekend stays red") << 0 << DayKind::Weekend << red << false << QColor();
        // Past the month's end the text takes the window colour passed to dayCellLook (white
        // here), so the zero blends into the background.
        QTest::newRow("0 past the month's end: invisible")
            << 0 << DayKind::PastMonthEnd << window << false << QColor();
        // 8 is where bold starts; 5 stays plain. Above 8 (10, 12) the green background is added as
        // well.
        QTest::newRow("8: bold black") << 8 << DayKind::Workday << text << true << QColor();
        QTest::newRow("8 on a weekend: bold red") << 8 << DayKind::Weekend << red << true << QColor();
        QTest::newRow("10: bold on green") << 10 << DayKind::Workday << text << true << moneyGreen;
        // A weekend value above 8 combines all three rules: red text, bold, green background.
        QTest::newRow("12 on a weekend: red, bold on green")
            << 12 << DayKind::Weekend << red << true << moneyGreen;
        QTest::newRow("5: plain") << 5 << DayKind::Workday << text << false << QColor();
        QTest::newRow("5 on a weekend: red") << 5 << DayKind::Weekend << red << false << QColor();
    }

    void dayCells()
    {
        QFETCH(int, value);
        QFETCH(DayKind, kind);
        QFETCH(QColor, colour);
        QFETCH(bool, bold);
        QFETCH(QColor, background);
        // Black text and white window are passed as the palette colours, which is why the plain
        // rows expect black and the past-end row expects white.
        const DayCellLook look = dayCellLook(value, kind, Qt::black, Qt::white);
        QCOMPARE(look.text, colour);
        QCOMPARE(look.bold, bold);
        QCOMPARE(look.background, background);
    }

    // The set-based rebuild gives exactly what the day-by-day loop gives, for every month of the demo
    // shop, plus an entry without hours and overtime entries.
    void rebuildEqualsTheLoop()
    {
        // The demo data supplies the months. The update clears the hours of the entry with the
        // lowest id, so an entry without hours is part of every comparison.
        db->loadDemo();
        db->exec(QStringLiteral(
            "update accounts_dep.smena set time = null where id = (select min(id) from accounts_dep.smena)"));
        // Each distinct year and month that has entries, in order, so every month is checked once.
        QSqlQuery months = execBound(
            &db->connection(),
            QStringLiteral("select distinct extract(year from data)::int, extract(month from data)::int "
                           "from accounts_dep.smena order by 1, 2"),
            {});
        QList<QPair<int, int>> list;
        while (months.next())
            list << qMakePair(months.value(0).toInt(), months.value(1).toInt());
        // Guards that the comparison covers something: at least one month, and at least one
        // overtime entry (shift 4) in the demo data.
        QVERIFY(!list.isEmpty());
        QVERIFY(
            db->scalar(QStringLiteral("select count(*) from accounts_dep.smena where smena = 4")).toInt() >
            0);
        // For each month the reference loop fills the rows first and its result is kept. The
        // set-based rebuild then replaces the rows, and the two strings must match cell for cell.
        for (const auto &[year, month] : list) {
            test::timesheetLoop(&db->connection(), year, month);
            const QString expected = monthRows(year, month);
            // An empty string here would mean the loop wrote nothing, and the comparison would
            // prove nothing.
            QVERIFY(!expected.isEmpty());
            rebuildTimesheetMonth(&db->connection(), year, month);
            QCOMPARE(monthRows(year, month), expected);
        }
    }

    // One row per worker and shift, shift 4 included; a month without entries ends without rows;
    // a rebuild that fails leaves the month as it was.
    void rebuildEdgeCases()
    {
        test::Shop shop(*db);
        const int ivanov = shop.worker(QStringLiteral("Иванов И.И."));
        const int op = shop.operation(shop.product(QStringLiteral("ПН-27")),
                                      shop.kind(QStringLiteral("Резка")), 0, {10});
        // On the 15th, shift 1 gets 3 and 5 hours and shift 2 gets 4. On the 16th, shift 4 gets 2.
        // The expected string below reads these as 1:8/0, 2:4/0 and 4:0/2, so same-day entries of
        // one shift are summed into one cell.
        const QDate day(2024, 3, 15);
        shop.entry({day, 1, ivanov, op, 1, 0, 1, 3});
        shop.entry({day, 1, ivanov, op, 2, 0, 1, 5});
        shop.entry({day, 2, ivanov, op, 1, 0, 1, 4});
        shop.entry({day.addDays(1), 4, ivanov, op, 1, 0, 1, 2});
        // A row for a worker with no entries. It is absent from the expected result, so the
        // rebuild drops the month's old rows rather than updating them.
        db->exec(QStringLiteral(
            "insert into accounts_dep.h_tabel (w_id, smena, month, year, d1) values (999, 1, 3, 2024, 7)"));
        // Entries without a shift or a worker have no time sheet row (the loop would break on them).
        db->exec(
            QStringLiteral(
                "insert into accounts_dep.smena (data, smena, w_id, time) values ('2024-03-15', null, %1, 5), "
                "('2024-03-15', 1, null, 5)")
                .arg(ivanov));
        rebuildTimesheetMonth(&db->connection(), 2024, 3);
        // Each row is printed as shift:day15/day16 in shift order. Exactly three rows: no row for
        // the stale worker, and no row for the entries without a shift or a worker.
        QCOMPARE(db->scalar(QStringLiteral(
                                "select string_agg(smena || ':' || d15 || '/' || d16, ' ' order by smena) "
                                "from accounts_dep.h_tabel where month=3 and year=2024"))
                     .toString(),
                 QStringLiteral("1:8/0 2:4/0 4:0/2"));
        // A day beyond what a cell holds: the rebuild fails and the month stays as it was.
        const QString before = monthRows(2024, 3);
        // Two shift-3 entries of 30000 hours sum to 60000 in one cell, which the cell cannot hold,
        // so the rebuild must throw.
        shop.entry({day, 3, ivanov, op, 1, 0, 1, 30000});
        shop.entry({day, 3, ivanov, op, 2, 0, 1, 30000});
        // message stays empty if nothing is thrown, so the comparison below also fails when the
        // rebuild wrongly succeeds.
        QString message;
        try {
            rebuildTimesheetMonth(&db->connection(), 2024, 3);
        } catch (const DataError &e) {
            message = e.message();
        }
        QCOMPARE(message,
                 QStringLiteral(
                     "Часы работника Иванов И.И. за 15.03.2024 в смене 3 (60000 ч) не помещаются в клетку "
                     "табеля. Табель за месяц не перестроен, исправьте записи этого дня."));
        // The month's rows are exactly as before the failed rebuild, so none of its partial
        // changes are kept.
        QCOMPARE(monthRows(2024, 3), before);
        // No entries: no rows.
        db->exec(QStringLiteral("delete from accounts_dep.smena"));
        rebuildTimesheetMonth(&db->connection(), 2024, 3);
        // Counts the whole table, not only the month: with no entries left, no row of any kind
        // remains.
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.h_tabel")).toInt(), 0);
    }

    // Clients saving, moving and deleting entries while another client rebuilds their months: the
    // time sheet still equals the entries.
    void rebuildWhileClientsSave()
    {
        // One workload built from the database, shared read-only by all three clients.
        const test::Workload w = test::makeWorkload(db->connection());
        // Stops the rebuilder once every client has finished.
        std::atomic<bool> running{true};
        std::vector<std::future<test::ClientResult>> clients;
        // Three clients with seeds 11 to 13, each on a connection of its own built from the same
        // driver and connection string, so their saves interleave differently.
        for (quint32 seed = 11; seed <= 13; ++seed)
            clients.push_back(std::async(std::launch::async, [&, seed] {
                return test::runClient(w, db->driver(), db->connection().connectionString(), 50, seed);
            }));
        // The rebuilder opens its own connection inside its thread, because a Qt SQL connection is
        // used only from the thread that opened it.
        auto rebuilder = std::async(std::launch::async, [&] {
            Connection c(QStringLiteral("rebuilder"));
            c.setDriver(db->driver());
            c.setConnectionString(db->connection().connectionString());
            c.open();
            int rebuilds = 0;
            // Rebuilds March and April over and over, counting two per pass, while the clients
            // save, move and delete entries.
            while (running) {
                rebuildTimesheetMonth(&c, 2024, 3);
                rebuildTimesheetMonth(&c, 2024, 4);
                rebuilds += 2;
            }
            return rebuilds;
        });
        int failed = 0;
        // get() waits for each client in turn and adds up its failed operations.
        for (auto &c : clients)
            failed += c.get().failed;
        // Set only after every client has finished; rebuilder.get() then waits for the current
        // pass to end.
        running = false;
        // More than 2 means at least two full passes, so rebuilds really ran alongside the
        // clients.
        QVERIFY(rebuilder.get() > 2);
        QCOMPARE(failed, 0);
        // checkTimesheet compares the time sheet with the entries; zero mismatched cells and zero
        // mismatched rows are required.
        const test::Mismatches m = test::checkTimesheet(db->connection());
        QCOMPARE(m.cells, 0);
        QCOMPARE(m.rows, 0);
    }

    void monthColumns_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        // One letter for each day 1 to 31; short months end in x for the days they lack.
        QTest::addColumn<QString>("kinds"); // w workday, e weekend, x past the end; days 1..31
        // Thirty days, so only day 31 is x.
        QTest::newRow("April 2024: 30 days")
            << 2024 << 4 << QStringLiteral("wwwwweewwwwweewwwwweewwwwweewwx");
        // Leap year: 29 days, so days 30 and 31 are x; the common year below has three x.
        QTest::newRow("February 2024: leap")
            << 2024 << 2 << QStringLiteral("wweewwwwweewwwwweewwwwweewwwwxx");
        QTest::newRow("February 2023") << 2023 << 2 << QStringLiteral("wwweewwwwweewwwwweewwwwweewwxxx");
        // The only row whose day 31 exists; it is a weekend, so the title check below expects red
        // rather than silver.
        QTest::newRow("March 2024: the 31st a Sunday")
            << 2024 << 3 << QStringLiteral("weewwwwweewwwwweewwwwweewwwwwee");
    }

    void monthColumns()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QString, kinds);
        // The fixture supplies the window context and the container that owns the windows.
        test::WindowFixture fx(*db);
        auto *window = fx.windows.add(std::make_unique<TimesheetWindow>(fx.context));
        window->selectMonth(year, month);
        QCOMPARE(window->year(), year);
        QCOMPARE(window->month(), month);
        // Only shifts 1 to 3 have pages; shift 4 has none.
        for (int shift = 1; shift <= 3; ++shift) {
            TimesheetModel *model = window->model(shift);
            QString got;
            for (int d = 1; d <= 31; ++d) {
                // Day d sits in column kFirstDay + d - 1.
                const DayKind k = model->dayKind(TimesheetModel::kFirstDay + d - 1);
                got += k == DayKind::Workday   ? QLatin1Char('w')
                       : k == DayKind::Weekend ? QLatin1Char('e')
                                               : QLatin1Char('x');
            }
            QCOMPARE(got, kinds);
            // The title of column 31 is silver when day 31 is past the month's end, and red in the
            // one row where day 31 is a weekend.
            const QColor title =
                model->headerData(31, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color();
            QCOMPARE(title,
                     kinds.at(30) == QLatin1Char('x') ? timesheetcolours::silver : timesheetcolours::red);
        }
    }

    // What the grid draws: a day over 8 on green, the total on blue, a value past the month's end
    // not at all, and the selected cell left to the grid's own highlight.
    void gridDrawsTheCells()
    {
        test::Shop shop(*db);
        const int ivanov = shop.worker(QStringLiteral("Иванов И.И."));
        const int op = shop.operation(shop.product(QStringLiteral("ПН-27")),
                                      shop.kind(QStringLiteral("Резка")), 0, {10});
        // One 10-hour entry on day 1, shift 1: above 8, so that cell is drawn on green.
        shop.entry({QDate(2024, 4, 1), 1, ivanov, op, 1, 0, 1, 10});
        rebuildTimesheetMonth(&db->connection(), 2024, 4);
        // Puts 7 into day 31 of every April row, a value that must not be drawn because April has
        // no 31st.
        db->exec(QStringLiteral("update accounts_dep.h_tabel set d31 = 7")); // April has no 31st
        test::WindowFixture fx(*db);
        auto *window = fx.windows.add(std::make_unique<TimesheetWindow>(fx.context));
        window->selectMonth(2024, 4);
        auto *grid = window->findChild<QTableView *>(QStringLiteral("grid1"));
        // Wide enough that every probed cell, including the total, lies inside the grabbed
        // viewport.
        grid->resize(1000, 200);
        // With no selection and no current cell, no cell carries the grid's highlight, which would
        // change the sampled pixels.
        grid->clearSelection();
        grid->setCurrentIndex(QModelIndex());
        const QImage image = grid->viewport()->grab().toImage();
        // Samples a pixel two in from the top-left corner of a row-0 cell, clear of the grid
        // lines.
        auto at = [&](int column) {
            const QRect r = grid->visualRect(grid->model()->index(0, column));
            return image.pixelColor(r.left() + 2, r.top() + 2);
        };
        QCOMPARE(at(1), timesheetcolours::moneyGreen);
        QCOMPARE(grid->columnWidth(0), 208);
        QCOMPARE(grid->columnWidth(1), 20);
        QCOMPARE(grid->columnWidth(TimesheetModel::kTotal), 47);
        QCOMPARE(at(TimesheetModel::kTotal), timesheetcolours::totalBackground);
        // The 31st: its 7 drawn in the background's colour, so the cell is one colour throughout.
        const QRect past = grid->visualRect(grid->model()->index(0, 31));
        const QColor base = image.pixelColor(past.left() + 2, past.top() + 2);
        for (int x = past.left() + 1; x < past.right() - 1; ++x)
            for (int y = past.top() + 1; y < past.bottom() - 1; ++y)
                QCOMPARE(image.pixelColor(x, y), base);
    }

    // The year list runs from 2007 to next year, and a register date of another year is selectable.
    void yearList()
    {
        // Nothing is loaded; the year list is filled when the window is built.
        test::WindowFixture fx(*db);
        auto *window = fx.windows.add(std::make_unique<TimesheetWindow>(fx.context));
        auto *years = window->findChild<QComboBox *>(QStringLiteral("yearList"));
        QCOMPARE(years->itemText(0), QStringLiteral("2007"));
        // The last year is computed from the current date, so the check holds in any year.
        QCOMPARE(years->itemText(years->count() - 1), QString::number(QDate::currentDate().year() + 1));
        QCOMPARE(years->findText(QString::number(QDate::currentDate().year())) >= 0, true);
        // Runs while the window is shown. It checks that the register date's year and month were
        // taken even though 2040 is past the list's end, then rejects to close the window.
        fx.whileOpen[window] = [&] {
            QCOMPARE(window->year(), 2040);
            QCOMPARE(window->month(), 12);
            window->reject();
        };
        window->openForDate(QDate(2040, 12, 1));
        // fx.shown records that the window was actually shown.
        QVERIFY(fx.shown.contains(window));
        // After the window closes, the shift 1 dataset is closed too.
        QVERIFY(!fx.data.hTabel(1)->isOpen());
    }

    // Shift pages show their rows; a rebuild of an empty month empties them; shift 4 is on no page
    // but in the printed month and the export, added to the worker's day.
    void pagesPrintAndExport()
    {
        test::Shop shop(*db);
        const int ivanov = shop.worker(QStringLiteral("Иванов И.И."));
        const int petrov = shop.worker(QStringLiteral("Петров П.П."));
        const int op = shop.operation(shop.product(QStringLiteral("ПН-27")),
                                      shop.kind(QStringLiteral("Резка")), 0, {10});
        // On day 4, one worker has 8 hours in shift 1 and 3 in shift 4. A second worker has 10 on
        // day 5 in shift 2.
        shop.entry({QDate(2024, 3, 4), 1, ivanov, op, 1, 0, 1, 8});
        shop.entry({QDate(2024, 3, 4), 4, ivanov, op, 1, 0, 1, 3});
        shop.entry({QDate(2024, 3, 5), 2, petrov, op, 1, 0, 1, 10});
        // A second worker under the same name gets an id of its own, so the export below has
        // separate rows for the two: A3 with 11 and A4 with 2.
        const int namesake = shop.worker(QStringLiteral("Иванов И.И.")); // a line of his own, after the other
        shop.entry({QDate(2024, 3, 4), 3, namesake, op, 1, 0, 1, 2});
        test::WindowFixture fx(*db);
        auto *window = fx.windows.add(std::make_unique<TimesheetWindow>(fx.context));
        window->selectMonth(2024, 3);
        // Rebuilds the selected month and reloads every shift page.
        window->rebuild();
        // One row per page: the first worker in shift 1, the second worker in shift 2, the
        // namesake in shift 3; the shift-4 entry is on no page.
        QCOMPARE(fx.data.hTabel(1)->recordCount(), 1);
        QCOMPARE(fx.data.hTabel(2)->recordCount(), 1);
        QCOMPARE(fx.data.hTabel(3)->recordCount(), 1);
        QCOMPARE(window->model(1)->index(0, 4).data().toString(),
                 QStringLiteral("8")); // shift 4 not added here
        // The page total is 8 too, so the shift-4 hours are left out of the shift-1 total as well.
        QCOMPARE(window->model(1)->index(0, TimesheetModel::kTotal).data().toString(), QStringLiteral("8"));

        // Printed: the heading, a worker's day over all shifts, the total, the page number.
        const report::Document document = window->prepareReport();
        // Three rows fit on a single page.
        QCOMPARE(document.pageCount(), 1);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("month.pdf"));
        document.writePdf(pdf);
        QProcess text;
        // -layout keeps each printed row on one text line, so a regular expression can match a
        // name followed by its days.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        text.waitForFinished(30000);
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("Март 2024 г.")), qPrintable(out));
        // Days 1 to 3 print 0 and day 4 prints 11, which is 8 from shift 1 plus 3 from shift 4.
        // The namesake's row below shows its own 2.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Иванов И\\.И\\.\\s+0\\s+0\\s+0\\s+11\\s"))),
                 qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Иванов И\\.И\\.\\s+0\\s+0\\s+0\\s+2\\s"))),
                 qPrintable(out));
        QVERIFY(out.contains(QRegularExpression(QStringLiteral("Петров П\\.П\\..*\\s10\\s"))));
        // The page number, 1, is the last thing printed.
        QVERIFY(out.trimmed().endsWith(QLatin1Char('1')));
        // The query behind the report is closed again after preparing it.
        QVERIFY(!window->printQuery()->isOpen());

        // Exported: heading, numbers as numbers, 0 in every empty day, the total, the caption.
        QStringList opened;
        // The workbook goes into the temporary folder. The opener records the path instead of
        // launching a program and returns true as a successful open.
        window->spreadsheet().setFolder(dir.path());
        window->spreadsheet().setOpener([&](const QString &path) {
            opened << path;
            return true;
        });
        window->exportToSpreadsheet();
        auto *excel = window->findChild<QPushButton *>(QStringLiteral("excelButton"));
        // The caption shows the three exported rows.
        QCOMPARE(excel->text(), QStringLiteral("Excel (3 из 3)"));
        QCOMPARE(opened.size(), 1);
        // Maps each cell reference to an object holding value, type and bold.
        const QJsonObject cells = test::xlsxCells(opened.first());
        auto cell = [&](const char *at) { return cells.value(QLatin1String(at)).toObject(); };
        QCOMPARE(cell("A1").value(QStringLiteral("value")).toString(), QStringLiteral("Март 2024"));
        QVERIFY(cell("A1").value(QStringLiteral("bold")).toBool());
        QCOMPARE(cell("A2").value(QStringLiteral("value")).toString(), QStringLiteral("Фамилия И.О."));
        // Day headings are numbers: B is day 1, so AF is day 31 and AG is the total.
        QCOMPARE(cell("B2").value(QStringLiteral("type")).toString(), QStringLiteral("n"));
        QCOMPARE(cell("AF2").value(QStringLiteral("value")).toInt(), 31);
        QCOMPARE(cell("AG2").value(QStringLiteral("value")).toString(), QStringLiteral("Итого"));
        QCOMPARE(cell("A3").value(QStringLiteral("value")).toString(), QStringLiteral("Иванов И.И."));
        QCOMPARE(cell("A3").value(QStringLiteral("type")).toString(), QStringLiteral("s"));
        QVERIFY(!cell("A3").value(QStringLiteral("bold")).toBool());
        // Column E is day 4: 11 for the first worker, stored as a number.
        QCOMPARE(cell("E3").value(QStringLiteral("value")).toInt(), 11);
        QCOMPARE(cell("E3").value(QStringLiteral("type")).toString(), QStringLiteral("n"));
        QCOMPARE(cell("B3").value(QStringLiteral("value")).toInt(), 0);
        // March has 31 days, so AF is a real day and holds 0 rather than being left empty.
        QCOMPARE(cell("AF3").value(QStringLiteral("value")).toInt(), 0); // 31 March: 0, not empty
        QCOMPARE(cell("AG3").value(QStringLiteral("value")).toInt(), 11);
        QCOMPARE(cell("A4").value(QStringLiteral("value")).toString(), QStringLiteral("Иванов И.И."));
        QCOMPARE(cell("E4").value(QStringLiteral("value")).toInt(), 2);
        // Turns c into a column name: 2 to 26 give B to Z, and 27 to 32 give AA to AF. Every day
        // of row 4 must then be numeric.
        for (int c = 2; c <= 32; ++c) // a number in every day, 0 where there were no hours
            QCOMPARE(cells
                         .value(QStringLiteral("%1%2")
                                    .arg(c <= 26 ? QString(QChar('A' + c - 1))
                                                 : QStringLiteral("A") + QChar('A' + c - 27))
                                    .arg(4))
                         .toObject()
                         .value(QStringLiteral("type"))
                         .toString(),
                     QStringLiteral("n"));
        // F is day 5: the second worker's 10 on row 5. There is no row 6, so three worker rows
        // follow the two heading rows.
        QCOMPARE(cell("F5").value(QStringLiteral("value")).toInt(), 10);
        QVERIFY(!cells.contains(QStringLiteral("A6")));
        QVERIFY(!window->printQuery()->isOpen());

        // A workbook that cannot be opened: the message, no file, the caption as it was, the query closed.
        window->spreadsheet().setFolder(QStringLiteral("/proc/no-such-folder"));
        window->exportToSpreadsheet();
        // The error reaches the user as a message.
        QCOMPARE(fx.messages.last(), QStringLiteral("Ошибка открытия файла Microsoft Excel."));
        // Afterwards the caption is unchanged, the opener was not called again, the query is
        // closed, and the button is enabled again.
        QCOMPARE(excel->text(), QStringLiteral("Excel (3 из 3)"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(!window->printQuery()->isOpen());
        QVERIFY(excel->isEnabled());
        // Restores the working folder for the empty-month part below.
        window->spreadsheet().setFolder(dir.path());

        // A month without rows: one printed page, an export of two rows, "Excel (0 из 0)".
        db->exec(QStringLiteral("delete from accounts_dep.smena"));
        // The rebuild of a month without entries empties the shift pages.
        window->rebuild();
        QCOMPARE(fx.data.hTabel(1)->recordCount(), 0);
        QCOMPARE(window->prepareReport().pageCount(), 1);
        window->exportToSpreadsheet();
        QCOMPARE(excel->text(), QStringLiteral("Excel (0 из 0)"));
        // 34 cells: the heading A1, plus 33 in row 2 (the name column, 31 days and the total).
        QCOMPARE(test::xlsxCells(opened.last()).size(), 34);
    }
};

QTEST_MAIN(TestTimesheet)
#include "tst_timesheet.moc"

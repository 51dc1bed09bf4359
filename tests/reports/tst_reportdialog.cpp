/*
 * Tests the report dialog against a small shop whose totals are known: the four printed reports,
 * their PDF output, the spreadsheet export by products, the payroll files for accounting and
 * reading from a separate report server. The test database is filled once for the whole run. A
 * fresh window fixture and dialog are built before each test, so a filter or period set in one
 * test does not carry into the next. Each report check calls prepareReport and reads the item
 * texts it laid out. It then checks that the dialog's query for that report kind is closed again.
 */
#include "reportengine/document.h"
#include "reports/reportdialog.h"
#include "reports/spreadsheet.h"
#include "testsupport/shop.h"
#include "testsupport/windowfixture.h"
#include "testsupport/xlsxcells.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tabel;
using Kind = ReportDialog::Kind;
// Registers the report kind with Qt's type system so it can be a QTest data column in pdf_data and
// be fetched with QFETCH.
Q_DECLARE_METATYPE(tabel::ReportDialog::Kind)

// The period reports on a small shop whose totals are known, and the export by products.
class TestReportDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Rebuilt in init and dropped in cleanup, so each test gets its own windows, message log and
    // data context.
    std::unique_ptr<test::WindowFixture> fx;
    // Points into the fixture's window list, which owns the dialog; it is no longer valid once
    // cleanup resets the fixture.
    ReportDialog *dialog = nullptr;

    // Joins the texts of every page in page order, so tests can compare positions with indexOf to
    // check reading order across page breaks.
    QStringList allTexts(const report::Document &d)
    {
        QStringList out;
        for (int p = 0; p < d.pageCount(); ++p)
            out << d.texts(p);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        // Seeds the shop that every March 2024 total below is worked out from.
        test::reportShop(*db);
    }
    void cleanupTestCase() { db.reset(); }
    void init()
    {
        fx = std::make_unique<test::WindowFixture>(*db);
        dialog = fx->windows.add(std::make_unique<ReportDialog>(fx->context));
        // Every test starts on March 2024, from 1 March to 1 April, which the report titles print
        // as given.
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
    }
    void cleanup() { fx.reset(); }

    // Headings, details and totals in order; products with 3 decimals, workers and all with 2.
    void reportByWorkers()
    {
        // Preparing the report has to leave the worker query closed; the next line checks that.
        const report::Document d = dialog->prepareReport(Kind::Workers);
        QVERIFY(!dialog->query(Kind::Workers)->isOpen());
        QCOMPARE(d.pageCount(), 1);
        QCOMPARE(d.itemTexts(QStringLiteral("TitleLabel")),
                 QStringList{QStringLiteral("   Отчет по рабочим за период с 01.03.2024 по 01.04.2024")});
        QCOMPARE(d.itemTexts(QStringLiteral("fio")),
                 (QStringList{QStringLiteral("Иванов И.И."), QStringLiteral("Петров П.П.")}));
        QCOMPARE(d.itemTexts(QStringLiteral("nom")),
                 (QStringList{QStringLiteral("Кронштейн"), QStringLiteral("Профиль ПН-27"),
                              QStringLiteral("Профиль ПН-27")}));
        QCOMPARE(d.itemTexts(QStringLiteral("colour")),
                 (QStringList{QStringLiteral(" (грунт)"), QStringLiteral(" (RAL: 1013)"), QStringLiteral(" "),
                              QStringLiteral(" ")}));
        // Product sums keep three decimals, so 10,625 is not rounded here.
        QCOMPARE(d.itemTexts(QStringLiteral("nomSumma")),
                 (QStringList{QStringLiteral("10,625"), QStringLiteral("15,000"), QStringLiteral("7,500")}));
        QCOMPARE(d.itemTexts(QStringLiteral("nomKolvo")),
                 (QStringList{QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("5")}));
        // Worker totals have two decimals: the first worker has 10,625 + 15,000 = 25,625, shown as
        // 25,63, and the second has 7,50.
        QCOMPARE(d.itemTexts(QStringLiteral("fioSumma")),
                 (QStringList{QStringLiteral("25,63"), QStringLiteral("7,50")}));
        // The grand total is 25,625 + 7,5 = 33,125, shown as 33,13. It is rounded from the exact
        // sum, not added up from the rounded worker totals.
        QCOMPARE(d.itemTexts(QStringLiteral("totalSumma")), QStringList{QStringLiteral("33,13")});
        // In reading order: a worker, his products each with details and total, his total, the next.
        const QStringList texts = allTexts(d);
        // indexOf gives -1 for a missing text, so a missing text makes the order check fail
        // instead of being skipped.
        const auto at = [&](const QString &t) { return texts.indexOf(t); };
        QVERIFY(at(QStringLiteral("Иванов И.И.")) < at(QStringLiteral("Кронштейн")));
        QVERIFY(at(QStringLiteral("10,625")) < at(QStringLiteral("Профиль ПН-27")));
        QVERIFY(at(QStringLiteral("25,63")) < at(QStringLiteral("Петров П.П.")));
        QVERIFY(at(QStringLiteral("7,50")) < at(QStringLiteral("33,13")));
    }

    // Each row picks a product-kind radio button and the grand total it should leave. Blanks hold
    // only the 10,625 line, which rounds to 10,63, and finished goods hold 15,000 + 7,500 = 22,50.
    void productKindFilter_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("total");
        QTest::newRow("Все") << "allRadio" << QStringLiteral("33,13");
        QTest::newRow("Заготовки") << "blanksRadio" << QStringLiteral("10,63");
        QTest::newRow("Готовая продукция") << "finishedRadio" << QStringLiteral("22,50");
    }

    void productKindFilter()
    {
        QFETCH(QString, radio);
        QFETCH(QString, total);
        // The radio button is found by object name; the report is then prepared again so the
        // filter applies to the query.
        dialog->findChild<QRadioButton *>(radio)->setChecked(true);
        QCOMPARE(dialog->prepareReport(Kind::Workers).itemTexts(QStringLiteral("totalSumma")),
                 QStringList{total});
    }

    // The grand total of mass as a whole number; the products' totals as they are.
    void reportByProducts()
    {
        const report::Document d = dialog->prepareReport(Kind::Products);
        QCOMPARE(d.itemTexts(QStringLiteral("TitleLabel")),
                 QStringList{QStringLiteral("   Отчет по продукции за период с 01.03.2024 по 01.04.2024")});
        // The products report prints each product's mass as it is (10 and 7,5).
        QCOMPARE(d.itemTexts(QStringLiteral("nomMass")),
                 (QStringList{QStringLiteral("10"), QStringLiteral("7,5")}));
        // The mass total is printed as a whole number: 10 + 7,5 = 17,5 shows as 18. The quantity
        // total is 5 + 10 + 5 = 20.
        QCOMPARE(d.itemTexts(QStringLiteral("totalMass")), QStringList{QStringLiteral("18")});
        QCOMPARE(d.itemTexts(QStringLiteral("totalKolvo")), QStringList{QStringLiteral("20")});
    }

    void detailedReports()
    {
        const report::Document w = dialog->prepareReport(Kind::WorkersDetail); // runs at all
        // The three detail lines plus one more marka text, which the worker detail layout adds.
        QCOMPARE(w.itemTexts(QStringLiteral("marka")).size(), 3 + 1);
        QCOMPARE(w.itemTexts(QStringLiteral("totalBrk")), QStringList{QStringLiteral("1")});
        // The detail total counts the rejected piece as well: the 20 good pieces plus the 1 reject
        // from totalBrk give 21. The sum stays at 33,13.
        QCOMPARE(w.itemTexts(QStringLiteral("totalKolvo")),
                 QStringList{QStringLiteral("21")}); // rejects included
        QCOMPARE(w.itemTexts(QStringLiteral("totalSumma")), QStringList{QStringLiteral("33,13")});
        const report::Document p = dialog->prepareReport(Kind::ProductsDetail);
        QCOMPARE(p.itemTexts(QStringLiteral("TitleLabel")),
                 QStringList{
                     QStringLiteral("   Детальный отчет по продукции за период с 01.03.2024 по 01.04.2024")});
        // The product detail report prints mass with two decimals, unlike the products report
        // above.
        QCOMPARE(p.itemTexts(QStringLiteral("nomMass")),
                 (QStringList{QStringLiteral("12,00"), QStringLiteral("7,50")}));
        QVERIFY(!dialog->query(Kind::ProductsDetail)->isOpen());
    }

    void emptyPeriod()
    {
        // A period that starts and ends on the same day takes in no rows.
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 3, 1));
        // Each kind must still build one page with no detail lines and close its query, even when
        // the data set is empty.
        for (Kind k : {Kind::Workers, Kind::Products, Kind::WorkersDetail, Kind::ProductsDetail}) {
            const report::Document d = dialog->prepareReport(k);
            QCOMPARE(d.pageCount(), 1);
            QVERIFY(d.itemTexts(QStringLiteral("vid")).isEmpty());
            QVERIFY(!dialog->query(k)->isOpen());
        }
    }

    // One report as a real PDF: the title and the names as text, the page number.
    void pdf_data()
    {
        // Kind can be a column here only because of the metatype declaration at the top.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line"); // a text a detail line shows
        QTest::newRow("by workers") << Kind::Workers << QStringLiteral("Отчет по рабочим")
                                    << QStringLiteral("(RAL: 1013)");
        QTest::newRow("by products") << Kind::Products << QStringLiteral("Отчет по продукции")
                                     << QStringLiteral("Кронштейн");
        QTest::newRow("detailed by workers")
            << Kind::WorkersDetail << QStringLiteral("Детальный отчет по рабочим")
            << QStringLiteral("Петров П.П.");
        QTest::newRow("detailed by products")
            << Kind::ProductsDetail << QStringLiteral("Детальный отчет по продукции")
            << QStringLiteral("КР-40");
    }

    // Each report as a real PDF: the title and the lines as text, the page number.
    void pdf()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, line);
        // The temporary directory and the PDF in it are removed when the test function returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        dialog->prepareReport(kind).writePdf(path);
        QProcess text;
        // pdftotext with -layout writes the PDF's text to standard output ("-"), so the test can
        // search it for text without a PDF library.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // Waits up to 30 seconds; if the tool is missing or hangs, the output is empty and the
        // checks below fail.
        text.waitForFinished(30000);
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        // The whole extracted text is printed on failure so the mismatch can be seen.
        QVERIFY2(out.contains(title + QStringLiteral(" за период с 01.03.2024 по 01.04.2024")),
                 qPrintable(out));
        QVERIFY2(out.contains(line), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("Итого:")));
        // The last thing on the single page is its page number, so the trimmed text ends in 1.
        QVERIFY(out.trimmed().endsWith(QLatin1Char('1')));
    }

    // A workbook that cannot be opened: its message, the caption as it was, the query closed.
    void exportFailure()
    {
        // A folder under /proc cannot be created or written, so opening the workbook fails.
        dialog->spreadsheet().setFolder(QStringLiteral("/proc/no-such-folder"));
        dialog->exportToSpreadsheet();
        QCOMPARE(fx->messages.last(), QStringLiteral("Ошибка открытия файла Microsoft Excel."));
        // On failure the button caption stays at zero of zero, the export query is closed and the
        // exit button is enabled again.
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("excelButton"))->text(),
                 QStringLiteral("Excel (0 из 0)"));
        QVERIFY(!dialog->exportQuery()->isOpen());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("exitButton"))->isEnabled());
    }

    // Operation texts depend on the colour code. Zero and negative codes add nothing, 1 adds the
    // primer note, and any other code adds it as a colour number.
    void exportTexts_data()
    {
        QTest::addColumn<qint64>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("Покраска");
        QTest::newRow("negative") << qint64(-3) << QStringLiteral("Покраска");
        QTest::newRow("primer") << qint64(1) << QStringLiteral("Покраска (грунт)");
        QTest::newRow("colour 5") << qint64(5) << QStringLiteral("Покраска (цвет: 5)");
    }

    void exportTexts()
    {
        QFETCH(qint64, colour);
        QFETCH(QString, text);
        QCOMPARE(exportOperation(QStringLiteral("Покраска"), colour), text);
        // Quantities round half to even: 2.5 gives 2 and 3.5 gives 4. A value just below a half,
        // 2.4999, rounds down to 2.
        QCOMPARE(exportQuantity(2.5), QStringLiteral("2"));
        QCOMPARE(exportQuantity(3.5), QStringLiteral("4"));
        QCOMPARE(exportQuantity(2.4999), QStringLiteral("2"));
    }

    // "Для бухгалтерии": the month the period starts in, as CSV and XML beside the exports, each with
    // its checksum; the box says how many workers and what sum, and a month without work says so.
    void payrollForTheAccounting()
    {
        QTemporaryDir dir;
        // The payroll files go into the same folder as the spreadsheet exports, so pointing that
        // folder at a temporary directory keeps them out of the real location.
        dialog->spreadsheet().setFolder(dir.path());
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("payrollButton"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Для бухгалтерии"));
        button->click();
        // The file name carries the year and month of the period's start date, here 2024-03.
        const QString base = dir.filePath(QStringLiteral("Для бухгалтерии 2024-03"));
        // Each file format must be written together with its own .sha256 checksum file.
        for (const QString &suffix : {QStringLiteral(".csv"), QStringLiteral(".xml")}) {
            QVERIFY2(QFileInfo::exists(base + suffix), qPrintable(base + suffix));
            QVERIFY(QFileInfo::exists(base + suffix + QStringLiteral(".sha256")));
        }
        QCOMPARE(fx->messages.boxes.last().caption, QStringLiteral("Для бухгалтерии"));
        // The message counts the two workers and repeats the 33,13 grand total. Only its start is
        // checked, since more text may follow.
        QVERIFY2(fx->messages.last().startsWith(QStringLiteral("Март 2024: работников 2, сумма 33,13.")),
                 qPrintable(fx->messages.last()));
        // The button is disabled while the files are written and has to be enabled again
        // afterwards.
        QVERIFY(button->isEnabled()); // given back after the work

        // January 2023 has no entries or hours in the shared database, so the dialog only reports
        // that and writes no file.
        dialog->setPeriod(QDate(2023, 1, 1), QDate(2023, 2, 1));
        button->click();
        QCOMPARE(fx->messages.last(), QStringLiteral("За январь 2023 нет ни записей, ни часов."));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Для бухгалтерии 2023-01.csv"))));
    }

    void exportByProducts()
    {
        QTemporaryDir dir;
        QStringList opened;
        dialog->spreadsheet().setFolder(dir.path());
        // Replaces opening the workbook with recording its path and returning success, so the
        // saved files can be read back here.
        dialog->spreadsheet().setOpener([&](const QString &path) {
            opened << path;
            return true;
        });
        auto *excel = dialog->findChild<QPushButton *>(QStringLiteral("excelButton"));
        QCOMPARE(excel->text(), QStringLiteral("Excel (0 из 0)"));
        dialog->exportToSpreadsheet();
        // The caption counts rows written out of rows found; the March data gives three
        // product-operation rows, A2 to A4.
        QCOMPARE(excel->text(), QStringLiteral("Excel (3 из 3)"));
        QVERIFY(!dialog->exportQuery()->isOpen());
        QCOMPARE(opened.size(), 1);
        const QJsonObject cells = test::xlsxCells(opened.first());
        // Reads one cell's value from the JSON map that xlsxCells builds from the workbook, keyed
        // by cell reference.
        auto cell = [&](const char *at) {
            return cells.value(QLatin1String(at)).toObject().value(QStringLiteral("value")).toVariant();
        };
        QCOMPARE(cell("A1").toString(), QStringLiteral("Наименование"));
        QCOMPARE(cell("B1").toString(), QStringLiteral("Операция"));
        QCOMPARE(cell("C1").toString(), QStringLiteral("Вид продукции"));
        QCOMPARE(cell("D1").toString(), QStringLiteral("Коробки"));
        QCOMPARE(cell("E1").toString(), QStringLiteral("Кол-во"));
        QCOMPARE(cell("A2").toString(), QStringLiteral("Кронштейн"));
        QCOMPARE(cell("B2").toString(), QStringLiteral("Покраска (грунт)"));
        // Colour 1013 is not the primer code, so it is written as a colour number in the operation
        // text.
        QCOMPARE(cell("B3").toString(), QStringLiteral("Покраска (цвет: 1013)"));
        QCOMPARE(cell("C2").toString(), QStringLiteral("Заготовки"));
        QCOMPARE(cell("E2").toInt(), 3);
        QCOMPARE(cell("A4").toString(), QStringLiteral("Профиль ПН-27"));
        QCOMPARE(cell("B4").toString(), QStringLiteral("Резка"));
        QCOMPARE(cell("D4").toDouble(), 7.5);
        // The box count has cell type "n", so it is stored as a number, not as text.
        QCOMPARE(cells.value(QStringLiteral("D4")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("n"));
        QCOMPARE(cell("E4").toInt(), 15);
        // No fifth row, so nothing beyond the three operations was written.
        QVERIFY(!cells.contains(QStringLiteral("A5")));
        // The filter counts; an empty period gives the heading only.
        dialog->findChild<QRadioButton *>(QStringLiteral("blanksRadio"))->setChecked(true);
        // With only blanks selected, the two bracket rows remain and the caption reads 2 of 2.
        dialog->exportToSpreadsheet();
        QCOMPARE(excel->text(), QStringLiteral("Excel (2 из 2)"));
        const QJsonObject blanks = test::xlsxCells(opened.last());
        QCOMPARE(blanks.value(QStringLiteral("A3")).toObject().value(QStringLiteral("value")).toString(),
                 QStringLiteral("Кронштейн"));
        QVERIFY(!blanks.contains(QStringLiteral("A4"))); // the finished products left out
        // Each export opens its own workbook, so the latest file is always the last path in the
        // list.
        QCOMPARE(opened.size(), 2);
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 3, 1));
        dialog->exportToSpreadsheet();
        QCOMPARE(excel->text(), QStringLiteral("Excel (0 из 0)"));
        const QJsonObject empty = test::xlsxCells(opened.last());
        // Five cells, A1 to E1: only the heading row is written when the period has no data.
        QCOMPARE(empty.size(), 5); // the heading row alone
    }

    // A product named by figures keeps its leading zeros: the name is a text cell, not a number.
    void exportKeepsNamesAsText()
    {
        test::Shop shop(*db);
        // The product's name is made only of digits and starts with zeros, which a numeric cell
        // would drop.
        const int part = shop.product(QStringLiteral("0012"), 1, QStringLiteral("0012"));
        const int cut = shop.operation(part, shop.kind(QStringLiteral("Гибка")), 0, {1});
        // The entry is dated June 2023, outside the March 2024 period the other tests use, so
        // their totals stay the same although it stays in the shared database.
        shop.entry({QDate(2023, 6, 1), 1, shop.worker(QStringLiteral("Сидоров С.С.")), cut, 4, 0, 1, 8});
        QTemporaryDir dir;
        QStringList opened;
        dialog->spreadsheet().setFolder(dir.path());
        dialog->spreadsheet().setOpener([&](const QString &path) {
            opened << path;
            return true;
        });
        dialog->setPeriod(QDate(2023, 6, 1), QDate(2023, 7, 1));
        dialog->exportToSpreadsheet();
        QCOMPARE(opened.size(), 1);
        const QJsonObject a2 = test::xlsxCells(opened.first()).value(QStringLiteral("A2")).toObject();
        // Type "s" marks a string cell, which keeps the name exactly as 0012.
        QCOMPARE(a2.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
        QCOMPARE(a2.value(QStringLiteral("value")).toString(), QStringLiteral("0012"));
    }

    // Reports set to read from another server (a read-only standby): the dialog says so, and its
    // reports and export read there; by default it says nothing.
    void readsFromTheReportServer()
    {
        // With no report source set, the source label is hidden.
        QVERIFY(!test::child<QLabel>(dialog, "sourceLabel")->isVisibleTo(dialog));
        // A second database with one entry of its own. A report that shows only that worker has
        // read from this database and not from the shared one.
        test::TestDatabase standby;
        test::Shop shop(standby);
        const int sidorov = shop.worker(QStringLiteral("Сидоров С.С."));
        const int bracket = shop.product(QStringLiteral("КР-40"));
        shop.entry({QDate(2024, 3, 4), 1, sidorov,
                    shop.operation(bracket, shop.kind(QStringLiteral("Резка")), 0, {10}), 10, 0, 12.5, 8});
        // Makes every new transaction on the standby read-only, so the reports and pay statements
        // must manage with reading alone.
        standby.exec(
            QStringLiteral("alter database %1 set default_transaction_read_only = on").arg(standby.name()));
        // Only dialogs created after this call pick up the new source, which is why a second
        // dialog is made below.
        fx->data.setReportSource(standby.connection().connectionString(), QStringLiteral("резерв-1"));
        auto *other = fx->windows.add(std::make_unique<ReportDialog>(fx->context));
        // These checks are stored under the new dialog and run by the fixture while that dialog is
        // open, during openForPeriod below.
        fx->whileOpen[other] = [&] {
            QCOMPARE(test::child<QLabel>(other, "sourceLabel")->text(),
                     QStringLiteral("Отчёты читаются с сервера резерв-1"));
            QVERIFY(test::child<QLabel>(other, "sourceLabel")->isVisibleTo(other));
            // Every report kind has to produce at least one page when read from the read-only
            // standby.
            for (Kind kind : {Kind::Workers, Kind::Products, Kind::WorkersDetail, Kind::ProductsDetail})
                QVERIFY(other->prepareReport(kind).pageCount() >= 1);
            QCOMPARE(other->prepareReport(Kind::Workers).itemTexts(QStringLiteral("fio")),
                     QStringList{QStringLiteral("Сидоров С.С.")});
            const std::vector<PayStatement> statements = other->preparePayStatements();
            QCOMPARE(statements.size(), size_t(1));
            QCOMPARE(statements.front().name, QStringLiteral("Сидоров С.С."));
        };
        other->openForPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
        // After the dialog has run, the report connection still points at the standby, so the
        // setting outlasts the dialog.
        QCOMPARE(fx->data.reportConnection().connectionString(), standby.connection().connectionString());
    }
};

// Creates the application object that the dialogs need and runs every private slot as a test, in
// the order they are declared.
QTEST_MAIN(TestReportDialog)
#include "tst_reportdialog.moc"

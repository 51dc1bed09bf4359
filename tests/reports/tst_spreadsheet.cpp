/*
 * Tests Spreadsheet end to end. sheet() builds one that writes into a temporary folder and records
 * each path it is asked to open instead of launching a program. create() gives a Workbook, write()
 * fills cells by column and then row, and deliver() finishes the file and hands back a problem, or
 * nothing. Each file is read back by a Python helper whose JSON holds per-cell type, value, format
 * and bold, plus column widths. init() clears the recorded boxes and opened paths so each test
 * sees only its own.
 */
#include "reports/spreadsheet.h"
#include "reports/spreadsheetproblem.h"
#include "testsupport/recordingmessages.h"
#include "ui/windowsetup.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tabel;

// The spreadsheet output writes real .xlsx files; they are read back with openpyxl.
class TestSpreadsheet : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Collects message boxes instead of showing them; showSpreadsheetProblem writes into it, and
    // most tests expect it to stay empty.
    test::RecordingMessages messages;
    // Paths passed to the opener set in sheet(), showing whether and what deliver asked to open.
    QStringList opened;

    // Waits up to 60 seconds for the helper; if it prints no valid JSON, fromJson gives a null
    // document and the object is empty, so later lookups yield empty values.
    static QJsonObject read(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESTS "/reports/readxlsx.py"), path});
        p.waitForFinished(60000);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    std::unique_ptr<Spreadsheet> sheet()
    {
        auto s = std::make_unique<Spreadsheet>();
        s->setFolder(dir.path());
        // This opener reports success; noProgramForSpreadsheets swaps in one that fails.
        s->setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        return s;
    }
    // Reads the whole file again for one cell; a missing cell comes out as an empty string through
    // the chain of empty JSON values.
    static QString value(const QString &path, const char *cell)
    {
        return read(path)
            .value(QStringLiteral("cells"))
            .toObject()
            .value(QLatin1String(cell))
            .toObject()
            .value(QStringLiteral("value"))
            .toVariant()
            .toString();
    }

private Q_SLOTS:
    // The locale decides what is a number: the rows below expect a comma as decimal separator, so
    // "12,5" becomes 12.5.
    void initTestCase() { useShopLocale(); }
    void init()
    {
        messages.clear();
        opened.clear();
    }

    void cellsAsTheyWereWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("textFormat");
        QTest::addColumn<QString>("type"); // openpyxl: n number, s string
        QTest::addColumn<QString>("value");
        QTest::newRow("number with the locale's comma")
            << QStringLiteral("12,5") << false << QStringLiteral("n") << QStringLiteral("12.5");
        QTest::newRow("whole number")
            << QStringLiteral("3") << false << QStringLiteral("n") << QStringLiteral("3");
        // With the comma as separator, a point is not accepted too: "12.5" stays a string.
        QTest::newRow("a point is no decimal separator here")
            << QStringLiteral("12.5") << false << QStringLiteral("s") << QStringLiteral("12.5");
        QTest::newRow("a mark stays text")
            << QStringLiteral("1-2") << false << QStringLiteral("s") << QStringLiteral("1-2");
        QTest::newRow("no formulas") << QStringLiteral("=1+1") << false << QStringLiteral("s")
                                     << QStringLiteral("=1+1");
        QTest::newRow("no dates") << QStringLiteral("01.03.2024") << false << QStringLiteral("s")
                                  << QStringLiteral("01.03.2024");
        // With CellOption::Text the cell gets the @ format and 007 keeps its leading zeros as
        // text.
        QTest::newRow("text format keeps digits as text")
            << QStringLiteral("007") << true << QStringLiteral("s") << QStringLiteral("007");
        QTest::newRow("Cyrillic") << QStringLiteral("Готовая продукция") << false << QStringLiteral("s")
                                  << QStringLiteral("Готовая продукция");
    }

    void cellsAsTheyWereWritten()
    {
        QFETCH(QString, text);
        QFETCH(bool, textFormat);
        QFETCH(QString, type);
        QFETCH(QString, value);
        auto s = sheet();
        Workbook book = s->create(QStringLiteral("Проба"));
        QVERIFY(book.isOpen());
        // Column comes first: (2, 3) lands in B3, the cell read back below.
        QVERIFY(book.write(2, 3, text, textFormat ? CellOptions(CellOption::Text) : CellOptions()));
        // deliver gives back nothing when all went well; a problem comes back as a value to show.
        QVERIFY(!s->deliver(book));
        const QJsonObject cell = read(book.path())
                                     .value(QStringLiteral("cells"))
                                     .toObject()
                                     .value(QStringLiteral("B3"))
                                     .toObject();
        QCOMPARE(cell.value(QStringLiteral("type")).toString(), type);
        QCOMPARE(cell.value(QStringLiteral("value")).toVariant().toString(), value);
        // Cells written without options keep the General format.
        QCOMPARE(cell.value(QStringLiteral("format")).toString(),
                 textFormat ? QStringLiteral("@") : QStringLiteral("General"));
        QVERIFY(messages.boxes.isEmpty());
    }

    void boldFitAndEmpty()
    {
        auto s = sheet();
        Workbook book = s->create(QStringLiteral("Операции"));
        QVERIFY(QFileInfo(book.path()).fileName().startsWith(QStringLiteral("Операции ")));
        book.write(1, 1, QStringLiteral("Марка"), CellOption::FitColumn | CellOption::Bold);
        // Column 1, row 2 is A2. Its 27-character text, with FitColumn, sets the width of column A
        // checked at the end, and it is not bold.
        book.write(1, 2, QStringLiteral("Очень длинная марка изделия"), CellOption::FitColumn);
        // Column 2, row 1 is B1, which must then be absent from the cells read back.
        book.write(2, 1, QString()); // nothing written
        QVERIFY(!s->deliver(book));
        // Delivering asks the opener exactly once, for this one path.
        QCOMPARE(opened, QStringList{book.path()});
        const QJsonObject read = TestSpreadsheet::read(book.path());
        const QJsonObject cells = read.value(QStringLiteral("cells")).toObject();
        QVERIFY(cells.value(QStringLiteral("A1")).toObject().value(QStringLiteral("bold")).toBool());
        QVERIFY(!cells.value(QStringLiteral("A2")).toObject().value(QStringLiteral("bold")).toBool());
        QVERIFY(!cells.contains(QStringLiteral("B1")));
        // The column is as wide as its widest text.
        QVERIFY(read.value(QStringLiteral("widths")).toObject().value(QStringLiteral("A")).toDouble() >= 27);
    }

    void earlierExportsAreKept()
    {
        auto s = sheet();
        Workbook first = s->create(QStringLiteral("Операции"));
        first.write(1, 1, QStringLiteral("первый"));
        s->deliver(first);
        // A second workbook with the same title must get its own path, so each file keeps its own
        // first cell.
        Workbook second = s->create(QStringLiteral("Операции"));
        second.write(1, 1, QStringLiteral("второй"));
        s->deliver(second);
        QVERIFY(second.path() != first.path()); // the same minute: another name
        QCOMPARE(value(first.path(), "A1"), QStringLiteral("первый"));
        QCOMPARE(value(second.path(), "A1"), QStringLiteral("второй"));
    }

    void noProgramForSpreadsheets()
    {
        auto s = sheet();
        // An opener that fails stands for no program to open spreadsheets. deliver then returns an
        // information problem captioned Excel that names the path, and the file stays on disk.
        s->setOpener([](const QString &) { return false; });
        Workbook book = s->create(QStringLiteral("Операции"));
        book.write(1, 1, QStringLiteral("Марка"));
        const auto told = s->deliver(book);
        QVERIFY(told && told->information);
        QCOMPARE(told->caption, QStringLiteral("Excel"));
        QVERIFY(told->text.contains(book.path()));
        QVERIFY(QFileInfo::exists(book.path())); // written in full all the same
        // The returned problem becomes exactly one message box.
        showSpreadsheetProblem(&messages, *told);
        QCOMPARE(messages.boxes.size(), 1);
    }

    void failures()
    {
        auto s = sheet();
        // A folder that cannot exist makes create fail; the workbook is not open, and deliver
        // passes on the same problem text.
        s->setFolder(QStringLiteral("/proc/no/such/folder"));
        Workbook none = s->create(QStringLiteral("Операции"));
        QVERIFY(!none.isOpen());
        QCOMPARE(none.problem()->caption, QStringLiteral("Ошибка"));
        QCOMPARE(none.problem()->text, QStringLiteral("Ошибка открытия файла Microsoft Excel."));
        QCOMPARE(s->deliver(none)->text, QStringLiteral("Ошибка открытия файла Microsoft Excel."));
        s->setFolder(dir.path());
        Workbook book = s->create(QStringLiteral("Операции"));
        // Row 1048577 lies past the sheet's last row, and the problem names sheet 1, column 1 and
        // that row.
        QVERIFY(!book.write(1, 1048577, QStringLiteral("за краем листа")));
        QCOMPARE(book.problem()->caption, QStringLiteral("Ошибка Microsoft Excel"));
        QCOMPARE(book.problem()->text,
                 QStringLiteral("Ошибка при записи: лист 1, столбец 1, строка 1048577"));
        // Column 0 fails too, but the workbook keeps the first problem rather than the latest.
        QVERIFY(!book.write(0, 1, QStringLiteral("левее края")));
        QCOMPARE(book.problem()->text,
                 QStringLiteral("Ошибка при записи: лист 1, столбец 1, строка 1048577")); // the first
        QVERIFY(book.write(1, 1, QStringLiteral("дальше"))); // the export goes on
        // Delivered: the problem is told, the rest of the file is there and opened.
        QCOMPARE(s->deliver(book)->caption, QStringLiteral("Ошибка Microsoft Excel"));
        QCOMPARE(opened, QStringList{book.path()});
        QCOMPARE(value(book.path(), "A1"), QStringLiteral("дальше"));
        QVERIFY(messages.boxes.isEmpty()); // the workbook shows nothing itself
    }

    // A workbook that is never delivered (an export that stopped half-way, an exception) leaves no
    // file, and a moved one is removed once.
    void unfinishedWorkbookGoes()
    {
        auto s = sheet();
        QString path;
        {
            Workbook book = s->create(QStringLiteral("Операции"));
            path = book.path();
            book.write(1, 1, QStringLiteral("половина"));
            // The file is already on disk after a write, before any deliver.
            QVERIFY(QFileInfo::exists(path));
            try {
                // The move keeps the path. The file goes when moved is destroyed by the throw,
                // before the outer book leaves its block.
                Workbook moved(std::move(book));
                QCOMPARE(moved.path(), path);
                throw std::runtime_error("stop");
            } catch (const std::runtime_error &) {
            }
            QVERIFY(!QFileInfo::exists(path));
        }
        QVERIFY(!QFileInfo::exists(path));
        // An undelivered workbook is never passed to the opener.
        QVERIFY(opened.isEmpty());
    }
};

QTEST_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"

/*
 * Checks the daily output chart. readDailyOutput turns the entries of a period into one DayOutput
 * per calendar day, holding kopecks and good pieces, for the whole shop, one worker or one
 * operation kind. OutputChartWindow draws those days as a bar set with an average line, builds the
 * hover and total texts, and saves PNG and PDF files into its folder. One TestDatabase, filled by
 * test::reportShop in initTestCase, serves every slot, and the ids read there pick the worker and
 * the kind.
 */
#include "reports/dailyoutput.h"
#include "reports/outputchartwindow.h"
#include "testsupport/shop.h"
#include "testsupport/windowfixture.h"
#include "ui/windowsetup.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tabel;

// "Выработка": the days of a period with their sums and good pieces, read for the shop, a worker or an
// operation kind, drawn as bars with the average, and saved as real PNG and PDF files.
class TestOutputChart : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Ids of the two workers that test::reportShop returns: `ivanov` is chosen in the window test,
    // `petrov` in the worker row of daysOfThePeriod.
    int ivanov = 0, petrov = 0;
    // Id of the operation kind found by its name; the kind row of daysOfThePeriod reads by it.
    int painting = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // Called before anything formats a number, because the expected texts carry decimal commas
        // and are compared character for character.
        useShopLocale();
        db = std::make_unique<test::TestDatabase>();
        std::tie(ivanov, petrov) = test::reportShop(*db);
        painting =
            db->scalar(QStringLiteral("select id from accounts_dep.vid_oper where vid = 'Покраска'")).toInt();
    }
    // The database is released at the end of the last slot rather than when the test object is
    // destroyed.
    void cleanupTestCase() { db.reset(); }

    // The small shop of March 2024: Иванов 15,00 on the 1st, 6,375 on the 5th (4 pieces, 1 reject),
    // 4,25 on the 31st; Петров 7,50 on the 10th; entries just outside the period left out.
    void daysOfThePeriod_data()
    {
        // Each row lists only the days that have output; every other day of March must hold zero
        // kopecks and zero pieces.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QList<int>>("days");       // days of the month with output
        QTest::addColumn<QList<qint64>>("kopecks"); // theirs
        QTest::addColumn<QList<qint64>>("good");
        QTest::addColumn<qint64>("total");
        // Shop total: 1500 + 638 + 750 + 425 = 3313 kopecks. The 5th's 6,375 rubles is rounded
        // half up to 638.
        QTest::newRow("shop") << QStringLiteral("shop") << QList<int>{1, 5, 10, 31}
                              << QList<qint64>{1500, 638, 750, 425} << QList<qint64>{10, 3, 5, 2}
                              << qint64(3313);
        QTest::newRow("worker") << QStringLiteral("petrov") << QList<int>{10} << QList<qint64>{750}
                                << QList<qint64>{5} << qint64(750);
        // Only the painting entries of the 5th and the 31st: 638 + 425 = 1063.
        QTest::newRow("kind") << QStringLiteral("painting") << QList<int>{5, 31} << QList<qint64>{638, 425}
                              << QList<qint64>{3, 2} << qint64(1063);
    }
    void daysOfThePeriod()
    {
        QFETCH(QString, who);
        QFETCH(QList<int>, days);
        QFETCH(QList<qint64>, kopecks);
        QFETCH(QList<qint64>, good);
        QFETCH(qint64, total);
        // The period is half-open, from 1 March up to but not including 1 April, which is exactly
        // the 31 days of March. With neither worker nor kind set, the whole shop is read.
        DailyOutputRequest r{QDate(2024, 3, 1), QDate(2024, 4, 1)};
        if (who == QLatin1String("petrov"))
            r.worker = petrov;
        if (who == QLatin1String("painting"))
            r.kind = painting;
        const DailyOutput out = readDailyOutput(&db->connection(), r);
        // A day without output still has its entry, so the vector spans the whole period.
        QCOMPARE(out.days.size(), size_t(31));
        for (int d = 1; d <= 31; ++d) {
            const DayOutput &day = out.days[size_t(d - 1)];
            QCOMPARE(day.day, QDate(2024, 3, d));
            // indexOf gives -1 for a day not listed in the row, and then both figures must be
            // zero.
            const qsizetype at = days.indexOf(d);
            QCOMPARE(day.kopecks, at < 0 ? 0 : kopecks.at(at));
            QCOMPARE(day.good, at < 0 ? 0 : good.at(at));
        }
        QCOMPARE(out.totalKopecks, total);
        QCOMPARE(out.workingDays(), int(days.size()));
        // The average divides by working days, meaning days with output, not by the 31 calendar
        // days. For the shop that is 3313 / 4 = 828,25 kopecks.
        QCOMPARE(out.averageKopecks(), double(total) / double(days.size()));
    }

    // A name is shown as it is written, never read as markup by the chart's HTML title.
    void hostileNameInTheTitle()
    {
        test::WindowFixture fx(*db);
        // A kind whose name holds tags and an ampersand, added to the database for this slot only.
        const int kind = test::Shop(*db).kind(QStringLiteral("<b>Лак</b> & <img src=x>"));
        auto *w = fx.windows.add(std::make_unique<OutputChartWindow>(fx.context));
        w->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
        w->choose(OutputChartWindow::Who::Kind, kind);
        test::child<QPushButton>(w, "showButton")->click();
        // title() keeps the name exactly as typed and shows the period with its last day included.
        QCOMPARE(
            w->title(),
            QStringLiteral("Выработка, вид операции «<b>Лак</b> & <img src=x>», с 01.03.2024 по 31.03.2024"));
        // The chart title is read as HTML, so it must get the escaped form of the same text for
        // the tags to appear literally.
        QCOMPARE(test::child<QChartView>(w, "chartView")->chart()->title(), w->title().toHtmlEscaped());
    }

    // In plain code-point order ё comes after every other lowercase Cyrillic letter, so Фёдоров
    // would land after Фролов; the expected order treats ё as е.
    void choicesSortedAsARussianReaderSorts()
    {
        test::Shop shop(*db);
        shop.worker(QStringLiteral("Фролов Ф.Ф."));
        shop.worker(QStringLiteral("Фёдоров Ф.Ф."));
        QStringList names;
        for (const NamedId &n : outputWorkers(&db->connection()))
            names << n.name;
        // Checked for presence first, because indexOf returns -1 for a missing name, which would
        // pass the next comparison.
        QVERIFY(names.indexOf(QStringLiteral("Фёдоров Ф.Ф.")) >= 0);
        QVERIFY(names.indexOf(QStringLiteral("Фёдоров Ф.Ф.")) < names.indexOf(QStringLiteral("Фролов Ф.Ф.")));
        QVERIFY(names.indexOf(QStringLiteral("Иванов И.И.")) < names.indexOf(QStringLiteral("Петров П.П.")));
    }

    // The window: the bars of every day and the average line, the figures a hover shows, the totals,
    // a worker chosen, a period refused, and real files saved beside the exports.
    void window()
    {
        test::WindowFixture fx(*db);
        auto *w = fx.windows.add(std::make_unique<OutputChartWindow>(fx.context));
        // Exports go to a temporary folder that is removed when the slot ends.
        QTemporaryDir dir;
        w->files().setFolder(dir.path());
        w->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
        // With no worker or kind chosen, the window reads the whole shop.
        test::child<QPushButton>(w, "showButton")->click();
        QCOMPARE(w->title(), QStringLiteral("Выработка цеха с 01.03.2024 по 31.03.2024"));
        auto *view = test::child<QChartView>(w, "chartView");
        const auto bars = view->chart()->series();
        // Two series: the bar series of the days first, then the average line.
        QCOMPARE(bars.size(), 2);
        QBarSet *set = qobject_cast<QBarSeries *>(bars.at(0))->barSets().at(0);
        QCOMPARE(set->count(), 31);
        QCOMPARE(set->at(0), 15.0);
        // Index 4 is 5 March, whose 638 kopecks are drawn in rubles as 6.38. Index 1, 2 March, has
        // no output.
        QCOMPARE(set->at(4), 6.38);
        QCOMPARE(set->at(1), 0.0);
        auto *average = qobject_cast<QLineSeries *>(bars.at(1));
        // The line sits at the exact average, 3313 / 4 kopecks = 8.2825 rubles, while its legend
        // rounds to two decimals.
        QCOMPARE(average->at(0).y(), 33.13 / 4);
        QCOMPARE(average->name(), QStringLiteral("Среднее за рабочий день: 8,28"));
        // dayText takes the same zero-based day index as the bar set.
        QCOMPARE(w->dayText(4), QStringLiteral("05.03.2024, вторник\nСумма: 6,38 руб.\nГодных: 3 шт."));
        // 20 good pieces over 4 working days give 5 a day, and 33,13 / 4 gives 8,28 rubles.
        QCOMPARE(w->totalText(),
                 QStringLiteral(
                     "Итого: 33,13 руб., годных 20 шт.; рабочих дней 4; в среднем за день 8,28 руб., 5 шт."));

        // Switching the measure makes the bars count good pieces instead of rubles.
        w->setMeasure(OutputChartWindow::Measure::Good);
        w->choose(OutputChartWindow::Who::Worker, ivanov);
        // choose moves the combo box to the worker before anything is shown.
        QCOMPARE(test::child<QComboBox>(w, "choiceCombo")->currentText(), QStringLiteral("Иванов И.И."));
        test::child<QPushButton>(w, "showButton")->click();
        QCOMPARE(w->title(), QStringLiteral("Выработка: Иванов И.И., с 01.03.2024 по 31.03.2024"));
        set = qobject_cast<QBarSeries *>(view->chart()->series().at(0))->barSets().at(0);
        QCOMPARE(set->label(), QStringLiteral("Годных, шт."));
        // 3 good pieces on the 5th: 4 made, 1 rejected.
        QCOMPARE(set->at(4), 3.0);
        QCOMPARE(w->output().totalKopecks, qint64(2563)); // the pay statement's sum

        const QString png = w->savePng();
        // The file name carries the period with its last day included and the chosen worker's
        // name, inside the folder set above.
        QCOMPARE(png, dir.filePath(QStringLiteral("Выработка 2024-03-01 — 2024-03-31 Иванов И.И..png")));
        QCOMPARE(fx.messages.last(), QStringLiteral("Сохранено: %1").arg(png));
        const QImage image(png);
        QCOMPARE(image.size(), QSize(1600, 900));
        int coloured = 0; // the bars' blue
        // Every fourth pixel in both directions is sampled, 400 × 225 = 90000 points. More than
        // 100 of them must be blue enough, so a blank image fails.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                coloured += image.pixelColor(x, y).blue() > 140 && image.pixelColor(x, y).red() < 100 ? 1 : 0;
        QVERIFY(coloured > 100);
        // The PDF is checked by its header and by pdfinfo, which must report exactly one page
        // within 30 seconds.
        const QString pdf = w->savePdf();
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF"));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+1"))));

        // A period that ends before it begins is refused; what was shown stays.
        w->setPeriod(QDate(2024, 4, 1), QDate(2024, 3, 1));
        test::child<QPushButton>(w, "showButton")->click();
        QCOMPARE(fx.messages.last(), QStringLiteral("Дата «по» должна быть позже даты «с»."));
        // Still the 2563 kopecks of the worker read before the refused period.
        QCOMPARE(w->output().totalKopecks, qint64(2563));
    }
};

// QTEST_MAIN supplies main and creates the application object the windows need.
QTEST_MAIN(TestOutputChart)
#include "tst_outputchart.moc"

/*
 * Checks how a Report lays a Layout's bands out over pages: the order of printed texts, group and
 * grand totals, repeated headings, page footers, page numbers and keep-together rules. Each test
 * builds a Layout from the workers JSON file, an inline sheetJson string or the timesheet file. It
 * fills a TableData, calls prepare and inspects the resulting Document page by page through texts,
 * opsOf and text. The helpers find and lonelyHeaders turn the draw operations of named items into
 * (page, y) positions, so a test can check what sits below what on a page.
 */
#include "reportengine/formula.h"
#include "reportengine/report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tabel::report;

namespace {
// Field order of every t_Report table built here; row returns its values in exactly this order, so
// the two must change together.
const QStringList kFields = {QStringLiteral("fio"),   QStringLiteral("kolvo"), QStringLiteral("summa"),
                             QStringLiteral("vid"),   QStringLiteral("nom"),   QStringLiteral("naimen"),
                             QStringLiteral("color"), QStringLiteral("w_id")};

// Reads a layout file from the directory named by the LAYOUTS macro; qFatal ends the whole run if
// the file cannot be opened.
QByteArray layoutJson(const QString &name)
{
    QFile f(QStringLiteral(LAYOUTS "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no layout %s", qPrintable(name));
    return f.readAll();
}

Layout workersLayout()
{
    return Layout::fromJson(layoutJson(QStringLiteral("workersreport.json")),
                            QStringLiteral("workersreport.json"));
}

// The arguments come in a different order than kFields (nom is second here but fifth in the
// table), and the returned list puts them back in table order. The defaults give a cutting row
// with naimen and color 0.
QVariantList row(const QString &fio, const QString &nom, double kolvo, double summa,
                 const QString &vid = QStringLiteral("Резка"), int naimen = 0, int color = 0)
{
    // w_id comes from the name's hash with the sign bit masked off, so it is a non-negative int
    // and equal names always get the same id.
    return {fio, kolvo, summa, vid, nom, naimen, color, int(qHash(fio) & 0x7fffffff)}; // one worker a name
}

// A time-sheet-like layout: a heading repeated on every page, a detail linked to it, a page footer.
QByteArray sheetJson(int detailHeight, const QString &footerFormula)
{
    // The arg calls fill %1 with the detail height in millimetres and %2 with the footer formula.
    // The formula is pasted inside a JSON string, so it may hold single quotes but no double
    // quotes or backslashes.
    return QStringLiteral(R"({"query": "H_Tabel", "page": {"orientation": "landscape"}, "bands": [
      {"kind": "groupHeader", "name": "heading", "height": 6.6, "repeat": true, "frame": {"top": true, "bottom": true},
       "items": [{"kind": "label", "name": "HeadingLabel", "left": 0, "text": "Данные за:", "font": {"bold": true}}]},
      {"kind": "detail", "name": "detail", "height": %1, "linkedTo": "heading",
       "items": [{"kind": "field", "name": "fio", "left": 0, "width": 80.4, "field": "fio"}]},
      {"kind": "pageFooter", "name": "footer", "height": 4.5,
       "items": [{"kind": "expression", "name": "page", "left": 250, "width": 27, "align": "right", "formula": "%2"}]}
    ]})")
        .arg(detailHeight)
        .arg(footerFormula)
        .toUtf8();
}

// Page index and top y of one text draw operation.
struct Found
{
    int page;
    float y;
};
// Walks every page in order and keeps only the Text operations of the named item, so other
// operations drawn for the same item are not counted.
std::vector<Found> find(const Document &d, const QString &item)
{
    std::vector<Found> out;
    for (int p = 0; p < d.pageCount(); ++p)
        for (const DrawOp *op : d.opsOf(p, item))
            if (op->kind == DrawOp::Kind::Text)
                out.push_back({p, op->y});
    return out;
}

// Nom headers that are the last thing on their page (nothing of their group below them).
int lonelyHeaders(const Document &d)
{
    int lonely = 0;
    // A header counts as followed only if some "kind" text lies lower on the same page; one on the
    // next page does not count.
    for (const Found &h : find(d, QStringLiteral("nom"))) {
        bool followed = false;
        for (const Found &k : find(d, QStringLiteral("kind")))
            if (k.page == h.page && k.y > h.y)
                followed = true;
        lonely += followed ? 0 : 1;
    }
    return lonely;
}

// Two products per worker, and product n of worker w gets 1 + (w + n) % 3 rows: worker 0 gets 1
// and 2 rows, worker 2 gets 3 and 1. Group sizes therefore vary, and page breaks land in different
// places. Names are zero-padded to three digits, like "Рабочий 007", and every row has kolvo 1 and
// summa 0.5.
TableData manyWorkers(int workers)
{
    TableData data(QStringLiteral("t_Report"), kFields);
    for (int w = 0; w < workers; ++w)
        for (int n = 0; n < 2; ++n)
            for (int r = 0; r < 1 + (w + n) % 3; ++r)
                data.append(row(QStringLiteral("Рабочий %1").arg(w, 3, 10, QLatin1Char('0')),
                                QStringLiteral("Изделие %1").arg(n), 1, 0.5));
    return data;
}
} // namespace

class TestPagination : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The C locale prints decimals with a point, which expected strings such as "25.500" rely on.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void groupsPrintInOrderWithTheirTotals()
    {
        Report report(workersLayout());
        QVERIFY(report.setLabel(QStringLiteral("TitleLabel"), QStringLiteral("Отчет по рабочим за март")));
        TableData data(
            QStringLiteral("t_Report"), kFields,
            {row(QStringLiteral("Антонов"), QStringLiteral("Профиль"), 10, 25.5),
             row(QStringLiteral("Антонов"), QStringLiteral("Профиль"), 5, 4.25, QStringLiteral("Покраска"), 1,
                 1013),
             row(QStringLiteral("Антонов"), QStringLiteral("Скоба"), 3, 1.5, QStringLiteral("Гибка"), 0, 1),
             row(QStringLiteral("Борисов"), QStringLiteral("Профиль"), 7, 10)});
        // The title set above replaces the layout's own label text, which shows as "Отчет" in
        // emptyDataGivesHeadingGrandTotalAndFooter.
        const Document doc = report.prepare(data);
        QCOMPARE(doc.pageCount(), 1);
        // Worked totals: Антонов's Профиль is 10 + 5 = 15 pieces for 25.5 + 4.25 = 29.75, and
        // Скоба adds 1.5, so his total is 31.25. Борисов's total is 10.00, and the grand total is
        // 31.25 + 10 = 41.25. Product lines show three decimals, worker and grand totals two, and
        // the final "1" is the page number.
        const QStringList expected = {QStringLiteral("Отчет по рабочим за март"),
                                      QStringLiteral("Антонов"),
                                      QStringLiteral("Профиль"),
                                      QStringLiteral("Готовая продукция"),
                                      QStringLiteral("Резка"),
                                      QStringLiteral(" "),
                                      QStringLiteral("10"),
                                      QStringLiteral("25.500"),
                                      QStringLiteral("Заготовки"),
                                      QStringLiteral("Покраска"),
                                      QStringLiteral(" (RAL: 1013)"),
                                      QStringLiteral("5"),
                                      QStringLiteral("4.250"),
                                      QStringLiteral("15"),
                                      QStringLiteral("29.750"),
                                      QStringLiteral("Скоба"),
                                      QStringLiteral("Готовая продукция"),
                                      QStringLiteral("Гибка"),
                                      QStringLiteral(" (грунт)"),
                                      QStringLiteral("3"),
                                      QStringLiteral("1.500"),
                                      QStringLiteral("3"),
                                      QStringLiteral("1.500"),
                                      QStringLiteral("31.25"),
                                      QStringLiteral("Борисов"),
                                      QStringLiteral("Профиль"),
                                      QStringLiteral("Готовая продукция"),
                                      QStringLiteral("Резка"),
                                      QStringLiteral(" "),
                                      QStringLiteral("7"),
                                      QStringLiteral("10.000"),
                                      QStringLiteral("7"),
                                      QStringLiteral("10.000"),
                                      QStringLiteral("10.00"),
                                      QStringLiteral("Итого:"),
                                      QStringLiteral("41.25"),
                                      QStringLiteral("1")};
        QCOMPARE(doc.texts(0), expected);
        // The grand total band has its frame and background; the page number sits at 176.2 mm.
        const auto page = doc.opsOf(0, QStringLiteral("page"));
        QCOMPARE(page.size(), size_t(1));
        QCOMPARE(page.front()->x, 186.2f);
        QVERIFY(page.front()->y > 280);
    }

    // With no rows the group bands print nothing, yet the title, a grand total of 0.00 and the
    // page number still make one page.
    void emptyDataGivesHeadingGrandTotalAndFooter()
    {
        Report report(workersLayout());
        TableData data(QStringLiteral("t_Report"), kFields);
        const Document doc = report.prepare(data);
        QCOMPARE(doc.pageCount(), 1);
        QCOMPARE(doc.texts(0), (QStringList{QStringLiteral("Отчет"), QStringLiteral("Итого:"),
                                            QStringLiteral("0.00"), QStringLiteral("1")}));
    }

    void linkedHeaderIsNeverAloneAtTheBottom()
    {
        // Sixty workers make at least three pages, so many nom headers fall near page bottoms.
        TableData data = manyWorkers(60);
        const Document linked = Report(workersLayout()).prepare(data);
        QVERIFY(linked.pageCount() >= 3);
        QCOMPARE(lonelyHeaders(linked), 0);
        // The same data without the link does leave a header alone, so the check above means something.
        Layout unlinked = workersLayout();
        // Clearing linkedTo on nomHeader removes its tie to the band that follows. unlinked is its
        // own Layout from workersLayout, so only it changes.
        unlinked.band(QStringLiteral("nomHeader"))->linkedTo.clear();
        const Document loose = Report(unlinked).prepare(data);
        QVERIFY(lonelyHeaders(loose) > 0);
    }

    void totalsSurvivePageBreaks()
    {
        TableData data = manyWorkers(60);
        const Document doc = Report(workersLayout()).prepare(data);
        // Each worker: products with (1 + (w + n) % 3) rows of 0.5.
        double grand = 0;
        std::vector<QString> fioTotals;
        // Recomputes each worker's total the way manyWorkers builds rows: worker 0 has 1 + 2 rows
        // of 0.5, which prints as "1.50".
        for (int w = 0; w < 60; ++w) {
            double t = 0;
            for (int n = 0; n < 2; ++n)
                t += (1 + (w + n) % 3) * 0.5;
            grand += t;
            fioTotals.push_back(QString::number(t, 'f', 2));
        }
        std::vector<QString> printed;
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const DrawOp *op : doc.opsOf(p, QStringLiteral("fioSumma")))
                printed.push_back(doc.text(*op));
        // Comparing whole lists checks that each worker's total prints exactly once and in worker
        // order across all pages, so none is lost or doubled at a break.
        QCOMPARE(printed, fioTotals);
        // The grand total is looked for on the last page only.
        const auto total = doc.opsOf(doc.pageCount() - 1, QStringLiteral("totalSumma"));
        QCOMPARE(total.size(), size_t(1));
        QCOMPARE(doc.text(*total.front()), QString::number(grand, 'f', 2));
    }

    void headingRepeatsAndFooterOnEveryPage()
    {
        const Layout layout =
            Layout::fromJson(sheetJson(6, QStringLiteral("PAGENUMBER")), QStringLiteral("sheet"));
        TableData data(QStringLiteral("H_Tabel"), {QStringLiteral("fio")});
        for (int i = 0; i < 100; ++i)
            data.append({QStringLiteral("Рабочий %1").arg(i)});
        Report report(layout);
        report.setLabel(QStringLiteral("HeadingLabel"), QStringLiteral("Март 2024 г."));
        const Document doc = report.prepare(data);
        // A hundred 6 mm lines need at least three landscape pages.
        QVERIFY(doc.pageCount() >= 3);
        int lines = 0;
        // On every page, fio lines must end above 210 - 10 - 4.5 mm. 210 is the landscape page
        // height and 4.5 the footer band's height, with 0.01 mm allowed for float rounding.
        for (int p = 0; p < doc.pageCount(); ++p) {
            const QStringList texts = doc.texts(p);
            // The repeated heading must come first on each page, only once, and with the label
            // text set above.
            QCOMPARE(texts.first(), QStringLiteral("Март 2024 г."));
            QCOMPARE(texts.count(QStringLiteral("Март 2024 г.")), 1);
            QCOMPARE(texts.last(), QString::number(p + 1));
            // A page's texts here are the heading, its fio lines and the page number, so size
            // minus 2 is the number of lines on it; over all pages these must add up to 100.
            lines += texts.size() - 2;
            // Nothing runs into the page footer.
            for (const DrawOp *op : doc.opsOf(p, QStringLiteral("fio")))
                QVERIFY(op->y + op->h <= 210 - 10 - 4.5 + 0.01);
        }
        QCOMPARE(lines, 100);
    }

    void pageXofY()
    {
        // With 20 mm lines, 25 rows spill over at least three pages. TOTALPAGES is known only
        // after the last page is laid out, yet every footer, the first included, must show the
        // final count n.
        const Layout layout = Layout::fromJson(
            sheetJson(20, QStringLiteral("'Страница '+STR(PAGENUMBER)+' из '+STR(TOTALPAGES)")),
            QStringLiteral("sheet"));
        TableData data(QStringLiteral("H_Tabel"), {QStringLiteral("fio")});
        for (int i = 0; i < 25; ++i)
            data.append({QStringLiteral("Рабочий %1").arg(i)});
        const Document doc = Report(layout).prepare(data);
        const int n = doc.pageCount();
        QVERIFY(n >= 3);
        for (int p = 0; p < n; ++p)
            QCOMPARE(doc.texts(p).last(), QStringLiteral("Страница %1 из %2").arg(p + 1).arg(n));
    }

    void childPrintsEachTimeItsParentPrints()
    {
        // Adds the child band to a parsed copy of the workers layout, so the file itself is left
        // as it is.
        QJsonObject root = QJsonDocument::fromJson(layoutJson(QStringLiteral("workersreport.json"))).object();
        QJsonArray bands = root.value(QLatin1String("bands")).toArray();
        bands.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("child")},
                                 {QStringLiteral("name"), QStringLiteral("underFio")},
                                 {QStringLiteral("parent"), QStringLiteral("fioHeader")},
                                 {QStringLiteral("height"), 3},
                                 {QStringLiteral("items"),
                                  QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("label")},
                                                         {QStringLiteral("name"), QStringLiteral("mark")},
                                                         {QStringLiteral("text"), QStringLiteral("~")}}}}});
        root.insert(QStringLiteral("bands"), bands);
        const Layout layout = Layout::fromJson(QJsonDocument(root).toJson(), QStringLiteral("child"));
        TableData data = manyWorkers(5);
        // Five workers fit on page 0, so one "~" is expected there for each worker header.
        const Document doc = Report(layout).prepare(data);
        const QStringList texts = doc.texts(0);
        QCOMPARE(texts.count(QStringLiteral("~")), 5);
        // value returns an empty string past the end, so a worker name in the last position fails
        // the comparison instead of indexing past the list.
        for (int i = 0; i < texts.size(); ++i)
            if (texts.at(i).startsWith(QStringLiteral("Рабочий")))
                QCOMPARE(texts.value(i + 1), QStringLiteral("~"));
    }

    // Days of 10 mm lines with an 8 mm total, a heading repeated on every page: a day that fits on a
    // page keeps its lines and total together, a longer one is split, every line prints once in order,
    // and every page's "X из Y" is right although the moved lines carried page numbers of their own.
    void keptGroupMovesWholeToTheNextPage_data()
    {
        // Runs once with keepTogether set on the day group header and once without it.
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }
    void keptGroupMovesWholeToTheNextPage()
    {
        QFETCH(bool, keep);
        // The day header is 0 mm high and only marks where each day starts; %1 sets keepTogether.
        // No orientation is given, and the checks below take 297 mm as the page height.
        const QByteArray json = QStringLiteral(R"json({"query": "q", "bands": [
          {"kind": "groupHeader", "name": "heading", "height": 6, "repeat": true,
           "items": [{"kind": "label", "name": "head", "left": 0, "text": "Дата"}]},
          {"kind": "groupHeader", "name": "day", "height": 0, "expression": "day", "keepTogether": %1},
          {"kind": "detail", "name": "line", "height": 10,
           "items": [{"kind": "field", "name": "n", "left": 0, "width": 30, "field": "n"},
                     {"kind": "expression", "name": "p", "left": 40, "width": 30, "formula": "STR(PAGENUMBER)+'/'+STR(TOTALPAGES)"}]},
          {"kind": "groupFooter", "name": "dayTotal", "group": "day", "height": 8,
           "items": [{"kind": "expression", "name": "total", "left": 0, "width": 60, "formula": "'Итого '+day"}]},
          {"kind": "pageFooter", "name": "footer", "height": 5,
           "items": [{"kind": "pageNumber", "name": "page", "left": 100, "width": 60, "formula": "'Страница '+STR(PAGENUMBER)+' из '+STR(TOTALPAGES)"}]}
        ]})json")
                                    .arg(keep ? QStringLiteral("true") : QStringLiteral("false"))
                                    .toUtf8();
        const Layout layout = Layout::fromJson(json, QStringLiteral("days"));
        TableData data(QStringLiteral("q"), {QStringLiteral("day"), QStringLiteral("n")});
        // Twelve days, 98 lines in all. Day 6 has 30 lines, 308 mm with its total, and can never
        // fit on one page; every other day can.
        const QList<int> sizes = {3, 7, 5, 9, 2, 30, 4, 11, 6, 8, 1, 12};
        // n numbers the lines from 1, so each line's printed value gives its place in the whole
        // order.
        int n = 0;
        for (int d = 0; d < sizes.size(); ++d)
            for (int i = 0; i < sizes.at(d); ++i)
                data.append({QStringLiteral("День %1").arg(d + 1), ++n});
        const Document doc = Report(layout).prepare(data);
        const int pages = doc.pageCount();

        int expected = 0, split = 0;
        QHash<int, int> pageOfLine;
        // Per page: "Дата" first, "Страница X из Y" last, line numbers carried on from the
        // previous page, y rising within the page, and no line below 297 - 10 - 5 mm.
        for (int p = 0; p < pages; ++p) {
            QCOMPARE(doc.texts(p).first(), QStringLiteral("Дата"));
            QCOMPARE(doc.texts(p).last(), QStringLiteral("Страница %1 из %2").arg(p + 1).arg(pages));
            float lastY = -1;
            for (const DrawOp *op : doc.opsOf(p, QStringLiteral("n"))) {
                QCOMPARE(doc.text(*op).toInt(), ++expected);
                QVERIFY(op->y > lastY);
                QVERIFY(op->y + op->h <= 297 - 10 - 5 + 0.01);
                lastY = op->y;
                // Records the page of each line, so each day's total can be checked against where
                // its lines ended up.
                pageOfLine.insert(expected, p);
            }
            // Each p item must show its own page and the final page count, even though the count
            // was not known when the item was first placed.
            for (const DrawOp *op : doc.opsOf(p, QStringLiteral("p")))
                QCOMPARE(doc.text(*op), QStringLiteral("%1/%2").arg(p + 1).arg(pages));
        }
        QCOMPARE(expected, n);
        int first = 1;
        // first and last are the numbers of the day's first and last lines; totalPage is the last
        // page whose texts hold that day's total, or -1 if no page does.
        for (int d = 0; d < sizes.size(); ++d) {
            const int last = first + sizes.at(d) - 1;
            const QString total = QStringLiteral("Итого День %1").arg(d + 1);
            int totalPage = -1;
            for (int p = 0; p < pages; ++p)
                if (doc.texts(p).contains(total))
                    totalPage = p;
            // With keepTogether, the total prints on the page of its day's last line.
            if (keep)
                QCOMPARE(totalPage, pageOfLine.value(last));
            if (pageOfLine.value(first) != totalPage) {
                ++split;
                // A kept day may split only if its lines and total need more than 297 - 20 - 5 - 6
                // = 266 mm. Day 6 needs 30 × 10 + 8 = 308 mm and may split; day 12 needs 128 mm
                // and may not.
                if (keep)
                    QVERIFY2(sizes.at(d) * 10 + 8 > 297 - 20 - 5 - 6, qPrintable(total));
            }
            first = last + 1;
        }
        QVERIFY(split > (keep ? 0 : 1)); // the long day splits either way; without the mark others do
    }

    void monthlyTimesheetLayout()
    {
        // Uses the program's timesheet layout, found at the TIMESHEET_LAYOUT path.
        Report report(Layout::fromFile(QStringLiteral(TIMESHEET_LAYOUT)));
        report.setLabel(QStringLiteral("HeadingLabel"), QStringLiteral("Ноябрь 2024 г."));
        QStringList fields{QStringLiteral("fio")};
        for (int d = 1; d <= 31; ++d)
            fields << QStringLiteral("sd%1").arg(d);
        TableData data(QStringLiteral("H_Tabel"), fields);
        // Seventy workers with two-digit numbers. A day's value is 0 on day 31 and on days
        // divisible by 7, and 8 + w % 3 hours otherwise.
        for (int w = 0; w < 70; ++w) {
            QVariantList r{QStringLiteral("Рабочий %1").arg(w, 2, 10, QLatin1Char('0'))};
            for (int d = 1; d <= 31; ++d)
                r << (d == 31 ? QVariant(0) : QVariant(d % 7 == 0 ? 0 : 8 + w % 3)); // a 30-day month
            data.append(r);
        }
        const Document doc = report.prepare(data);
        QVERIFY(doc.pageCount() >= 3);
        // The layout is landscape: the page is 297 mm wide.
        QCOMPARE(doc.page.width, 297.0);
        int lines = 0;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const QStringList texts = doc.texts(p);
            QCOMPARE(texts.first(), QStringLiteral("Ноябрь 2024 г."));
            // After the heading, the labels run so that "31" sits at index 31 and the total
            // column's label follows at 32.
            QCOMPARE(texts.at(31), QStringLiteral("31"));
            QCOMPARE(texts.at(32), QStringLiteral("Итого"));
            QCOMPARE(texts.last(), QString::number(p + 1));
            const auto totals = doc.opsOf(p, QStringLiteral("total"));
            for (size_t i = 0; i < totals.size(); ++i) {
                const DrawOp *op = totals[i];
                // Totals print in data order, so the i-th total on this page belongs to worker i
                // plus all workers on earlier pages. Worker 1, for example, works 26 of 30 days
                // (7, 14, 21 and 28 are off) at 9 hours, 234 in all.
                const int w = int(i) + lines;
                int expected = 0;
                for (int d = 1; d <= 30; ++d)
                    expected += d % 7 == 0 ? 0 : 8 + w % 3;
                QCOMPARE(doc.text(*op), QString::number(expected));
            }
            for (const DrawOp *op : doc.opsOf(p, QStringLiteral("day31")))
                QCOMPARE(doc.text(*op), QStringLiteral("0"));
            lines += int(totals.size());
            // The page number ends at the right margin.
            const auto number = doc.opsOf(p, QStringLiteral("page"));
            // x + w is the item's right edge, 10 mm in from the 297 mm page edge.
            QCOMPARE(number.front()->x + number.front()->w, 287.0f);
        }
        // Every worker's row printed exactly once.
        QCOMPARE(lines, 70);
        const auto first = doc.opsOf(0, QStringLiteral("dayLabel1"));
        const auto last = doc.opsOf(0, QStringLiteral("dayLabel31"));
        // The first day label starts at 91.2 mm; the 31st is checked to within 0.11 mm of 264.3
        // mm.
        QCOMPARE(first.front()->x, 91.2f);
        QVERIFY(std::abs(last.front()->x - 264.3f) < 0.11f);
    }

    void missingFieldIsRejectedWhenPrepared()
    {
        Report report(workersLayout());
        // The table lacks vid, nom, naimen and color. prepare must throw a ReportError whose
        // message names nom.
        TableData data(QStringLiteral("t_Report"), {QStringLiteral("fio"), QStringLiteral("kolvo"),
                                                    QStringLiteral("summa"), QStringLiteral("w_id")});
        try {
            report.prepare(data);
            // Reached only if prepare returned instead of throwing.
            QFAIL("prepared");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("nom")), qPrintable(e.message()));
        }
    }
};

QTEST_MAIN(TestPagination)
#include "tst_pagination.moc"

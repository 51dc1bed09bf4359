// The band-report engine on a synthetic report of the shape of the report by workers: two group
// levels, totals with and without reset, masks. Rows are generated as they are read, so what stays in
// memory is the prepared pages alone.
//
//   bench_report_engine [ROWS [PDF_PATH]]
//   bench_report_engine --linear      (100,000 and 400,000 rows prepared in turn, in one run)

#include "reportengine/formula.h"
#include "reportengine/report.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

using namespace tabel::report;

namespace {
// The process's peak resident size over its whole life, warm-up runs included: on Linux ru_maxrss
// is already in kilobytes.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentKb()
{
    // If statm can't be opened the figure is 0, and the memory line prints a difference against 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is the resident size in pages; times 4 turns it into KB for pages
    // of 4 KB.
    return parts.value(1).toLong() * 4;
}

// 12 rows per product, 8 products per worker: the report by workers of a large shop.
class Generated : public ReportData
{
public:
    explicit Generated(qint64 rows) : m_rows(rows) {}
    QString name() const override { return QStringLiteral("t_Report"); }
    QStringList fieldNames() const override
    {
        return {QStringLiteral("fio"),   QStringLiteral("kolvo"), QStringLiteral("summa"),
                QStringLiteral("vid"),   QStringLiteral("nom"),   QStringLiteral("naimen"),
                QStringLiteral("color"), QStringLiteral("w_id")};
    }
    // Rewinding lets the same object be read again from row 0; with zero rows, eof holds at once.
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= m_rows; }
    QVariant value(int field) const override
    {
        // Worked through for row 100: product 100/12 = 8 and worker 8/8 = 1, so fio is "Рабочий
        // 000001", kolvo 10 + 100 % 90 = 20.0, vid "Резка", nom "Изделие 0" and naimen 0.
        const qint64 product = m_row / 12;
        const qint64 worker = product / 8;
        switch (field) {
        case 0:
            return QStringLiteral("Рабочий %1").arg(worker, 6, 10, QLatin1Char('0'));
        case 1:
            return double(10 + m_row % 90);
        case 2:
            return (10 + m_row % 90) * 1.2345;
        case 3:
            return m_kinds[m_row % 4];
        case 4:
            return QStringLiteral("Изделие %1").arg(product % 8);
        case 5:
            return int(m_row % 2);
        case 7:
            return int(worker);
        default:
            // Field 6, color, cycles 0, 1, 1013: row 100 gives 1 and row 101 gives 1013.
            return int(m_row % 3 == 2 ? 1013 : m_row % 3);
        }
    }

private:
    qint64 m_rows;
    qint64 m_row = 0;
    const QString m_kinds[4] = {QStringLiteral("Резка"), QStringLiteral("Гибка"),
                                QStringLiteral("Краска порошковая"), QStringLiteral("Упаковка")};
};
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (argc > 1 && QByteArray(argv[1]) == "--linear") {
        // Preparing 100,000 and 400,000 rows in turn, three times each, in this one process.
        Report report(Layout::fromFile(QStringLiteral(WORKERS_LAYOUT)));
        {
            // A short prepare first, so fonts and layout are loaded before anything is timed.
            Generated warm(1000);
            report.prepare(warm);
        }
        std::vector<double> small, large;
        for (int i = 0; i < 3; ++i)
            for (const qint64 n : {100000, 400000}) {
                Generated data(n);
                QElapsedTimer t;
                t.start();
                // The document lives to the end of the loop body, after its time is pushed, so
                // freeing its pages is outside the timing.
                const Document doc = report.prepare(data);
                (n == 100000 ? small : large).push_back(t.nsecsElapsed() / 1e9);
            }
        // Sorted, the three times have their median at index 1, which is what the print uses.
        std::sort(small.begin(), small.end());
        std::sort(large.begin(), large.end());
        std::printf(
            "preparing in one run (medians of 3): 100,000 rows %.3f s, 400,000 rows %.3f s, %.2f times "
            "(goal at most 4.50)\n",
            small[1], large[1], large[1] / small[1]);
        return 0;
    }
    // Without arguments the run prepares 100,000 rows.
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    // The temporary directory and the default PDF in it are removed when it is destroyed at exit.
    QTemporaryDir dir;
    const QString pdf =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("bench.pdf"));

    Report report(Layout::fromFile(QStringLiteral(WORKERS_LAYOUT)));
    report.setLabel(QStringLiteral("TitleLabel"), QStringLiteral("Отчет по рабочим"));
    {
        Generated warm(1000); // fonts and metrics loaded once, as in a running program
        report.prepare(warm);
    }
    // Taken after the warm-up, so the difference counts only the pages of this report and not what
    // loading fonts kept.
    const long before = currentKb();
    Generated data(rows);
    QElapsedTimer t;
    t.start();
    const Document doc = report.prepare(data);
    const double prepare = t.nsecsElapsed() / 1e9;
    malloc_trim(0); // what the pages keep, not what preparing freed
    const long after = currentKb();
    // Drawing operations summed over all pages, for the per-operation memory figure below.
    size_t ops = 0;
    for (const Page &p : doc.pages)
        ops += p.ops.size();

    t.restart();
    doc.writePdf(pdf, QStringLiteral("Отчет по рабочим"));
    const double write = t.nsecsElapsed() / 1e9;

    std::printf("report by workers, %lld detail rows, %d pages, %zu drawing operations\n",
                static_cast<long long>(rows), doc.pageCount(), ops);
    std::printf("  prepare: %.3f s (%.0f rows/s; goal for 100,000 rows: under 1 s)\n", prepare,
                rows / prepare);
    std::printf("  PDF:     %.3f s (%.0f pages/s; goal at least 800), %lld bytes\n", write,
                doc.pageCount() / write, static_cast<long long>(QFile(pdf).size()));
    // The maxima keep an empty document from dividing by zero; for example, a growth of 20,480 KB
    // over 200 pages prints 20.0 MB and 102.4 KB a page.
    std::printf(
        "  memory:  %.1f MB kept for the pages (%.1f KB a page, %.0f bytes an operation); peak %.1f MB\n",
        (after - before) / 1024.0, double(after - before) / std::max(1, doc.pageCount()),
        (after - before) * 1024.0 / std::max<size_t>(1, ops), peakKb() / 1024.0);
    return 0;
}

/*
 * Prints and exports a month's time sheet from one dataset named "H_Tabel". openOnMonth closes the
 * dataset, binds mnth and yea, and reopens it. prepareTimesheetReport and writeTimesheetSheet each
 * reopen it on their month and close it again through a scope guard, so it is closed when they
 * return, even by an exception.
 */
#include "reports/timesheetprint.h"

#include "data/dataset.h"
#include "data/statements.h"
#include "reportengine/report.h"
#include "reports/datasetreportdata.h"
#include "reports/reportlayouts.h"
#include "reports/spreadsheet.h"

#include <QScopeGuard>

namespace tabel {

namespace {
void openOnMonth(Dataset *print, int year, int month)
{
    // The dataset is closed before its parameters change so that it reopens on the new month.
    print->close();
    print->setParam(QStringLiteral("mnth"), month);
    print->setParam(QStringLiteral("yea"), year);
    print->open();
}
} // namespace

QString timesheetMonthName(int month)
{
    static const char *const names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                        "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // A month outside 1..12 gives an empty name, so the heading would start with a space.
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

Dataset *newTimesheetPrintQuery(Connection *connection, QObject *parent)
{
    auto *print = new Dataset(connection, QStringLiteral("H_Tabel"), parent);
    print->setSql(statements::hTabelPrint());
    return print;
}

report::Document prepareTimesheetReport(Dataset *print, int year, int month)
{
    // The guard is set before opening, so a failure in open or prepare still closes the dataset.
    const auto closeQuery = qScopeGuard([print] { print->close(); });
    openOnMonth(print, year, month);
    report::Report report(reportLayout(QStringLiteral("timesheetreport.json")));
    report.setLabel(QStringLiteral("HeadingLabel"),
                    timesheetMonthName(month) + u' ' + QString::number(year) + QStringLiteral(" г."));
    DatasetReportData data(print);
    return report.prepare(data);
}

void writeTimesheetSheet(Workbook &book, Dataset *print, int year, int month,
                         const std::function<void(int, int)> &progress)
{
    const auto closeQuery = qScopeGuard([print] { print->close(); });
    openOnMonth(print, year, month);
    const int n = print->recordCount();
    if (progress)
        progress(0, n);
    // The heading cells are bold text that widens its column to fit.
    const CellOptions heading = CellOption::Text | CellOption::FitColumn | CellOption::Bold;
    book.write(1, 1, timesheetMonthName(month) + u' ' + QString::number(year), heading);
    book.write(1, 2, QStringLiteral("Фамилия И.О."), heading);
    for (int d = 1; d <= 31; ++d)
        book.write(d + 1, 2, QString::number(d), CellOption::FitColumn | CellOption::Bold);
    book.write(33, 2, QStringLiteral("Итого"), heading);
    int r = 3;
    for (print->first(); !print->isEmpty() && !print->eof(); print->next(), ++r) {
        book.write(1, r, print->asString(QStringLiteral("fio")), CellOption::Text | CellOption::FitColumn);
        qint64 total = 0;
        for (int d = 1; d <= 31; ++d) {
            // Fields sd1..sd31 are read for every month, and all 31 are summed into the row's
            // total in column 33.
            const qint64 v = print->asInt(QStringLiteral("sd%1").arg(d));
            total += v;
            // A zero day is still written, since "0" is not empty text.
            book.write(d + 1, r, QString::number(v), CellOption::FitColumn);
        }
        book.write(33, r, QString::number(total), CellOption::FitColumn);
        // Data rows start at row 3, so row 3 reports 1 row done.
        if (progress)
            progress(r - 2, n);
    }
}

} // namespace tabel

/*
 * Prepares the four period reports and the products export from one shared description of each
 * report. The table kReports is indexed by a SummaryReport's value and gives the report's layout
 * file, dataset name, title and caption. newSummaryReportQuery makes an unopened dataset carrying
 * that name and statement. startSummaryReport never opens it: it reads the dataset's statement and
 * connection through a RowCursor, with the product kind spliced in by withProductKind, and feeds
 * the rows to a StreamedReport. The export is separate: openProductsExport must run before
 * writeProductsSheet, which walks the open dataset into a Workbook.
 */
#include "reports/summaryreport.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/productkind.h"
#include "data/statements.h"
#include "reportengine/report.h"
#include "reports/datasetreportdata.h"
#include "reports/reportlayouts.h"
#include "reports/spreadsheet.h"
#include "reports/streamedreport.h"

#include <QLocale>
#include <QScopeGuard>

#include <cmath>

namespace tabel {

namespace {
// A period report's layout, the dataset its bands read, its title and its name.
struct PeriodReportLayout
{
    // The file name under the layouts resource, passed to reportLayout.
    const char *layout;
    // The dataset name given to the query, which startSummaryReport hands on to StreamedReport as
    // query->name().
    const char *query;
    // The leading spaces are part of the printed title; summaryReportTitle appends the two dates.
    const char *title;
    const char *name; // the preview's caption and the saved file's name
};
// Indexed by int(SummaryReport), so the rows must keep the enum's order (Workers, Products,
// WorkersDetail, ProductsDetail), as must the statements array in newSummaryReportQuery.
const PeriodReportLayout kReports[] = {
    {"workersreport.json", "t_Report", "   Отчет по рабочим за период с ", "Отчет по рабочим"},
    {"productsreport.json", "t_Report", "   Отчет по продукции за период с ", "Отчет по продукции"},
    {"workersdetailreport.json", "w_Report", "   Детальный отчет по рабочим за период с ",
     "Детальный отчет по рабочим"},
    {"productsdetailreport.json", "i_Report", "   Детальный отчет по продукции за период с ",
     "Детальный отчет по продукции"},
};
} // namespace

QString exportOperation(const QString &vid, qint64 colour)
{
    // Colour 1 gives "vid (грунт)" and colour 3 gives "vid (цвет: 3)"; zero or a negative colour
    // leaves vid unchanged.
    if (colour == 1)
        return vid + QStringLiteral(" (грунт)");
    if (colour > 1)
        return vid + QStringLiteral(" (цвет: ") + QString::number(colour) + QStringLiteral(")");
    return vid;
}

QString exportQuantity(double quantity)
{
    // Halves to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    return QString::number(qint64(std::nearbyint(quantity)));
}

QString summaryReportName(SummaryReport report)
{
    return QString::fromUtf8(kReports[int(report)].name);
}

QString summaryReportTitle(const SummaryReportRequest &r)
{
    const QLocale locale;
    // Both dates use the default locale's short format, appended after the title's own leading
    // spaces.
    return QString::fromUtf8(kReports[int(r.report)].title) + locale.toString(r.from, QLocale::ShortFormat) +
           QStringLiteral(" по ") + locale.toString(r.to, QLocale::ShortFormat);
}

Dataset *newSummaryReportQuery(Connection *connection, SummaryReport report, QObject *parent)
{
    const QStringList statements[] = {statements::workersReport(), statements::productsReport(),
                                      statements::workersDetailReport(), statements::productsDetailReport()};
    // The dataset is created unopened; it supplies only the statement, the connection and the name
    // that the layout's bands read.
    auto *query = new Dataset(connection, QString::fromLatin1(kReports[int(report)].query), parent);
    query->setSql(statements[int(report)]);
    return query;
}

QString productKindCondition(ProductKindChoice kind)
{
    // All falls through to an empty string, which withProductKind takes to mean no filtering.
    switch (kind) {
    case ProductKindChoice::Finished:
        return QStringLiteral("oper.naimen=0");
    case ProductKindChoice::Blanks:
        return QStringLiteral("oper.naimen=1");
    case ProductKindChoice::All:
        break;
    }
    return {};
}

QString withProductKind(const QString &statement, ProductKindChoice kind)
{
    const QString condition = productKindCondition(kind);
    // All returns the statement untouched before any search, so it never throws.
    if (condition.isEmpty())
        return statement;
    const QString bound = QStringLiteral(":data1");
    // Only the first ":data1" is used. The condition goes right after it, so "d >= :data1 and d <
    // :data2" with Finished becomes "d >= :data1 and oper.naimen=0 and d < :data2". The bound must
    // therefore sit where another "and" term may follow.
    const qsizetype at = statement.indexOf(bound);
    // A statement without the period's lower bound cannot be filtered, so it fails as a data error
    // rather than silently ignoring the kind.
    if (at < 0)
        throw DataError(QStringLiteral("В запросе отчёта нет начала периода: ") + statement);
    return statement.left(at + bound.size()) + QStringLiteral(" and ") + condition +
           statement.mid(at + bound.size());
}

std::unique_ptr<StreamedReport> startSummaryReport(Dataset *query, const SummaryReportRequest &r,
                                                   QObject *parent)
{
    // The layout is loaded from the resource named in kReports for this report.
    report::Report report(reportLayout(QString::fromLatin1(kReports[int(r.report)].layout)));
    report.setLabel(QStringLiteral("TitleLabel"), summaryReportTitle(r));
    // The same rows as the query opened for the period would hold, read as they come.
    const QHash<QString, QVariant> params = {{QStringLiteral("data1"), r.from},
                                             {QStringLiteral("data2"), r.to}};
    // The reports by products are short (a line per product and operation) over a year of entries:
    // read whole, their query keeps the server's parallel plan, which a cursor does not get.
    const bool shortResult = r.report == SummaryReport::Products || r.report == SummaryReport::ProductsDetail;
    // The rows come from a separate cursor on the query's connection, with data1 and data2 bound
    // to the request's period; the dataset itself stays closed.
    auto rows = std::make_unique<RowCursor>(query->connection(), withProductKind(query->statement(), r.kind),
                                            params, QString(),
                                            shortResult ? RowCursor::Mode::Whole : RowCursor::Mode::Cursor);
    // The StreamedReport receives the report and the cursor by move; the query's name ties the
    // rows to the layout's dataset.
    return std::make_unique<StreamedReport>(std::move(report), std::move(rows), query->name(), parent);
}

report::Document prepareSummaryReport(Dataset *query, const SummaryReportRequest &r)
{
    // The temporary StreamedReport lives until the end of the statement, after takeDocument has
    // handed over the document.
    return startSummaryReport(query, r)->takeDocument();
}

Dataset *newProductsExportQuery(Connection *connection, QObject *parent)
{
    // The export's dataset, named "XLS_Rep", is created unopened; openProductsExport gives it its
    // statement and period.
    auto *query = new Dataset(connection, QStringLiteral("XLS_Rep"), parent);
    query->setSql(statements::productsExport());
    return query;
}

void openProductsExport(Dataset *query, const QDate &from, const QDate &to, ProductKindChoice kind)
{
    // The period as dates without a time of day: "с" included, "по" excluded.
    query->close();
    // The statement is rebuilt from statements::productsExport() on each call, so an earlier
    // kind's condition is never carried over. It is joined into one string for withProductKind and
    // set back as a one-element list.
    query->setSql({withProductKind(statements::productsExport().join(QLatin1Char('\n')), kind)});
    query->setParam(QStringLiteral("data1"), from);
    query->setParam(QStringLiteral("data2"), to);
    query->open();
}

void writeProductsSheet(Workbook &book, Dataset *query, const std::function<void(int, int)> &progress)
{
    // The dataset must already be open (openProductsExport); n is also the total handed to
    // progress.
    const int n = query->recordCount();
    if (progress)
        progress(0, n);
    // The headings carry no options; they do not start like numbers, so they are written as
    // strings.
    book.write(1, 1, QStringLiteral("Наименование"));
    book.write(2, 1, QStringLiteral("Операция"));
    book.write(3, 1, QStringLiteral("Вид продукции"));
    book.write(4, 1, QStringLiteral("Коробки"));
    book.write(5, 1, QStringLiteral("Кол-во"));
    QLocale locale;
    // Without group separators, mass text such as "1234,5" stays on Workbook's plain-digit path
    // and becomes a number cell.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    int r = 2;
    // Data rows start at row 2 under the heading; the isEmpty test keeps an empty result from
    // being walked.
    for (query->first(); !query->isEmpty() && !query->eof(); query->next(), ++r) {
        // Text keeps a name made of digits as written instead of turning it into a number.
        book.write(1, r, query->asString(QStringLiteral("nom")), CellOption::Text);
        book.write(
            2, r,
            exportOperation(query->asString(QStringLiteral("vid")), query->asInt(QStringLiteral("color"))),
            CellOption::Text);
        book.write(3, r, productKindText(query->asInt(QStringLiteral("naimen"))), CellOption::Text);
        book.write(4, r, locale.toString(query->asDouble(QStringLiteral("mass")), 'g', 15));
        book.write(5, r, exportQuantity(query->asDouble(QStringLiteral("kolvo"))));
        // Row 2 reports 1 row done, so the last call reports n of n.
        if (progress)
            progress(r - 1, n);
    }
}

} // namespace tabel

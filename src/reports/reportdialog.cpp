/*
 * Collects a period and a product kind and runs from them the four summary reports, the products
 * export to a spreadsheet, the pay statements (previewed together or saved as one PDF per worker)
 * and the payroll files for accounting. Every read goes through the report connection, which may
 * be a standby server, and each action opens it before its queries. The four summary queries and
 * the export query are built once in the constructor and reused. The export and the saves run
 * inside whileBusy, which disables the controls, blocks closing and lets a button caption show
 * progress through processEvents.
 */
#include "reports/reportdialog.h"

#include "reports/streamedreport.h"

#include "ui_reportdialog.h"

#include "data/datamodule.h"
#include "data/productkind.h"
#include "data/statements.h"
#include "reportengine/formula.h"
#include "reportengine/layout.h"
#include "reportengine/outputfile.h"
#include "reportengine/report.h"
#include "reports/datasetreportdata.h"
#include "reports/payroll.h"
#include "reports/previewwindow.h"
#include "reports/spreadsheet.h"
#include "reports/spreadsheetproblem.h"
#include "reports/summaryreport.h"
#include "reports/timesheetprint.h"
#include "shop/moneywords.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace tabel {

ReportDialog::ReportDialog(const AppContext &context, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ReportDialog>()), m_context(context),
      m_spreadsheet(std::make_unique<Spreadsheet>())
{
    ui->setupUi(this);
    // A group's font passes to its children, so after each group is made bold every child is set
    // back to normal.
    for (QGroupBox *g : {ui->productKindGroup, ui->periodGroup}) {
        QFont f = g->font();
        f.setBold(true);
        g->setFont(f);
        for (QWidget *child : g->findChildren<QWidget *>()) { // only the caption bold
            QFont cf = child->font();
            cf.setBold(false);
            child->setFont(cf);
        }
    }
    // Reports and the export read where the settings say (a standby), by default the primary.
    Connection *c = &m_context.data->reportConnection();
    // m_queries is indexed by int(kind) in prepareReport and runReport, so the four kinds must be
    // the values 0 to 3.
    for (int i = 0; i < 4; ++i)
        m_queries[i] = newSummaryReportQuery(c, Kind(i), this);
    m_export = newProductsExportQuery(c, this);
    m_source = new QLabel(this);
    m_source->setObjectName(QStringLiteral("sourceLabel"));
    // Without a layout on the form, the label stays a child with no place in it.
    if (layout())
        layout()->addWidget(m_source);
    // The label is refreshed again on each opening in openForPeriod.
    showReportSource();
    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);

    MessageService *messages = m_context.services.messages;
    connectGuarded(ui->workersReportButton, &QPushButton::clicked, this, messages,
                   [this] { runReport(Kind::Workers); });
    connectGuarded(ui->productsReportButton, &QPushButton::clicked, this, messages,
                   [this] { runReport(Kind::Products); });
    connectGuarded(ui->workersDetailReportButton, &QPushButton::clicked, this, messages,
                   [this] { runReport(Kind::WorkersDetail); });
    connectGuarded(ui->productsDetailReportButton, &QPushButton::clicked, this, messages,
                   [this] { runReport(Kind::ProductsDetail); });
    connectGuarded(ui->excelButton, &QPushButton::clicked, this, messages, [this] { exportToSpreadsheet(); });
    connectGuarded(ui->payStatementsButton, &QPushButton::clicked, this, messages,
                   [this] { previewPayStatements(); });
    connectGuarded(ui->saveStatementsButton, &QPushButton::clicked, this, messages,
                   [this] { savePayStatements(); });
    connectGuarded(ui->payrollButton, &QPushButton::clicked, this, messages, [this] { savePayroll(); });
    // Exit goes through reject, so it too does nothing while an export or save runs.
    connect(ui->exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::showReportSource()
{
    // Said only when it is not the primary: a standby may lag behind the entries just saved.
    const QString server = m_context.data->reportServer();
    // An empty server name means the primary, and the label is then hidden.
    m_source->setText(server.isEmpty() ? QString()
                                       : QStringLiteral("Отчёты читаются с сервера %1").arg(server));
    m_source->setVisible(!server.isEmpty());
}

void ReportDialog::reject()
{
    if (m_busy)
        return; // the export runs to its end first
    QDialog::reject();
}

void ReportDialog::setPeriod(const QDate &from, const QDate &to)
{
    ui->fromDate->setDate(from);
    ui->toDate->setDate(to);
}

void ReportDialog::openForPeriod(const QDate &from, const QDate &to)
{
    setPeriod(from, to);
    showReportSource();
    m_context.services.exec(this);
}

SummaryReportRequest ReportDialog::request(Kind kind) const
{
    // With neither radio button checked the choice falls to All.
    const ProductKindChoice choice = ui->finishedRadio->isChecked() ? ProductKindChoice::Finished
                                     : ui->blanksRadio->isChecked() ? ProductKindChoice::Blanks
                                                                    : ProductKindChoice::All;
    return {kind, ui->fromDate->date(), ui->toDate->date(), choice};
}

QString ReportDialog::titleOf(Kind kind) const
{
    return summaryReportTitle(request(kind));
}

report::Document ReportDialog::prepareReport(Kind kind)
{
    // Unlike runReport, this lays out the whole document before returning.
    m_context.data->openReportConnection();
    return prepareSummaryReport(m_queries[int(kind)], request(kind));
}

void ReportDialog::runReport(Kind kind)
{
    // The preview opens on page 1 while the rest is still laid out.
    std::unique_ptr<StreamedReport> stream;
    report::Document first;
    {
        // The wait cursor ends with this block, so it covers only the query and the first page,
        // not the time the preview is open.
        WaitCursor wait;
        m_context.data->openReportConnection();
        stream = startSummaryReport(m_queries[int(kind)], request(kind));
        first = stream->firstPage();
    }
    // preview blocks until the window closes and disconnects from the stream first; only then does
    // the stream go out of scope.
    m_context.windows->get<report::PreviewWindow>()->preview(
        std::move(first), report::PreviewWindow::Zoom::PageWidth, summaryReportName(kind), stream.get());
}

void ReportDialog::whileBusy(const std::function<void()> &work)
{
    // A second call while work runs does nothing, for example a click delivered by processEvents
    // during an export.
    if (m_busy)
        return;
    // The dialog repaints its captions as the work goes but takes no action meanwhile.
    m_busy = true;
    const QList<QWidget *> controls = {ui->productKindGroup,
                                       ui->periodGroup,
                                       ui->workersReportButton,
                                       ui->productsReportButton,
                                       ui->workersDetailReportButton,
                                       ui->productsDetailReportButton,
                                       ui->excelButton,
                                       ui->payStatementsButton,
                                       ui->saveStatementsButton,
                                       ui->payrollButton,
                                       ui->exitButton};
    // The earlier states are kept so that controls disabled by the role stay disabled afterwards.
    QList<bool> wasEnabled;
    for (QWidget *w : controls) {
        wasEnabled << w->isEnabled(); // the role may have disabled some for good
        w->setEnabled(false);
    }
    // The scope guard restores the controls and clears m_busy even when work throws, so an error
    // never leaves the dialog locked.
    const auto done = qScopeGuard([this, controls, wasEnabled] {
        for (int i = 0; i < controls.size(); ++i)
            controls.at(i)->setEnabled(wasEnabled.at(i));
        m_busy = false;
    });
    work();
}

void ReportDialog::exportToSpreadsheet()
{
    // Every way out closes the query, and a workbook never delivered goes.
    whileBusy([this] {
        const auto close = qScopeGuard([this] { m_export->close(); });
        m_context.data->openReportConnection();
        // The export uses only the period and product kind of this request; Products names no
        // other choice here.
        const SummaryReportRequest period = request(Kind::Products);
        openProductsExport(m_export, period.from, period.to, period.kind);
        Workbook book = m_spreadsheet->create(QStringLiteral("Продукция"));
        // When the workbook cannot be created its problem is shown, and the close guard still
        // closes the query on the way out.
        if (!book.isOpen()) {
            showSpreadsheetProblem(m_context.services.messages, *book.problem());
            return;
        }
        // The caption reads, for example, "Excel (40 из 120)"; the first call, with done 0, only
        // sets it without processing events.
        writeProductsSheet(book, m_export, [this](int done, int count) {
            ui->excelButton->setText(QStringLiteral("Excel (%1 из %2)").arg(done).arg(count));
            if (done > 0)
                QCoreApplication::processEvents(); // the caption repaints
        });
        if (const auto problem = m_spreadsheet->deliver(book))
            showSpreadsheetProblem(m_context.services.messages, *problem);
    });
}

PayStatementRequest ReportDialog::payStatementRequest() const
{
    const SummaryReportRequest r = request(Kind::Workers);
    // Worker 0 takes every worker with entries in the period; ownRows keeps its default.
    return {r.from, r.to, r.kind, 0, shopNameSetting()};
}

std::vector<PayStatement> ReportDialog::preparePayStatements()
{
    m_context.data->openReportConnection();
    // The tabel:: prefix is needed because the member function of the same name would hide the
    // free function inside the class.
    return tabel::preparePayStatements(&m_context.data->reportConnection(), payStatementRequest());
}

void ReportDialog::previewPayStatements()
{
    std::vector<PayStatement> statements;
    {
        WaitCursor wait;
        statements = preparePayStatements();
    }
    // With no entries in the period the user is told so and no preview opens.
    if (statements.empty()) {
        m_context.services.messages->show(QStringLiteral("Расчётные листки"), noPayStatementsMessage(),
                                          MessageService::Icon::Information);
        return;
    }
    // No stream is passed: the statements are prepared and joined in full before the preview
    // shows.
    m_context.windows->get<report::PreviewWindow>()->preview(joinPayStatements(std::move(statements)),
                                                             report::PreviewWindow::Zoom::PageWidth,
                                                             QStringLiteral("Расчётные листки"));
}

QString ReportDialog::payStatementsFolder() const
{
    // The folder goes inside the spreadsheet folder and is named after the month the period starts
    // in.
    return QDir(m_spreadsheet->folder()).filePath(payStatementFolderName(ui->fromDate->date()));
}

void ReportDialog::savePayStatements()
{
    MessageService *messages = m_context.services.messages;
    // The caption is taken before any progress text replaces it, so the restore guard can put the
    // original back on every exit.
    const QString caption = ui->saveStatementsButton->text();
    // whileBusy runs the work before returning, so capturing locals by reference keeps them valid
    // throughout.
    whileBusy([&] {
        const auto restore = qScopeGuard([&] { ui->saveStatementsButton->setText(caption); });
        const auto progress = [&](const QString &what, int done, int count) {
            ui->saveStatementsButton->setText(QStringLiteral("%1 (%2 из %3)").arg(what).arg(done).arg(count));
            QCoreApplication::processEvents(); // the caption repaints
        };
        // The folder is looked at before the statements are prepared; it is made only when there are some.
        const QString folder = payStatementsFolder();
        if (const QString problem = report::outputFolderProblem(folder); !problem.isEmpty()) {
            messages->show(QStringLiteral("Расчётные листки"),
                           problem + QStringLiteral(" Листки не сохранены."), MessageService::Icon::Error);
            return;
        }
        m_context.data->openReportConnection();
        // Progress shows "Подготовка (n из m)" while each worker's statement is prepared.
        const std::vector<PayStatement> statements = tabel::preparePayStatements(
            &m_context.data->reportConnection(), payStatementRequest(),
            [&](int done, int count) { progress(QStringLiteral("Подготовка"), done, count); });
        if (statements.empty()) {
            messages->show(QStringLiteral("Расчётные листки"), noPayStatementsMessage(),
                           MessageService::Icon::Information);
            return;
        }
        // mkpath also succeeds when the folder already exists, so only an unusable path stops the
        // save here.
        if (!QDir().mkpath(folder)) {
            messages->show(QStringLiteral("Расчётные листки"),
                           QStringLiteral("Папка «%1» не создаётся: листки не сохранены.").arg(folder),
                           MessageService::Icon::Error);
            return;
        }
        // The names come in the order of the statements, so names.at(i) is always the file of
        // statements[i].
        const QStringList names = payStatementFileNames(statements);
        // Counts files that would be replaced, so the user is asked once; for example, 3 existing
        // files out of 10 give one question naming 3.
        const auto there = std::count_if(names.cbegin(), names.cend(), [&](const QString &n) {
            return QFileInfo::exists(QDir(folder).filePath(n));
        });
        if (there > 0 &&
            !messages->ask(QStringLiteral("Расчётные листки"),
                           QStringLiteral("В папке «%1» уже есть листки этих работников: %2. Заменить их?")
                               .arg(folder)
                               .arg(there)))
            return;
        for (size_t i = 0; i < statements.size(); ++i) {
            // Progress is shown before each write, so the caption reads "Запись (0 из N)" before
            // the first file.
            progress(QStringLiteral("Запись"), int(i), int(statements.size()));
            // On a failure the loop stops; i is zero-based, so it equals the number of files
            // written before the failing one.
            try {
                statements[i].document.writePdf(QDir(folder).filePath(names.at(qsizetype(i))),
                                                QStringLiteral("Расчётный листок: ") + statements[i].name);
            } catch (const report::ReportError &e) {
                // The ones written stay; the user learns which is missing and how far it went.
                messages->show(QStringLiteral("Расчётные листки"),
                               QStringLiteral("%1\nСохранено листков: %2 из %3. Папка: %4")
                                   .arg(e.message())
                                   .arg(i)
                                   .arg(statements.size())
                                   .arg(folder),
                               MessageService::Icon::Error);
                return;
            }
        }
        // Reached only when every file was written.
        messages->show(QStringLiteral("Расчётные листки"),
                       QStringLiteral("Сохранено листков: %1. Папка: %2").arg(statements.size()).arg(folder),
                       MessageService::Icon::Information);
    });
}

void ReportDialog::savePayroll()
{
    MessageService *messages = m_context.services.messages;
    // This caption titles the messages only; the payroll button's own text is never changed.
    const QString caption = QStringLiteral("Для бухгалтерии");
    whileBusy([&] {
        const QDate month = ui->fromDate->date();
        // The month is padded to two digits, so month 3 gives "-03" in both file names.
        const QString base = QDir(m_spreadsheet->folder())
                                 .filePath(QStringLiteral("Для бухгалтерии %1-%2")
                                               .arg(month.year())
                                               .arg(month.month(), 2, 10, QLatin1Char('0')));
        const QStringList files = {base + QStringLiteral(".csv"), base + QStringLiteral(".xml")};
        // Both files are checked before anything is read, so a blocked file stops the save before
        // any query runs.
        for (const QString &file : files)
            if (const QString problem = payrollFileProblem(file); !problem.isEmpty()) {
                messages->show(caption, problem + QStringLiteral(" Файлы не сохранены."),
                               MessageService::Icon::Error);
                return;
            }
        m_context.data->openReportConnection();
        // Only the year and month of the start date are used; the end date of the period plays no
        // part.
        const Payroll payroll =
            readPayroll(&m_context.data->reportConnection(), month.year(), month.month(), shopNameSetting());
        if (payroll.lines.empty()) {
            messages->show(caption,
                           QStringLiteral("За %1 %2 нет ни записей, ни часов.")
                               .arg(timesheetMonthName(month.month()).toLower())
                               .arg(month.year()),
                           MessageService::Icon::Information);
            return;
        }
        const QByteArray csv = payrollCsv(payroll, PayrollEncoding::Utf8);
        try {
            // If the XML write fails, the CSV already written is left in place.
            writePayrollFile(files.at(0), csv);
            writePayrollFile(files.at(1), payrollXml(payroll));
        } catch (const report::ReportError &e) {
            messages->show(caption, e.message(), MessageService::Icon::Error);
            return;
        }
        // The summary names the month, the number of workers, the total in figures and both files.
        messages->show(caption,
                       QStringLiteral("%1 %2: работников %3, сумма %4.\nФайлы: %5 и %6")
                           .arg(timesheetMonthName(month.month()))
                           .arg(month.year())
                           .arg(payroll.lines.size())
                           .arg(moneyFigures(payroll.totalKopecks()), files.at(0), files.at(1)),
                       MessageService::Icon::Information);
    });
}

} // namespace tabel

/*
 * Shows one month of the time sheet as three grids, one per shift, each fed by its own dataset
 * through a TimesheetModel. Choosing a month or a year reopens the three datasets with that
 * month's parameters, and rebuild regenerates the month in the database and then reopens them.
 * Printing and the spreadsheet export both read through the report connection. While a rebuild or
 * an export runs, setBusy disables the controls, and a running export also keeps the dialog from
 * closing.
 */
#include "timesheet/timesheetwindow.h"

#include "ui_timesheetwindow.h"

#include "data/datamodule.h"
#include "data/statements.h"
#include "reportengine/layout.h"
#include "reportengine/report.h"
#include "reports/datasetreportdata.h"
#include "reports/previewwindow.h"
#include "reports/spreadsheet.h"
#include "reports/spreadsheetproblem.h"
#include "reports/timesheetprint.h"
#include "shop/timesheetrebuild.h"
#include "timesheet/timesheetmodel.h"
#include "ui/guard.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopeGuard>

namespace tabel {

namespace {
constexpr int kFirstYear = 2007;
}

TimesheetWindow::TimesheetWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TimesheetWindow>()), m_context(context),
      m_spreadsheet(std::make_unique<Spreadsheet>())
{
    ui->setupUi(this);
    QTableView *grids[3] = {ui->grid1, ui->grid2, ui->grid3};
    for (int s = 1; s <= 3; ++s) {
        // The models and grids are indexed from 0, while shifts and hTabel count from 1.
        m_models[s - 1] = new TimesheetModel(this);
        m_models[s - 1]->setObjectName(QStringLiteral("DataSource_H%1").arg(s));
        m_models[s - 1]->setDataset(m_context.data->hTabel(s));
        // Day columns of 20 pixels: narrower than the style's least section.
        grids[s - 1]->horizontalHeader()->setMinimumSectionSize(12);
        grids[s - 1]->setTextElideMode(Qt::ElideNone); // "10" in bold rather than "..."
        m_models[s - 1]->attach(grids[s - 1]);
        grids[s - 1]->setItemDelegate(new TimesheetDelegate(grids[s - 1]));
        grids[s - 1]->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    }
    m_print = newTimesheetPrintQuery(&m_context.data->reportConnection(), this); // a standby, if set
    // The years the shop may look at: from the first year of the program to the next one.
    for (int y = kFirstYear; y <= QDate::currentDate().year() + 1; ++y)
        ui->yearList->addItem(QString::number(y));
    // Runs after the grids are built, so that useDesktopKeys finds all three of them and turns off
    // their Tab navigation.
    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);

    MessageService *messages = m_context.services.messages;
    // activated fires only on the user's choice, so selectMonth's own setCurrentIndex triggers
    // nothing here and calls monthChanged itself.
    connectGuarded(ui->monthList, &QComboBox::activated, this, messages, [this] { monthChanged(); });
    connectGuarded(ui->yearList, &QComboBox::activated, this, messages, [this] { monthChanged(); });
    connectGuarded(ui->refreshButton, &QPushButton::clicked, this, messages, [this] { refresh(); });
    connectGuarded(ui->rebuildButton, &QPushButton::clicked, this, messages, [this] { rebuild(); });
    connectGuarded(ui->printButton, &QPushButton::clicked, this, messages, [this] { print(); });
    connectGuarded(ui->excelButton, &QPushButton::clicked, this, messages, [this] { exportToSpreadsheet(); });
    // Exit goes through the overridden reject, which refuses while an export runs.
    connect(ui->exitButton, &QPushButton::clicked, this, &TimesheetWindow::reject);
}

TimesheetWindow::~TimesheetWindow() = default;

int TimesheetWindow::month() const
{
    // The month list is taken to hold the months in order, January first, so index 0 is month 1.
    return ui->monthList->currentIndex() + 1;
}

int TimesheetWindow::year() const
{
    // The year is read from the item's text; a non-numeric text would give 0.
    return ui->yearList->currentText().toInt();
}

void TimesheetWindow::selectMonth(int year, int month)
{
    ui->monthList->setCurrentIndex(month - 1);
    const QString text = QString::number(year);
    int at = ui->yearList->findText(text);
    if (at < 0) { // a year outside the list is added in its place
        at = 0;
        // Keeps the list ascending: a year before kFirstYear goes first, and a year past the last
        // item goes last.
        while (at < ui->yearList->count() && ui->yearList->itemText(at).toInt() < year)
            ++at;
        ui->yearList->insertItem(at, text);
    }
    ui->yearList->setCurrentIndex(at);
    // Called explicitly, because setCurrentIndex does not emit activated.
    monthChanged();
}

void TimesheetWindow::openForDate(const QDate &date)
{
    // The guard closes the three datasets when exec returns, or when anything before it throws.
    const auto closeQueries = qScopeGuard([this] {
        for (int s = 1; s <= 3; ++s)
            m_context.data->hTabel(s)->close();
    });
    selectMonth(date.year(), date.month());
    // Clears an export caption left from an earlier showing.
    activated();
    m_context.services.exec(this);
}

void TimesheetWindow::monthChanged()
{
    for (int s = 1; s <= 3; ++s) {
        Dataset *d = m_context.data->hTabel(s);
        // Each dataset is closed before its parameters change and then reopened with them; the
        // model is told the month afterwards.
        d->close();
        d->setParam(QStringLiteral("mnth"), month());
        d->setParam(QStringLiteral("yea"), year());
        d->open();
        m_models[s - 1]->setMonth(year(), month());
    }
}

void TimesheetWindow::refresh()
{
    WaitCursor wait;
    for (int s = 1; s <= 3; ++s) {
        m_context.data->hTabel(s)->close();
        m_context.data->hTabel(s)->open();
    }
}

void TimesheetWindow::rebuild()
{
    // Sizes the progress bar, which only ever shows its first and last step: 1 before the rebuild
    // and days after it.
    const int days = QDate(year(), month(), 1).daysInMonth();
    WaitCursor wait;
    for (int s = 1; s <= 3; ++s)
        m_context.data->hTabel(s)->close();
    ui->progressBar->setRange(1, days);
    ui->progressBar->setValue(1);
    ui->progressBar->show();
    setBusy(true);
    // Whatever happens, the grids show the month as the database holds it.
    const auto done = qScopeGuard([this] {
        ui->progressBar->hide();
        setBusy(false);
    });
    // Lets the progress bar and the disabled controls paint before the long call, without letting
    // the user's clicks or keys in.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        rebuildTimesheetMonth(&m_context.data->connection(), year(), month());
    } catch (...) {
        // On failure the grids are reloaded anyway, with the reload run under guarded with the
        // message service, and then the rebuild's own exception is rethrown.
        guarded(m_context.services.messages, [this] { monthChanged(); });
        throw;
    }
    ui->progressBar->setValue(days);
    monthChanged();
}

report::Document TimesheetWindow::prepareReport()
{
    // Opened before the print query uses it.
    m_context.data->openReportConnection();
    return prepareTimesheetReport(m_print, year(), month());
}

void TimesheetWindow::print()
{
    report::Document document;
    {
        WaitCursor wait;
        // Scoped so that the wait cursor ends before the preview appears.
        document = prepareReport();
    }
    m_context.windows->get<report::PreviewWindow>()->preview(
        std::move(document), report::PreviewWindow::Zoom::WholePage, QStringLiteral("Табель по времени"));
    // Resets the export caption, as on any return from another window.
    activated();
}

void TimesheetWindow::setBusy(bool busy)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->excelButton, ui->rebuildButton, ui->printButton, ui->monthList,
                                          ui->yearList, ui->refreshButton, ui->exitButton})
        w->setEnabled(!busy);
}

void TimesheetWindow::exportToSpreadsheet()
{
    // A second press while the export's processEvents runs returns here instead of starting a
    // nested export.
    if (m_exporting)
        return;
    m_exporting = true;
    setBusy(true);
    // Every way out gives the window back; a workbook never delivered goes.
    const auto done = qScopeGuard([this] {
        m_exporting = false;
        setBusy(false);
    });
    Workbook book = m_spreadsheet->create(QStringLiteral("Табель ") + ui->monthList->currentText() +
                                          QStringLiteral(" ") + ui->yearList->currentText());
    // A workbook that could not be created is reported, and the guard still re-enables the window.
    if (!book.isOpen()) {
        showSpreadsheetProblem(m_context.services.messages, *book.problem());
        return;
    }
    m_context.data->openReportConnection();
    // The callback shows progress on the button's caption; a call with done 0 only sets the
    // caption, and later calls also process events so that it repaints.
    writeTimesheetSheet(book, m_print, year(), month(), [this](int done, int count) {
        ui->excelButton->setText(QStringLiteral("Excel (%1 из %2)").arg(done).arg(count));
        if (done > 0)
            QCoreApplication::processEvents(); // the caption repaints; the window's controls are disabled
    });
    // Any problem from deliver is shown; the caption keeps its last count until activated resets
    // it.
    if (const auto problem = m_spreadsheet->deliver(book))
        showSpreadsheetProblem(m_context.services.messages, *problem);
}

void TimesheetWindow::reject()
{
    if (m_exporting)
        return; // the export runs to its end first
    QDialog::reject();
}

void TimesheetWindow::activated()
{
    // Back from another window of the program (not from a message box or another program): the
    // export's caption of the last time goes.
    if (!m_exporting)
        ui->excelButton->setText(QStringLiteral("Excel"));
}

} // namespace tabel

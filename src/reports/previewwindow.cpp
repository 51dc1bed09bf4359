/*
 * Shows a report document one page at a time as an image, with paging, zoom, printing and saving
 * to PDF. preview() takes a document that may hold only its first page while a StreamedReport lays
 * out the rest. Any step that needs a later page, the page count, the printer or the PDF first
 * calls waitForWhole(), which takes the finished document from the stream once and forgets the
 * stream. render() draws the current page: it recomputes the scale for the fitted zooms, updates
 * the page caption and paints the pixmap. Handlers run through the guard, so a thrown error is
 * shown as a message instead of leaving the event loop.
 */
#include "reports/previewwindow.h"

#include "ui_previewwindow.h"

#include "reportengine/formula.h"
#include "reportengine/outputfile.h"
#include "reports/printing.h"
#include "reports/streamedreport.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowsetup.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace tabel::report {

PreviewWindow::PreviewWindow(const WindowServices &services, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreviewWindow>()), m_services(services)
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Sizable, Placement::MainWindowCentre);
    ui->saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Each button's action runs guarded, so an exception from waitForWhole or from rendering goes
    // to the message service; only Close is connected directly.
    connectGuarded(ui->firstButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { showPage(0); });
    connectGuarded(ui->previousButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { showPage(m_page - 1); });
    connectGuarded(ui->nextButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { showPage(m_page + 1); });
    connectGuarded(ui->lastButton, &QToolButton::clicked, this, m_services.messages, [this] {
        // While a report streams, pageCount() counts only page 1, so the whole document is needed
        // before the last page can be found.
        waitForWhole();
        showPage(m_document.pageCount() - 1);
    });
    connectGuarded(ui->wholePageButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { setZoom(Zoom::WholePage); });
    connectGuarded(ui->pageWidthButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { setZoom(Zoom::PageWidth); });
    connectGuarded(ui->zoomInButton, &QToolButton::clicked, this, m_services.messages, [this] { zoomIn(); });
    connectGuarded(ui->zoomOutButton, &QToolButton::clicked, this, m_services.messages,
                   [this] { zoomOut(); });
    connectGuarded(ui->printButton, &QToolButton::clicked, this, m_services.messages, [this] { print(); });
    connectGuarded(ui->saveButton, &QToolButton::clicked, this, m_services.messages, [this] { save(); });
    connect(ui->closeButton, &QToolButton::clicked, this, &QDialog::accept);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::preview(Document document, Zoom zoom, const QString &title, StreamedReport *rest)
{
    m_document = std::move(document);
    // A null or already finished stream leaves m_rest null, so the given document is shown as it
    // is and nothing is ever waited for.
    m_rest = rest && !rest->done() ? rest : nullptr;
    // When the stream finishes while the preview is open, the whole document is taken at once, so
    // the caption's "…" becomes the real page count without a user action.
    if (m_rest)
        connect(m_rest, &StreamedReport::finished, this,
                [this] { guarded(m_services.messages, [this] { waitForWhole(); }); });
    m_title = title;
    m_zoom = zoom;
    // Each call starts on page 1 at scale 1, whatever the window showed before.
    m_scale = 1;
    m_page = 0;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Предварительный просмотр")
                                   : QStringLiteral("Предварительный просмотр: ") + title);
    setWindowState(Qt::WindowMaximized);
    // This render runs before exec shows the window; for a fitted zoom, resizeEvent renders again
    // once the viewport has its shown size.
    render();
    m_services.exec(this);
    // The stream belongs to the caller and may be destroyed once preview returns, so the
    // connection to it is dropped and the pointer cleared here.
    if (m_rest) {
        disconnect(m_rest, nullptr, this, nullptr);
        m_rest = nullptr;
    }
}

void PreviewWindow::waitForWhole()
{
    if (!m_rest)
        return;
    // m_rest is cleared before the document is taken, so a throwing takeDocument or a re-entered
    // call never waits a second time.
    StreamedReport *rest = std::exchange(m_rest, nullptr);
    disconnect(rest, nullptr, this, nullptr);
    try {
        WaitCursor wait;
        m_document = rest->takeDocument();
    } catch (...) {
        // Only page 1 was ever there: the preview closes after the message.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        // Rethrown so the surrounding guard shows the message; the queued reject only runs after
        // control returns to the event loop.
        throw;
    }
    render();
}

QString PreviewWindow::pageText() const
{
    // With an empty document the current page reads 0, giving "Страница 0 из 0"; while the rest is
    // pending the total reads "…".
    return QStringLiteral("Страница %1 из %2")
        .arg(m_document.pageCount() ? m_page + 1 : 0)
        .arg(m_rest ? QStringLiteral("…") : QString::number(m_document.pageCount()));
}

double PreviewWindow::fitScale(Zoom zoom) const
{
    // The page size is taken in millimetres and turned into screen pixels; for example, 210 mm at
    // 96 dpi is about 793.7 px, so a viewport 1000 px wide leaves 984 px and PageWidth gives a
    // scale of about 1.24.
    const QSize room = ui->pageArea->viewport()->size() - QSize(16, 16);
    const double dpi = logicalDpiX();
    const double pageW = m_document.page.width / 25.4 * dpi;
    const double pageH = m_document.page.height / 25.4 * dpi;
    // Before the window is laid out the viewport can be empty, and a page can have no size; scale
    // 1 avoids dividing by zero or a negative scale.
    if (pageW <= 0 || pageH <= 0 || room.width() <= 0 || room.height() <= 0)
        return 1;
    if (zoom == Zoom::PageWidth)
        return room.width() / pageW;
    return std::min(room.width() / pageW, room.height() / pageH);
}

void PreviewWindow::render()
{
    if (m_zoom != Zoom::Custom)
        m_scale = fitScale(m_zoom);
    // The stored scale is clamped on every render, so repeated zoomIn stops at 8 and zoomOut at
    // 0.1 instead of drifting beyond them.
    m_scale = std::clamp(m_scale, 0.1, 8.0);
    ui->pageLabel->setText(pageText());
    if (m_document.pageCount() == 0) {
        ui->pageView->clear();
        return;
    }
    // The page is rendered at the screen's dpi times the scale, so scale 1 shows the page at its
    // printed size.
    const QImage image = m_document.render(m_page, logicalDpiX() * m_scale);
    ui->pageView->setPixmap(QPixmap::fromImage(image));
    ui->pageView->resize(image.size());
}

void PreviewWindow::showPage(int page)
{
    // Only page 1 is there while the rest is prepared: a page after it waits for the whole.
    if (page > 0)
        waitForWhole();
    // Out-of-range requests are pinned: Previous on page 1 asks for -1 and gets 0, and with no
    // pages the range is 0 to 0.
    page = std::clamp(page, 0, std::max(0, m_document.pageCount() - 1));
    // Returns early only when that page is already drawn; an empty view, never drawn or cleared
    // for an empty document, is rendered again.
    if (page == m_page && !ui->pageView->pixmap().isNull())
        return;
    m_page = page;
    render();
    ui->pageArea->verticalScrollBar()->setValue(0);
}

void PreviewWindow::setZoom(Zoom zoom)
{
    m_zoom = zoom;
    render();
}

void PreviewWindow::zoomIn()
{
    m_zoom = Zoom::Custom;
    // Custom keeps the scale across resizes; each step is 1.25 times, so two steps from 1 give
    // 1.5625.
    m_scale *= 1.25;
    render();
}

void PreviewWindow::zoomOut()
{
    m_zoom = Zoom::Custom;
    m_scale /= 1.25;
    render();
}

bool PreviewWindow::savePdf(const QString &path)
{
    // The file is looked at before the rest of a streamed report is waited for.
    if (const QString problem = report::outputFileProblem(path); !problem.isEmpty()) {
        m_services.messages->error(QStringLiteral("Ошибка"), problem);
        return false;
    }
    // waitForWhole may throw; that error leaves savePdf for the caller's guard, while only a
    // ReportError from writing is reported here.
    waitForWhole();
    try {
        m_document.writePdf(path, m_title);
        return true;
    } catch (const ReportError &e) {
        m_services.messages->error(QStringLiteral("Ошибка"), e.message());
        return false;
    }
}

void PreviewWindow::save()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить отчет"),
                       (m_title.isEmpty() ? QStringLiteral("Отчет") : m_title) + QStringLiteral(".pdf"),
                       QStringLiteral("Документ PDF (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A cancelled dialog or one with no file chosen returns quietly.
    if (m_services.exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    // ".pdf" is added only when absent in any letter case, so "Отчет" becomes "Отчет.pdf" while
    // "A.PDF" stays as it is.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    savePdf(path);
}

void PreviewWindow::print()
{
    waitForWhole();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    printer.setFromTo(1, m_document.pageCount());
    QPrintDialog dialog(&printer, this);
    // The upper limit is at least 1, so an empty document still gives the dialog a valid range.
    dialog.setMinMax(1, std::max(1, m_document.pageCount()));
    if (m_services.exec(&dialog) != QDialog::Accepted)
        return;
    try {
        printDocument(m_document, &printer);
    } catch (const ReportError &e) {
        m_services.messages->error(QStringLiteral("Ошибка"), e.message());
    }
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Only fitted zooms depend on the window size; a custom scale is kept, and the guard stops an
    // exception from leaving the event handler.
    if (m_zoom != Zoom::Custom)
        guarded(m_services.messages, [this] { render(); });
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // When handleKey threw, the message was already shown and the event is accepted so it does not
    // pass on to the parent.
    if (!guarded(m_services.messages, [this, event] { handleKey(event); }))
        event->accept();
}

void PreviewWindow::handleKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Print)) {
        print();
    } else if (event->matches(QKeySequence::Save)) {
        save();
    } else if (event->matches(QKeySequence::ZoomIn) ||
               (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_Equal)) {
        zoomIn();
    } else if (event->matches(QKeySequence::ZoomOut)) {
        zoomOut();
    } else if (event->key() == Qt::Key_PageDown) {
        showPage(m_page + 1);
    } else if (event->key() == Qt::Key_PageUp) {
        showPage(m_page - 1);
    } else if (event->key() == Qt::Key_Home && event->modifiers() & Qt::ControlModifier) {
        showPage(0);
    } else if (event->key() == Qt::Key_End && event->modifiers() & Qt::ControlModifier) {
        waitForWhole();
        showPage(m_document.pageCount() - 1);
    } else {
        // Other keys, Escape among them, go to QDialog, which closes the preview on Escape.
        QDialog::keyPressEvent(event);
    }
}

} // namespace tabel::report

/*
 * Shows the daily output as a bar chart, with the working-day average drawn as a line, and prints
 * it or saves it as PNG or PDF. The window collects the period, the scope (whole shop, one worker
 * or one operation kind) and the measure. showOutput validates them, reads through
 * readDailyOutput, and records what was read in m_shown and m_shownWho. draw stores the result in
 * m_output and hands it to OutputChart, which rebuilds the series and axes on each call. Titles,
 * the totals line, tooltips and file names all come from m_output and m_shown, so changing the
 * inputs afterwards does not change them until Show is pressed again. Exports redraw on a hidden
 * OutputChart of fixed size.
 */
#include "reports/outputchartwindow.h"

#include "data/datamodule.h"
#include "reportengine/formula.h"
#include "reportengine/outputfile.h"
#include "reportengine/report.h"
#include "shop/moneywords.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowsetup.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace tabel {

namespace {
// Rounds to the nearest whole kopeck before formatting, since the averages are fractional.
QString rubles(double kopecks)
{
    return moneyFigures(qint64(std::llround(kopecks)));
}

QString pieces(double good)
{
    return QLocale().toString(qint64(std::llround(good)));
}
} // namespace

// The chart itself: the bars by day on a value axis (a year's 365 bars need labels only at the months'
// starts), the average as a line across them.
class OutputChart
{
public:
    OutputChart()
    {
        m_chart = new QChart;
        m_chart->legend()->setAlignment(Qt::AlignBottom);
        m_chart->setAnimationOptions(QChart::NoAnimation);
        m_view = new QChartView(m_chart);
        m_view->setRenderHint(QPainter::Antialiasing);
        m_view->setMinimumSize(760, 420);
    }

    // The view is deleted here only when nothing owns it. The window's chart is parented to the
    // window, and a hidden copy made for export has no parent.
    ~OutputChart()
    {
        if (!m_view->parent())
            delete m_view;
    }
    OutputChart(const OutputChart &) = delete;
    OutputChart &operator=(const OutputChart &) = delete;

    QChartView *view() const { return m_view; }
    QChart *chart() const { return m_chart; }

    // Clears and rebuilds everything on each call. hovered, if given, receives the bar's on/off
    // state and its day index.
    void draw(const DailyOutput &output, bool money, const QString &title,
              const std::function<void(bool, int)> &hovered)
    {
        m_chart->removeAllSeries();
        for (QAbstractAxis *axis : m_chart->axes()) {
            m_chart->removeAxis(axis); // handed back to us
            delete axis;
        }
        m_chart->setTitle(title.toHtmlEscaped()); // the chart takes its title as HTML

        auto *set = new QBarSet(money ? QStringLiteral("Сумма, руб.") : QStringLiteral("Годных, шт."));
        set->setColor(QColor(0x3a, 0x6e, 0xa5));
        set->setBorderColor(QColor(0x2a, 0x4e, 0x75));
        QList<qreal> values;
        values.reserve(qsizetype(output.days.size()));
        double top = 0;
        for (const DayOutput &d : output.days) {
            // Money is shown in rubles on the axis, so kopecks are divided by 100: 123456 kopecks
            // gives a bar of 1234.56.
            const double v = money ? double(d.kopecks) / 100.0 : double(d.good);
            values << v;
            top = std::max(top, v);
        }
        set->append(values);
        if (hovered)
            QObject::connect(set, &QBarSet::hovered, m_chart, hovered);
        auto *bars = new QBarSeries;
        bars->setBarWidth(0.8);
        bars->append(set);
        m_chart->addSeries(bars);

        const int n = int(output.days.size());
        const double average = money ? output.averageKopecks() / 100.0 : output.averageGood();
        auto *line = new QLineSeries;
        line->setName(QStringLiteral("Среднее за рабочий день: %1")
                          .arg(money ? rubles(output.averageKopecks()) : pieces(output.averageGood())));
        // The ends at -0.5 and n - 0.5 match the x range, so the average line runs across the full
        // width of the first and last bars.
        line->append(-0.5, average);
        line->append(n - 0.5, average);
        QPen pen(QColor(0xc0, 0x39, 0x2b));
        pen.setWidthF(2);
        pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        m_chart->addSeries(line);

        auto *x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // With no days the range is kept at -0.5..0.5 so that the axis is not empty.
        x->setRange(-0.5, std::max(0.5, n - 0.5));
        x->setGridLineVisible(false);
        // Up to 16 days every day gets a label, and up to 31 every second day does (28 days gives
        // labels at indexes 0, 2, 4 …). Longer periods label only the first day of each month, as
        // month.year.
        const int step = n <= 31 ? (n <= 16 ? 1 : 2) : 0;
        for (int i = 0; i < n; ++i) {
            const QDate day = output.days[size_t(i)].day;
            if (step > 0 ? i % step == 0 : day.day() == 1)
                x->append(day.toString(step > 0 ? QStringLiteral("dd.MM") : QStringLiteral("MM.yyyy")), i);
        }
        auto *y = new QValueAxis;
        // 8% headroom above the tallest bar. When every value is zero the range 0..1 avoids an
        // empty axis, and applyNiceNumbers may widen the range further.
        y->setRange(0, top > 0 ? top * 1.08 : 1);
        y->applyNiceNumbers();
        y->setLabelFormat(QStringLiteral("%.0f"));
        m_chart->addAxis(x, Qt::AlignBottom);
        m_chart->addAxis(y, Qt::AlignLeft);
        for (QAbstractSeries *s :
             {static_cast<QAbstractSeries *>(bars), static_cast<QAbstractSeries *>(line)}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
    }

private:
    QChart *m_chart = nullptr;    // owned by the view
    QChartView *m_view = nullptr; // owned by the window's layout
};

// The scope and measure combos are read by casting their index to Who and Measure, so the order of
// their items must match those enums.
OutputChartWindow::OutputChartWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), m_chart(std::make_unique<OutputChart>())
{
    setObjectName(QStringLiteral("OutputChartWindow"));
    setWindowTitle(QStringLiteral("Выработка"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("с"), this));
    m_from = new QDateEdit(this);
    m_from->setObjectName(QStringLiteral("fromDate"));
    m_from->setCalendarPopup(true);
    top->addWidget(m_from);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    m_to = new QDateEdit(this);
    m_to->setObjectName(QStringLiteral("toDate"));
    m_to->setCalendarPopup(true);
    top->addWidget(m_to);
    m_who = new QComboBox(this);
    m_who->setObjectName(QStringLiteral("whoCombo"));
    m_who->addItems({QStringLiteral("Весь цех"), QStringLiteral("Рабочий"), QStringLiteral("Вид операции")});
    top->addWidget(m_who);
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("choiceCombo"));
    m_choice->setMinimumContentsLength(24);
    m_choice->setEnabled(false);
    top->addWidget(m_choice, 1);
    m_measure = new QComboBox(this);
    m_measure->setObjectName(QStringLiteral("measureCombo"));
    m_measure->addItems({QStringLiteral("Сумма, руб."), QStringLiteral("Годных, шт.")});
    top->addWidget(m_measure);
    m_show = new QPushButton(QStringLiteral("Показать"), this);
    m_show->setObjectName(QStringLiteral("showButton"));
    m_show->setDefault(true);
    top->addWidget(m_show);

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_total, 1);
    auto *printButton = new QPushButton(QStringLiteral("Печать..."), this);
    printButton->setObjectName(QStringLiteral("printButton"));
    auto *pngButton = new QPushButton(QStringLiteral("Сохранить PNG"), this);
    pngButton->setObjectName(QStringLiteral("pngButton"));
    auto *pdfButton = new QPushButton(QStringLiteral("Сохранить PDF"), this);
    pdfButton->setObjectName(QStringLiteral("pdfButton"));
    auto *exitButton = new QPushButton(QStringLiteral("Выход"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    // Turning off auto-default leaves Show as the only default button, so Enter always runs the
    // query.
    for (QPushButton *b : {printButton, pngButton, pdfButton, exitButton}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // Reparenting hands ownership of the view to the dialog, which OutputChart's destructor relies
    // on when it skips deleting it.
    m_chart->view()->setParent(this);
    m_chart->view()->setObjectName(QStringLiteral("chartView"));
    layout->addWidget(m_chart->view(), 1);
    layout->addLayout(bottom);
    resize(1100, 640);
    setUpWindow(this, Frame::Sizable, Placement::MainWindowCentre);

    MessageService *messages = m_context.services.messages;
    connectGuarded(m_who, &QComboBox::currentIndexChanged, this, messages, [this] { fillChoices(); });
    connectGuarded(m_show, &QPushButton::clicked, this, messages, [this] { showOutput(); });
    // What was read shows at once in the other measure: nothing to read again.
    connectGuarded(m_measure, &QComboBox::currentIndexChanged, this, messages, [this] {
        if (!m_output.days.empty())
            draw(m_output);
    });
    connectGuarded(printButton, &QPushButton::clicked, this, messages, [this] { print(); });
    connectGuarded(pngButton, &QPushButton::clicked, this, messages, [this] { savePng(); });
    connectGuarded(pdfButton, &QPushButton::clicked, this, messages, [this] { savePdf(); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

OutputChartWindow::~OutputChartWindow() = default;

QWidget *OutputChartWindow::chartWidget() const
{
    return m_chart->view();
}

void OutputChartWindow::setPeriod(const QDate &from, const QDate &to)
{
    m_from->setDate(from);
    m_to->setDate(to);
}

// Clearing the cached lists makes fillChoices read the workers and kinds again for each opening.
// The whole shop's output is shown before the modal loop starts.
void OutputChartWindow::openForPeriod(const QDate &from, const QDate &to)
{
    setPeriod(from, to);
    m_who->setCurrentIndex(0);
    m_workers.clear();
    m_kinds.clear();
    showOutput();
    m_context.services.exec(this);
}

// The worker and kind lists are read once and cached until the next openForPeriod. Each item's
// data is its id, which request and choose look up.
void OutputChartWindow::fillChoices()
{
    const Who who = Who(m_who->currentIndex());
    m_choice->clear();
    m_choice->setEnabled(who != Who::Shop);
    if (who == Who::Shop)
        return;
    m_context.data->openReportConnection();
    Connection *c = &m_context.data->reportConnection();
    std::vector<NamedId> &list = who == Who::Worker ? m_workers : m_kinds;
    if (list.empty())
        list = who == Who::Worker ? outputWorkers(c) : outputOperationKinds(c);
    for (const NamedId &n : list)
        m_choice->addItem(n.name, n.id);
}

// Setting the scope refills the choices through the index-changed signal, and then the id is
// selected. An id that is not in the list gives index -1, so request returns 0 and showOutput
// warns.
void OutputChartWindow::choose(Who who, int id)
{
    m_who->setCurrentIndex(int(who));
    if (who != Who::Shop)
        m_choice->setCurrentIndex(m_choice->findData(id));
}

void OutputChartWindow::setMeasure(Measure measure)
{
    m_measure->setCurrentIndex(int(measure));
}

DailyOutputRequest OutputChartWindow::request() const
{
    DailyOutputRequest r{m_from->date(), m_to->date()};
    const Who who = Who(m_who->currentIndex());
    // With nothing selected, currentData is invalid and converts to 0, which means "every" in the
    // request.
    const int id = m_choice->currentData().toInt();
    if (who == Who::Worker)
        r.worker = id;
    else if (who == Who::Kind)
        r.kind = id;
    return r;
}

void OutputChartWindow::showOutput()
{
    const DailyOutputRequest r = request();
    MessageService *messages = m_context.services.messages;
    // The end date is exclusive, so it has to be at least one day after the start.
    if (r.to <= r.from) {
        messages->show(windowTitle(), QStringLiteral("Дата «по» должна быть позже даты «с»."),
                       MessageService::Icon::Warning);
        return;
    }
    // 3 * 366 = 1098 days is the longest period accepted.
    if (r.from.daysTo(r.to) > 3 * 366) {
        messages->show(windowTitle(), QStringLiteral("Выберите период не длиннее трёх лет."),
                       MessageService::Icon::Warning);
        return;
    }
    // Scope is Worker or Kind but no item is chosen, so both ids are still 0.
    if (Who(m_who->currentIndex()) != Who::Shop && r.worker == 0 && r.kind == 0) {
        messages->show(windowTitle(),
                       Who(m_who->currentIndex()) == Who::Worker ? QStringLiteral("Выберите рабочего.")
                                                                 : QStringLiteral("Выберите вид операции."),
                       MessageService::Icon::Warning);
        return;
    }
    WaitCursor wait;
    m_context.data->openReportConnection();
    const DailyOutput output = readDailyOutput(&m_context.data->reportConnection(), r);
    // What was read is recorded here and not re-read from the widgets later, so titles and file
    // names follow the shown data even after the inputs change.
    m_shown = r;
    m_shownWho = Who(m_who->currentIndex()) == Who::Shop ? QString() : m_choice->currentText();
    draw(output);
}

void OutputChartWindow::draw(const DailyOutput &output)
{
    m_output = output;
    const bool money = Measure(m_measure->currentIndex()) == Measure::Sum;
    // The hover callback receives the bar's index, which is the index into m_output.days, and
    // shows that day's figures under the cursor.
    m_chart->draw(m_output, money, title(), [this](bool on, int index) {
        if (on)
            QToolTip::showText(QCursor::pos(), dayText(index), m_chart->view());
        else
            QToolTip::hideText();
    });
    m_total->setText(totalText());
}

// Shows given data as if it had been read for shown. The worker or kind name is cleared, so the
// title built for it gets an empty name.
void OutputChartWindow::draw(const DailyOutput &output, const DailyOutputRequest &shown)
{
    m_shown = shown;
    m_shownWho.clear();
    draw(output);
}

QString OutputChartWindow::title() const
{
    const QLocale locale;
    // The shown end is the last included day: for 1 March to 1 April it prints 31 March.
    const QString period = QStringLiteral("с %1 по %2")
                               .arg(locale.toString(m_shown.from, QLocale::ShortFormat),
                                    locale.toString(m_shown.to.addDays(-1), QLocale::ShortFormat));
    if (m_shown.worker != 0)
        return QStringLiteral("Выработка: %1, %2").arg(m_shownWho, period);
    if (m_shown.kind != 0)
        return QStringLiteral("Выработка, вид операции «%1», %2").arg(m_shownWho, period);
    return QStringLiteral("Выработка цеха %1").arg(period);
}

QString OutputChartWindow::totalText() const
{
    // A two-argument arg fills the two lowest placeholders that remain, so the chained calls fill
    // %1 and %2, then %3, then %4 and %5.
    return QStringLiteral("Итого: %1 руб., годных %2 шт.; рабочих дней %3; в среднем за день %4 руб., %5 шт.")
        .arg(moneyFigures(m_output.totalKopecks), pieces(double(m_output.totalGood)))
        .arg(m_output.workingDays())
        .arg(rubles(m_output.averageKopecks()), pieces(m_output.averageGood()));
}

QString OutputChartWindow::dayText(int index) const
{
    // An index out of range returns empty text, and QToolTip::showText with empty text hides the
    // tooltip.
    if (index < 0 || size_t(index) >= m_output.days.size())
        return {};
    const DayOutput &d = m_output.days[size_t(index)];
    return QStringLiteral("%1, %2\nСумма: %3 руб.\nГодных: %4 шт.")
        .arg(d.day.toString(QStringLiteral("dd.MM.yyyy")), QLocale().dayName(d.day.dayOfWeek()),
             moneyFigures(d.kopecks), pieces(double(d.good)));
}

QImage OutputChartWindow::image(const QSize &size) const
{
    // Drawn again on a view of that size of its own, not shown, so the window's view keeps its size.
    OutputChart copy;
    QChartView *view = copy.view();
    // The view is laid out and shown off screen so it can be rendered. processEvents then lets the
    // chart lay out before grab.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setMinimumSize(size);
    view->resize(size);
    view->show();
    copy.draw(m_output, Measure(m_measure->currentIndex()) == Measure::Sum, title(), {});
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A ratio of 1 makes the image's pixel size its logical size, so it scales the same on any
    // screen.
    image.setDevicePixelRatio(1);
    return image;
}

// Uses the first and last included days, then the chosen name if there is one; the result goes
// through fileSafeName.
QString OutputChartWindow::fileBase() const
{
    QString base = QStringLiteral("Выработка %1 — %2")
                       .arg(m_shown.from.toString(QStringLiteral("yyyy-MM-dd")),
                            m_shown.to.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
    if (!m_shownWho.isEmpty())
        base += QStringLiteral(" ") + m_shownWho;
    return fileSafeName(base);
}

// write receives the open device and throws ReportError on failure. It returns the saved path, or
// an empty string if nothing was shown or the save failed, after telling the user either way.
QString OutputChartWindow::save(const QString &suffix, const std::function<void(QIODevice *)> &write)
{
    MessageService *messages = m_context.services.messages;
    const QString caption = QStringLiteral("Выработка");
    if (m_output.days.empty()) {
        messages->show(caption, QStringLiteral("Сначала покажите выработку."), MessageService::Icon::Warning);
        return {};
    }
    const QString folderProblem = report::outputFolderProblem(m_files.folder());
    const QString path = QDir(m_files.folder()).filePath(fileBase() + suffix);
    try {
        // A folder problem is thrown inside the try so that it reaches the user by the same error
        // message as a failed write.
        if (!folderProblem.isEmpty())
            throw report::ReportError(folderProblem);
        report::OutputFile file(path);
        write(file.open());
        file.commit();
    } catch (const report::ReportError &e) {
        messages->show(caption, e.message() + QStringLiteral(" Файл не сохранён."),
                       MessageService::Icon::Error);
        return {};
    }
    messages->show(caption, QStringLiteral("Сохранено: %1").arg(QDir::toNativeSeparators(path)),
                   MessageService::Icon::Information);
    return path;
}

QString OutputChartWindow::savePng()
{
    return save(QStringLiteral(".png"), [this](QIODevice *device) {
        if (!image().save(device, "PNG"))
            throw report::ReportError(QStringLiteral("Не удалось записать рисунок."));
    });
}

QString OutputChartWindow::savePdf()
{
    return save(QStringLiteral(".pdf"), [this](QIODevice *device) {
        QPdfWriter pdf(device);
        pdf.setTitle(title());
        // A4 landscape with 10 mm margins at 150 dpi. The 1600×900 picture is scaled to the
        // largest size that fits the viewport at its own aspect ratio.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        pdf.setResolution(150);
        QPainter painter(&pdf);
        if (!painter.isActive())
            throw report::ReportError(QStringLiteral("Не удалось записать PDF."));
        const QImage picture = image(QSize(1600, 900));
        const QRect page = painter.viewport();
        const QSize fitted = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(page.topLeft(), fitted), picture);
    });
}

void OutputChartWindow::print()
{
    // With nothing shown there is nothing to print, and no message is given.
    if (m_output.days.empty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title());
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (m_context.services.exec(&dialog) != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    if (!painter.isActive()) {
        m_context.services.messages->show(QStringLiteral("Выработка"), QStringLiteral("Принтер не готов."),
                                          MessageService::Icon::Error);
        return;
    }
    // The picture is rendered at a fixed 1600×900 and then scaled to the page, keeping its aspect,
    // as the PDF export does.
    const QImage picture = image(QSize(1600, 900));
    const QRect page = painter.viewport();
    painter.drawImage(QRect(page.topLeft(), picture.size().scaled(page.size(), Qt::KeepAspectRatio)),
                      picture);
}

} // namespace tabel

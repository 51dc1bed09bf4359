#pragma once

#include "reports/dailyoutput.h"
#include "reports/spreadsheet.h"
#include "ui/appcontext.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPainter;
class QPushButton;

namespace tabel {

class OutputChart;

// "Выработка": the period's sum or good pieces by day as bars, with the average of the working days as
// a line, for the shop, one worker or one operation kind; printed, or saved as PNG and PDF beside the
// exports.
class OutputChartWindow : public QDialog
{
    Q_OBJECT
public:
    enum class Who { Shop, Worker, Kind };
    enum class Measure { Sum, Good };

    explicit OutputChartWindow(const AppContext &context, QWidget *parent = nullptr);
    ~OutputChartWindow() override;

    // From the register's menu, with the period of the reports.
    void openForPeriod(const QDate &from, const QDate &to);

    void setPeriod(const QDate &from, const QDate &to);
    void choose(Who who, int id = 0);
    void setMeasure(Measure measure);
    // Reads the period and draws it.
    void showOutput();
    // Draws what was read (the benchmark times this apart from the query).
    void draw(const DailyOutput &output);
    // The same for a period read elsewhere (the shop's, as the benchmark reads it).
    void draw(const DailyOutput &output, const DailyOutputRequest &shown);

    const DailyOutput &output() const { return m_output; }
    QString title() const;
    QString totalText() const;
    // What hovering a day's bar shows.
    QString dayText(int index) const;
    QImage image(const QSize &size = QSize(1600, 900)) const;
    // Saved beside the exports as "Выработка 2024-03.png" / ".pdf"; the path, or empty when not saved
    // (the user was told why).
    QString savePng();
    QString savePdf();
    void print();

    Spreadsheet &files() { return m_files; }
    QWidget *chartWidget() const;

private:
    DailyOutputRequest request() const;
    void fillChoices();
    QString fileBase() const;
    QString save(const QString &suffix, const std::function<void(QIODevice *)> &write);

    AppContext m_context;
    QDateEdit *m_from = nullptr, *m_to = nullptr;
    QComboBox *m_who = nullptr, *m_choice = nullptr, *m_measure = nullptr;
    QPushButton *m_show = nullptr;
    QLabel *m_total = nullptr;
    std::unique_ptr<OutputChart> m_chart;
    DailyOutput m_output;
    DailyOutputRequest m_shown;
    QString m_shownWho;
    Spreadsheet m_files;
    std::vector<NamedId> m_workers, m_kinds;
};

} // namespace tabel

#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace tabel {

class Connection;

// "Выработка": the shop's output by day over a period, of everybody, one worker or one operation kind.
struct DailyOutputRequest
{
    QDate from, to; // "с" included, "по" excluded, as the report dialog has them
    int worker = 0; // 0: every worker
    int kind = 0;   // an operation kind's id; 0: every kind
};

struct DayOutput
{
    QDate day;
    qint64 kopecks = 0; // the day's sum, rounded once
    qint64 good = 0;    // good pieces
};

struct DailyOutput
{
    std::vector<DayOutput> days; // every day of the period, those without entries at zero
    qint64 totalKopecks = 0;     // the period's sum rounded once, as the report by workers rounds it
    qint64 totalGood = 0;
    int workingDays() const; // days with entries
    // The average of the working days, in kopecks and in pieces; 0 where there is none.
    double averageKopecks() const;
    double averageGood() const;
};

// The statement: a row per day with entries (day, summa, good), :data1, :data2 and, as the request
// needs them, :worker and :kind. The worker's name joins as in the report by workers, so the period's
// sum is the same.
QStringList dailyOutputStatement(const DailyOutputRequest &request);
DailyOutput readDailyOutput(Connection *connection, const DailyOutputRequest &request);

struct NamedId
{
    int id = 0;
    QString name;
};
// The choices of the chart: the workers as a Russian reader sorts them, the operation kinds.
std::vector<NamedId> outputWorkers(Connection *connection);
std::vector<NamedId> outputOperationKinds(Connection *connection);

} // namespace tabel

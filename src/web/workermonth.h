#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>
#include <vector>

namespace tabel {

class Connection;
class Dataset;

// One line of a worker's month as his pay statement has it.
struct WorkerLine
{
    QDate day;
    int shift = 0;
    QString product, operation;
    int pieces = 0, rejects = 0, good = 0, hours = 0;
    double price = 0;
    QString marks; // a price a rule changed: "в", "с", "п", as on the statement
    qint64 kopecks = 0;
};

// A worker's month read through his own login: the server gives his rows alone.
struct WorkerMonth
{
    int worker = 0;
    QString name;
    QDate month;                   // its first day
    std::vector<WorkerLine> lines; // by day and shift, as the statement orders them
    // The time sheet's hours: [day - 1][shift - 1], shift 4 the overtime.
    std::array<std::array<int, 4>, 31> hours{};
    qint64 lineKopecks = 0; // the lines' kopecks added up
    qint64 kopecks = 0;     // what the statement pays: the period's sum rounded once
    QDateTime asOf;         // when the figures were current: the standby's last replayed change

    qint64 rounding() const { return kopecks - lineKopecks; }
    std::array<int, 5> hoursByShift() const; // shifts 1–4 and the total
};

// The three statements of a month, in order: the name and the figures' moment, the lines, the
// time sheet's hours; the benchmark runs them alone.
struct WorkerMonthQuery
{
    QString sql;
    QHash<QString, QVariant> params;
};
std::vector<WorkerMonthQuery> workerMonthQueries(int worker, const QDate &month);

// Reads months through one connection, its statements prepared once and kept for the next month.
// Throws DataError; a read cancelled by a standby's replay is tried again once by the data layer.
class WorkerMonthReader
{
public:
    explicit WorkerMonthReader(Connection *connection);
    ~WorkerMonthReader();
    WorkerMonth read(int worker, const QDate &month);

private:
    std::unique_ptr<Dataset> m_about, m_lines, m_hours;
};
WorkerMonth readWorkerMonth(Connection *connection, int worker, const QDate &month);

} // namespace tabel

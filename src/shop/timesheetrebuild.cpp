/*
 * Rebuilds one month of the time sheet table from the shift entries, inside a transaction that
 * holds a shared lock on every month and an exclusive lock on this one. Where the database has the
 * owner's rebuild function, that function does the work. Otherwise the month's rows are deleted
 * and inserted again by a generated statement, and the change is recorded in the history. Any
 * other failure than a lost connection rolls the month back and is reported as the first
 * overflowing day, or else with the database's own message.
 */
#include "shop/timesheetrebuild.h"

#include "data/dataerror.h"
#include "data/history.h"
#include "data/locks.h"
#include "data/sqlexec.h"
#include "data/transaction.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

namespace tabel {

QString timesheetMonthStatement(int year, int month)
{
    // Shorter months still fill all 31 day columns: days past the month's end get a literal 0, so
    // February of a non-leap year sets d29 to d31 to 0.
    const QDate first(year, month, 1);
    QStringList days, sums;
    for (int d = 1; d <= 31; ++d) {
        days << QStringLiteral("d%1").arg(d);
        // Each day's sum filters the month's rows down to that one date, and the outer coalesce
        // gives 0 where the worker has no entry that day in that shift.
        sums << (d <= first.daysInMonth()
                     ? QStringLiteral("coalesce(sum(coalesce(time, 0)) filter (where data = date '%1'), 0)")
                           .arg(first.addDays(d - 1).toString(Qt::ISODate))
                     : QStringLiteral("0"));
    }
    // One row per shift and worker found in the month; entries with no shift or no worker are left
    // out.
    return QStringLiteral(
               "insert into accounts_dep.h_tabel (smena, w_id, month, year, %1) "
               "select smena, w_id, %2, %3, %4 from accounts_dep.smena "
               "where data >= date '%5' and data < date '%6' and smena is not null and w_id is not null "
               "group by smena, w_id")
        .arg(days.join(QStringLiteral(", ")))
        .arg(month)
        .arg(year)
        .arg(sums.join(QStringLiteral(", ")), first.toString(Qt::ISODate),
             first.addMonths(1).toString(Qt::ISODate));
}

namespace {
// The first worker's day whose hours a time sheet cell (smallint) cannot hold, as a message.
std::optional<QString> overflowingDay(Connection *connection, int year, int month)
{
    const QDate first(year, month, 1);
    QSqlQuery q = execBound(
        connection,
        QStringLiteral(
            "select s.w_id, coalesce((select p.fio from accounts_dep.person p where p.id = s.w_id), ''), "
            "s.data, s.smena, sum(coalesce(s.time, 0)) from accounts_dep.smena s "
            "where s.data >= ? and s.data < ? and s.smena is not null and s.w_id is not null "
            "group by s.w_id, s.data, s.smena having sum(coalesce(s.time, 0)) not between -32768 and 32767 "
            "order by s.data, s.w_id, s.smena limit 1"),
        {first, first.addMonths(1)});
    // No row means no day overflows, and the caller falls back to the database's message.
    if (!q.next())
        return std::nullopt;
    // A missing or blank name falls back to the worker's number.
    const QString name = q.value(1).toString().trimmed();
    return QStringLiteral("Часы работника %1 за %2 в смене %3 (%4 ч) не помещаются в клетку табеля. "
                          "Табель за месяц не перестроен, исправьте записи этого дня.")
        .arg(name.isEmpty() ? QStringLiteral("№ %1").arg(q.value(0).toLongLong()) : name,
             q.value(2).toDate().toString(QStringLiteral("dd.MM.yyyy")), q.value(3).toString(),
             q.value(4).toString());
}
} // namespace

void rebuildTimesheetMonth(Connection *connection, int year, int month)
{
    std::optional<DataError> failed;
    {
        Transaction t(*connection);
        // The exclusive lock's key, year * 100 + month, differs for every month of every year.
        t.lock(QList<Transaction::LockRequest>{
            {{locks::TimesheetMonth, locks::EveryMonth}, Transaction::Mode::Shared},
            {{locks::TimesheetMonth, year * 100 + month}, Transaction::Mode::Exclusive}});
        // On a database of personal logins the month is made by the owner's function, which writes the
        // history's line as the server's user; nobody else may delete the time sheet.
        QSqlQuery owned = execBound(
            connection,
            QStringLiteral(
                "select to_regprocedure('accounts_dep.tabel_rebuild_month(integer,integer)') is not null"),
            {});
        const bool byOwner = owned.next() && owned.value(0).toBool();
        // Frees the probe's result before the next statement runs on the same connection.
        owned.finish();
        qint64 rows = 0;
        try {
            if (byOwner) {
                QSqlQuery q =
                    execBound(connection, QStringLiteral("select accounts_dep.tabel_rebuild_month(?, ?)"),
                              {year, month});
                // The function's value is taken as the row count; no row counts as 0.
                rows = q.next() ? q.value(0).toLongLong() : 0;
            } else {
                execBound(connection,
                          QStringLiteral("delete from accounts_dep.h_tabel where month=") +
                              QString::number(month) + QStringLiteral(" and year=") + QString::number(year),
                          {});
                rows = execBound(connection, timesheetMonthStatement(year, month), {}).numRowsAffected();
            }
        } catch (const DataError &e) {
            // A lost connection is rethrown unchanged, while any other data error is kept and
            // reported after the transaction has rolled back.
            if (e.connectionLost())
                throw;
            failed = e;
        }
        if (!failed) {
            // The owner's function writes its own history line, so only the direct path records
            // one; month 3 with 120 rows reads "03.<year>: 120 строк табеля".
            if (!byOwner)
                recordBulkChange(connection, QStringLiteral("h_tabel"), QStringLiteral("rebuild"),
                                 QStringLiteral("%1.%2: %3 строк табеля")
                                     .arg(month, 2, 10, QLatin1Char('0'))
                                     .arg(year)
                                     .arg(rows));
            t.commit();
            return;
        }
    }
    // The month is rolled back. The day that does not fit a cell is looked for only now, so that a
    // rebuild that fits pays nothing for the search.
    throw DataError(overflowingDay(connection, year, month).value_or(failed->message()));
}

} // namespace tabel

/*
 * Reads the shop's output per day over a half-open period and summarises it for the chart, and
 * reads the worker and operation-kind lists that the chart offers as choices. dailyOutputStatement
 * builds the SQL from the request, adding the operation join and the worker and kind filters only
 * when they are set. readDailyOutput binds the same optional parameters, runs the query and
 * spreads its rows over a zero-filled vector that has one entry per calendar day. The DailyOutput
 * methods then derive averages over the days that have any output.
 */
#include "reports/dailyoutput.h"

#include "data/dataset.h"
#include "shop/moneywords.h"
#include "shop/russianorder.h"

#include <QScopeGuard>

#include <algorithm>

namespace tabel {

// A day counts as worked if either its sum or its good pieces is non-zero, so the padding days
// added for dates without rows are left out.
int DailyOutput::workingDays() const
{
    return int(std::count_if(days.begin(), days.end(),
                             [](const DayOutput &d) { return d.kopecks != 0 || d.good != 0; }));
}

// Averages over working days, not calendar days: 300000 kopecks over 3 worked days of a 31-day
// period gives 100000. With no working days it returns 0 instead of dividing by zero.
double DailyOutput::averageKopecks() const
{
    const int n = workingDays();
    return n == 0 ? 0.0 : double(totalKopecks) / n;
}

double DailyOutput::averageGood() const
{
    const int n = workingDays();
    return n == 0 ? 0.0 : double(totalGood) / n;
}

QStringList dailyOutputStatement(const DailyOutputRequest &r)
{
    QStringList sql = {
        QStringLiteral("select smena.data as day, sum((smena.kol_vo-smena.brak)*smena.cena) as summa, "
                       "sum(smena.kol_vo-smena.brak) as good"),
        QStringLiteral(
            "from accounts_dep.smena join cmn_contractor.person person on smena.w_id=s_code::integer"),
    };
    // The oper join has to come before the where clause, so it is added here, ahead of the
    // filters, and only when a kind filter needs it.
    if (r.kind != 0)
        sql << QStringLiteral("join accounts_dep.oper on oper.id=smena.o_id");
    sql << QStringLiteral("where smena.data>=:data1 and smena.data<:data2");
    if (r.worker != 0)
        sql << QStringLiteral("and smena.w_id=:worker");
    if (r.kind != 0)
        sql << QStringLiteral("and oper.vid=:kind");
    sql << QStringLiteral("group by smena.data order by smena.data");
    return sql;
}

DailyOutput readDailyOutput(Connection *connection, const DailyOutputRequest &r)
{
    Dataset query(connection, QStringLiteral("d_Output"));
    query.setSql(dailyOutputStatement(r));
    query.setParam(QStringLiteral("data1"), r.from);
    query.setParam(QStringLiteral("data2"), r.to);
    // Parameters are bound only when the statement contains them, and it contains them under the
    // same conditions as here.
    if (r.worker != 0)
        query.setParam(QStringLiteral("worker"), r.worker);
    if (r.kind != 0)
        query.setParam(QStringLiteral("kind"), r.kind);
    // The guard closes the query on every exit, including when open or a later read throws.
    const auto close = qScopeGuard([&] { query.close(); });
    query.open();

    DailyOutput out;
    // The period excludes its end date, so 1 March to 1 April gives a span of 31 days. Invalid
    // dates, or an end before the start, give an empty vector.
    const qint64 span = r.from.isValid() && r.to.isValid() ? std::max<qint64>(0, r.from.daysTo(r.to)) : 0;
    out.days.reserve(size_t(span));
    for (qint64 d = 0; d < span; ++d)
        out.days.push_back({r.from.addDays(d), 0, 0});
    const int dayField = query.fieldIndex(QStringLiteral("day"));
    const int sumField = query.fieldIndex(QStringLiteral("summa"));
    const int goodField = query.fieldIndex(QStringLiteral("good"));
    double total = 0;
    for (int row = 0; row < query.recordCount(); ++row) {
        const QDate day = query.valueAt(row, dayField).toDate();
        const double sum = query.valueAt(row, sumField).toDouble();
        const qint64 good = query.valueAt(row, goodField).toLongLong();
        // The total is summed unrounded and converted once after the loop. It can therefore differ
        // from the sum of the days' separately converted values.
        total += sum;
        out.totalGood += good;
        const qint64 index = r.from.daysTo(day);
        // A row dated outside the period still adds to the totals but is given no day slot.
        if (index >= 0 && index < span)
            out.days[size_t(index)] = {day, toKopecks(sum), good};
    }
    out.totalKopecks = toKopecks(total);
    return out;
}

namespace {
// Reads (id, name) pairs from the first two columns of any statement. Names are trimmed and then
// sorted with compareRussianNames; equal names keep a stable order by id.
std::vector<NamedId> namedIds(Connection *connection, const QString &statement)
{
    Dataset query(connection, QStringLiteral("d_Choice"));
    query.setSql({statement});
    const auto close = qScopeGuard([&] { query.close(); });
    query.open();
    std::vector<NamedId> out;
    for (int row = 0; row < query.recordCount(); ++row)
        out.push_back({query.valueAt(row, 0).toInt(), query.valueAt(row, 1).toString().trimmed()});
    std::stable_sort(out.begin(), out.end(), [](const NamedId &a, const NamedId &b) {
        const int byName = compareRussianNames(a.name, b.name);
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    return out;
}
} // namespace

std::vector<NamedId> outputWorkers(Connection *connection)
{
    return namedIds(connection,
                    QStringLiteral("select id, fio from accounts_dep.person where id is not null"));
}

std::vector<NamedId> outputOperationKinds(Connection *connection)
{
    return namedIds(connection,
                    QStringLiteral("select id, vid from accounts_dep.vid_oper where id is not null"));
}

} // namespace tabel

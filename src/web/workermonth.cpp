/*
 * Reads one worker's month for his page. workerMonthQueries builds three statements with their
 * parameters: the worker's name with the moment the figures were current, the pay statement's own
 * lines for the month, and the time sheet's hours row for each shift. WorkerMonthReader binds them
 * by position to its three datasets, which share one connection, opens each in turn and copies the
 * rows into a WorkerMonth. Each line's kopecks are added up apart from the statement's total, so
 * rounding() can show the difference. readWorkerMonth builds a reader for a single month, while a
 * reader that is kept reuses its datasets for later months.
 */
#include "web/workermonth.h"

#include "data/dataset.h"
#include "reports/paystatements.h"
#include "shop/moneywords.h"
#include "shop/pricing.h"

#include <QScopeGuard>

namespace tabel {

// Adds each day's four shift slots into out[0..3] and every slot into out[4]. For example, a day
// with 8 hours in shift 1 and 2 in shift 4 adds 8 to out[0], 2 to out[3] and 10 to out[4]. Days
// past the month's end are zero, because read() fills only up to daysInMonth.
std::array<int, 5> WorkerMonth::hoursByShift() const
{
    std::array<int, 5> out{};
    for (const auto &day : hours)
        for (size_t s = 0; s < 4; ++s) {
            out[s] += day[s];
            out[4] += day[s];
        }
    return out;
}

std::vector<WorkerMonthQuery> workerMonthQueries(int worker, const QDate &month)
{
    // Any day of the month is moved to the first, so the period runs from the first of the month
    // up to the first of the next. For example, 17 March 2023 gives from = 1 March and to = 1
    // April.
    const QDate first(month.year(), month.month(), 1);
    // The pay statement's own statement, so that each line and the total are its figures.
    PayStatementRequest request;
    request.from = first;
    request.to = first.addMonths(1);
    request.worker = worker;
    request.ownRows = true;
    // h_tabel has one column per day, named d1 to d31. All 31 are always selected, whatever the
    // month's length; read() then takes only the month's real days.
    QStringList days;
    for (int d = 1; d <= 31; ++d)
        days << QStringLiteral("d%1").arg(d);
    // The order matters: read() pairs these statements by index with about, lines and hours. On a
    // standby, pg_is_in_recovery() is true, so as_of is the last replayed change, or now() when
    // nothing has been replayed yet.
    return {
        {QStringLiteral(
             "select (select max(p.s_caption) from accounts_dep.tabel_own_person p) as fio, case when "
             "pg_is_in_recovery() then coalesce(pg_last_xact_replay_timestamp(), now()) else now() end "
             "as as_of"),
         {}},
        {payStatementLinesStatement(request).join(u'\n'),
         {{QStringLiteral("data1"), request.from},
          {QStringLiteral("data2"), request.to},
          {QStringLiteral("worker"), worker}}},
        {QStringLiteral("select smena, %1 from accounts_dep.h_tabel where w_id=:worker and month=:month and "
                        "year=:year")
             .arg(days.join(u", ")),
         {{QStringLiteral("worker"), worker},
          {QStringLiteral("month"), first.month()},
          {QStringLiteral("year"), first.year()}}},
    };
}

WorkerMonthReader::WorkerMonthReader(Connection *connection)
    : m_about(std::make_unique<Dataset>(connection, QStringLiteral("w_About"))),
      m_lines(std::make_unique<Dataset>(connection, QStringLiteral("w_Lines"))),
      m_hours(std::make_unique<Dataset>(connection, QStringLiteral("w_Hours")))
{
}

WorkerMonthReader::~WorkerMonthReader() = default;

WorkerMonth readWorkerMonth(Connection *connection, int worker, const QDate &month)
{
    return WorkerMonthReader(connection).read(worker, month);
}

WorkerMonth WorkerMonthReader::read(int worker, const QDate &month)
{
    WorkerMonth m;
    m.worker = worker;
    m.month = QDate(month.year(), month.month(), 1);

    // The statements' text is the same for every month: each stays prepared on the connection.
    const std::vector<WorkerMonthQuery> queries = workerMonthQueries(worker, m.month);
    // sets has the same order as the statements, so entry i of the vector goes to dataset i.
    Dataset &about = *m_about, &lines = *m_lines, &hours = *m_hours;
    Dataset *sets[] = {&about, &lines, &hours};
    for (size_t i = 0; i < queries.size(); ++i) {
        // The text is set again on every read, but it is the same for any month, so only the
        // parameters differ between reads.
        sets[i]->setSql({queries[i].sql});
        for (auto it = queries[i].params.begin(); it != queries[i].params.end(); ++it)
            sets[i]->setParam(it.key(), it.value());
    }
    // Closes all three datasets on every exit, including an exception from open() or a lookup. The
    // next read() then starts from closed datasets.
    const auto close = qScopeGuard([&] {
        lines.close();
        hours.close();
        about.close();
    });
    // The first statement gives one row: column 0 is the name and column 1 is as_of.
    about.open();
    m.name = about.valueAt(0, 0).toString();
    m.asOf = about.valueAt(0, 1).toDateTime();

    lines.open();
    // The columns are found by name because the lines' statement comes from
    // payStatementLinesStatement, not from this file.
    const auto field = [&](const char *name) { return lines.fieldIndex(QString::fromLatin1(name)); };
    const int fDay = field("day"), fShift = field("shift"), fProduct = field("marka"), fKind = field("vid"),
              fPieces = field("kol_vo"), fRejects = field("brak"), fGood = field("good"),
              fPrice = field("cena"), fSum = field("summa"), fHours = field("hours"), fBase = field("base");
    const int n = lines.recordCount();
    m.lines.reserve(size_t(n));
    for (int row = 0; row < n; ++row) {
        WorkerLine l;
        // The day arrives as text in dd.MM.yyyy form; text in any other form gives an invalid
        // QDate.
        l.day = QDate::fromString(lines.valueAt(row, fDay).toString(), QStringLiteral("dd.MM.yyyy"));
        l.shift = lines.valueAt(row, fShift).toInt();
        l.product = lines.valueAt(row, fProduct).toString().trimmed();
        l.operation = lines.valueAt(row, fKind).toString().trimmed();
        l.pieces = lines.valueAt(row, fPieces).toInt();
        l.rejects = lines.valueAt(row, fRejects).toInt();
        l.good = lines.valueAt(row, fGood).toInt();
        l.hours = lines.valueAt(row, fHours).toInt();
        l.price = lines.valueAt(row, fPrice).toDouble();
        const QVariant base = lines.valueAt(row, fBase);
        // A null base leaves marks empty. Otherwise priceMarks compares the line's price with the
        // base for that shift.
        l.marks = base.isNull() ? QString() : priceMarks(l.price, base.toDouble(), l.shift);
        // Each line's sum is turned into kopecks on its own, so the sum of the lines may differ
        // from the statement's total, which is rounded once.
        l.kopecks = toKopecks(lines.valueAt(row, fSum).toDouble());
        m.lineKopecks += l.kopecks;
        m.lines.push_back(std::move(l));
    }
    // The statement's total is taken over rows 0 to n of the same open dataset. This is why lines
    // must still be open here, before the guard closes it.
    m.kopecks = payStatementKopecks(lines, 0, n);

    hours.open();
    for (int row = 0; row < hours.recordCount(); ++row) {
        // Column 0 is smena. Rows with a shift outside 1–4 are skipped because the array holds
        // only four shift slots.
        const int shift = hours.valueAt(row, 0).toInt();
        if (shift < 1 || shift > 4)
            continue;
        // Columns 1 to daysInMonth are d1 to dN; for February 2023 only d1–d28 are read. The +=
        // adds together several rows of the same shift.
        for (int d = 1; d <= m.month.daysInMonth(); ++d)
            m.hours[size_t(d - 1)][size_t(shift - 1)] += hours.valueAt(row, d).toInt();
    }
    return m;
}

} // namespace tabel

/*
 * Builds the warnings shown before saving an unusual production entry. Limits come from settings
 * through fromSettings, and readEntryContext then fetches, in a single query, what the database
 * already holds around the draft. entryWarnings is a pure function that compares the draft's
 * numbers with those limits and that context, tying each warning to the field it concerns.
 * warningQuestion turns the list into the confirmation text, and warningNote turns it into the
 * note kept with the entry. readEntryContext needs the same limits as entryWarnings, because
 * piecesDays sets the window of history it reads.
 */
#include "shop/entrywarnings.h"
#include "shop/shifts.h"

#include "data/sqlexec.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tabel {

namespace {
// Leaves *value untouched when the key is missing, is not a number, lies outside [low, high], or
// has a fraction while T is integral, so the limit keeps its default. For example, "1.5" is
// accepted for the double pieces factor but rejected for the integer pieces days.
template <typename T>
void readLimit(const QMap<QString, QString> &settings, const char *key, T low, T high, T *value)
{
    bool ok = false;
    // Keys live under the "warnings/" prefix, so day_hours is read from "warnings/day_hours".
    const QString text = settings.value(QStringLiteral("warnings/") + QLatin1String(key));
    const double v = text.toDouble(&ok);
    // A whole number where one is counted: 4.5 entries is no limit.
    if (ok && v >= low && v <= high && (!std::is_integral_v<T> || v == std::floor(v)))
        *value = T(v);
}

QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

WarningLimits WarningLimits::fromSettings(const QMap<QString, QString> &settings)
{
    WarningLimits l;
    readLimit(settings, "entry_hours", 0, 24, &l.entryHours);
    readLimit(settings, "day_hours", 0, 96, &l.dayHours);
    readLimit(settings, "pieces_factor", 1.0, 1000.0, &l.piecesFactor);
    readLimit(settings, "pieces_days", 1, 3660, &l.piecesDays);
    readLimit(settings, "pieces_min_entries", 1, 100000, &l.piecesMinEntries);
    readLimit(settings, "past_days", 0, 3660, &l.pastDays);
    return l;
}

// Each subquery yields one row, so the cross join yields exactly one. id <> :id keeps an edited
// entry from counting against itself; a new entry passes 0. The history window runs from date
// minus piecesDays up to, but not including, the entry's date: with piecesDays 30 and the 10th, it
// covers the 30 days before the 10th.
EntryContext readEntryContext(PreparedStatement &statement, Connection *connection, const EntryDraft &d,
                              const WarningLimits &limits)
{
    // Index look-ups only: the worker's day (w_id, smena, data) and the operation's recent days
    // (o_id, data, with w_id and kol_vo in the index).
    QSqlQuery &q = statement.exec(
        connection,
        QStringLiteral(
            "select day.h, mine.n, mine.m, shop.n, shop.m, other.s from "
            "(select coalesce(sum(time), 0) as h from accounts_dep.smena "
            "  where w_id = :w and data = cast(:d as date) and id <> :id) day, "
            "(select count(kol_vo) as n, coalesce(max(kol_vo), 0) as m from accounts_dep.smena "
            "  where o_id = :o and w_id = :w and data >= cast(:from as date) and data < cast(:d as date) "
            "  and id <> :id) mine, "
            "(select count(kol_vo) as n, coalesce(max(kol_vo), 0) as m from accounts_dep.smena "
            "  where o_id = :o and data >= cast(:from as date) and data < cast(:d as date) and id <> :id) shop, "
            "(select string_agg(distinct smena::text, ',') as s from accounts_dep.smena "
            "  where o_id = :o and w_id = :w and data = cast(:d as date) and smena <> :shift and id <> :id) other"),
        {{QStringLiteral("w"), d.workerId},
         {QStringLiteral("o"), d.operationId},
         {QStringLiteral("d"), isoDate(d.date)},
         {QStringLiteral("from"), isoDate(d.date.addDays(-limits.piecesDays))},
         {QStringLiteral("id"), d.entryId.value_or(0)},
         {QStringLiteral("shift"), d.shift}});
    EntryContext c;
    // With no row, the default-constructed context is returned.
    if (!q.next())
        return c;
    // The guard finishes the query on return, once every value has been read.
    const auto done = qScopeGuard([&q] { q.finish(); });
    c.otherDayHours = q.value(0).toLongLong();
    c.workerEntries = q.value(1).toLongLong();
    c.workerMax = q.value(2).toLongLong();
    c.shopEntries = q.value(3).toLongLong();
    c.shopMax = q.value(4).toLongLong();
    // string_agg gives a text such as "2,4", which becomes the list 2 and 4. When no other shift
    // exists, the NULL reads as an empty string and the list stays empty.
    for (const QString &s : q.value(5).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        c.otherShifts << s.toInt();
    std::sort(c.otherShifts.begin(), c.otherShifts.end());
    return c;
}

QList<EntryWarning> entryWarnings(const EntryDraft &d, const EntryNumbers &v, const EntryContext &c,
                                  const WarningLimits &l)
{
    QList<EntryWarning> w;
    if (v.rejects > v.quantity)
        w.push_back({EntryField::Rejects,
                     QStringLiteral("брак (%1) больше количества (%2);").arg(v.rejects).arg(v.quantity)});
    if (v.quantity > 0 && v.hours == 0)
        w.push_back({EntryField::Hours, QStringLiteral("количество %1 при времени 0 ч;").arg(v.quantity)});
    if (v.hours > l.entryHours)
        w.push_back(
            {EntryField::Hours,
             QStringLiteral("время %1 ч на одной позиции больше %2 ч;").arg(v.hours).arg(l.entryHours)});
    // otherDayHours already covers every shift of the worker's day except this entry. For example,
    // 10 h elsewhere plus 8 h here gives 18, which is compared with the day limit.
    if (const qint64 day = c.otherDayHours + v.hours; day > l.dayHours)
        w.push_back(
            {EntryField::Hours, QStringLiteral("у работника за день во всех сменах будет %1 ч, больше %2 ч;")
                                    .arg(day)
                                    .arg(l.dayHours)});
    // A quantity is flagged only when there are at least piecesMinEntries earlier entries. With a
    // factor of 3 and a largest earlier quantity of 100, a quantity of 301 is flagged but 300 is
    // not.
    const auto tooMany = [&](qint64 entries, qint64 largest) {
        return entries >= l.piecesMinEntries && double(v.quantity) > l.piecesFactor * double(largest);
    };
    // The Russian locale writes the factor 1.5 as "1,5" inside the Russian text.
    const QString factor = QLocale(QLocale::Russian).toString(l.piecesFactor, 'g', 6);
    // The worker's own history takes precedence; the shop-wide check runs only when the worker's
    // check raised nothing, for example when the worker has too few entries.
    if (tooMany(c.workerEntries, c.workerMax))
        w.push_back(
            {EntryField::Quantity,
             QStringLiteral("количество %1 больше чем в %2 раза превышает наибольшее у этого работника "
                            "на этой операции за %3 дн. (%4);")
                 .arg(v.quantity)
                 .arg(factor)
                 .arg(l.piecesDays)
                 .arg(c.workerMax)});
    else if (tooMany(c.shopEntries, c.shopMax))
        w.push_back(
            {EntryField::Quantity, QStringLiteral("количество %1 больше чем в %2 раза превышает наибольшее в "
                                                  "цехе на этой операции за %3 дн. (%4);")
                                       .arg(v.quantity)
                                       .arg(factor)
                                       .arg(l.piecesDays)
                                       .arg(c.shopMax)});
    const QString date = statementDate(d.date);
    // A pastDays of 0 makes every date before today a warning.
    if (d.date > d.today)
        w.push_back({EntryField::Date, QStringLiteral("дата %1 позже сегодняшней;").arg(date)});
    else if (d.date < d.today.addDays(-l.pastDays))
        w.push_back(
            {EntryField::Date,
             QStringLiteral("дата %1 раньше сегодняшней больше чем на %2 дн.;").arg(date).arg(l.pastDays)});
    if (!c.otherShifts.isEmpty()) {
        QStringList shifts;
        for (int s : c.otherShifts)
            shifts << inShift(s);
        w.push_back(
            {EntryField::Operation, QStringLiteral("этот работник на этой операции за %1 уже записан %2;")
                                        .arg(date, shifts.join(QStringLiteral(" и ")))});
    }
    // Every text is built ending in ';'. The last one loses it and gets a '.', unless it already
    // ends in one, as "дн." does; this avoids "дн..".
    if (!w.isEmpty()) { // the last reason ends the list
        QString &last = w.last().text;
        last.chop(1);
        if (!last.endsWith(QLatin1Char('.')))
            last += QLatin1Char('.');
    }
    return w;
}

// The heading, one dash line per warning, a blank line and the question, joined by newlines.
QString warningQuestion(const QList<EntryWarning> &warnings)
{
    QStringList lines{QStringLiteral("Позиция выглядит необычно:")};
    for (const EntryWarning &w : warnings)
        lines << QStringLiteral("— ") + w.text;
    lines << QString() << QStringLiteral("Записать всё же?");
    return lines.join(QLatin1Char('\n'));
}

// The reasons go on one line joined by spaces, because the note is stored with the entry's history
// line.
QString warningNote(const QList<EntryWarning> &warnings)
{
    QStringList reasons;
    for (const EntryWarning &w : warnings)
        reasons << w.text;
    return QStringLiteral("Записано несмотря на предупреждения: ") + reasons.join(QLatin1Char(' '));
}

} // namespace tabel

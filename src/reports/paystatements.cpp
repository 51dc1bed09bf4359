#include "reports/paystatements.h"

#include "data/connectionstring.h"
#include "data/dataset.h"
#include "reportengine/fonts.h"
#include "reportengine/mask.h"
#include "reportengine/report.h"
#include "reports/datasetreportdata.h"
#include "reports/reportlayouts.h"
#include "reports/spreadsheet.h"
#include "shop/moneywords.h"
#include "shop/pricing.h"
#include "shop/russianorder.h"

#include <QHash>

#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

#include <array>
#include <memory>

namespace tabel {

namespace {
} // namespace

// The period's entries, a worker's rows together and in date order. The worker's name joins as in the
// report by workers, so that the same entries count in both.
QStringList payStatementLinesStatement(const PayStatementRequest &r)
{
    QStringList sql = {
        QStringLiteral(
            "select smena.w_id, person.s_caption fio, person.id as person_id, person.s_code, "
            "to_char(smena.data, 'DD.MM.YYYY') as day, "
            "izdel.marka, vid_oper.vid, oper.naimen, smena.color, smena.kol_vo, smena.brak, "
            "smena.kol_vo-smena.brak as good, smena.cena, (smena.kol_vo-smena.brak)*smena.cena as summa, "
            "smena.time as hours, smena.smena as shift, norms.base"),
        QStringLiteral(
            "from accounts_dep.smena join %1 person on smena.w_id=s_code::integer "
            "join %2 izdel on izdel.id=smena.i_id "
            "join accounts_dep.oper on oper.id=smena.o_id "
            "join accounts_dep.vid_oper on vid_oper.id=oper.vid "
            // the operation's price as the pick list shows it: its lowest norm's
            "left join (select o_id, min(price) as base from accounts_dep.norm group by o_id) norms "
            "on norms.o_id=smena.o_id")
            .arg(r.ownRows ? QStringLiteral("accounts_dep.tabel_own_person")
                           : QStringLiteral("cmn_contractor.person"),
                 r.ownRows ? QStringLiteral("accounts_dep.tabel_own_izdel")
                           : QStringLiteral("accounts_dep.izdel")),
        QStringLiteral("where smena.data>=:data1 and smena.data<:data2"),
    };
    if (r.kind != ProductKindChoice::All)
        sql << QStringLiteral("and ") + productKindCondition(r.kind);
    if (r.worker != 0)
        sql << QStringLiteral("and smena.w_id=:worker");
    sql << QStringLiteral(
        "order by fio, smena.w_id, smena.data, smena.smena, izdel.marka, vid_oper.vid, smena.id");
    return sql;
}

// The hours of the time sheet (its rows, as the time sheet window shows them), the days of the
// period only; every entry of the worker counts there, whatever its product kind. A row of a month
// that is no month is left out.
QStringList payStatementHoursStatement(const PayStatementRequest &r)
{
    QStringList days;
    for (int d = 1; d <= 31; ++d)
        days << QStringLiteral("(%1, t.d%1)").arg(d);
    QStringList sql = {
        // days: a bit per day of the month with hours (bit 0 the 1st), for the payroll's days worked.
        QStringLiteral("select t.w_id, t.smena, sum(coalesce(v.h, 0)) as hours, "
                       "bit_or(case when v.h > 0 then 1::bigint << (v.day - 1) else 0 end) as days "
                       "from accounts_dep.h_tabel t"),
        QStringLiteral("cross join lateral (values %1) v(day, h)").arg(days.join(QStringLiteral(", "))),
        QStringLiteral("where t.month between 1 and 12 and t.year between 1900 and 9999"),
        QStringLiteral("and make_date(t.year, t.month, 1) >= date_trunc('month', :data1::date) "
                       "and make_date(t.year, t.month, 1) < :data2::date"),
        QStringLiteral("and v.day <= extract(day from make_date(t.year, t.month, 1) + interval '1 month' - "
                       "interval '1 day')"),
        QStringLiteral("and make_date(t.year, t.month, 1) + (v.day - 1) >= :data1::date "
                       "and make_date(t.year, t.month, 1) + (v.day - 1) < :data2::date"),
    };
    if (r.worker != 0)
        sql << QStringLiteral("and t.w_id=:worker");
    sql << QStringLiteral("group by t.w_id, t.smena");
    return sql;
}

void bindPayStatementQuery(Dataset &query, const PayStatementRequest &r)
{
    query.setParam(QStringLiteral("data1"), r.from);
    query.setParam(QStringLiteral("data2"), r.to);
    if (r.worker != 0)
        query.setParam(QStringLiteral("worker"), r.worker);
}

namespace {

// The money line split where it would run past the page: the figures first, the words after.
std::pair<QString, QString> moneyLines(qint64 kopecks, const report::Layout &layout)
{
    const QString whole =
        QStringLiteral("Итого к начислению: %1 (%2)").arg(moneyFigures(kopecks), moneyInWords(kopecks));
    report::FontSpec font = layout.page.font;
    if (const report::Band *band = layout.band(QStringLiteral("money"))) {
        for (const report::Item &item : band->items)
            if (item.name == QLatin1String("MoneyLabel"))
                font = item.font;
    }
    const double room = layout.page.printableWidth() - 1;
    if (report::textWidth(font, whole) <= room)
        return {whole, QString()};
    QStringList words = whole.split(u' ');
    QString first;
    qsizetype used = 0;
    for (; used < words.size(); ++used) {
        const QString next = first.isEmpty() ? words.at(used) : first + u' ' + words.at(used);
        if (!first.isEmpty() && report::textWidth(font, next) > room)
            break;
        first = next;
    }
    return {first, words.mid(used).join(u' ')};
}

// A worker's rows with what the statement adds to each: the line's money to the kopeck ("money") and
// the marks of a price a rule changed ("mark").
class PayLinesData : public report::ReportData
{
public:
    PayLinesData(Dataset *lines, int begin, int end) : m_lines(lines), m_begin(begin), m_end(end)
    {
        m_fields = lines->fieldNames();
        m_own = int(m_fields.size());
        m_fields << QStringLiteral("money") << QStringLiteral("mark");
        const int sum = lines->fieldIndex(QStringLiteral("summa"));
        const int price = lines->fieldIndex(QStringLiteral("cena"));
        const int base = lines->fieldIndex(QStringLiteral("base"));
        const int shift = lines->fieldIndex(QStringLiteral("shift"));
        for (int row = begin; row < end; ++row) {
            const qint64 k = toKopecks(lines->valueAt(row, sum).toDouble());
            m_kopecks.push_back(k);
            lineKopecks += k;
            const QVariant b = lines->valueAt(row, base);
            m_marks.push_back(b.isNull() ? QString()
                                         : priceMarks(lines->valueAt(row, price).toDouble(), b.toDouble(),
                                                      lines->valueAt(row, shift).toInt()));
        }
    }
    QString name() const override { return m_lines->name(); }
    QStringList fieldNames() const override { return m_fields; }
    void first() override { m_row = m_begin; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= m_end; }
    QVariant value(int field) const override
    {
        if (eof())
            return {};
        if (field == m_own)
            return double(m_kopecks[size_t(m_row - m_begin)]) / 100.0;
        if (field == m_own + 1)
            return m_marks[size_t(m_row - m_begin)];
        return m_lines->valueAt(m_row, field);
    }
    const QString &marks(int row) const { return m_marks[size_t(row - m_begin)]; }

    qint64 lineKopecks = 0; // the lines' money added up

private:
    Dataset *m_lines;
    int m_begin, m_end, m_row = 0, m_own = 0;
    QStringList m_fields;
    std::vector<qint64> m_kopecks;
    std::vector<QString> m_marks;
};

// The legend of the marked prices: what each mark means, then each operation's price as the rule made
// it from the operation's own ("ПН-27, Резка: 10,91 × 2 = 21,82"), once each.
QStringList priceLegend(Dataset &lines, const PayLinesData &data, int begin, int end)
{
    const int mark = lines.fieldIndex(QStringLiteral("marka"));
    const int kind = lines.fieldIndex(QStringLiteral("vid"));
    const int price = lines.fieldIndex(QStringLiteral("cena"));
    const int base = lines.fieldIndex(QStringLiteral("base"));
    QString used;
    QStringList prices;
    for (int row = begin; row < end; ++row) {
        const QString &marks = data.marks(row);
        if (marks.isEmpty())
            continue;
        for (const QChar c : marks)
            if (!used.contains(c))
                used += c;
        const QString line = QStringLiteral("%1  %2, %3: %4 = %5")
                                 .arg(marks, lines.valueAt(row, mark).toString().trimmed(),
                                      lines.valueAt(row, kind).toString().trimmed(),
                                      priceRuleText(lines.valueAt(row, base).toDouble(), marks),
                                      numberText(lines.valueAt(row, price).toDouble()));
        if (!prices.contains(line))
            prices << line;
    }
    if (used.isEmpty())
        return {};
    return QStringList{QStringLiteral("Цены, изменённые правилом: ") +
                       priceMarkMeanings(used).join(QStringLiteral("; "))} +
           prices;
}

// The statement's layout for one worker: the rounding line only where the lines' kopecks differ from
// the total, the legend only where a price is marked, one line of it per text.
report::Layout statementLayout(const report::Layout &base, qint64 rounding, const QStringList &legend)
{
    report::Layout layout = base;
    if (rounding == 0)
        layout.bands.removeIf([](const report::Band &b) { return b.name == QLatin1String("rounding"); });
    report::Band *band = layout.band(QStringLiteral("legend"));
    if (!band)
        return layout;
    if (legend.isEmpty()) {
        layout.bands.removeIf([](const report::Band &b) { return b.name == QLatin1String("legend"); });
        return layout;
    }
    const report::Item line = band->items.value(0);
    band->items.clear();
    // At most half a page: a longer legend would not print beside the totals. The later prices are
    // left out, the meanings kept.
    const double room = layout.page.printableHeight() / 2;
    double top = line.top;
    for (int i = 0; i < legend.size() && top + line.height <= room; ++i) {
        report::Item item = line;
        item.name = QStringLiteral("LegendLine%1").arg(i);
        item.text = legend.at(i);
        item.top = top;
        if (i == 0)
            item.font.bold = true;
        band->items.push_back(item);
        top += line.height;
    }
    band->height = top + line.top;
    return layout;
}

QString hoursText(const QString &what, qint64 hours)
{
    return QStringLiteral("%1: %2 ч").arg(what).arg(hours);
}
} // namespace

QString shopNameSetting()
{
    return settingsValues().value(QStringLiteral("shop/name"));
}

QString payStatementFolderName(const QDate &from)
{
    return QStringLiteral("Листки ") + from.toString(QStringLiteral("yyyy-MM"));
}

QString noPayStatementsMessage()
{
    return QStringLiteral("За период нет позиций: расчётных листков нет.");
}

QStringList payStatementFileNames(const std::vector<PayStatement> &statements)
{
    QStringList bases;
    QHash<QString, int> uses;
    for (const PayStatement &s : statements) {
        QString name = fileSafeName(s.name).trimmed();
        while (name.startsWith(u'.')) // no hidden files, no "..": the name stays in the folder
            name.remove(0, 1);
        while (name.toUtf8().size() > 200) // a file system takes 255 bytes, the suffixes included
            name.chop(1);
        name = name.trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Работник %1").arg(s.worker);
        bases << name;
        ++uses[name.toLower()];
    }
    // A name two workers share gets each one's number; a name still taken (a worker called so) gets
    // a count too, so that no file is written over another.
    QSet<QString> taken;
    QStringList names;
    for (size_t i = 0; i < statements.size(); ++i) {
        const QString &base = bases.at(qsizetype(i));
        QString name = uses.value(base.toLower()) > 1
                           ? QStringLiteral("%1 (%2)").arg(base).arg(statements[i].worker)
                           : base;
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2-%3)").arg(base).arg(statements[i].worker).arg(n);
        taken.insert(name.toLower());
        // "Алексеев С.Н.pdf": a name that ends in its initials' dot takes the suffix without another.
        names << name + (name.endsWith(u'.') ? QStringLiteral("pdf") : QStringLiteral(".pdf"));
    }
    return names;
}

namespace {
// Each worker's hours of the period by shift: shifts 1–4 and the total.
QHash<int, std::array<qint64, 5>> hoursByWorker(Dataset &hours)
{
    hours.open();
    QHash<int, std::array<qint64, 5>> hoursOf;
    for (int row = 0; row < hours.recordCount(); ++row) {
        std::array<qint64, 5> &h = hoursOf[hours.valueAt(row, 0).toInt()];
        const int shift = hours.valueAt(row, 1).toInt();
        const qint64 n = hours.valueAt(row, 2).toLongLong();
        if (shift >= 1 && shift <= 4)
            h[size_t(shift - 1)] += n;
        h[4] += n;
    }
    return hoursOf;
}

QString periodText(const PayStatementRequest &r)
{
    const QLocale locale;
    return r.to.addDays(-1) > r.from
               ? QStringLiteral("Период: с %1 по %2")
                     .arg(locale.toString(r.from, QLocale::ShortFormat),
                          locale.toString(r.to.addDays(-1), QLocale::ShortFormat))
               : QStringLiteral("Период: %1").arg(locale.toString(r.from, QLocale::ShortFormat));
}

} // namespace

std::vector<std::pair<int, int>> payStatementWorkerRanges(const Dataset &lines)
{
    const int idField = lines.fieldIndex(QStringLiteral("w_id"));
    std::vector<std::pair<int, int>> ranges;
    const int n = lines.recordCount();
    for (int row = 0; row < n;) {
        const QVariant id = lines.valueAt(row, idField);
        int end = row + 1;
        while (end < n && lines.valueAt(end, idField) == id)
            ++end;
        ranges.emplace_back(row, end);
        row = end;
    }
    return ranges;
}

qint64 payStatementKopecks(const Dataset &lines, int begin, int end)
{
    const int sumField = lines.fieldIndex(QStringLiteral("summa"));
    double sum = 0;
    for (int row = begin; row < end; ++row)
        sum += lines.valueAt(row, sumField).toDouble();
    return toKopecks(sum);
}

std::vector<PayStatement> preparePayStatements(Connection *connection, const PayStatementRequest &r,
                                               const std::function<void(int, int)> &progress)
{
    Dataset lines(connection, QStringLiteral("p_Statement"));
    lines.setSql(payStatementLinesStatement(r));
    bindPayStatementQuery(lines, r);
    Dataset hours(connection, QStringLiteral("p_Hours"));
    hours.setSql(payStatementHoursStatement(r));
    bindPayStatementQuery(hours, r);
    const auto closeQueries = qScopeGuard([&] {
        lines.close();
        hours.close();
    });
    const QHash<int, std::array<qint64, 5>> hoursOf = hoursByWorker(hours);
    lines.open();

    const report::Layout layout = reportLayout(QStringLiteral("paystatement.json"));
    const QString period = periodText(r);
    const int idField = lines.fieldIndex(QStringLiteral("w_id"));
    const int nameField = lines.fieldIndex(QStringLiteral("fio"));
    const std::vector<std::pair<int, int>> ranges = payStatementWorkerRanges(lines);

    std::vector<PayStatement> out;
    out.reserve(ranges.size());
    if (progress)
        progress(0, int(ranges.size()));
    for (const auto &[begin, end] : ranges) {
        PayStatement s;
        s.worker = lines.valueAt(begin, idField).toInt();
        s.name = lines.valueAt(begin, nameField).toString();
        s.kopecks = payStatementKopecks(lines, begin, end);
        PayLinesData data(&lines, begin, end);
        const qint64 rounding = s.kopecks - data.lineKopecks;

        report::Report statement(statementLayout(layout, rounding, priceLegend(lines, data, begin, end)));
        statement.setLabel(QStringLiteral("RoundingSumma"),
                           report::formatNumber(double(rounding) / 100.0, QStringLiteral("#,##0.00")));
        statement.setLabel(QStringLiteral("ShopLabel"), r.shopName);
        statement.setLabel(QStringLiteral("WorkerLabel"), QStringLiteral("Работник: ") + s.name);
        statement.setLabel(QStringLiteral("PeriodLabel"), period);
        statement.setLabel(QStringLiteral("PageWorkerLabel"), s.name);
        const auto [money, moneyRest] = moneyLines(s.kopecks, layout);
        statement.setLabel(QStringLiteral("MoneyLabel"), money);
        statement.setLabel(QStringLiteral("MoneyLabel2"), moneyRest);
        const std::array<qint64, 5> h = hoursOf.value(s.worker);
        statement.setLabel(QStringLiteral("Hours1"), hoursText(QStringLiteral("1 смена"), h[0]));
        statement.setLabel(QStringLiteral("Hours2"), hoursText(QStringLiteral("2 смена"), h[1]));
        statement.setLabel(QStringLiteral("Hours3"), hoursText(QStringLiteral("3 смена"), h[2]));
        statement.setLabel(QStringLiteral("Hours4"), hoursText(QStringLiteral("Переработка"), h[3]));
        statement.setLabel(QStringLiteral("HoursTotal"), hoursText(QStringLiteral("Всего"), h[4]));
        s.document = statement.prepare(data);
        out.push_back(std::move(s));
        if (progress)
            progress(int(out.size()), int(ranges.size()));
    }
    // As a Russian reader looks for a name (ё with е), namesakes by their number.
    std::stable_sort(out.begin(), out.end(), [](const PayStatement &x, const PayStatement &y) {
        const int byName = compareRussianNames(x.name, y.name);
        return byName != 0 ? byName < 0 : x.worker < y.worker;
    });
    return out;
}

report::Document joinPayStatements(std::vector<PayStatement> &&statements)
{
    report::Document all;
    for (PayStatement &s : statements)
        all.append(std::move(s.document));
    statements.clear();
    return all;
}

} // namespace tabel

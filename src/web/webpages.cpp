/*
 * Builds the worker site as UTF-8 HTML: the login, password-change, message and month pages, plus
 * the month's SVG bar chart and the stylesheet. Every page passes through frame(), which adds the
 * document head and the link to /style.css. Text coming from the database or the user goes through
 * htmlEscaped, and database names also go through bdi. Forms carry the CSRF token as a hidden
 * field via hidden(). monthPage walks the days of the month in order and consumes m.lines with a
 * single index, so the lines must be sorted by day and all fall within the month.
 */
#include "web/webpages.h"

#include "shop/moneywords.h"
#include "shop/pricing.h"

#include <QLocale>

#include <algorithm>

namespace tabel {

namespace {

// A fixed Russian locale for month names, weekday names and prices, independent of whatever
// default the process sets.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// A text of the database inside an isolate: a right-to-left mark in a name turns nothing around it.
QString bdi(const QString &text)
{
    // Escaping happens here, so callers pass raw text and must not escape it first.
    return QStringLiteral("<bdi>") + htmlEscaped(text) + QStringLiteral("</bdi>");
}

QByteArray frame(const QString &title, const QString &body)
{
    // Only the title is escaped here. body is inserted as it is, so every builder must escape its
    // own texts before passing them in.
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>") +
            htmlEscaped(title) +
            QStringLiteral("</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>") + body +
            QStringLiteral("</body></html>\n"))
        .toUtf8();
}

QString hidden(const QString &csrf)
{
    // The token is escaped as well, even though it is only inserted as an attribute value.
    return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">").arg(htmlEscaped(csrf));
}

QString paragraph(const QString &cls, const QString &text)
{
    // An empty message yields an empty string, so pages without an error contain no alert
    // paragraph.
    return text.isEmpty()
               ? QString()
               : QStringLiteral("<p class=\"%1\" role=\"alert\">%2</p>").arg(cls, htmlEscaped(text));
}

QString hoursText(const std::array<int, 4> &h)
{
    // Labels are in the order of the four slots of h: first, second and third shift, then
    // overtime.
    static const char *names[] = {"1 см.", "2 см.", "3 см.", "перераб."};
    QStringList parts;
    // Zero slots are left out. Example: {8,0,0,2} gives "1 см. 8 ч, перераб. 2 ч".
    for (size_t s = 0; s < 4; ++s)
        if (h[s] != 0)
            parts << QStringLiteral("%1 %2 ч").arg(QString::fromUtf8(names[s])).arg(h[s]);
    // If every slot is zero, the result is an empty string.
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString htmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            // Control characters other than tab, LF and CR are dropped rather than escaped, so a
            // NUL or a bell inside a name simply disappears.
            if (c.category() == QChar::Other_Control && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            out += c;
        }
    }
    return out;
}

QString monthName(const QDate &month)
{
    // The standalone form gives the nominative month name, which is lowercased and followed by the
    // year. Any day of the month gives the same text.
    return kRussian.standaloneMonthName(month.month(), QLocale::LongFormat).toLower() + u' ' +
           QString::number(month.year());
}

QByteArray loginPage(const QString &csrf, const QString &message, const QString &login)
{
    // The login is echoed back escaped, so a failed attempt keeps the typed name. The password
    // field is never prefilled.
    return frame(
        QStringLiteral("Вход — Табель"),
        QStringLiteral("<main class=\"narrow\"><h1>Моя выработка</h1>") +
            paragraph(QStringLiteral("error"), message) +
            QStringLiteral("<form method=\"post\" action=\"/login\">") + hidden(csrf) +
            QStringLiteral("<label>Вход (табельный номер)<input name=\"login\" autocomplete=\"username\" "
                           "autocapitalize=\"none\" required value=\"%1\"></label>"
                           "<label>Пароль<input name=\"password\" type=\"password\" "
                           "autocomplete=\"current-password\" required></label>"
                           "<button type=\"submit\">Войти</button></form></main>")
                .arg(htmlEscaped(login)));
}

QByteArray passwordPage(const QString &csrf, const QString &message)
{
    // minlength only guides the browser. changePassword checks the length and the other rules
    // again on the server through passwordProblem.
    return frame(
        QStringLiteral("Смена пароля — Табель"),
        QStringLiteral("<main class=\"narrow\"><h1>Смена пароля</h1><p>Пароль, выданный мастером, "
                       "нужно сменить на свой.</p>") +
            paragraph(QStringLiteral("error"), message) +
            QStringLiteral("<form method=\"post\" action=\"/password\">") + hidden(csrf) +
            QStringLiteral("<label>Новый пароль (не короче 8 знаков)<input name=\"password\" "
                           "type=\"password\" autocomplete=\"new-password\" required minlength=\"8\"></label>"
                           "<label>Ещё раз<input name=\"again\" type=\"password\" "
                           "autocomplete=\"new-password\" required minlength=\"8\"></label>"
                           "<button type=\"submit\">Сменить пароль</button></form></main>"));
}

QByteArray messagePage(const QString &title, const QString &text, bool withLoginLink)
{
    // The link back to "/" is optional because some callers show a message where returning makes
    // no sense.
    return frame(title,
                 QStringLiteral("<main class=\"narrow\"><h1>%1</h1><p>%2</p>%3</main>")
                     .arg(htmlEscaped(title), htmlEscaped(text),
                          withLoginLink ? QStringLiteral("<p><a href=\"/\">На главную</a></p>") : QString()));
}

QString monthChart(const WorkerMonth &m)
{
    const int days = m.month.daysInMonth();
    std::vector<qint64> sums(size_t(days), 0);
    // Sums the kopecks per day of the month at index day-1. Lines with an invalid date, or a day
    // beyond the month's length, are skipped.
    for (const WorkerLine &l : m.lines)
        if (l.day.isValid() && l.day.day() <= days)
            sums[size_t(l.day.day() - 1)] += l.kopecks;
    // top is at least 1, so the scaling below never divides by zero when every day sums to zero or
    // less.
    const qint64 top = std::max<qint64>(1, *std::max_element(sums.begin(), sums.end()));
    // Each day gets an equal slice of the 310-unit width. For 30 days that is 310/30 ≈ 10.3 units.
    // The extra 14 units of height below the bars hold the day numbers.
    const double width = 310, height = 120, bar = width / days;
    QString svg = QStringLiteral("<svg class=\"chart\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                                 "aria-label=\"Сумма по дням\" xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(width)
                      .arg(height + 14);
    for (int d = 0; d < days; ++d) {
        // Bars scale to top, with a minimum height of 1 so a tiny positive sum stays visible. Zero
        // or negative sums draw no bar. Example: with top 50000 and a day of 12500, the height is
        // 120*0.25 = 30 and y = 90.
        const double h =
            sums[size_t(d)] <= 0 ? 0 : std::max(1.0, height * double(sums[size_t(d)]) / double(top));
        // Assumes m.month is the first of the month, so addDays(d) is day d+1. Days 6 and 7 of the
        // week (Saturday, Sunday) get the "off" class. Each bar starts half a unit in and is one
        // unit narrower than its slice, leaving a gap.
        const bool dayOff = m.month.addDays(d).dayOfWeek() >= 6;
        svg +=
            QStringLiteral(
                "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" class=\"%5\"><title>%6: %7</title></rect>")
                .arg(d * bar + 0.5, 0, 'f', 1)
                .arg(height - h, 0, 'f', 1)
                .arg(bar - 1, 0, 'f', 1)
                .arg(h, 0, 'f', 1)
                .arg(dayOff ? QStringLiteral("off") : QStringLiteral("on"))
                .arg(m.month.addDays(d).toString(QStringLiteral("dd.MM")), moneyFigures(sums[size_t(d)]));
        // Labels go under day 1 and every fifth day: 1, 5, 10, 15, 20, 25, 30.
        if (d == 0 || (d + 1) % 5 == 0)
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                       .arg(d * bar + bar / 2, 0, 'f', 1)
                       .arg(height + 12)
                       .arg(d + 1);
    }
    // The top value is written in the corner as the chart's scale.
    svg += QStringLiteral("<text x=\"2\" y=\"9\" class=\"top\">%1</text></svg>").arg(moneyFigures(top));
    return svg + QStringLiteral("<p class=\"legend\">Сумма по дням:<i class=\"on\"></i>рабочие<i "
                                "class=\"off\"></i>выходные</p>");
}

QByteArray monthPage(const WorkerMonth &m, const QList<QDate> &months, const QString &csrf)
{
    // key is in yyyy-MM form and is the value that askedMonth reads from ?m= for both the month
    // and the PDF links.
    const QString key = m.month.toString(QStringLiteral("yyyy-MM"));
    QString body = QStringLiteral("<header><h1>%1</h1><p class=\"month\">%2</p>"
                                  "<p class=\"asof\">Данные на %3</p>"
                                  "<form method=\"post\" action=\"/logout\" class=\"logout\">%4"
                                  "<button type=\"submit\">Выйти</button></form></header>")
                       .arg(bdi(m.name), monthName(m.month),
                            m.asOf.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")), hidden(csrf));
    body += QStringLiteral("<nav aria-label=\"Месяцы\">");
    for (const QDate &month : months) {
        const QString k = month.toString(QStringLiteral("yyyy-MM"));
        // The month being shown is bold. The others are links.
        body += k == key ? QStringLiteral("<b>%1</b> ").arg(monthName(month))
                         : QStringLiteral("<a href=\"/month?m=%1\">%2</a> ").arg(k, monthName(month));
    }
    body += QStringLiteral("</nav>");

    // h holds the four shift totals and, at index 4, the total shown after "всего".
    const std::array<int, 5> h = m.hoursByShift();
    body += QStringLiteral(
                "<section class=\"total\"><p class=\"sum\">Итого к начислению: <b id=\"total\">%1</b></p>"
                "<p class=\"words\">%2</p>")
                .arg(moneyFigures(m.kopecks), htmlEscaped(moneyInWords(m.kopecks)));
    // When the month total differs from the sum of the lines, both the line sum and the rounding
    // are shown.
    if (m.rounding() != 0)
        body += QStringLiteral("<p class=\"small\">По строкам %1, округление %2</p>")
                    .arg(moneyFigures(m.lineKopecks), moneyFigures(m.rounding()));
    body +=
        QStringLiteral("<p>Часы: 1 смена %1, 2 смена %2, 3 смена %3, переработка %4, всего <b>%5</b></p>"
                       "<p><a href=\"/statement.pdf?m=%6\" download>Расчётный листок (PDF)</a></p></section>")
            .arg(h[0])
            .arg(h[1])
            .arg(h[2])
            .arg(h[3])
            .arg(h[4])
            .arg(key);
    body += monthChart(m);

    // running is the month-to-date total carried from day to day. i is the position in m.lines
    // shared by all days, so each line is visited once.
    qint64 running = 0;
    size_t i = 0;
    for (int d = 1; d <= m.month.daysInMonth(); ++d) {
        const QDate day = m.month.addDays(d - 1);
        // m.hours is indexed by day-1, like the chart's sums.
        const auto &dayHours = m.hours[size_t(d - 1)];
        const size_t first = i;
        // Consumes the run of lines dated this day. A line out of day order is never reached, and
        // neither is anything after it.
        while (i < m.lines.size() && m.lines[i].day == day)
            ++i;
        const bool anyHours = std::any_of(dayHours.begin(), dayHours.end(), [](int x) { return x != 0; });
        // Days with neither lines nor hours are left out entirely.
        if (first == i && !anyHours)
            continue;
        qint64 dayKopecks = 0;
        QString rows;
        for (size_t k = first; k < i; ++k) {
            const WorkerLine &l = m.lines[k];
            dayKopecks += l.kopecks;
            // The price is formatted with the fixed Russian locale. The marks and their meanings
            // are escaped and appended after it.
            QString price = numberText(l.price, kRussian);
            if (!l.marks.isEmpty())
                price += QStringLiteral(" <span class=\"mark\">%1</span><small>%2</small>")
                             .arg(htmlEscaped(l.marks),
                                  htmlEscaped(priceMarkMeanings(l.marks).join(QStringLiteral("; "))));
            // bdi escapes the operation and the product. The numbers need no escaping.
            rows += QStringLiteral(
                        "<tr><td class=\"op\">%1<small>%2 см.</small></td><td class=\"pr\">%3</td>"
                        "<td class=\"n\" data-l=\"Шт.\">%4</td><td class=\"n\" data-l=\"Брак\">%5</td>"
                        "<td class=\"n\" data-l=\"Годных\">%6</td><td class=\"n\" data-l=\"Цена\">%7</td>"
                        "<td class=\"n sum\" data-l=\"Сумма\">%8</td></tr>")
                        // one pass: a name holding "%2" stays as written
                        .arg(bdi(l.operation), QString::number(l.shift), bdi(l.product),
                             QString::number(l.pieces), QString::number(l.rejects), QString::number(l.good),
                             price, moneyFigures(l.kopecks));
        }
        running += dayKopecks;
        const QString hoursLine = anyHours ? hoursText(dayHours) : QStringLiteral("часов в табеле нет");
        body += QStringLiteral("<section class=\"day\"><h2>%1 <span>%2</span></h2>")
                    .arg(kRussian.toString(day, QStringLiteral("ddd, dd.MM")), hoursLine);
        // A day with hours but no lines gets only its heading and a day sum of zero.
        if (!rows.isEmpty())
            body += QStringLiteral("<div class=\"scroll\"><table><thead><tr><th>Операция</th><th>Изделие</th>"
                                   "<th>Шт.</th><th>Брак</th><th>Годных</th><th>Цена</th><th>Сумма</th></tr>"
                                   "</thead><tbody>%1</tbody></table></div>")
                        .arg(rows);
        body += QStringLiteral(
                    "<p class=\"daysum\">За день <span>%1</span> · с начала месяца <b>%2</b></p></section>")
                    .arg(moneyFigures(dayKopecks), moneyFigures(running));
    }
    // This note follows any hours-only days rather than replacing them.
    if (m.lines.empty())
        body += QStringLiteral("<p>За этот месяц записей нет.</p>");
    // m.name is passed raw here because frame escapes the title itself.
    return frame(m.name + QStringLiteral(" — ") + monthName(m.month),
                 QStringLiteral("<main>") + body + QStringLiteral("</main>"));
}

QByteArray styleSheet()
{
    // Served at /style.css. The response's policy allows same-origin styles only, so all styling
    // must live here and not inline. Under 600px wide, table rows become blocks with each figure
    // labelled from data-l. Above 700px, the text grows.
    return QByteArrayLiteral(
        "*{box-sizing:border-box}body{margin:0;font:15px/1.4 system-ui,'DejaVu Sans',sans-serif;color:#222;"
        "background:#f6f6f4}main{max-width:860px;margin:0 auto;padding:10px}main.narrow{max-width:380px}"
        "h1{font-size:1.3em;margin:.3em 0}h2{font-size:1em;margin:.2em 0}h2 span{font-weight:normal;color:#555}"
        ".month{font-size:1.1em;margin:0}.asof{color:#666;font-size:.85em;margin:.2em 0}"
        "header{position:relative}.logout{position:absolute;right:0;top:0}"
        "nav{margin:.5em 0;font-size:.9em;line-height:1.8}nav a,nav b{white-space:nowrap;margin-right:.4em}"
        ".total{background:#fff;border:1px solid #ddd;border-radius:6px;padding:8px;margin:.5em 0}"
        ".sum{font-size:1.15em;margin:0}.words{margin:.2em 0;color:#444}.small,small{font-size:.8em;color:#666}"
        "small{display:block}.chart{width:100%;max-width:620px;height:auto;display:block;margin:.5em 0}"
        ".chart rect.on{fill:#3b6ea5}.chart rect.off{fill:#c0703a}.chart text{font-size:8px;fill:#555;"
        "text-anchor:middle}.chart text.top{text-anchor:start}.day{background:#fff;border:1px solid #ddd;border-radius:6px;padding:6px;"
        "margin:.5em 0}.scroll{overflow-x:auto}table{border-collapse:collapse;width:100%;font-size:.85em}"
        "th,td{padding:3px 4px;border-bottom:1px solid #eee;text-align:left;vertical-align:top}"
        "td.n{text-align:right;white-space:nowrap}.mark{font-weight:bold;color:#a33}.daysum{margin:.3em 0;"
        "text-align:right}label{display:block;margin:.6em 0}input{display:block;width:100%;font-size:1em;"
        "padding:8px;margin-top:3px}button{font-size:1em;padding:8px 14px}.error{color:#a00}"
        ".daysum span,.daysum b,#total{white-space:nowrap}.legend{font-size:.8em;color:#555;margin:0 0 .5em}.legend i{display:inline-block;width:.8em;height:.8em;"
        "margin:0 .3em 0 .6em}.legend .on{background:#3b6ea5}.legend .off{background:#c0703a}"
        // A phone: each line a small card, the figures under their names.
        "@media (max-width:600px){thead{display:none}table,tbody,tr{display:block}tr{padding:4px 0;"
        "border-bottom:1px solid #ddd}td{display:inline-block;border:none;padding:1px 8px 1px 0}"
        "td.op,td.pr{display:block;font-weight:bold}td.op small{display:inline;margin-left:.5em;font-weight:normal}"
        "td.n{text-align:left}td.n::before{content:attr(data-l) \": \";color:#777}td.sum{font-weight:bold}}"
        "@media (min-width:700px){body{font-size:16px}}\n");
}

} // namespace tabel

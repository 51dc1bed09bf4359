/*
 * Turns history lines into a printable report document. Each line's changes are packed, joined by
 * "; ", into rows of at most 140 characters, and its note goes on a row of its own. Every row
 * repeats the line's id, time, author and subject, so each row carries its heading when it is laid
 * out in the historyreport.json layout.
 */
#include "reports/historyprint.h"

#include "reportengine/report.h"
#include "reports/reportlayouts.h"
#include "shop/changehistory.h"

namespace tabel {

report::Document prepareHistoryReport(const QList<HistoryLine> &lines, const QString &title,
                                      const QString &filter)
{
    report::TableData data(QStringLiteral("h_Report"),
                           {QStringLiteral("id"), QStringLiteral("at"), QStringLiteral("who"),
                            QStringLiteral("what"), QStringLiteral("change")});
    for (const HistoryLine &line : lines) {
        // The changes packed into rows that fit the page's width (a new or deleted entry's fields on
        // two rows, not thirteen).
        constexpr qsizetype kRowChars = 140;
        QStringList rows;
        for (const QString &change : line.changes) {
            // A change joins the last row only if that row, plus the two-character separator, plus
            // the change fits: a 138-character row cannot take a 5-character change (138 + 2 + 5 =
            // 145 > 140), so the change starts a new row. A single longer change still gets its
            // own row.
            if (!rows.isEmpty() && rows.last().size() + 2 + change.size() <= kRowChars)
                rows.last() += QStringLiteral("; ") + change;
            else
                rows << change;
        }
        if (!line.note.isEmpty())
            rows << QStringLiteral("Примечание: ") + line.note;
        // A line with no changes and no note still prints one row, so its heading is not lost.
        if (rows.isEmpty())
            rows << QString();
        for (const QString &r : rows)
            data.append({line.id, line.at, line.who, line.what + u' ' + line.action, r});
    }
    report::Report report(reportLayout(QStringLiteral("historyreport.json")));
    report.setLabel(QStringLiteral("TitleLabel"), title);
    report.setLabel(QStringLiteral("FilterLabel"), filter);
    return report.prepare(data);
}

} // namespace tabel

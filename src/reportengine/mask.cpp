/*
 * Formats numbers by a mask: the run of 0 or # right after the first point sets the decimals, the
 * value is rounded half up to them, and a comma anywhere in the mask turns on the locale's
 * grouping of the whole part.
 */
#include "reportengine/mask.h"

#include "numbers/halfup.h"

#include <algorithm>
#include <cmath>

namespace tabel::report {

int maskDecimals(const QString &mask)
{
    const qsizetype dot = mask.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    // Only the run right after the dot counts: "#,##0.00" gives 2 and "0.0 kg" gives 1.
    for (qsizetype i = dot + 1;
         i < mask.size() && (mask.at(i) == QLatin1Char('0') || mask.at(i) == QLatin1Char('#')); ++i)
        ++n;
    return n;
}

QString formatNumber(double value, const QString &mask, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const int decimals = maskDecimals(mask);
    const RoundedDigits r = roundHalfUp(value, decimals);
    QString whole = r.whole;
    const QString frac = r.fraction;
    // Leading zeros beyond one go; "#0" keeps at least one digit.
    while (whole.size() > 1 && whole.at(0) == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    if (mask.contains(QLatin1Char(','))) {
        const QString sep = locale.groupSeparator();
        // Separators go in from the right, so with a comma as separator "1234567" gets one before
        // index 4, then before index 1: "1,234,567".
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, sep);
    }
    QString result = whole;
    if (decimals > 0)
        result += locale.decimalPoint() + frac;
    // When the rounded digits are all zeros, as -0.004 at two decimals gives, no sign is added, so
    // it prints 0.00 and not -0.00.
    const QString kept = r.whole + r.fraction;
    const bool zero = std::all_of(kept.cbegin(), kept.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    if (value < 0 && !zero)
        result.prepend(locale.negativeSign());
    return result;
}

} // namespace tabel::report

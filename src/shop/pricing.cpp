/*
 * Computes entry prices from an operation's price and works back from a stored price to the
 * factors that explain it. entryPrice applies the day-off factor and one shift factor. priceMarks
 * retries those combinations against a stored price and returns the letters of the factors that
 * reproduce it. priceRuleText and priceMarkMeanings render those letters from the kRules table.
 * roundPrice rounds to four decimals on the value's decimal digits, with ties going to even, and
 * every comparison goes through it.
 */
#include "shop/pricing.h"
#include "shop/shifts.h"

#include "data/productkind.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

namespace tabel {

namespace {
constexpr double kDayOffFactor = 2.0, kThirdShiftFactor = 1.2, kOvertimeFactor = 1.5;
} // namespace

// The day-off factor combines with one shift factor; the third shift and overtime exclude each
// other. For example, 100 on a day off in the third shift gives 240.
double entryPrice(double operationPrice, bool dayOff, int shiftView)
{
    double price = operationPrice;
    if (dayOff)
        price *= kDayOffFactor;
    if (shiftView == 3)
        price *= kThirdShiftFactor;
    else if (isOvertime(shiftView))
        price *= kOvertimeFactor;
    return price;
}

namespace {
struct PriceRule
{
    QChar mark;
    double factor;
    const char16_t *meaning;
};
constexpr PriceRule kRules[] = {{u'в', kDayOffFactor, u"выходной день"},
                                {u'с', kThirdShiftFactor, u"третья смена"},
                                {u'п', kOvertimeFactor, u"переработка"}};

QString factorText(double factor, const QLocale &locale)
{
    return QStringLiteral("× ") + numberText(factor, locale);
}
} // namespace

// The plain price is tried first, then the day-off price, and the first match wins. A match with
// no factors and no match at all both give an empty string.
QString priceMarks(double entryPriceStored, double operationPrice, int shiftView)
{
    if (!std::isfinite(entryPriceStored) || !std::isfinite(operationPrice))
        return {};
    QString marks;
    for (const bool dayOff : {false, true}) {
        // Both sides are rounded, so a float product such as 100 × 1.2 still matches a stored 120.
        if (roundPrice(entryPrice(operationPrice, dayOff, shiftView)) != roundPrice(entryPriceStored))
            continue;
        if (dayOff)
            marks += u'в';
        if (shiftView == 3)
            marks += u'с';
        else if (isOvertime(shiftView))
            marks += u'п';
        return marks;
    }
    return {};
}

QString priceRuleText(double operationPrice, const QString &marks, const QLocale &locale)
{
    QString text = numberText(roundPrice(operationPrice), locale);
    for (const PriceRule &rule : kRules)
        if (marks.contains(rule.mark))
            text += u' ' + factorText(rule.factor, locale);
    return text;
}

QStringList priceMarkMeanings(const QString &marks)
{
    QStringList out;
    for (const PriceRule &rule : kRules)
        if (marks.contains(rule.mark))
            out << QStringLiteral("%1 — %2 (%3)")
                       .arg(rule.mark)
                       .arg(QString::fromUtf16(rule.meaning))
                       .arg(factorText(rule.factor, QLocale()));
    return out;
}

double roundPrice(double value)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    // value = ±M * 10^(E - 14), M of 15 digits.
    const QByteArray text = QByteArray::number(std::fabs(value), 'e', 14);
    const int e = text.indexOf('e');
    QByteArray digits = text.left(e);
    digits.remove(1, 1); // the point
    const long long mantissa = digits.toLongLong();
    const int exponent = text.mid(e + 1).toInt();
    // In units of 0.0001: M * 10^k.
    const int k = exponent - 10;
    if (k >= 0)
        return value; // nothing beyond the fourth decimal
    long long units = 0;
    // Below -15, every significant digit lies beyond half a unit, so units stays 0.
    if (k >= -15) {
        long long divisor = 1;
        for (int i = 0; i < -k; ++i)
            divisor *= 10;
        units = mantissa / divisor;
        const long long rest = mantissa % divisor;
        if (2 * rest > divisor || (2 * rest == divisor && units % 2 != 0))
            ++units;
    }
    // Dividing gives the double nearest to the decimal; multiplying by 0.0001 would not.
    const double rounded = double(units) / 10000.0;
    return value < 0 ? -rounded : rounded;
}

QString numberText(double value, const QLocale &locale)
{
    QLocale l = locale;
    // Group separators are dropped, so large prices print as a single run of digits, up to 15
    // significant ones.
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    // This test also catches -0.0, which compares equal to 0.
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    return l.toString(value, 'g', 15);
}

QString operationText(const QString &mark, const QString &kind, int naimen)
{
    // Each part is trimmed and the parts are joined with "; ".
    return mark.trimmed() + QStringLiteral("; ") + kind.trimmed() + QStringLiteral("; ") +
           productKindText(naimen);
}

bool isPaintOperation(const QString &text)
{
    // The match is on a substring, made case-insensitive by upper-casing the text first.
    return text.toUpper().contains(QStringLiteral("КРАСКА"));
}

} // namespace tabel

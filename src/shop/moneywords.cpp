/*
 * Converts money amounts to whole kopecks and writes them as figures or as Russian words.
 * toKopecks turns a ruble double into kopecks, and both moneyFigures and moneyInWords take that
 * kopeck count and split it into rubles and a two-digit kopeck part. moneyInWords walks the scales
 * from trillions down to thousands, uses hundreds for each three-digit group, and takes each
 * noun's form from pluralForm using the group's count.
 */
#include "shop/moneywords.h"

#include "numbers/halfup.h"
#include "numbers/plural.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tabel {

namespace {
// Words of 1..999; feminine for thousands (одна, две).
QStringList hundreds(int n, bool feminine)
{
    static const char *const units[] = {"",     "один",  "два",  "три",    "четыре",
                                        "пять", "шесть", "семь", "восемь", "девять"};
    static const char *const teens[] = {"десять",       "одиннадцать", "двенадцать",  "тринадцать",
                                        "четырнадцать", "пятнадцать",  "шестнадцать", "семнадцать",
                                        "восемнадцать", "девятнадцать"};
    static const char *const tens[] = {"",          "",           "двадцать",  "тридцать",    "сорок",
                                       "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
    static const char *const hundredWords[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                                               "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};
    QStringList w;
    if (n / 100)
        w << QString::fromUtf8(hundredWords[n / 100]);
    const int rest = n % 100;
    // The numbers 10 to 19 take a single word and no unit, so 112 gives "сто двенадцать".
    if (rest >= 10 && rest < 20) {
        w << QString::fromUtf8(teens[rest - 10]);
        return w;
    }
    if (rest / 10)
        w << QString::fromUtf8(tens[rest / 10]);
    const int unit = rest % 10;
    // Thousands are feminine, so 21 000 reads "двадцать одна тысяча", not "один".
    if (unit == 1 && feminine)
        w << QStringLiteral("одна");
    else if (unit == 2 && feminine)
        w << QStringLiteral("две");
    else if (unit)
        w << QString::fromUtf8(units[unit]);
    return w;
}
} // namespace

qint64 toKopecks(double rubles)
{
    // As the reports' masks round.
    const RoundedDigits r = roundHalfUp(rubles, 2);
    // The rounded parts are joined as whole times 100 plus fraction, so a whole part of "12" and a
    // fraction of "35" give 1235. The sign is then taken from the original rubles.
    const qint64 k = r.whole.toLongLong() * 100 + r.fraction.toLongLong();
    return rubles < 0 ? -k : k;
}

QString moneyFigures(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    const qint64 k = negative ? -kopecks : kopecks;
    QString rubles = QString::number(k / 100);
    // Spaces are inserted from the right so that earlier positions are not shifted. For example,
    // 1234567 becomes "1 234 567".
    for (qsizetype i = rubles.size() - 3; i > 0; i -= 3)
        rubles.insert(i, u' ');
    // The kopecks are always zero-padded to two digits, so 5 kopecks give "0,05".
    return (negative ? QStringLiteral("-") : QString()) + rubles + u',' +
           QStringLiteral("%1").arg(k % 100, 2, 10, QLatin1Char('0'));
}

QString moneyInWords(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    const qint64 k = negative ? -kopecks : kopecks;
    const qint64 rubles = k / 100;
    QStringList w;
    if (negative)
        w << QStringLiteral("минус");
    // "ноль" is needed only here, since neither the scales nor rest add any words for 0.
    if (rubles == 0)
        w << QStringLiteral("ноль");
    struct Scale
    {
        qint64 size;
        bool feminine;
        const char *one, *few, *many;
    };
    static const Scale scales[] = {{1000000000000LL, false, "триллион", "триллиона", "триллионов"},
                                   {1000000000LL, false, "миллиард", "миллиарда", "миллиардов"},
                                   {1000000LL, false, "миллион", "миллиона", "миллионов"},
                                   {1000LL, true, "тысяча", "тысячи", "тысяч"}};
    qint64 rest = rubles;
    // Scales go from largest to smallest, and rest keeps what lies below each one. For example, 2
    // 021 000 gives "два миллиона двадцать одна тысяча".
    for (const Scale &s : scales) {
        const qint64 count = rest / s.size;
        rest %= s.size;
        if (count == 0)
            continue;
        w << hundreds(int(count % 1000), s.feminine);
        w << QString::fromUtf8(pluralForm(count, s.one, s.few, s.many));
    }
    if (rest)
        w << hundreds(int(rest), false);
    // The ruble noun follows the full ruble count, while the kopecks stay as two digits, for
    // example "05", followed by their own noun.
    w << QString::fromUtf8(pluralForm(rubles, "рубль", "рубля", "рублей"));
    const qint64 kop = k % 100;
    w << QStringLiteral("%1").arg(kop, 2, 10, QLatin1Char('0'))
      << QString::fromUtf8(pluralForm(kop, "копейка", "копейки", "копеек"));
    return w.join(u' ');
}

} // namespace tabel

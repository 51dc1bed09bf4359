#pragma once

#include <QString>

#include <algorithm>
#include <cmath>

namespace tabel {

// A magnitude's digits rounded half up at a number of decimals, on the decimal digits a person
// reads (15 significant), not on the binary value, so that 2.675 becomes 2.68 and 0.125 becomes
// 0.13: the rule of every figure the program prints and of every sum it pays.
struct RoundedDigits
{
    QString whole;    // at least one digit, maybe leading zeros
    QString fraction; // exactly the decimals asked for
};

inline RoundedDigits roundHalfUp(double value, int decimals)
{
    const double a = std::fabs(value);
    const QString digits =
        QString::number(a, 'f', std::max(0, 14 - int(std::floor(std::log10(std::max(a, 1.0))))));
    const qsizetype dot = digits.indexOf(u'.');
    const QString frac = (dot < 0 ? QString() : digits.mid(dot + 1)).leftJustified(decimals + 1, u'0');
    QString kept = (dot < 0 ? digits : digits.left(dot)) + frac.left(decimals);
    if (frac.at(decimals) >= u'5') {
        qsizetype i = kept.size() - 1;
        for (; i >= 0; --i) {
            if (kept.at(i) == u'9') {
                kept[i] = u'0';
            } else {
                kept[i] = QChar(kept.at(i).unicode() + 1);
                break;
            }
        }
        if (i < 0)
            kept.prepend(u'1');
    }
    return {kept.left(kept.size() - decimals), kept.right(decimals)};
}

} // namespace tabel

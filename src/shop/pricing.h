#pragma once

#include <QLocale>
#include <QString>

namespace tabel {

// The piece price of an entry: the operation's price, times 2 on a day off, then times 1.2 in the
// third shift or 1.5 in overtime (shift view 4).
double entryPrice(double operationPrice, bool dayOff, int shiftView);

// Why an entry's price differs from its operation's, found by applying the price rule again to the
// operation's present price: "в" a day off (x 2), "с" the third shift (x 1,2), "п" overtime (x 1,5),
// together where both apply ("вс"). Empty where the price is the operation's own, and also where no
// rule gives it (the operation's price changed since the entry was made).
QString priceMarks(double entryPriceStored, double operationPrice, int shiftView);
// "10,91 × 2 × 1,2": how the marks made the price from the operation's.
QString priceRuleText(double operationPrice, const QString &marks, const QLocale &locale = QLocale());
// The marks' legend, one "в — выходной день (× 2)" per mark in marks, in that order.
QStringList priceMarkMeanings(const QString &marks);

// Rounded to 4 decimal places, exact halves to the even neighbour. The halves are those of the value
// as written with 15 significant digits (0.00015 is a half, although its nearest double lies just
// below), so that no binary drift of a product like 10 * 1.2 decides the last digit.
double roundPrice(double value);

// General-format text of a number: at most 15 significant digits, trailing zeros dropped, no digit
// grouping, the locale's decimal separator ("12,5" in Russian).
QString numberText(double value, const QLocale &locale = QLocale());

// "ПН-27; Резка; Готовая продукция": the product's mark, the operation kind and the product kind.
QString operationText(const QString &mark, const QString &kind, int naimen);

// A paint operation is recognised by "КРАСКА" anywhere in the text, in any letter case.
bool isPaintOperation(const QString &text);

} // namespace tabel

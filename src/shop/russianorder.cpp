/*
 * Orders names by folding case and ё to е and comparing them with a Russian collator, then
 * breaking ties by exact spelling, so that names spelt differently never compare equal.
 */
#include "shop/russianorder.h"

#include <QCollator>
#include <QLocale>

namespace tabel {

namespace {
QString folded(const QString &name)
{
    QString out = name.toLower();
    out.replace(u'ё', u'е');
    return out;
}
} // namespace

int compareRussianNames(const QString &a, const QString &b)
{
    static thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    if (const int byLetters = collator.compare(folded(a), folded(b)); byLetters != 0)
        return byLetters;
    // Reached only on ties: "Ёлкин" and "елкин" fold alike, and the code-unit comparison then
    // orders them.
    return QString::compare(a, b);
}

} // namespace tabel

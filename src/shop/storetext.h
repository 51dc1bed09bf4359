#pragma once

#include <QString>

namespace tabel::store {

// What the stores of entries and of the books say and write alike.

// The old program's refusal of an empty field.
inline QString allFieldsRefusal()
{
    return QStringLiteral("Все поля должны быть заполнены!");
}

// A number in a statement's text, where the old program wrote its values into the statement.
inline QString n(qint64 v)
{
    return QString::number(v);
}

} // namespace tabel::store

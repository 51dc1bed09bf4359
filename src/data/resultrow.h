#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace tabel {

// The first row of a statement's result, read by column name (empty when the statement gave no
// rows). Answers are never read by position: a column added to a statement would shift every one
// after it without a word. A name the result lacks, or holds twice, is a fault of the statement that
// asked and throws rather than reads as null.
class ResultRow
{
public:
    ResultRow() = default;
    ResultRow(QStringList names, QVector<QVariant> values)
        : m_names(std::move(names)), m_values(std::move(values))
    {
    }
    bool isEmpty() const { return m_values.isEmpty(); }
    QVariant value(const QString &name) const; // null when there is no row; throws DataError
    qint64 number(const QString &name) const { return value(name).toLongLong(); }

private:
    QStringList m_names;
    QVector<QVariant> m_values;
};

} // namespace tabel

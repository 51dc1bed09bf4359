#pragma once

#include "import/legacytables.h"

#include <QDate>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tabel::legacy {

// The rows of a legacy table, a block at a time, each value as the text the source holds. Numbers
// and dates are read as text and converted by the import itself, so that no driver turns a value it
// cannot read into 0, a null or today.
class SourceReader
{
public:
    virtual ~SourceReader() = default;
    // The next block: the number of rows in it, 0 at the end.
    virtual int fetch() = 0;
    // A field (in the table's order) of a row of the current block; null when the source holds none.
    virtual QStringView text(int row, int field, bool *isNull) const = 0;
    // The current block (of rows rows, fields fields) as a block of its own; the reader may then
    // fetch the next. A reader that keeps its block that way hands it over without a copy.
    virtual class CopiedBlock takeBlock(int rows, int fields);
};

// What the target column holds: integers within [min, max], texts of at most maxLength characters
// (0: any length), and whether it takes a null.
struct ColumnLimit
{
    qint64 min = std::numeric_limits<qint32>::min();
    qint64 max = std::numeric_limits<qint32>::max();
    int maxLength = 0;
    bool nullable = true;
};

// "В таблице X источника нет поля y. Таблица не импортирована."
QString missingField(const Table &table, const Field &field);

// The current block of another reader, copied out of it, so that the reader may fetch its next
// block while this one is turned into a statement. fetch() gives the block once, then 0.
class CopiedBlock final : public SourceReader
{
public:
    CopiedBlock(const SourceReader &from, int rows, int fields);
    // A block made elsewhere, in the same form: starts as below.
    CopiedBlock(std::u16string chars, std::vector<qsizetype> starts, int rows, int fields)
        : m_rows(rows), m_fields(fields), m_unread(rows), m_chars(std::move(chars)),
          m_starts(std::move(starts))
    {
    }
    int rows() const { return m_rows; }
    int fetch() override { return std::exchange(m_unread, 0); }
    QStringView text(int row, int field, bool *isNull) const override;
    // A null is marked by its start made negative (less one, for a start of 0).
    static qsizetype nullStart(qsizetype at) { return -at - 1; }
    // Value i of texts laid out that way.
    static QStringView textIn(const std::u16string &chars, const std::vector<qsizetype> &starts, size_t i,
                              bool *isNull);

private:
    int m_rows;
    int m_fields;
    int m_unread;
    std::u16string m_chars;
    std::vector<qsizetype> m_starts; // per value, and the end of the last; a null has a negative start
};

// Over the ODBC handle under a Qt ODBC connection, every field bound as text, so that whole blocks
// come in one call. limits (per field, in the table's order; may be empty): a text far longer than
// its column is refused as it is read. Empty when the connection is not ODBC.
std::unique_ptr<SourceReader> readOverOdbc(const QSqlDatabase &db, const QString &statement,
                                           const Table &table, int blockRows,
                                           const std::vector<ColumnLimit> &limits = {});
// Straight from an SQLite file through SQLite's own calls (read only), each value as the text
// SQLite gives for it, which must be valid UTF-8.
std::unique_ptr<SourceReader> readSqliteFile(const QString &file, const QString &statement,
                                             const Table &table, int blockRows);
// SQLite, in the mode its library is built with, takes a lock on every call and every allocation, in
// case threads share a connection. The import's SQLite connections are used by one thread at a
// time and nothing else in the program works with SQLite: called before SQLite is first used (by the
// reader above or the ODBC driver), this tells it so. Later, it changes nothing.
void relaxSqliteLocking();
// Through Qt's own driver, a row at a time.
std::unique_ptr<SourceReader> readOverQt(const QSqlDatabase &db, const QString &statement, const Table &table,
                                         int blockRows);

// Turns the rows of one table into the array elements they are written with, checking each value
// against its copy kind and target column. A value that does not fit stops the table with DataError
// naming table, field, row and value. Keeps what it has seen: every id (an empty one, or one repeated,
// compared by value whatever its text or its place in the source's order, is refused), the rows so
// far, the entries without a date.
class BlockWriter
{
public:
    BlockWriter(const Table &table, std::vector<ColumnLimit> limits);
    // Call once per block, before its elements.
    void beginBlock(const SourceReader &reader, int rows);
    void appendElement(QString &out, const SourceReader &reader, int row, int field);
    // The id of a row of the current block (keyed tables).
    qint64 blockId(int row) const { return m_blockIds[size_t(row)]; }
    // Whether every id so far was greater than the one before.
    bool idsIncreasing() const { return m_increasing; }
    // "Таблица X: id N встречается в источнике больше одного раза. …"
    static QString repeatedIdText(const QString &table, qint64 id);
    qint64 rowsWithoutDate() const { return m_undated; }

private:
    bool appendAbsent(QString &out, const SourceReader &reader, int row, int field, QStringView text,
                      bool isNull);
    void appendNumber(QString &out, const SourceReader &reader, int row, int field, QStringView text);
    QString rowLabel(const SourceReader &reader, int row) const;
    [[noreturn]] void refuse(const SourceReader &reader, int row, int field, QStringView value,
                             const QString &reason) const;

    const Table &m_table;
    std::vector<ColumnLimit> m_limits;
    bool m_keyed;
    qint64 m_rowsBefore = 0;  // rows of the blocks before the current one
    qint64 m_pendingRows = 0; // rows of the current block
    std::optional<qint64> m_lastId;
    std::vector<qint64> m_blockIds;
    bool m_increasing = true;
    std::vector<qint64> m_risingIds; // the ids while each was above the one before, in that order
    QSet<qint64> m_laterIds;         // every id after the first that was not
    int m_quantity = -1, m_rejects = -1, m_price = -1; // fields whose product is a sum, where there are
    qint64 m_undated = 0;
};

// A legacy date, with or without a time of day: "YYYY-MM-DD" or "DD.MM.YYYY", then optionally a
// blank (or "T") and "HH:MM", ":SS", ".fraction". Empty when the text is no real date.
struct LegacyDateTime
{
    QDate date;
    QTime time;       // null without a time of day
    QString fraction; // digits after the seconds' point, as given
};
std::optional<LegacyDateTime> parseLegacyDateTime(QStringView text);

// The array elements of the copy kinds, for an array's text passed as a parameter; texts and times
// quoted for the array.
void appendInteger(QString &out, qint64 value);
void appendFloating(QString &out, double value);
void appendText(QString &out, QStringView text);
void appendDateTime(QString &out, const LegacyDateTime &value, bool withTime);
// The element type of a copy kind's array ("integer", "text", …).
QString arrayType(Copy copy);

} // namespace tabel::legacy

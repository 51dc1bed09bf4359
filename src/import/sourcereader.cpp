/*
 * Reads the rows of a legacy table through one of three readers (an ODBC driver's text blocks,
 * SQLite's own C calls, or a Qt query), each giving every value as text a block at a time, and
 * turns them into quoted array elements for the target. A reader's fetch() fills its current
 * block; takeBlock() moves or copies it into a CopiedBlock so the reader can fetch the next one.
 * BlockWriter::beginBlock() runs once per block to check ids and row sums, then appendElement()
 * converts each value. Any value that does not fit throws DataError naming the table, field, row
 * and value. Readers and writer each count the rows of earlier blocks, so row numbers in messages
 * run across blocks.
 */
#include "import/sourcereader.h"

#include "data/dataerror.h"
#include "data/inputcheck.h"
#include "data/odbcblocks.h"
#include "data/sqlexec.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tabel::legacy {

void appendInteger(QString &out, qint64 value)
{
    out += QString::number(value);
}

void appendFloating(QString &out, double value)
{
    // The shortest text that reads back as the same double; only finite values get here.
    char buffer[32];
    // The longest shortest-form double, such as "-2.2250738585072014e-308", has 24 characters, so
    // 32 is enough.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out += QLatin1String(buffer, int(end - buffer));
}

// Always quoted, so an empty text or the text NULL stays a text in the array rather than a null.
// Only quotes and backslashes are escaped: a"b\c becomes "a\"b\\c".
void appendText(QString &out, QStringView text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

QString arrayType(Copy copy)
{
    // NullableInteger shares the integer array, because nulls are written by the elements
    // themselves.
    switch (copy) {
    case Copy::Integer:
    case Copy::NullableInteger:
        return QStringLiteral("integer");
    case Copy::Floating:
        return QStringLiteral("double precision");
    case Copy::Text:
        return QStringLiteral("text");
    case Copy::Date:
        return QStringLiteral("date");
    case Copy::Timestamp:
        return QStringLiteral("timestamp");
    }
    return {};
}

void appendDateTime(QString &out, const LegacyDateTime &v, bool withTime)
{
    // Writes the last two digits of n: 7 gives "07", and 2023 would give "23".
    const auto two = [&out](int n) {
        out += QLatin1Char(char('0' + n / 10 % 10));
        out += QLatin1Char(char('0' + n % 10));
    };
    out += QLatin1Char('"');
    // Pads the year to four digits, so year 987 is written as "0987".
    out += QString::number(v.date.year()).rightJustified(4, QLatin1Char('0'));
    out += QLatin1Char('-');
    two(v.date.month());
    out += QLatin1Char('-');
    two(v.date.day());
    if (withTime) {
        // A date without a time of day gets midnight, 00:00:00, when a timestamp is wanted.
        const QTime t = v.time.isValid() ? v.time : QTime(0, 0);
        out += QLatin1Char(' ');
        two(t.hour());
        out += QLatin1Char(':');
        two(t.minute());
        out += QLatin1Char(':');
        two(t.second());
        if (!v.fraction.isEmpty()) {
            out += QLatin1Char('.');
            out += v.fraction;
        }
    }
    out += QLatin1Char('"');
}

namespace {

// Reads exactly count ASCII digits starting at from. *value is written only on success, and the
// function fails when the range runs past the end. For example, "2024" read from 0 with count 4
// gives 2024.
bool digitsAt(QStringView t, qsizetype from, qsizetype count, int *value)
{
    if (from + count > t.size())
        return false;
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = t.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    *value = v;
    return true;
}

} // namespace

std::optional<LegacyDateTime> parseLegacyDateTime(QStringView text)
{
    // Blanks around the value are allowed.
    const QStringView t = text.trimmed();
    int year = 0, month = 0, day = 0;
    // The layout is chosen by its separators: "-" at 4 and 7 means year first, "." at 2 and 5
    // means day first. Trace "31.12.2023 08:05:09.25": day 31, month 12, year 2023; hour 08 and
    // minute 05 bring at to 16; ":09" brings it to 19; ".25" gives fraction "25" and at 22, which
    // is the size.
    if (t.size() >= 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')) {
        if (!digitsAt(t, 0, 4, &year) || !digitsAt(t, 5, 2, &month) || !digitsAt(t, 8, 2, &day))
            return std::nullopt;
    } else if (t.size() >= 10 && t.at(2) == QLatin1Char('.') && t.at(5) == QLatin1Char('.')) {
        if (!digitsAt(t, 0, 2, &day) || !digitsAt(t, 3, 2, &month) || !digitsAt(t, 6, 4, &year))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    LegacyDateTime v;
    v.date = QDate(year, month, day);
    // QDate refuses days that do not exist, such as 2023-02-30.
    if (!v.date.isValid() || year < 1)
        return std::nullopt;
    // A bare date keeps a null time.
    if (t.size() == 10)
        return v;
    // A time of day: " HH:MM", then ":SS", then ".fraction" (up to microseconds).
    if (t.at(10) != QLatin1Char(' ') && t.at(10) != QLatin1Char('T'))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    // Hours and minutes must both be there: "2023-12-31 08" is refused.
    if (t.size() < 16 || !digitsAt(t, 11, 2, &hour) || t.at(13) != QLatin1Char(':') ||
        !digitsAt(t, 14, 2, &minute))
        return std::nullopt;
    qsizetype at = 16;
    if (at < t.size() && t.at(at) == QLatin1Char(':')) {
        if (!digitsAt(t, at + 1, 2, &second))
            return std::nullopt;
        at += 3;
        if (at < t.size() && t.at(at) == QLatin1Char('.')) {
            const qsizetype from = ++at;
            // QChar::isDigit also accepts digits of other scripts, so only ASCII digits are taken.
            while (at < t.size() && t.at(at).isDigit() && t.at(at).unicode() < 128)
                ++at;
            // One to six digits, down to microseconds; "12:00:00." with no digits is refused.
            if (at == from || at - from > 6)
                return std::nullopt;
            v.fraction = t.mid(from, at - from).toString();
        }
    }
    // Anything left over, such as " PM", is refused, and so are out-of-range values like 24:00 or
    // 12:60.
    if (at != t.size() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    v.time = QTime(hour, minute, second);
    return v;
}

QString missingField(const Table &table, const Field &field)
{
    return QStringLiteral("В таблице %1 источника нет поля %2. Таблица не импортирована.")
        .arg(table.source, field.name);
}

namespace {

// Prices, quantities and sums: beyond this a sum in the reports no longer shows its kopecks.
constexpr double kMaxAmount = 1e15;

// "запись id 17", or for a table without ids "строка 5" (counted from 1 in the source's order).
QString rowLabelFor(const Table &table, QStringView id, bool idNull, qint64 rowNumber)
{
    // The id shows which row is meant in a keyed table. Otherwise the position is given, counted
    // across all blocks.
    if (table.keyed())
        return idNull ? QStringLiteral("запись с пустым id")
                      : QStringLiteral("запись id %1").arg(visibleText(id.toString()));
    return QStringLiteral("строка %1").arg(rowNumber);
}

QString refusalText(const Table &table, const Field &field, const QString &row, QStringView value,
                    const QString &reason)
{
    return QStringLiteral("Таблица %1, поле %2, %3: значение «%4» %5. Таблица не импортирована.")
        .arg(table.source, field.name, row, visibleText(value.toString()), reason);
}

// Bytes that are no UTF-8, shown as they are: ASCII as itself, anything else as \xNN.
QString bytesShown(QByteArrayView bytes)
{
    QString out;
    // Shows at most 60 bytes. Bytes 0x41 0xFF come out as "A\xff".
    for (const char b : bytes.first(std::min<qsizetype>(bytes.size(), 60))) {
        const auto u = uchar(b);
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(char(u));
        else
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Buffer sizes are in UTF-16 units per value. 64 units are ample for any number or date text.
constexpr qsizetype kTextUnits = 1024; // longer than any target text column; a longer text is refused
constexpr qsizetype kNumberUnits = 64;

// The driver's blocks of texts, checked against the table: a text longer than its target column
// holds is refused as it is read.
class OdbcReader final : public SourceReader
{
public:
    OdbcReader(std::unique_ptr<OdbcTextBlocks> blocks, const Table &table,
               const std::vector<ColumnLimit> &limits)
        : m_table(table), m_blocks(std::move(blocks))
    {
        // Source columns by name, without regard to letter case.
        QHash<QString, int> columns;
        const QStringList names = m_blocks->columnNames();
        // Columns are walked from last to first, so when two names differ only in letter case, the
        // first column wins the hash.
        for (int i = int(names.size()) - 1; i >= 0; --i)
            columns.insert(names[i].toLower(), i);
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const Field &field = table.fields[f];
            const auto found = columns.constFind(field.name.toLower());
            if (found == columns.constEnd())
                throw DataError(missingField(table, field));
            // A text need not be read further than its target column holds: one longer is refused
            // all the same. (A driver fills a buffer out to its end, value by value.)
            const int columnLength = f < limits.size() ? limits[f].maxLength : 0;
            // For example, a text column limited to 40 gets maxLength 40 and a buffer of 82 units.
            // With no known limit it gets 1023 and 2048. A number gets 63 and 64.
            const qsizetype maxLength = field.copy != Copy::Text ? kNumberUnits - 1
                                        : columnLength > 0 ? std::min<qsizetype>(columnLength, kTextUnits - 1)
                                                           : kTextUnits - 1;
            m_maxLengths.push_back(maxLength);
            // Wide characters: a sign of a text takes up to two.
            m_blocks->bindText(*found, field.copy != Copy::Text ? kNumberUnits : (maxLength + 1) * 2);
        }
    }

    int fetch() override
    {
        // The previous block's rows are added before refilling, so labels keep counting across
        // blocks.
        m_rowsBefore += m_rows;
        m_rows = m_blocks->fetch();
        // The first value the driver had to cut is refused, showing its first 60 signs followed by
        // an ellipsis.
        if (const auto overlong = m_blocks->overlong()) {
            const auto [row, field] = *overlong;
            throw DataError(refusalText(
                m_table, m_table.fields[size_t(field)], label(row), m_blocks->start(row, field, 60) + u'…',
                QStringLiteral("длиннее %1 знаков").arg(m_maxLengths[size_t(field)])));
        }
        return m_rows;
    }

    QStringView text(int row, int field, bool *isNull) const override
    {
        return m_blocks->text(row, field, isNull);
    }

private:
    QString label(int row) const
    {
        bool idNull = false;
        QString id;
        // The text call is made only to learn whether the id is null; start() gives the id's text
        // itself.
        if (m_table.keyed()) {
            m_blocks->text(row, 0, &idNull);
            id = m_blocks->start(row, 0, kNumberUnits);
        }
        return rowLabelFor(m_table, id, idNull, m_rowsBefore + row + 1);
    }

    // Held by reference: the Table must outlive the reader.
    const Table &m_table;
    std::unique_ptr<OdbcTextBlocks> m_blocks;
    std::vector<qsizetype> m_maxLengths; // signs per field: a value that fills its buffer has more
    int m_rows = 0;
    qint64 m_rowsBefore = 0;
};

// UTF-8 bytes appended as UTF-16; false when they are no UTF-8.
bool appendUtf8(std::u16string &out, const char *bytes, qsizetype n)
{
    // The output first grows by n units and each byte is widened as it stands. The OR of all bytes
    // shows whether any is 0x80 or above. For example, "12.50" stays as copied.
    const size_t at = out.size();
    out.resize(at + size_t(n));
    char16_t *to = out.data() + at;
    // Numbers and dates are plain ASCII: widened as they are, the decoder only for the rest.
    uchar seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = uchar(bytes[i]);
        to[i] = b;
        seen |= b;
    }
    if (seen < 0x80)
        return true;
    // A byte order mark is a letter of the text like any other, kept.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder may need more room than n, so the buffer is grown to the larger of the two. It
    // is then cut back to where the decoder stopped writing.
    out.resize(at + size_t(std::max<qsizetype>(n, utf8.requiredSpace(n))));
    const QChar *end =
        utf8.appendToBuffer(reinterpret_cast<QChar *>(out.data() + at), QByteArrayView(bytes, n));
    out.resize(size_t(reinterpret_cast<const char16_t *>(end) - out.data()));
    // hasError() reports any byte sequence that is not UTF-8.
    return !utf8.hasError();
}

class SqliteReader final : public SourceReader
{
public:
    SqliteReader(const QString &file, const QString &statement, const Table &table, int blockRows)
        : m_table(table), m_block(std::max(blockRows, 1)), m_fields(int(table.fields.size()))
    {
        sqlite3 *db = nullptr;
        const int opened = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Set before checking the result: SQLite may return a handle even when opening fails.
        // fail() then reads its message through it.
        m_db.reset(db); // closed on every way out, a failed opening too
        if (opened != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(m_db.get(), 30000); // another program writing the file a moment
        const QByteArray text = statement.toUtf8();
        sqlite3_stmt *st = nullptr;
        const int prepared = sqlite3_prepare_v2(m_db.get(), text.constData(), int(text.size()), &st, nullptr);
        m_st.reset(st);
        if (prepared != SQLITE_OK)
            fail();
        QHash<QString, int> columns;
        // Walked backwards, so among names that differ only in case the first column is used.
        for (int i = sqlite3_column_count(m_st.get()) - 1; i >= 0; --i)
            columns.insert(QString::fromUtf8(sqlite3_column_name(m_st.get(), i)).toLower(), i);
        for (const Field &field : table.fields) {
            const auto found = columns.constFind(field.name.toLower());
            if (found == columns.constEnd())
                throw DataError(missingField(table, field));
            m_columns.push_back(*found);
        }
    }

    int fetch() override
    {
        // Adds the rows of the block before. The buffers are reset because each block holds only
        // its own values.
        m_rowsBefore += m_rows;
        m_rows = 0;
        m_chars.clear();
        m_starts.clear();
        // After SQLITE_DONE, m_done stops any further stepping of the finished statement, and
        // later calls return 0.
        while (!m_done && m_rows < m_block) {
            const int rc = sqlite3_step(m_st.get());
            if (rc == SQLITE_DONE) {
                m_done = true;
                break;
            }
            if (rc != SQLITE_ROW)
                fail();
            for (int f = 0; f < m_fields; ++f) {
                const int column = m_columns[size_t(f)];
                const qsizetype at = qsizetype(m_chars.size());
                if (sqlite3_column_type(m_st.get(), column) == SQLITE_NULL) {
                    // A null gets a negative start, so it stays different from an empty text.
                    m_starts.push_back(CopiedBlock::nullStart(at));
                    continue;
                }
                m_starts.push_back(at);
                // SQLite renders numbers as text here. The byte count is asked for only after the
                // text, as SQLite requires.
                const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_st.get(), column));
                if (!bytes)
                    fail(); // no memory for the value's text
                const int n = sqlite3_column_bytes(m_st.get(), column);
                if (!appendUtf8(m_chars, bytes, n))
                    throw DataError(refusalText(m_table, m_table.fields[size_t(f)],
                                                f == 0 ? rowLabelFor(m_table, QString::fromUtf8(bytes, n),
                                                                     false, m_rowsBefore + m_rows + 1)
                                                       : label(m_rows),
                                                bytesShown(QByteArrayView(bytes, n)),
                                                QStringLiteral("не в кодировке UTF-8")));
            }
            ++m_rows;
        }
        // The closing end is pushed even for an empty block, so starts always holds rows × fields
        // + 1 entries.
        m_starts.push_back(qsizetype(m_chars.size()));
        return m_rows;
    }

    QStringView text(int row, int field, bool *isNull) const override
    {
        return CopiedBlock::textIn(m_chars, m_starts, size_t(row) * size_t(m_fields) + size_t(field), isNull);
    }

    CopiedBlock takeBlock(int rows, int fields) override
    {
        // The buffers are moved out rather than copied. Until the next fetch, this reader's text()
        // has nothing to read.
        return CopiedBlock(std::exchange(m_chars, {}), std::exchange(m_starts, {}), rows, fields);
    }

private:
    // The row being read, refused at a field after its id.
    QString label(int row) const
    {
        bool idNull = false;
        const QStringView id = m_table.keyed() ? text(row, 0, &idNull) : QStringView();
        return rowLabelFor(m_table, id, idNull, m_rowsBefore + row + 1);
    }

    [[noreturn]] void fail() const
    {
        // m_db is null only when SQLite could not allocate a connection at all.
        throw DataError(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db.get()) : "SQLite: out of memory"));
    }

    const Table &m_table;
    int m_block;
    int m_fields;
    struct Close
    {
        // One deleter for both handle types.
        void operator()(sqlite3 *db) const { sqlite3_close(db); }
        void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
    };
    std::unique_ptr<sqlite3, Close> m_db;
    std::unique_ptr<sqlite3_stmt, Close> m_st; // declared after the connection: finalized first
    std::vector<int> m_columns;
    int m_rows = 0;
    qint64 m_rowsBefore = 0;
    bool m_done = false;
    std::u16string m_chars;
    std::vector<qsizetype> m_starts;
};

class QtReader final : public SourceReader
{
public:
    QtReader(const QSqlDatabase &db, const QString &statement, const Table &table, int blockRows)
        : m_table(table), m_query(db), m_block(std::max(blockRows, 1))
    {
        // Forward only, so the driver need not keep rows that were already read.
        m_query.setForwardOnly(true);
        if (!m_query.exec(statement))
            throw DataError(sqlErrorText(m_query.lastError()));
        const QSqlRecord record = m_query.record();
        for (const Field &field : table.fields) {
            int index = -1;
            // Takes the first column whose name matches without regard to case.
            for (int i = 0; i < record.count() && index < 0; ++i)
                if (record.fieldName(i).compare(field.name, Qt::CaseInsensitive) == 0)
                    index = i;
            if (index < 0)
                throw DataError(missingField(table, field));
            m_indexes.push_back(index);
        }
    }

    int fetch() override
    {
        m_rows.clear();
        while (int(m_rows.size()) < m_block && m_query.next()) {
            std::vector<std::optional<QString>> row;
            row.reserve(m_indexes.size());
            for (const int i : m_indexes)
                row.push_back(asText(m_query.value(i)));
            m_rows.push_back(std::move(row));
        }
        // next() returns false both at the end and on an error, so lastError() tells the two
        // apart.
        if (m_query.lastError().isValid())
            throw DataError(sqlErrorText(m_query.lastError()));
        return int(m_rows.size());
    }

    QStringView text(int row, int field, bool *isNull) const override
    {
        const std::optional<QString> &v = m_rows[size_t(row)][size_t(field)];
        *isNull = !v;
        return v ? QStringView(*v) : QStringView();
    }

private:
    // Dates and times as ISO text, so that they are read like any other source's text.
    static std::optional<QString> asText(const QVariant &v)
    {
        if (v.isNull())
            return std::nullopt;
        if (v.metaType() == QMetaType::fromType<QDate>())
            return v.toDate().toString(Qt::ISODate);
        if (v.metaType() == QMetaType::fromType<QDateTime>())
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return v.toString();
    }

    const Table &m_table;
    QSqlQuery m_query;
    int m_block;
    std::vector<int> m_indexes;
    std::vector<std::vector<std::optional<QString>>> m_rows;
};

} // namespace

CopiedBlock SourceReader::takeBlock(int rows, int fields)
{
    // The default copies each value through text(). A reader that overrides takeBlock hands over
    // its own buffers instead.
    return CopiedBlock(*this, rows, fields);
}

CopiedBlock::CopiedBlock(const SourceReader &from, int rows, int fields)
    : m_rows(rows), m_fields(fields), m_unread(rows)
{
    const size_t values = size_t(rows) * size_t(fields);
    m_starts.reserve(values + 1);
    // About eight units per value as a first guess; the buffer grows beyond that as needed.
    m_chars.reserve(values * 8);
    for (int r = 0; r < rows; ++r)
        for (int f = 0; f < fields; ++f) {
            bool isNull = false;
            const QStringView v = from.text(r, f, &isNull);
            m_starts.push_back(isNull ? nullStart(qsizetype(m_chars.size())) : qsizetype(m_chars.size()));
            // An empty value adds no characters but still gets its own start. For the values "ab",
            // null and "", this gives chars "ab" and starts 0, -3, 2, 2.
            if (!v.isEmpty())
                m_chars.append(v.utf16(), size_t(v.size()));
        }
    m_starts.push_back(qsizetype(m_chars.size()));
}

QStringView CopiedBlock::text(int row, int field, bool *isNull) const
{
    return textIn(m_chars, m_starts, size_t(row) * size_t(m_fields) + size_t(field), isNull);
}

QStringView CopiedBlock::textIn(const std::u16string &chars, const std::vector<qsizetype> &starts, size_t i,
                                bool *isNull)
{
    const auto start = [&starts](size_t at) {
        const qsizetype s = starts[at];
        // nullStart is its own inverse: -(-3) - 1 = 2. So a value followed by a null still ends
        // where that null would begin.
        return s < 0 ? nullStart(s) : s; // the marking undoes itself
    };
    *isNull = starts[i] < 0;
    if (*isNull)
        return {};
    const qsizetype begin = start(i);
    return QStringView(chars.data() + begin, start(i + 1) - begin);
}

BlockWriter::BlockWriter(const Table &table, std::vector<ColumnLimit> limits)
    : m_table(table), m_limits(std::move(limits)), m_keyed(table.keyed())
{
    // Fields without a given limit get the defaults: the 32-bit integer range, any length, and
    // nullable.
    m_limits.resize(table.fields.size());
    for (int f = 0; f < int(table.fields.size()); ++f) {
        const QString &name = table.fields[size_t(f)].name;
        // The sum check needs a quantity and a price. The price counts only when it is copied as a
        // floating value.
        if (name == QLatin1String("kol_vo"))
            m_quantity = f;
        else if (name == QLatin1String("brak"))
            m_rejects = f;
        else if (name == QLatin1String("cena") && table.fields[size_t(f)].copy == Copy::Floating)
            m_price = f;
    }
}

QString BlockWriter::rowLabel(const SourceReader &reader, int row) const
{
    bool idNull = false;
    const QStringView id = m_keyed ? reader.text(row, 0, &idNull) : QStringView();
    return rowLabelFor(m_table, id, idNull, m_rowsBefore + row + 1);
}

void BlockWriter::refuse(const SourceReader &reader, int row, int field, QStringView value,
                         const QString &reason) const
{
    throw DataError(
        refusalText(m_table, m_table.fields[size_t(field)], rowLabel(reader, row), value, reason));
}

void BlockWriter::beginBlock(const SourceReader &reader, int rows)
{
    // The rows of the block before are added now, so labels in this block count on from them.
    m_rowsBefore += m_pendingRows;
    m_pendingRows = rows;
    if (m_keyed) {
        m_blockIds.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            bool isNull = false;
            const QStringView t = reader.text(r, 0, &isNull);
            bool ok = false;
            const qint64 id = isNull ? 0 : t.trimmed().toLongLong(&ok);
            // An empty or all-blank id gets its own message before the parse result is looked at.
            if (isNull || t.trimmed().isEmpty())
                throw DataError(QStringLiteral("Таблица %1, строка %2: пустой id. Таблица не импортирована.")
                                    .arg(m_table.source)
                                    .arg(m_rowsBefore + r + 1));
            if (!ok)
                refuse(reader, r, 0, t, QStringLiteral("не является целым числом"));
            // Ids are compared by value: a source keeping some as text sorts 7 and '7' (or ' 7')
            // apart. While they rise, a repeat follows its first; after the first that does not, each
            // is looked up among all before it. Refused before its block is written.
            if (m_lastId && *m_lastId == id)
                throw DataError(repeatedIdText(m_table.source, id));
            if (m_lastId && *m_lastId > id)
                m_increasing = false;
            if (m_increasing) {
                m_risingIds.push_back(id);
            } else {
                // m_risingIds is sorted because it was filled only while ids rose, which allows a
                // binary search. Trace ids 1, 3, 5, 2, 3: 2 is below 5, so the rise ends and 2
                // goes into the set. The second 3 is then found among the rising ids and refused.
                if (std::binary_search(m_risingIds.begin(), m_risingIds.end(), id) || m_laterIds.contains(id))
                    throw DataError(repeatedIdText(m_table.source, id));
                m_laterIds.insert(id);
            }
            m_lastId = id;
            m_blockIds[size_t(r)] = id;
        }
    }
    // A row's sum, (pieces - rejects) x price, as the reports make it: within what they show.
    if (m_quantity >= 0 && m_price >= 0)
        for (int r = 0; r < rows; ++r) {
            bool quantityNull = false, rejectsNull = false, priceNull = false;
            const QStringView price = reader.text(r, m_price, &priceNull);
            // A text that is not a number reads as 0 here; that field's own check deals with it. A
            // null quantity reads as 0 too.
            const double quantity = reader.text(r, m_quantity, &quantityNull).trimmed().toDouble();
            const double rejects =
                m_rejects >= 0 ? reader.text(r, m_rejects, &rejectsNull).trimmed().toDouble() : 0;
            const double sum = (quantity - rejects) * price.trimmed().toDouble();
            // For example, quantity 2e9, rejects 0 and price 1e6 give 2e15, which is refused at
            // the price. A null price or an infinite sum is not refused here.
            if (!priceNull && std::isfinite(sum) && std::abs(sum) > kMaxAmount)
                refuse(reader, r, m_price, price,
                       QStringLiteral("даёт сумму (%1 − %2) × цена больше 10^15")
                           .arg(QString::number(quantity, 'g', 15), QString::number(rejects, 'g', 15)));
        }
}

QString BlockWriter::repeatedIdText(const QString &table, qint64 id)
{
    return QStringLiteral(
               "Таблица %1: id %2 встречается в источнике больше одного раза. Таблица не импортирована.")
        .arg(table)
        .arg(id);
}

// A value the source does not hold (or an empty date): an empty text, else a null where the column
// takes one. False for any other value.
bool BlockWriter::appendAbsent(QString &out, const SourceReader &reader, int row, int field, QStringView text,
                               bool isNull)
{
    const Field &f = m_table.fields[size_t(field)];
    const bool dateKind = f.copy == Copy::Date || f.copy == Copy::Timestamp;
    // Only dates treat a blank text as absent. A blank number goes on to appendNumber and is
    // refused there as not a number.
    if (!isNull && !(dateKind && text.trimmed().isEmpty()))
        return false;
    if (f.copy == Copy::Text) { // a text without a value is an empty text
        out += QLatin1String("\"\"");
        return true;
    }
    // Never 0 in its place: a null stays a null, and a column that takes none refuses it.
    if (!m_limits[size_t(field)].nullable)
        throw DataError(QStringLiteral("Таблица %1, поле %2, %3: значение пустое (NULL), а поле в базе "
                                       "пустым быть не может. Таблица не импортирована.")
                            .arg(m_table.source, f.name, rowLabel(reader, row)));
    if (f.copy == Copy::Date)
        ++m_undated;
    out += QLatin1String("NULL");
    return true;
}

void BlockWriter::appendNumber(QString &out, const SourceReader &reader, int row, int field, QStringView text)
{
    if (m_table.fields[size_t(field)].copy == Copy::Floating) {
        bool ok = false;
        // Each Floating value must parse, be finite and lie within ±10^15 before it is written.
        const double d = text.trimmed().toDouble(&ok);
        if (!ok)
            refuse(reader, row, field, text, QStringLiteral("не является числом"));
        if (!std::isfinite(d))
            refuse(reader, row, field, text, QStringLiteral("не является конечным числом"));
        if (std::abs(d) > kMaxAmount)
            refuse(reader, row, field, text, QStringLiteral("не помещается в поле (от -10^15 до 10^15)"));
        appendFloating(out, d);
        return;
    }
    // An integer may come as a decimal with no fraction (8.0).
    const ColumnLimit &limit = m_limits[size_t(field)];
    const QStringView t = text.trimmed();
    bool ok = false;
    qint64 n = t.toLongLong(&ok);
    if (!ok) {
        const double d = t.toDouble(&ok);
        // This allows "8.0" as 8 and refuses "8.5". The bound of 9e18 keeps the cast within
        // qint64.
        ok = ok && std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e18;
        n = ok ? qint64(d) : 0;
    }
    if (!ok)
        refuse(reader, row, field, text, QStringLiteral("не является целым числом"));
    // For example, 3000000000 exceeds the default 32-bit maximum and is refused.
    if (n < limit.min || n > limit.max)
        refuse(reader, row, field, text,
               QStringLiteral("не помещается в поле (от %1 до %2)").arg(limit.min).arg(limit.max));
    appendInteger(out, n);
}

void BlockWriter::appendElement(QString &out, const SourceReader &reader, int row, int field)
{
    const Field &f = m_table.fields[size_t(field)];
    const ColumnLimit &limit = m_limits[size_t(field)];
    bool isNull = false;
    const QStringView text = reader.text(row, field, &isNull);
    if (appendAbsent(out, reader, row, field, text, isNull))
        return;
    switch (f.copy) {
    case Copy::Floating:
    case Copy::Integer:
    case Copy::NullableInteger:
        appendNumber(out, reader, row, field, text);
        return;
    case Copy::Text: {
        // The UTF-16 length is checked first because it is cheap. Only then are code points
        // counted, since a surrogate pair is one character: 12 units holding two emoji make 10
        // characters, which a limit of 10 accepts.
        if (limit.maxLength > 0 && text.size() > limit.maxLength) {
            const qsizetype characters = text.toString().toUcs4().size();
            if (characters > limit.maxLength)
                refuse(reader, row, field, text,
                       QStringLiteral("длиннее %1 знаков (%2)").arg(limit.maxLength).arg(characters));
        }
        for (const QChar c : text)
            if (c.unicode() == 0)
                refuse(reader, row, field, text, QStringLiteral("содержит символ NUL"));
        appendText(out, text);
        return;
    }
    case Copy::Date:
    case Copy::Timestamp: {
        const std::optional<LegacyDateTime> v = parseLegacyDateTime(text);
        if (!v)
            refuse(reader, row, field, text,
                   QStringLiteral("не является датой (ожидается ГГГГ-ММ-ДД или ДД.ММ.ГГГГ)"));
        appendDateTime(out, *v, f.copy == Copy::Timestamp);
        return;
    }
    }
}

std::unique_ptr<SourceReader> readOverOdbc(const QSqlDatabase &db, const QString &statement,
                                           const Table &table, int blockRows,
                                           const std::vector<ColumnLimit> &limits)
{
    std::unique_ptr<OdbcTextBlocks> blocks = OdbcTextBlocks::run(db, statement, blockRows);
    // Empty when OdbcTextBlocks::run gives nothing, as for a connection that is not ODBC.
    if (!blocks)
        return nullptr;
    return std::make_unique<OdbcReader>(std::move(blocks), table, limits);
}

void relaxSqliteLocking()
{
    // A function-local static is initialized once, even with several threads. sqlite3_config takes
    // effect only before SQLite is initialized, and its result is ignored.
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)once;
}

std::unique_ptr<SourceReader> readSqliteFile(const QString &file, const QString &statement,
                                             const Table &table, int blockRows)
{
    // Opening or preparation failures throw from the constructor, so the result is never empty.
    return std::make_unique<SqliteReader>(file, statement, table, blockRows);
}

std::unique_ptr<SourceReader> readOverQt(const QSqlDatabase &db, const QString &statement, const Table &table,
                                         int blockRows)
{
    return std::make_unique<QtReader>(db, statement, table, blockRows);
}

} // namespace tabel::legacy

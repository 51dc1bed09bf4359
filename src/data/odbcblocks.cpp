/*
 * Two ODBC paths that avoid Qt's value-by-value handling of rows: ArrayStatement prepares a
 * statement once and runs it with text parameters, and OdbcTextBlocks executes a query and fetches
 * its rows in blocks into column-wise wide-character buffers. Both take the raw connection handle
 * from the Qt database. Where there is none, ArrayStatement falls back to a QSqlQuery and
 * OdbcTextBlocks::run answers null. For OdbcTextBlocks the order is run, columnNames, bindText for
 * each wanted column, then repeated fetch, with text, start or overlong reading the block just
 * fetched.
 */
#include "data/odbcblocks.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/odbchandle.h"
#include "data/sqlexec.h"

#include <QSqlError>
#include <QVariant>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace tabel {

// The statement handle and the length array the bound parameters point into. Both live in the
// object because SQLBindParameter keeps those addresses until SQLExecute.
struct ArrayStatement::Odbc
{
    OdbcStatement st;
    std::vector<SQLLEN> lengths;
    [[noreturn]] void fail(Connection *connection) const
    {
        throw connection->failure(odbcDiagnostics(SQL_HANDLE_STMT, st.handle));
    }
};

ArrayStatement::ArrayStatement(Connection *connection, const QString &statement)
    : m_connection(connection), m_query(connection->database())
{
    connection->beforeStatement();
    const SQLHDBC dbc = odbcConnectionHandle(connection->database());
    // Without an ODBC handle the statement is prepared on a forward-only QSqlQuery, and run then
    // binds values by position.
    if (dbc == SQL_NULL_HDBC) {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(statement))
            throw connection->failure(sqlErrorText(m_query.lastError()));
        return;
    }
    m_odbc = std::make_unique<Odbc>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_odbc->st.handle)))
        throw connection->failure(odbcDiagnostics(SQL_HANDLE_DBC, dbc));
    // The text is copied into a UTF-16 buffer that lives across SQLPrepareW; the length passed is
    // in characters.
    std::u16string text = statement.toStdU16String();
    if (!SQL_SUCCEEDED(SQLPrepareW(m_odbc->st.handle, reinterpret_cast<SQLWCHAR *>(text.data()),
                                   SQLINTEGER(text.size()))))
        m_odbc->fail(connection);
}

ArrayStatement::~ArrayStatement() = default;

// Binds each text to the ? at the same position and answers the affected row count. It answers 0
// when nothing was touched (SQL_NO_DATA) or when the count cannot be read.
qint64 ArrayStatement::run(const std::vector<QString> &texts)
{
    if (!m_odbc) {
        for (int i = 0; i < int(texts.size()); ++i)
            m_query.bindValue(i, texts[size_t(i)]);
        if (!m_query.exec())
            throw m_connection->failure(sqlErrorText(m_query.lastError()));
        return m_query.numRowsAffected();
    }
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    const SQLHSTMT st = m_odbc->st.handle;
    std::vector<SQLLEN> &lengths = m_odbc->lengths;
    // The array is resized before any bind, so the addresses SQLBindParameter takes stay valid
    // through SQLExecute.
    lengths.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString &a = texts[i];
        // Lengths are in bytes, so a 5-character text binds as 10. The column size is at least 1,
        // so an empty text still binds.
        lengths[i] = SQLLEN(a.size()) * SQLLEN(sizeof(SQLWCHAR));
        if (!SQL_SUCCEEDED(SQLBindParameter(st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                            SQL_WLONGVARCHAR, SQLULEN(std::max<qsizetype>(a.size(), 1)), 0,
                                            const_cast<SQLPOINTER>(static_cast<const void *>(a.utf16())),
                                            lengths[i], &lengths[i])))
            m_odbc->fail(m_connection);
    }
    const SQLRETURN rc = SQLExecute(st);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        m_odbc->fail(m_connection);
    SQLLEN rows = 0;
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(SQLRowCount(st, &rows)))
        rows = 0;
    // SQL_CLOSE drops any result but keeps the prepared statement for the next run.
    SQLFreeStmt(st, SQL_CLOSE);
    return rows;
}

// Per column: a buffer holding block rows of width bytes each, plus one length indicator per row.
struct OdbcTextBlocks::Impl
{
    struct Column
    {
        SQLLEN units = 0; // wide characters the buffer holds
        SQLLEN width = 0;
        std::unique_ptr<char[]> buffer;
        std::vector<SQLLEN> indicators;
    };

    OdbcStatement st;
    SQLULEN block = 1;
    SQLULEN fetched = 0;
    bool done = false;
    QStringList names;
    std::vector<SQLUSMALLINT> status;
    std::vector<Column> columns;

    [[noreturn]] void fail() const { throw DataError(odbcDiagnostics(SQL_HANDLE_STMT, st.handle)); }
};

OdbcTextBlocks::OdbcTextBlocks(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
OdbcTextBlocks::~OdbcTextBlocks() = default;

std::unique_ptr<OdbcTextBlocks> OdbcTextBlocks::run(const QSqlDatabase &db, const QString &statement,
                                                    int blockRows)
{
    const SQLHDBC dbc = odbcConnectionHandle(db);
    if (dbc == SQL_NULL_HDBC)
        return nullptr;
    auto m = std::make_unique<Impl>();
    // A block has at least one row, so blockRows of 0 or less gives 1.
    m->block = SQLULEN(std::max(blockRows, 1));
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m->st.handle)))
        throw DataError(odbcDiagnostics(SQL_HANDLE_DBC, dbc));
    std::u16string text = statement.toStdU16String();
    const SQLRETURN rc =
        SQLExecDirectW(m->st.handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size()));
    // SQL_NO_DATA is accepted, since a statement that yields no rows is not an error here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        m->fail();
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m->st.handle, &count)))
        m->fail();
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLColAttributeW(m->st.handle, SQLUSMALLINT(i), SQL_DESC_NAME, name, sizeof name,
                                            &length, nullptr)))
            m->fail();
        // Names are cut to 255 characters, leaving room in the 256-character buffer.
        m->names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                       std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 255));
    }
    // Column-wise binding with the block size as the row array size, so one SQLFetch fills up to
    // block rows and writes the count into fetched.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m->st.handle, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m->st.handle, SQL_ATTR_ROW_ARRAY_SIZE,
                                      reinterpret_cast<SQLPOINTER>(m->block), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m->st.handle, SQL_ATTR_ROWS_FETCHED_PTR, &m->fetched, 0)))
        m->fail();
    m->status.resize(m->block);
    SQLSetStmtAttr(m->st.handle, SQL_ATTR_ROW_STATUS_PTR, m->status.data(), 0);
    return std::unique_ptr<OdbcTextBlocks>(new OdbcTextBlocks(std::move(m)));
}

QStringList OdbcTextBlocks::columnNames() const
{
    return m->names;
}

void OdbcTextBlocks::bindText(int column, qsizetype units)
{
    Impl::Column &c = m->columns.emplace_back();
    c.units = SQLLEN(units);
    // The width in bytes includes the terminating null: 20 units give (20+1)*2 = 42 bytes per row,
    // and a block of 100 rows allocates 4200 bytes.
    c.width = SQLLEN((c.units + 1) * SQLLEN(sizeof(SQLWCHAR)));
    c.buffer.reset(new char[size_t(c.width) * m->block]);
    c.indicators.resize(m->block);
    // text and start index m->columns in binding order, while this call takes the result column
    // number.
    if (!SQL_SUCCEEDED(SQLBindCol(m->st.handle, SQLUSMALLINT(column + 1), SQL_C_WCHAR, c.buffer.get(),
                                  c.width, c.indicators.data())))
        m->fail();
}

// Answers how many rows the new block holds, and 0 once the result is exhausted and on every later
// call. A row marked SQL_ROW_ERROR throws.
int OdbcTextBlocks::fetch()
{
    if (m->done)
        return 0;
    m->fetched = 0;
    const SQLRETURN rc = SQLFetch(m->st.handle);
    if (rc == SQL_NO_DATA) {
        m->done = true;
        return 0;
    }
    if (!SQL_SUCCEEDED(rc))
        m->fail();
    for (SQLULEN r = 0; r < m->fetched; ++r)
        if (m->status[r] == SQL_ROW_ERROR)
            m->fail();
    return int(m->fetched);
}

// Finds the first fetched cell, column by column, whose text may not have fit: no total known, or
// at least units characters in bytes (40 or more for 20 units). The pair is (row, bound column).
std::optional<std::pair<int, int>> OdbcTextBlocks::overlong() const
{
    for (size_t f = 0; f < m->columns.size(); ++f) {
        const Impl::Column &c = m->columns[f];
        for (SQLULEN r = 0; r < m->fetched; ++r) {
            const SQLLEN n = c.indicators[r];
            if (n == SQL_NO_TOTAL || n >= c.units * SQLLEN(sizeof(SQLWCHAR)))
                return std::pair{int(r), int(f)};
        }
    }
    return std::nullopt;
}

// A view into the block buffer, valid only until the next fetch. Its length comes straight from
// the indicator, so it holds only for cells that overlong did not report.
QStringView OdbcTextBlocks::text(int row, int column, bool *isNull) const
{
    const Impl::Column &c = m->columns[size_t(column)];
    const SQLLEN indicator = c.indicators[size_t(row)];
    *isNull = indicator == SQL_NULL_DATA;
    if (*isNull)
        return {};
    const char *p = c.buffer.get() + c.width * SQLLEN(row);
    return QStringView(reinterpret_cast<const char16_t *>(p), indicator / SQLLEN(sizeof(SQLWCHAR)));
}

// Copies at least none and at most units characters. An indicator with no total, or one beyond the
// buffer, is limited to what the buffer holds, so an overlong cell gives its truncated start.
QString OdbcTextBlocks::start(int row, int column, qsizetype units) const
{
    const Impl::Column &c = m->columns[size_t(column)];
    const SQLLEN indicator = c.indicators[size_t(row)];
    if (indicator == SQL_NULL_DATA)
        return {};
    const SQLLEN n = indicator / SQLLEN(sizeof(SQLWCHAR));
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(c.buffer.get() + c.width * SQLLEN(row)),
                              std::min<qsizetype>(units, n < 0 || n > c.units ? c.units : n));
}

// The DBMS name the driver reports, cut to 127 characters. It is empty without an ODBC handle or
// when the call fails.
QString odbcDatabaseKind(const QSqlDatabase &db)
{
    const SQLHDBC dbc = odbcConnectionHandle(db);
    if (dbc == SQL_NULL_HDBC)
        return {};
    SQLWCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                              std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 127));
}

// Reads the key of the named data source from odbc.ini through the ODBC installer API. A missing
// entry gives empty text, and values are limited to 4095 bytes.
QString odbcSourceEntry(const QString &source, const char *key)
{
    char buffer[4096] = {};
    SQLGetPrivateProfileString(source.toUtf8().constData(), key, "", buffer, sizeof buffer, "odbc.ini");
    return QString::fromUtf8(buffer);
}

} // namespace tabel

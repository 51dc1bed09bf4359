#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace tabel {

class Connection;

// Whole blocks of rows in one driver call each way, for the bulk copy of the legacy import: the rest
// of the program reads and writes through Qt, a value at a time.

// A statement prepared once whose parameters are texts (the arrays a block of rows is written as):
// the server then neither reads the rows as part of a statement's text nor plans it again, and the
// driver does not look through them. Straight on the ODBC handle where there is one (Qt would copy
// every array and ask the driver about a result first), else through Qt.
class ArrayStatement
{
public:
    ArrayStatement(Connection *connection, const QString &statement);
    ~ArrayStatement();
    ArrayStatement(const ArrayStatement &) = delete;
    ArrayStatement &operator=(const ArrayStatement &) = delete;
    // The rows the statement wrote.
    qint64 run(const std::vector<QString> &texts);

private:
    struct Odbc;
    Connection *m_connection;
    std::unique_ptr<Odbc> m_odbc;
    QSqlQuery m_query; // where the connection is not ODBC
};

// The result of a statement read a block of rows at a time over the ODBC handle under a Qt ODBC
// connection, chosen columns bound as wide text: every value comes as the text the source holds, so
// that no driver turns one it cannot read into 0, a null or today.
class OdbcTextBlocks
{
public:
    // Runs the statement; nothing when the connection is not ODBC. Throws DataError with the
    // driver's words when it fails.
    static std::unique_ptr<OdbcTextBlocks> run(const QSqlDatabase &db, const QString &statement,
                                               int blockRows);
    ~OdbcTextBlocks();
    OdbcTextBlocks(const OdbcTextBlocks &) = delete;
    OdbcTextBlocks &operator=(const OdbcTextBlocks &) = delete;

    // The result's column names, in its order.
    QStringList columnNames() const;
    // Binds result column `column` (from 0) as the next text column, read up to `units` UTF-16
    // units: a value that fills them is longer than that (see overlong).
    void bindText(int column, qsizetype units);
    // The next block: its rows, 0 at the end.
    int fetch();
    // The first value of the block (row, bound column) too long for its column's units.
    std::optional<std::pair<int, int>> overlong() const;
    QStringView text(int row, int column, bool *isNull) const;
    // The first units of a value as the driver gave it, even an overlong one (for messages).
    QString start(int row, int column, qsizetype units) const;

private:
    struct Impl;
    explicit OdbcTextBlocks(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

// The kind of database behind a Qt ODBC connection, as its driver names it ("SQLite", "PostgreSQL");
// empty for any other connection.
QString odbcDatabaseKind(const QSqlDatabase &db);

// A key of a data source's entry in odbc.ini ("Driver", "Database"); empty when it has none.
QString odbcSourceEntry(const QString &source, const char *key);

} // namespace tabel

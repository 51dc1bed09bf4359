#pragma once

#include "data/sqlexec.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

namespace tabel {

class Connection;

// Reads the whole result of a statement without parameters over ODBC a block of rows at a time,
// into the same values Qt's ODBC driver gives cell by cell (which costs more than the query itself
// on the long reference lists): texts of any length, every column kind (what Qt has no kind for as
// text). Gives nothing only when the connection is not ODBC's, before anything was sent: the caller
// then reads it through Qt. Once the statement has run, any failure throws DataError (a statement
// such as a cursor's FETCH must never be sent twice).
std::optional<FetchedRows> fetchAllOdbc(Connection *connection, const QString &statement);

} // namespace tabel

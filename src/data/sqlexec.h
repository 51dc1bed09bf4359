#pragma once

#include "data/resultrow.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <set>

class QSqlError;

namespace tabel {

class Connection;

// What the user is shown of a database error: the server's text, else the driver's; a refused right
// as "Недостаточно прав: …".
QString sqlErrorText(const QSqlError &error);
// The program's sentence for a server's text that refuses a right; empty for any other text.
QString refusedRightsText(const QString &serverText);

// Runs one statement on the connection, binding its named parameters by position; a parameter never
// set is bound as null. Throws DataError with the driver's message when the database refuses.
QSqlQuery execStatement(Connection *connection, const QString &statement,
                        const QHash<QString, QVariant> &params, bool forwardOnly = true);

// A statement prepared once and run again with new values, as long as its text and the connection
// stay the same: the server keeps its plan, and the client skips the parse.
class PreparedStatement
{
public:
    PreparedStatement() = default;
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    QSqlQuery &exec(Connection *connection, const QString &statement, const QHash<QString, QVariant> &params);
    void release();

private:
    std::optional<QSqlQuery> m_query;
    QString m_text;
    QStringList m_names;
    const Connection *m_connection = nullptr;
    int m_generation = -1;
    std::weak_ptr<std::set<PreparedStatement *>> m_registry; // the connection's, while prepared
};

// A result read whole: its field names and rows.
struct FetchedRows
{
    QStringList fields;
    QVector<QVector<QVariant>> rows;
};
// The rest of an executed query's rows, through Qt.
FetchedRows readRows(QSqlQuery &query);

// Runs a statement whose values are all bound positionally.
QSqlQuery execBound(Connection *connection, const QString &statement, const QVariantList &values,
                    bool forwardOnly = true);

// Runs statements without parameters one after the other, in one round trip where the driver takes
// several results (each statement still sees what those before it did, and is read committed on its
// own), else one by one. The first row of each. Under a lock every round trip saved is time nobody
// else waits.
QList<ResultRow> execTogether(Connection *connection, const QStringList &statements);

} // namespace tabel

/*
 * Runs SQL on a Connection through QSqlQuery and turns the server's refusals into the program's
 * own messages. Every query comes from newQuery, which calls the connection's beforeStatement
 * first. execBound and execStatement run one statement, execTogether runs several and keeps the
 * first row of each, and PreparedStatement keeps one prepared query across calls until its text,
 * its connection or that connection's generation changes. Every failure goes through fail, which
 * throws whatever the connection's failure makes of the text from sqlErrorText. readRows then
 * reads an executed query whole into FetchedRows.
 */
#include "data/sqlexec.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/sqlparams.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace tabel {

namespace {
// What a table or function the server refused is, in the shop's words.
QString objectWords(const QString &object)
{
    // Keys are compared with the bare name, after the schema and the quotes are dropped. Several
    // objects share one phrase, and a name not listed here falls back to itself in guillemets.
    static const QList<std::pair<QLatin1String, const char *>> words = {
        {QLatin1String("smena"), "записям"},
        {QLatin1String("h_tabel"), "табелю"},
        {QLatin1String("person"), "работникам"},
        {QLatin1String("person_link"), "работникам"},
        {QLatin1String("oper"), "операциям"},
        {QLatin1String("vid_oper"), "видам операций"},
        {QLatin1String("norm"), "нормам"},
        {QLatin1String("izdel"), "изделиям"},
        {QLatin1String("gds_and_srv"), "изделиям"},
        {QLatin1String("tabel_history"), "истории изменений"},
        {QLatin1String("ver"), "версии программы"},
        {QLatin1String("tabel_rebuild_month"), "пересчёту табеля"},
        {QLatin1String("tabel_add_user"), "списку пользователей"},
        {QLatin1String("tabel_remove_user"), "списку пользователей"},
        {QLatin1String("tabel_set_password"), "паролям пользователей"},
        {QLatin1String("tabel_users"), "списку пользователей"},
        {QLatin1String("tabel_change_password"), "смене пароля"},
        {QLatin1String("tabel_history_line"), "истории изменений"},
        {QLatin1String("tabel_raise_version"), "версии программы"},
        {QLatin1String("gds_and_srv_id_seq"), "изделиям"},
        {QLatin1String("smena_id_seq"), "записям"},
    };
    // section(u'.', -1) keeps what follows the last dot, so accounts_dep."smena" becomes "smena"
    // and then smena once the quotes are removed; a name without a dot is kept whole.
    const QString bare = object.section(u'.', -1).remove(u'"');
    for (const auto &w : words)
        if (bare == w.first)
            return QString::fromUtf8(w.second);
    // Example: public.tariff, which is not listed, gives «tariff».
    return QStringLiteral("«%1»").arg(bare);
}
} // namespace

// Only the first match in the text counts. Group 1 captures the object's name from word
// characters, dots and double quotes only, so a trailing colon or space in the server's message
// stays out of it.
QString refusedRightsText(const QString &serverText)
{
    // The server's words for a refused right, in English and in Russian, with the object they name.
    static const QRegularExpression denied(
        QStringLiteral("(?:permission denied for (?:table|relation|sequence|function|schema|view) |"
                       "нет доступа к (?:таблице|отношению|последовательности|функции|схеме|представлению) |"
                       "must be owner of (?:table|relation|function|sequence) |"
                       "должен быть владельцем (?:таблицы|отношения|функции|последовательности) )"
                       "([\\w.\"]+)"));
    const QRegularExpressionMatch m = denied.match(serverText);
    if (!m.hasMatch())
        return QString();
    // The object goes in through objectWords: "permission denied for table accounts_dep.smena"
    // ends in "к записям.".
    return QStringLiteral("Недостаточно прав: сервер не дал вашей роли доступа к %1.")
        .arg(objectWords(m.captured(1)));
}

// Takes the server's own text, then the driver's full text, then a fixed message, so the result is
// never empty.
QString sqlErrorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Ошибка базы данных");
    // A right the server refused is said in the program's words, not the server's.
    const QString refused = refusedRightsText(text);
    return refused.isEmpty() ? text : refused;
}

namespace {
QString errorText(const QSqlQuery &q)
{
    return sqlErrorText(q.lastError());
}

// Every failure in this file is thrown as the DataError that the connection's failure builds from
// the text, so the connection sees each one.
[[noreturn]] void fail(Connection *connection, const QString &text)
{
    throw connection->failure(text);
}

// beforeStatement runs before the query is tied to the database handle, so a connection it reopens
// is the one the query uses. LowPrecisionDouble makes numeric columns come back as double.
QSqlQuery newQuery(Connection *connection, bool forwardOnly)
{
    if (!connection)
        throw DataError(QStringLiteral("Нет подключения к базе данных"));
    connection->beforeStatement();
    QSqlQuery q(connection->database());
    q.setForwardOnly(forwardOnly);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    return q;
}

// An invalid QVariant becomes a null QString variant; any other value, a typed null included,
// passes unchanged.
QVariant boundValue(const QVariant &v)
{
    // A null of unknown type cannot be bound by every driver; send it as a null text.
    if (!v.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return v;
}
} // namespace

// With no values the text is run directly, without a prepare step. Otherwise the values are bound
// by position in list order, so their count and order must match the placeholders.
QSqlQuery execBound(Connection *connection, const QString &statement, const QVariantList &values,
                    bool forwardOnly)
{
    QSqlQuery q = newQuery(connection, forwardOnly);
    if (values.isEmpty()) {
        if (!q.exec(statement))
            fail(connection, errorText(q));
        return q;
    }
    if (!q.prepare(statement))
        fail(connection, errorText(q));
    for (const QVariant &v : values)
        q.addBindValue(boundValue(v));
    if (!q.exec())
        fail(connection, errorText(q));
    return q;
}

namespace {
// A statement that gave no result set yields an empty ResultRow. A select that returned no rows
// keeps its column names with no values, so value() on a known column then gives an invalid
// QVariant.
ResultRow firstRow(QSqlQuery &q)
{
    if (!q.isSelect())
        return ResultRow();
    const QSqlRecord record = q.record();
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    QVector<QVariant> row;
    if (q.next()) {
        row.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            row << q.value(i);
    }
    return ResultRow(std::move(names), std::move(row));
}
} // namespace

// Lookup is exact and case-sensitive. A name that is missing, or that appears twice among the
// columns, throws DataError instead of picking one of the columns.
QVariant ResultRow::value(const QString &name) const
{
    const qsizetype at = m_names.indexOf(name);
    if (at < 0 || m_names.indexOf(name, at + 1) >= 0)
        throw DataError(QStringLiteral("В ответе сервера %1 столбец «%2».")
                            .arg(at < 0 ? QStringLiteral("нет") : QStringLiteral("дважды"), name));
    return m_values.value(at);
}

// The one-round-trip path needs more than one statement, a connection and a driver with
// MultipleResultSets. Otherwise the loop runs, where a null connection throws in newQuery and an
// empty list returns an empty list.
QList<ResultRow> execTogether(Connection *connection, const QStringList &statements)
{
    QList<ResultRow> rows;
    if (statements.size() > 1 && connection &&
        connection->database().driver()->hasFeature(QSqlDriver::MultipleResultSets)) {
        // The statements are joined with ';' and run without binding, which is why none of them
        // may have parameters.
        QSqlQuery q = execBound(connection, statements.join(QLatin1Char(';')), {});
        rows << firstRow(q);
        // Each further result is fetched with nextResult until there is one row per statement. A
        // missing result is an error, reported with the driver's text when it has one.
        while (rows.size() < statements.size()) {
            if (!q.nextResult())
                fail(connection, q.lastError().isValid() ? errorText(q)
                                                         : QStringLiteral("Сервер вернул не все результаты"));
            rows << firstRow(q);
        }
        return rows;
    }
    for (const QString &statement : statements) {
        QSqlQuery q = execBound(connection, statement, {});
        rows << firstRow(q);
    }
    return rows;
}

// The cached query is reused only while it exists and the statement text, the connection and the
// connection's generation are all unchanged. Otherwise it is released and prepared anew.
QSqlQuery &PreparedStatement::exec(Connection *connection, const QString &statement,
                                   const QHash<QString, QVariant> &params)
{
    if (connection)
        connection->beforeStatement(); // may reopen, which voids what was prepared
    if (!m_query || m_text != statement || m_connection != connection ||
        m_generation != connection->generation()) {
        release();
        // Named parameters become positional; p.names gives the name for each position, and
        // m_names keeps that order for the binding below.
        const PositionalStatement p = toPositional(statement);
        m_query.emplace(newQuery(connection, true));
        // The error text is taken before release, because release destroys the query. Releasing
        // before the throw makes the next call prepare from scratch.
        if (!m_query->prepare(p.text)) {
            const QString text = errorText(*m_query);
            release();
            fail(connection, text);
        }
        m_text = statement;
        m_names = p.names;
        m_connection = connection;
        m_generation = connection->generation();
        // The statement registers in the connection's set through a weak pointer. Once that set is
        // gone, lock() yields null and nothing is inserted or erased.
        m_registry = connection->preparedStatements();
        if (auto set = m_registry.lock())
            set->insert(this);
    }
    // Every position is rebound on each run; a name absent from params binds as a null text
    // through boundValue.
    for (int i = 0; i < m_names.size(); ++i)
        m_query->bindValue(i, boundValue(params.value(m_names.at(i))));
    // A failed run also releases, so the next call prepares again.
    if (!m_query->exec()) {
        const QString text = errorText(*m_query);
        release();
        fail(connection, text);
    }
    return *m_query;
}

PreparedStatement::~PreparedStatement()
{
    release();
}

// Unregisters first, while m_registry is still set, then resets every field, so the next exec
// always prepares.
void PreparedStatement::release()
{
    if (auto set = m_registry.lock())
        set->erase(this);
    m_registry.reset();
    m_query.reset();
    m_text.clear();
    m_names.clear();
    m_connection = nullptr;
    m_generation = -1;
}

// With no named parameters the statement runs as written. Otherwise the positional text runs with
// the values looked up by name, and a missing name gives an invalid QVariant that boundValue sends
// as null.
QSqlQuery execStatement(Connection *connection, const QString &statement,
                        const QHash<QString, QVariant> &params, bool forwardOnly)
{
    const PositionalStatement p = toPositional(statement);
    if (p.names.isEmpty())
        return execBound(connection, statement, {}, forwardOnly);
    QVariantList values;
    values.reserve(p.names.size());
    for (const QString &name : p.names)
        values << params.value(name);
    return execBound(connection, p.text, values, forwardOnly);
}

// Field names come from the record before any row is read. size() only sizes the reservation and
// can be -1 when the driver cannot tell. Reading starts at the query's current position, and
// finish frees the result afterwards.
FetchedRows readRows(QSqlQuery &q)
{
    FetchedRows result;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        result.fields << rec.fieldName(i);
    const int n = rec.count();
    const int size = q.size();
    if (size > 0)
        result.rows.reserve(size);
    while (q.next()) {
        QVector<QVariant> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = q.value(i);
        result.rows.push_back(std::move(r));
    }
    q.finish();
    return result;
}

} // namespace tabel

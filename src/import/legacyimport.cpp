#include "import/legacyimport.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/history.h"
#include "data/inputcheck.h"
#include "data/odbchandle.h"
#include "data/sqlexec.h"
#include "data/sqlparams.h"
#include "data/transaction.h"
#include "import/legacytables.h"
#include "import/sourcereader.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include <odbcinst.h>
#include <sqlext.h>

namespace tabel {

using namespace legacy;

namespace {

const QString kLegacyConnection = QStringLiteral("MSA");
const QString kTargetConnection = QStringLiteral("PGSQL");
const QString kEntriesCursor = QStringLiteral("legacy_entries");

QSqlQuery execute(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(statement))
        throw DataError(sqlErrorText(q.lastError()));
    return q;
}

QVariant single(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q = execute(db, statement);
    if (!q.next())
        throw DataError(QStringLiteral("Запрос не вернул строки: ") + statement);
    return q.value(0);
}

// Reads the entries through a server-side cursor of the program's connection, a block per fetch,
// so that the whole table is never held in memory.
class CursorReader final : public SourceReader
{
public:
    CursorReader(const QSqlDatabase &db, const Table &table, int blockRows, std::vector<ColumnLimit> limits)
        : m_db(db), m_table(table), m_blockRows(blockRows), m_limits(std::move(limits))
    {
    }
    int fetch() override
    {
        const QString statement =
            QStringLiteral("fetch forward %1 from %2").arg(m_blockRows).arg(kEntriesCursor);
        m_inner.reset();
        m_inner = readOverOdbc(m_db, statement, m_table, m_blockRows, m_limits);
        if (!m_inner)
            m_inner = readOverQt(m_db, statement, m_table, m_blockRows);
        return m_inner->fetch();
    }
    QStringView text(int row, int field, bool *isNull) const override
    {
        return m_inner->text(row, field, isNull);
    }

private:
    QSqlDatabase m_db;
    const Table &m_table;
    int m_blockRows;
    std::vector<ColumnLimit> m_limits;
    std::unique_ptr<SourceReader> m_inner;
};

// A block of rows as the arrays, one per field, that the statement writing it takes.
struct Block
{
    std::vector<QString> arrays;
    int rows;
    std::vector<qint64> belowOne; // ids of 0 and below, left out
};

// Makes items on a thread of its own, at most two ahead of the one taking them. A failure there
// comes out of next().
template <typename T> class Pipe
{
public:
    explicit Pipe(std::function<std::optional<T>()> produce) : m_produce(std::move(produce))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Pipe()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    std::optional<T> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_items.empty() || m_done; });
        if (!m_items.empty()) {
            T item = std::move(m_items.front());
            m_items.pop_front();
            m_changed.notify_all();
            return item;
        }
        if (m_error)
            std::rethrow_exception(m_error);
        return std::nullopt;
    }

private:
    void run()
    {
        try {
            for (;;) {
                std::optional<T> item = m_produce();
                std::unique_lock lock(m_mutex);
                if (!item || m_stop)
                    break;
                m_changed.wait(lock, [this] { return m_items.size() < 2 || m_stop; });
                if (m_stop)
                    break;
                m_items.push_back(std::move(*item));
                m_changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    std::function<std::optional<T>()> m_produce;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

// The statement that writes blocks, prepared once, a block's arrays its parameters: the server then
// neither reads the rows as part of a statement's text nor plans it again, and the driver does not
// look through them. Straight on the ODBC handle where there is one (Qt would copy every array and
// ask the driver about a result first). Gives the rows a block wrote.
class BlockStatement
{
public:
    BlockStatement(const QSqlDatabase &db, const QString &statement) : m_query(db)
    {
        const SQLHDBC dbc = odbcConnectionHandle(db);
        if (dbc == SQL_NULL_HDBC) {
            m_query.setForwardOnly(true);
            if (!m_query.prepare(statement))
                throw DataError(sqlErrorText(m_query.lastError()));
            return;
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_st.handle)))
            throw DataError(odbcDiagnostics(SQL_HANDLE_DBC, dbc));
        std::u16string text = statement.toStdU16String();
        if (!SQL_SUCCEEDED(
                SQLPrepareW(m_st.handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size()))))
            fail();
    }
    qint64 run(const std::vector<QString> &arrays)
    {
        if (m_st.handle == SQL_NULL_HSTMT) {
            for (int i = 0; i < int(arrays.size()); ++i)
                m_query.bindValue(i, arrays[size_t(i)]);
            if (!m_query.exec())
                throw DataError(sqlErrorText(m_query.lastError()));
            return m_query.numRowsAffected();
        }
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        m_lengths.resize(arrays.size());
        for (size_t i = 0; i < arrays.size(); ++i) {
            const QString &a = arrays[i];
            m_lengths[i] = SQLLEN(a.size()) * SQLLEN(sizeof(SQLWCHAR));
            if (!SQL_SUCCEEDED(SQLBindParameter(m_st.handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT,
                                                SQL_C_WCHAR, SQL_WLONGVARCHAR,
                                                SQLULEN(std::max<qsizetype>(a.size(), 1)), 0,
                                                const_cast<SQLPOINTER>(static_cast<const void *>(a.utf16())),
                                                m_lengths[i], &m_lengths[i])))
                fail();
        }
        const SQLRETURN rc = SQLExecute(m_st.handle);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            fail();
        SQLLEN rows = 0;
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(SQLRowCount(m_st.handle, &rows)))
            rows = 0;
        SQLFreeStmt(m_st.handle, SQL_CLOSE);
        return rows;
    }

private:
    [[noreturn]] void fail() const { throw DataError(odbcDiagnostics(SQL_HANDLE_STMT, m_st.handle)); }

    QSqlQuery m_query; // where the connection is not ODBC
    OdbcStatement m_st;
    std::vector<SQLLEN> m_lengths;
};

QString fieldList(const Table &table)
{
    QStringList names;
    for (const Field &f : table.fields)
        names << f.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

struct LegacyImport::Impl
{
    Connection *shared;
    ImportSettings settings;
    Connection target{kTargetConnection};

    ~Impl()
    {
        if (QSqlDatabase::contains(kLegacyConnection)) {
            QSqlDatabase::database(kLegacyConnection, false).close();
            QSqlDatabase::removeDatabase(kLegacyConnection);
        }
    }

    QSqlDatabase legacy() const { return QSqlDatabase::database(kLegacyConnection, false); }

    void connect()
    {
        if (QSqlDatabase::contains(kLegacyConnection))
            QSqlDatabase::removeDatabase(kLegacyConnection);
        // The SQLite driver would make an empty database of a file that is not there.
        const QString file = sqliteFile(settings.legacySource);
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            throw DataError(QStringLiteral("Файл старой базы %1 не найден. Импорт не выполнен.").arg(file));
        if (!file.isEmpty())
            relaxSqliteLocking();
        QSqlDatabase msa = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), kLegacyConnection);
        msa.setDatabaseName(settings.legacySource);
        msa.setPassword(settings.legacyPassword);
        if (!msa.open())
            throw DataError(sqlErrorText(msa.lastError()));
        target.setConnectionString(settings.target);
        target.open(); // with standard text literals, as every connection of the program
        if (settings.programDatabaseOnly && !sameDatabase(shared->database(), QString(), 0)) {
            const auto where = [](const QSqlDatabase &db) {
                return single(db, QStringLiteral("select current_database() || ' на сервере ' || "
                                                 "coalesce(host(inet_server_addr()), 'localhost')"))
                    .toString();
            };
            throw DataError(
                QStringLiteral("Источник данных %1 ведёт в базу %2, а программа работает с базой %3. "
                               "Импорт не выполнен.")
                    .arg(settings.target.section(QLatin1Char(';'), 0, 0), where(target.database()),
                         where(shared->database())));
        }
    }

    // The file of an SQLite data source ("Database=" of the string, else of the named source's
    // entry); empty for any other driver.
    static QString sqliteFile(const QString &source)
    {
        QString dsn, driver, database;
        for (const QString &part : source.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? QString() : part.left(eq).trimmed().toUpper();
            const QString value = eq < 0 ? part.trimmed() : part.mid(eq + 1).trimmed();
            if (eq < 0 || key == QLatin1String("DSN"))
                dsn = value;
            else if (key == QLatin1String("DRIVER"))
                driver = value;
            else if (key == QLatin1String("DATABASE"))
                database = value;
        }
        const auto entry = [&dsn](const char *key) {
            char buffer[4096] = {};
            SQLGetPrivateProfileString(dsn.toUtf8().constData(), key, "", buffer, sizeof buffer, "odbc.ini");
            return QString::fromUtf8(buffer);
        };
        if (driver.isEmpty() && !dsn.isEmpty())
            driver = entry("Driver");
        if (!driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
            return {};
        if (database.isEmpty() && !dsn.isEmpty())
            database = entry("Database");
        return database;
    }

    // Whether the program's connection works on the target's server and database: the target's
    // session takes an advisory lock that the other looks for in its own database. With a table,
    // also whether that table (by the name the other uses) is the target's table of that oid.
    bool sameDatabase(const QSqlDatabase &other, const QString &otherTable, qint64 targetOid)
    {
        const QSqlDatabase out = target.database();
        const int nonce = int(QRandomGenerator::system()->bounded(1, std::numeric_limits<int>::max()));
        execute(out, QStringLiteral("select pg_advisory_lock(%1, %2)").arg(locks::ImportProbe).arg(nonce));
        const auto unlock = qScopeGuard([&] {
            QSqlQuery(out).exec(
                QStringLiteral("select pg_advisory_unlock(%1, %2)").arg(locks::ImportProbe).arg(nonce));
        });
        const QString table = otherTable.isEmpty()
                                  ? QStringLiteral("true")
                                  : QStringLiteral("coalesce(to_regclass('%1')::oid::bigint, -1) = %2")
                                        .arg(otherTable)
                                        .arg(targetOid);
        return single(other,
                      QStringLiteral(
                          "select %1 and exists (select 1 from pg_locks l join pg_database d on d.oid = "
                          "l.database where l.locktype = 'advisory' and l.classid = %2 and l.objid = %3 "
                          "and l.objsubid = 2 and l.granted and d.datname = current_database())")
                          .arg(table)
                          .arg(locks::ImportProbe)
                          .arg(nonce))
            .toBool();
    }

    // The entries' source on the program's connection must not be the very table being replaced.
    // The target's session shows itself by an advisory lock that the program's connection looks for
    // in its own database: the same lock there means the same server and database.
    void refuseSelfCopy(const Table &table, const QSqlDatabase &source)
    {
        const qint64 oid =
            single(target.database(),
                   QStringLiteral("select coalesce(to_regclass('%1')::oid::bigint, 0)").arg(table.target))
                .toLongLong();
        if (sameDatabase(source, table.source, oid))
            throw DataError(
                QStringLiteral("Источник записей %1 — это сама таблица %2, в которую они копируются. "
                               "Импорт записей не выполнен.")
                    .arg(table.source, table.target));
    }

    // The table and its reference book, waited for as long as the settings allow: another client's
    // open write would otherwise hold the import, and the window, without end.
    void lockTarget(Transaction &tx, const Table &table)
    {
        waitingSoLong(table, [&] {
            // Saves and deletions of entries read the time sheet and the entries under their advisory
            // locks, not the table's, before they write: they wait for the whole replacement.
            if (replacesEntriesOrTimesheet(table))
                tx.lock(QList<int>{locks::TimesheetMonth, locks::EveryMonth});
            if (table.book)
                tx.lock(locks::book(*table.book));
            execute(target.database(), QStringLiteral("lock table %1 in exclusive mode").arg(table.target));
        });
    }

    static bool replacesEntriesOrTimesheet(const Table &table)
    {
        return table.target == QLatin1String("accounts_dep.h_tabel") ||
               table.target == QLatin1String("accounts_dep.smena");
    }

    // Every field the table is copied by must be in the source, looked for before any statement
    // names one (a driver would say only "no such column", in its own words).
    static void refuseMissingFields(const QSqlDatabase &db, const Table &table)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select * from %1 where 1 = 0").arg(table.source)))
            throw DataError(sqlErrorText(q.lastError()));
        const QSqlRecord record = q.record();
        for (const Field &f : table.fields) {
            bool found = false;
            for (int i = 0; i < record.count() && !found; ++i)
                found = record.fieldName(i).compare(f.name, Qt::CaseInsensitive) == 0;
            if (!found)
                throw DataError(missingField(table, f));
        }
    }

    // Takes locks for the table, waiting no longer than the settings allow.
    void waitingSoLong(const Table &table, const std::function<void()> &take)
    {
        const QSqlDatabase out = target.database();
        execute(out, QStringLiteral("set local lock_timeout = %1").arg(std::max(settings.lockWaitMs, 1)));
        try {
            take();
        } catch (const DataError &) {
            throw DataError(
                QStringLiteral(
                    "Таблица %1 занята другим пользователем. Импорт остановлен, повторите его позже.")
                    .arg(table.target));
        }
        execute(out, QStringLiteral("set local lock_timeout = 0"));
    }

    // What a table replaced whole sets aside for its load and brings back after it.
    struct SetAside
    {
        QStringList indexes;   // definitions of the secondary indexes dropped, built again after
        QStringList triggers;  // the history's row triggers, silent in a bulk write anyway
        QString keyName;       // the id's key constraint dropped, added after: its name
        QString keyDefinition; // … and definition
    };

    // A table replaced whole by many rows loads faster without its secondary indexes: the server
    // then builds each once from the rows in, as bulk loaders do, instead of keeping it row by row.
    // The history's row trigger writes nothing in a bulk write, yet is called for every row; it is
    // switched off for the load and on again before the commit, so no other client ever sees it
    // off. The id's key, too, is built once after the load when nothing refers to it, no deferred
    // trigger, firing before it is back, looks rows up by it (an operation's first norm), and nothing
    // that a new key would not carry hangs on its index (replica identity, cluster, comments): the source's
    // ids are unique (the reader refuses a repeated one), and its rows of id 0 or below, the ids of the
    // rows the table keeps, are left out before they are written.
    // Taken alone for the load (readers wait until it ends); the transaction brings everything
    // back on any failure. Only the table's owner may do this; anyone else loads it as it stands.
    SetAside setAside(const Table &table, bool keyed)
    {
        const QSqlDatabase out = target.database();
        const QString owned =
            QStringLiteral("exists (select 1 from pg_class c where c.oid = to_regclass('%1') and "
                           "pg_has_role(c.relowner, 'USAGE'))")
                .arg(table.target);
        SetAside aside;
        QStringList names;
        QSqlQuery q = execute(
            out, QStringLiteral(
                     "select pg_get_indexdef(i.indexrelid), i.indexrelid::regclass::text from pg_index i "
                     "where i.indrelid = to_regclass('%1') and not i.indisunique and not i.indisprimary "
                     "and not exists (select 1 from pg_constraint c where c.conindid = i.indexrelid) "
                     "and %2 order by 2")
                     .arg(table.target, owned));
        while (q.next()) {
            aside.indexes << q.value(0).toString();
            names << q.value(1).toString();
        }
        q = execute(out, QStringLiteral("select quote_ident(t.tgname) from pg_trigger t where t.tgrelid = "
                                        "to_regclass('%1') and not t.tgisinternal and t.tgenabled = 'O' and "
                                        "t.tgfoid = to_regprocedure('accounts_dep.tabel_history_write()') "
                                        "and %2 order by 1")
                             .arg(table.target, owned));
        while (q.next())
            aside.triggers << q.value(0).toString();
        if (keyed) {
            q = execute(
                out,
                QStringLiteral(
                    "select quote_ident(c.conname), pg_get_constraintdef(c.oid) from pg_constraint c "
                    "where c.conrelid = to_regclass('%1') and c.contype in ('p', 'u') and c.conkey = "
                    "(select array[a.attnum] from pg_attribute a where a.attrelid = c.conrelid and a.attname = "
                    "'id') and not exists (select 1 from pg_constraint f where f.contype = 'f' and "
                    "f.conindid = c.conindid) and not exists (select 1 from pg_trigger t where t.tgrelid = "
                    "c.conrelid and t.tgdeferrable) and not exists (select 1 from pg_index i where i.indexrelid = "
                    "c.conindid and (i.indisreplident or i.indisclustered)) and obj_description(c.oid, "
                    "'pg_constraint') is null and obj_description(c.conindid, 'pg_class') is null and %2 "
                    "order by c.contype limit 1")
                    .arg(table.target, owned));
            if (q.next()) {
                aside.keyName = q.value(0).toString();
                aside.keyDefinition = q.value(1).toString();
            }
        }
        if (names.isEmpty() && aside.triggers.isEmpty() && aside.keyName.isEmpty())
            return {};
        waitingSoLong(table, [&] {
            execute(out, QStringLiteral("lock table %1 in access exclusive mode").arg(table.target));
        });
        for (const QString &name : names)
            execute(out, QStringLiteral("drop index %1").arg(name));
        for (const QString &name : aside.triggers)
            execute(out, QStringLiteral("alter table %1 disable trigger %2").arg(table.target, name));
        if (!aside.keyName.isEmpty()) {
            execute(out,
                    QStringLiteral("alter table %1 drop constraint %2").arg(table.target, aside.keyName));
        }
        return aside;
    }

    ImportSummary::TableResult importTable(const Table &table, const Progress &progress)
    {
        const bool fromShared = table.origin == Origin::Shared && !settings.entriesFromLegacy;
        const QSqlDatabase source = fromShared ? shared->database() : legacy();
        if (fromShared)
            refuseSelfCopy(table, source);

        Transaction tx(target);
        lockTarget(tx, table);
        suppressRowHistory(&target); // one line for the table, below, not one per row
        const QSqlDatabase out = target.database();

        // The entries are counted and read in one snapshot of the program's connection.
        std::optional<Transaction> cursorScope;
        if (fromShared) {
            cursorScope.emplace(*shared);
            execute(source, QStringLiteral("set transaction isolation level repeatable read"));
        }
        qint64 total = 0;
        try {
            total = single(source, QStringLiteral("select count(*) from %1").arg(table.source)).toLongLong();
        } catch (const DataError &e) {
            if (e.connectionLost())
                throw;
            throw DataError(QStringLiteral("Таблица %1 источника не читается: %2. Таблица не импортирована.")
                                .arg(table.source, e.message()));
        }
        refuseMissingFields(source, table);
        // A source row of id 0 or below (the ids of the rows the target keeps) is left out, and counted.
        const bool keyed = table.keyed();
        SetAside aside;
        if (table.write == Write::Replace && total >= settings.bulkRows)
            aside = setAside(table, keyed);
        if (table.write == Write::Replace)
            execute(out, QStringLiteral("delete from %1 where id>0").arg(table.target));

        const QString select =
            QStringLiteral("select * from %1%2")
                .arg(table.source, table.sortedById ? QStringLiteral(" order by id") : QString());
        const std::vector<ColumnLimit> limits = columnLimits(table);
        std::unique_ptr<SourceReader> reader;
        bool ownThread = false; // a reader on raw ODBC handles of the legacy source alone
        if (fromShared) {
            execute(source, QStringLiteral("declare %1 no scroll cursor for %2").arg(kEntriesCursor, select));
            reader = std::make_unique<CursorReader>(source, table, settings.blockRows, limits);
        } else {
            const bool sqlite = isSqlite(source);
            const QString file = sqlite ? sqliteDatabaseFile(source) : QString();
            if (sqlite && file.isEmpty())
                throw DataError(
                    QStringLiteral("База SQLite источника не связана с файлом. Импорт не выполнен."));
            if (sqlite) {
                refuseNulTexts(source, table);
                reader = readSqliteFile(file, select, table, settings.blockRows);
            } else {
                reader = readOverOdbc(source, select, table, settings.blockRows, limits);
            }
            ownThread = reader != nullptr;
            if (!reader)
                reader = readOverQt(source, select, table, settings.blockRows);
        }

        // A block goes in as one array per column, unnested into rows: the server reads arrays far
        // faster than as many rows of separate values. Unnested in the select list, side by side,
        // the rows go straight on (in the from list, they would be stored aside first).
        QString statement = QStringLiteral("insert into %1 (%2) select ").arg(table.target, fieldList(table));
        if (table.write == Write::AddAbsent)
            statement += QLatin1String("* from (select ");
        for (size_t f = 0; f < table.fields.size(); ++f)
            statement += (f == 0 ? QLatin1String("unnest(?::") : QLatin1String(", unnest(?::")) +
                         arrayType(table.fields[f].copy) + QLatin1String("[])");
        if (table.write == Write::AddAbsent)
            statement += QStringLiteral(") v (%1) where not exists (select 1 from %2 t where t.id = v.id)")
                             .arg(fieldList(table), table.target);
        else if (keyed && aside.keyName.isEmpty())
            statement += QLatin1String(" on conflict (id) do nothing");
        BlockWriter writer(table, limits);
        std::vector<char> written; // per row of the block: not left out for its id of 0 or below
        // The legacy source's connection is the import's alone, so it can be read on threads of its
        // own: one fetches blocks and takes them out of the reader, another turns them into
        // statements, while the server writes the block before. The program's own connection is read
        // here.
        std::optional<Pipe<CopiedBlock>> copies;
        if (ownThread) {
            const int fields = int(table.fields.size());
            copies.emplace([&reader, fields]() -> std::optional<CopiedBlock> {
                const int rows = reader->fetch();
                if (rows == 0)
                    return std::nullopt;
                return reader->takeBlock(rows, fields);
            });
        }
        const auto produce = [&reader, &copies, &writer, &table, keyed, &written]() -> std::optional<Block> {
            std::optional<CopiedBlock> copy;
            if (copies) {
                copy = copies->next();
                if (!copy)
                    return std::nullopt;
            }
            const SourceReader &from = copy ? static_cast<const SourceReader &>(*copy) : *reader;
            const int rows = copy ? copy->rows() : reader->fetch();
            if (rows == 0)
                return std::nullopt;
            writer.beginBlock(from, rows);
            written.assign(size_t(rows), 1);
            std::vector<qint64> belowOne;
            if (keyed)
                for (int r = 0; r < rows; ++r)
                    if (writer.blockId(r) <= 0) {
                        written[size_t(r)] = 0;
                        belowOne.push_back(writer.blockId(r));
                    }
            std::vector<QString> arrays(table.fields.size());
            for (int f = 0; f < int(table.fields.size()); ++f) {
                QString &array = arrays[size_t(f)];
                array += QLatin1Char('{');
                bool first = true;
                for (int r = 0; r < rows; ++r) {
                    if (!written[size_t(r)]) {
                        // Checked and counted all the same, as a row the key turns away would be.
                        QString leftOut;
                        writer.appendElement(leftOut, from, r, f);
                        continue;
                    }
                    if (!first)
                        array += QLatin1Char(',');
                    first = false;
                    writer.appendElement(array, from, r, f);
                }
                array += QLatin1Char('}');
            }
            return Block{std::move(arrays), rows, std::move(belowOne)};
        };
        std::optional<Pipe<Block>> pipe;
        if (ownThread)
            pipe.emplace(produce);
        // A product kept under its id whose mark is not the source's is listed: the block's ids and
        // marks are looked up before the block is written (its own new rows are not there yet).
        int markField = -1;
        for (int f = 0; f < int(table.fields.size()); ++f)
            if (table.write == Write::AddAbsent && table.fields[size_t(f)].name == QLatin1String("marka"))
                markField = f;
        std::optional<QSqlQuery> markCheck;
        std::vector<ImportSummary::TableResult::MarkDifference> differentMarks;
        if (markField > 0) {
            markCheck.emplace(out);
            markCheck->setForwardOnly(true);
            if (!markCheck->prepare(
                    QStringLiteral(
                        "select v.id, coalesce(t.marka, ''), v.marka from unnest(?::integer[], "
                        "?::text[]) v (id, marka) join %1 t on t.id = v.id where coalesce(t.marka, "
                        "'') <> v.marka order by v.id")
                        .arg(table.target)))
                throw DataError(sqlErrorText(markCheck->lastError()));
        }
        BlockStatement write(out, statement);
        qint64 done = 0;
        qint64 left = 0;
        std::vector<qint64> belowOne;
        for (;;) {
            const std::optional<Block> block = pipe ? pipe->next() : produce();
            if (!block)
                break;
            const int rows = block->rows;
            if (markCheck) {
                markCheck->bindValue(0, block->arrays[0]);
                markCheck->bindValue(1, block->arrays[size_t(markField)]);
                if (!markCheck->exec())
                    throw DataError(sqlErrorText(markCheck->lastError()));
                while (markCheck->next())
                    differentMarks.push_back({markCheck->value(0).toLongLong(),
                                              markCheck->value(1).toString(),
                                              markCheck->value(2).toString()});
            }
            const qint64 wrote = write.run(block->arrays);
            belowOne.insert(belowOne.end(), block->belowOne.begin(), block->belowOne.end());
            if (keyed)
                left += rows - qint64(block->belowOne.size()) - std::max<qint64>(wrote, 0);
            done += rows;
            if (progress)
                progress(statusText(table.source, done, total));
        }
        pipe.reset();
        copies.reset();
        reader.reset();
        cursorScope.reset();

        if (!aside.indexes.isEmpty() || !aside.keyName.isEmpty()) {
            if (progress)
                progress(statusText(table.source, done, total) + QStringLiteral(", построение индексов…"));
            // The deferred checks of the rows run now, as they would at the commit: an index is not
            // built while they wait.
            execute(out, QStringLiteral("set constraints all immediate"));
            if (!aside.keyName.isEmpty()) {
                // The reader finds a repeated id next to its first; ids that came out of order (a
                // source keeping some as text) are looked at whole before the key is built on them.
                if (!writer.idsIncreasing()) {
                    QSqlQuery repeated = execute(
                        out, QStringLiteral(
                                 "select id from %1 group by id having count(*) > 1 order by id limit 1")
                                 .arg(table.target));
                    if (repeated.next())
                        throw DataError(
                            BlockWriter::repeatedIdText(table.source, repeated.value(0).toLongLong()));
                }
                execute(out, QStringLiteral("alter table %1 add constraint %2 %3")
                                 .arg(table.target, aside.keyName, aside.keyDefinition));
            }
            for (const QString &definition : aside.indexes)
                execute(out, definition);
            execute(out, QStringLiteral("analyze %1").arg(table.target)); // plans see the new rows at once
        }
        for (const QString &name : aside.triggers)
            execute(out, QStringLiteral("alter table %1 enable trigger %2").arg(table.target, name));

        // Every later insert, by any client, must find its key free.
        execute(
            out,
            QStringLiteral(
                "select setval(q.seq, q.v::bigint) from (select pg_get_serial_sequence('%1', 'id')::regclass "
                "as seq, greatest((select max(id) from %1), pg_sequence_last_value(pg_get_serial_sequence('%1', "
                "'id')::regclass)) as v) q where q.v >= 1")
                .arg(table.keyTable));
        const qint64 copied = done - left - qint64(belowOne.size());
        recordBulkChange(&target, table.target, QStringLiteral("import"),
                         QStringLiteral("%1 строк из %2").arg(copied).arg(table.source));
        tx.commit();
        if (left > 0 && progress)
            progress(statusText(table.source, done, total) +
                     QStringLiteral(", уже были в базе и оставлены как есть: %1").arg(left));
        return {table.source,
                copied,
                left,
                table.origin == Origin::Shared ? writer.rowsWithoutDate() : -1,
                std::move(belowOne),
                std::move(differentMarks)};
    }

    // What the target's columns hold, from the server's catalogue: integer ranges and text lengths.
    std::vector<ColumnLimit> columnLimits(const Table &table)
    {
        const QStringList name = table.target.split(QLatin1Char('.'));
        QSqlQuery q(target.database());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "select column_name::text, data_type::text, coalesce(character_maximum_length, 0), "
            "is_nullable::text from information_schema.columns where table_schema = ? and table_name = ?"));
        q.addBindValue(name.value(0));
        q.addBindValue(name.value(1));
        if (!q.exec())
            throw DataError(sqlErrorText(q.lastError()));
        QHash<QString, ColumnLimit> byName;
        while (q.next()) {
            ColumnLimit limit;
            const QString type = q.value(1).toString();
            if (type == QLatin1String("smallint")) {
                limit.min = std::numeric_limits<qint16>::min();
                limit.max = std::numeric_limits<qint16>::max();
            } else if (type == QLatin1String("bigint") || type == QLatin1String("numeric")) {
                limit.min = std::numeric_limits<qint64>::min();
                limit.max = std::numeric_limits<qint64>::max();
            }
            limit.maxLength = q.value(2).toInt();
            limit.nullable = q.value(3).toString() != QLatin1String("NO");
            byName.insert(q.value(0).toString().toLower(), limit);
        }
        std::vector<ColumnLimit> limits;
        for (const Field &f : table.fields) {
            ColumnLimit limit = byName.value(f.name.toLower());
            // Integers are written as an integer array, whatever the column: a wider one (the
            // products' numeric id) takes no more than that, and the server would refuse the rest in
            // its own words, naming no table or field.
            limit.min = std::max<qint64>(limit.min, std::numeric_limits<qint32>::min());
            limit.max = std::min<qint64>(limit.max, std::numeric_limits<qint32>::max());
            limits.push_back(limit);
        }
        return limits;
    }

    static bool isSqlite(const QSqlDatabase &db)
    {
        const SQLHDBC dbc = odbcConnectionHandle(db);
        if (dbc == SQL_NULL_HDBC)
            return false;
        SQLWCHAR name[128] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
            return false;
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                  length / qsizetype(sizeof(SQLWCHAR)))
            .contains(QLatin1String("sqlite"), Qt::CaseInsensitive);
    }

    // The file behind an SQLite connection (empty for one in memory).
    static QString sqliteDatabaseFile(const QSqlDatabase &db)
    {
        QSqlQuery q = execute(db, QStringLiteral("pragma database_list"));
        while (q.next())
            if (q.value(1).toString() == QLatin1String("main"))
                return q.value(2).toString();
        return {};
    }

    // The SQLite driver hands a text over only up to a NUL in it, without a word: such texts are
    // looked for before the table is read.
    static void refuseNulTexts(const QSqlDatabase &db, const Table &table)
    {
        const bool keyed = table.keyed();
        for (const Field &f : table.fields) {
            if (f.copy != Copy::Text)
                continue;
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(
                    QStringLiteral(
                        "select %1, hex(cast(%2 as blob)) from %3 where instr(cast(%2 as blob), x'00') > 0 "
                        "order by 1 limit 1")
                        .arg(keyed ? QStringLiteral("id") : QStringLiteral("rowid"), f.name, table.source)))
                throw DataError(sqlErrorText(q.lastError()));
            if (!q.next())
                continue;
            const QString value = QString::fromUtf8(QByteArray::fromHex(q.value(1).toByteArray()));
            throw DataError(QStringLiteral("Таблица %1, поле %2, %3 %4: значение «%5» содержит символ NUL. "
                                           "Таблица не импортирована.")
                                .arg(table.source, f.name,
                                     keyed ? QStringLiteral("запись id") : QStringLiteral("строка"),
                                     q.value(0).toString(), visibleText(value)));
        }
    }
};

LegacyImport::LegacyImport(Connection *shared, ImportSettings settings) : m(std::make_unique<Impl>())
{
    m->shared = shared;
    m->settings = std::move(settings);
}

LegacyImport::~LegacyImport() = default;

QString LegacyImport::statusText(const QString &table, qint64 done, qint64 total)
{
    return QStringLiteral("%1: %2 из %3 записей").arg(table).arg(done).arg(total);
}

ImportSummary LegacyImport::run(const Progress &progress)
{
    ImportSummary summary;
    if (!m->settings.entriesFromLegacy)
        m->shared->check();
    m->connect();
    for (const Table &table : tables()) {
        try {
            if (table.origin == Origin::Shared && !m->settings.entriesFromLegacy)
                m->shared->check(); // reconnected if it was lost while the other tables were copied
            summary.tables.push_back(m->importTable(table, progress));
        } catch (const std::exception &) {
            // The status line must not keep counting rows that were taken back; the program's
            // connection is looked at again in case it was the one that failed.
            if (progress)
                progress(QStringLiteral("%1: не импортирована, осталась как была").arg(table.source));
            m->shared->statementFailed();
            throw;
        }
    }
    return summary;
}

QStringList ImportSummary::lines() const
{
    QStringList out{QStringLiteral("Импорт завершён.")};
    for (const TableResult &t : tables) {
        QString line = QStringLiteral("%1: скопировано %2, оставлено как было %3")
                           .arg(t.table)
                           .arg(t.copied)
                           .arg(t.left);
        if (t.withoutDate >= 0)
            line += QStringLiteral(", без даты %1").arg(t.withoutDate);
        if (!t.belowOne.empty()) {
            QStringList ids;
            for (size_t i = 0; i < std::min<size_t>(t.belowOne.size(), 10); ++i)
                ids << QString::number(t.belowOne[i]);
            line += QStringLiteral(", не перенесено с id 0 и меньше %1 (id %2%3)")
                        .arg(t.belowOne.size())
                        .arg(ids.join(QStringLiteral(", ")),
                             t.belowOne.size() > 10 ? QStringLiteral(", …") : QString());
        }
        out << line;
        for (const TableResult::MarkDifference &d : t.differentMarks)
            out << QStringLiteral("%1, запись id %2: в базе оставлена марка «%3», в источнике «%4»")
                       .arg(t.table)
                       .arg(d.id)
                       .arg(visibleText(d.kept), visibleText(d.source));
    }
    return out;
}

} // namespace tabel

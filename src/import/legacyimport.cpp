#include "import/legacyimport.h"

#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/history.h"
#include "data/inputcheck.h"
#include "data/odbcblocks.h"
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

namespace tabel {

using namespace legacy;

namespace {

const QString kLegacyConnection = QStringLiteral("MSA");
const QString kTargetConnection = QStringLiteral("PGSQL");
const QString kEntriesCursor = QStringLiteral("legacy_entries");

// A statement on the legacy source, which is no shop database: no Connection of the program's.
QSqlQuery legacyQuery(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(statement))
        throw DataError(sqlErrorText(q.lastError()));
    return q;
}

QVariant firstValue(QSqlQuery q, const QString &statement)
{
    if (!q.next())
        throw DataError(QStringLiteral("Запрос не вернул строки: ") + statement);
    return q.value(0);
}

// A statement on the program's connection or the import's target.
QSqlQuery execute(Connection *connection, const QString &statement)
{
    return execBound(connection, statement, {});
}

QVariant single(Connection *connection, const QString &statement)
{
    return firstValue(execute(connection, statement), statement);
}

// Where a table is read from: the legacy source, or the program's own connection (the entries).
struct Source
{
    Connection *shared = nullptr; // null: the legacy source
    QSqlDatabase legacy;

    QSqlDatabase database() const { return shared ? shared->database() : legacy; }
    QSqlQuery query(const QString &statement) const
    {
        return shared ? execute(shared, statement) : legacyQuery(legacy, statement);
    }
    QVariant single(const QString &statement) const { return firstValue(query(statement), statement); }
};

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

QString fieldList(const Table &table)
{
    QStringList names;
    for (const Field &f : table.fields)
        names << f.name;
    return names.join(QStringLiteral(", "));
}

// A block goes in as one array per column, unnested into rows: the server reads arrays far faster
// than as many rows of separate values. Unnested in the select list, side by side, the rows go
// straight on (in the from list, they would be stored aside first).
QString insertStatement(const Table &table, bool onConflict)
{
    QString statement = QStringLiteral("insert into %1 (%2) select ").arg(table.target, fieldList(table));
    if (table.write == Write::AddAbsent)
        statement += QLatin1String("* from (select ");
    for (size_t f = 0; f < table.fields.size(); ++f)
        statement += (f == 0 ? QLatin1String("unnest(?::") : QLatin1String(", unnest(?::")) +
                     arrayType(table.fields[f].copy) + QLatin1String("[])");
    if (table.write == Write::AddAbsent)
        statement += QStringLiteral(") v (%1) where not exists (select 1 from %2 t where t.id = v.id)")
                         .arg(fieldList(table), table.target);
    else if (onConflict)
        statement += QLatin1String(" on conflict (id) do nothing");
    return statement;
}

// A block's rows as arrays; a row of id 0 or below (the ids of the rows the target keeps) is left
// out and counted, yet checked like any other, as a row the key turns away would be.
Block arraysOf(BlockWriter &writer, const SourceReader &from, int rows, const Table &table)
{
    writer.beginBlock(from, rows);
    std::vector<char> written(size_t(rows), 1);
    std::vector<qint64> belowOne;
    if (table.keyed())
        for (int r = 0; r < rows; ++r)
            if (writer.blockId(r) <= 0) {
                written[size_t(r)] = 0;
                belowOne.push_back(writer.blockId(r));
            }
    std::vector<QString> arrays(table.fields.size());
    QString leftOut;
    for (int f = 0; f < int(table.fields.size()); ++f) {
        QString &array = arrays[size_t(f)];
        array += QLatin1Char('{');
        bool first = true;
        for (int r = 0; r < rows; ++r) {
            if (!written[size_t(r)]) {
                leftOut.clear();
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
}

// The table's rows as blocks of arrays, in the source's order. The legacy source's connection is
// the import's alone, so it is read on threads of its own: one fetches blocks and takes them out of
// the reader, another turns them into arrays, while the server writes the block before. The
// program's own connection is read on the caller's thread.
class BlockFeed
{
public:
    BlockFeed(std::unique_ptr<SourceReader> reader, bool ownThreads, BlockWriter &writer, const Table &table)
        : m_reader(std::move(reader)), m_writer(writer), m_table(table)
    {
        if (!ownThreads)
            return;
        const int fields = int(table.fields.size());
        m_copies.emplace([this, fields]() -> std::optional<CopiedBlock> {
            const int rows = m_reader->fetch();
            if (rows == 0)
                return std::nullopt;
            return m_reader->takeBlock(rows, fields);
        });
        m_blocks.emplace([this] { return make(); });
    }
    std::optional<Block> next() { return m_blocks ? m_blocks->next() : make(); }

private:
    std::optional<Block> make()
    {
        if (!m_copies) {
            const int rows = m_reader->fetch();
            return rows == 0 ? std::nullopt : std::optional(arraysOf(m_writer, *m_reader, rows, m_table));
        }
        const std::optional<CopiedBlock> copy = m_copies->next();
        if (!copy || copy->rows() == 0)
            return std::nullopt;
        return arraysOf(m_writer, *copy, copy->rows(), m_table);
    }

    // Let go in the reverse order: the threads stop before the reader they read goes.
    std::unique_ptr<SourceReader> m_reader;
    BlockWriter &m_writer;
    const Table &m_table;
    std::optional<Pipe<CopiedBlock>> m_copies;
    std::optional<Pipe<Block>> m_blocks;
};

// A product kept under its id whose mark is not the source's is listed: the block's ids and marks
// are looked up before the block is written (its own new rows are not there yet).
class MarkCheck
{
public:
    MarkCheck(Connection *target, const Table &table) : m_target(target)
    {
        for (int f = 0; f < int(table.fields.size()); ++f)
            if (table.write == Write::AddAbsent && table.fields[size_t(f)].name == QLatin1String("marka"))
                m_field = f;
        if (m_field <= 0)
            return;
        m_query.emplace(target->database());
        m_query->setForwardOnly(true);
        if (!m_query->prepare(
                QStringLiteral("select v.id, coalesce(t.marka, ''), v.marka from unnest(?::integer[], "
                               "?::text[]) v (id, marka) join %1 t on t.id = v.id where "
                               "coalesce(t.marka, '') <> v.marka order by v.id")
                    .arg(table.target)))
            throw target->failure(sqlErrorText(m_query->lastError()));
    }
    void look(const Block &block)
    {
        if (!m_query)
            return;
        m_query->bindValue(0, block.arrays[0]);
        m_query->bindValue(1, block.arrays[size_t(m_field)]);
        if (!m_query->exec())
            throw m_target->failure(sqlErrorText(m_query->lastError()));
        while (m_query->next())
            found.push_back(
                {m_query->value(0).toLongLong(), m_query->value(1).toString(), m_query->value(2).toString()});
    }
    std::vector<ImportSummary::TableResult::MarkDifference> found;

private:
    Connection *m_target;
    int m_field = -1;
    std::optional<QSqlQuery> m_query;
};

// What a table replaced whole by many rows sets aside for its load, and puts back.
// Without its secondary indexes it loads faster: the server then builds each once from the rows in,
// as bulk loaders do, instead of keeping it row by row. The history's row trigger writes nothing in
// a bulk write, yet is called for every row; it is switched off for the load and on again before
// the commit, so no other client ever sees it off. The id's key, too, is built once after the load
// when nothing refers to it, no deferred trigger, firing before it is back, looks rows up by it (an
// operation's first norm), and nothing that a new key would not carry hangs on its index (replica
// identity, cluster, comments): the source's ids are unique (the reader refuses a repeated one), and
// its rows of id 0 or below, the ids of the rows the table keeps, are left out before they are
// written. Taken alone for the load (readers wait until it ends). Only the table's owner may do
// this; anyone else loads it as it stands.
// Everything is put back by restore() before the commit, and on any failure by the transaction's
// rollback: the server takes back a dropped index, key or switched trigger with it.
class LoadAside
{
public:
    using Waiting = std::function<void(const std::function<void()> &take)>;

    // Sets aside what the table has of these; nothing unless take.
    LoadAside(Connection *target, const Table &table, bool take, const Waiting &waitingSoLong)
        : m_target(target), m_table(table)
    {
        if (!take)
            return;
        const QString owned =
            QStringLiteral("exists (select 1 from pg_class c where c.oid = to_regclass('%1') and "
                           "pg_has_role(c.relowner, 'USAGE'))")
                .arg(table.target);
        const QStringList names = findIndexes(owned);
        findTriggers(owned);
        if (table.keyed())
            findKey(owned);
        if (names.isEmpty() && m_triggers.isEmpty() && m_keyName.isEmpty())
            return;
        waitingSoLong([&] {
            execute(target, QStringLiteral("lock table %1 in access exclusive mode").arg(table.target));
        });
        for (const QString &name : names)
            execute(target, QStringLiteral("drop index %1").arg(name));
        for (const QString &name : m_triggers)
            execute(target, QStringLiteral("alter table %1 disable trigger %2").arg(table.target, name));
        if (!m_keyName.isEmpty())
            execute(target, QStringLiteral("alter table %1 drop constraint %2").arg(table.target, m_keyName));
    }

    // Whether the id's key is away for the load: the rows then go in without a look at it.
    bool keyAway() const { return !m_keyName.isEmpty(); }

    // Builds the key and the indexes again and switches the triggers on. idsIncreasing: the reader
    // found every id above the one before, so none repeats; else they are looked at whole first.
    // building: called before a build, which takes a while.
    void restore(bool idsIncreasing, const std::function<void()> &building)
    {
        if (!m_indexes.isEmpty() || keyAway()) {
            if (building)
                building();
            // The deferred checks of the rows run now, as they would at the commit: an index is not
            // built while they wait.
            execute(m_target, QStringLiteral("set constraints all immediate"));
            if (keyAway())
                restoreKey(idsIncreasing);
            for (const QString &definition : m_indexes)
                execute(m_target, definition);
            execute(m_target,
                    QStringLiteral("analyze %1").arg(m_table.target)); // plans see the new rows at once
        }
        for (const QString &name : m_triggers)
            execute(m_target, QStringLiteral("alter table %1 enable trigger %2").arg(m_table.target, name));
    }

private:
    QStringList findIndexes(const QString &owned)
    {
        QStringList names;
        QSqlQuery q =
            execute(m_target,
                    QStringLiteral(
                        "select pg_get_indexdef(i.indexrelid), i.indexrelid::regclass::text from pg_index i "
                        "where i.indrelid = to_regclass('%1') and not i.indisunique and not i.indisprimary "
                        "and not exists (select 1 from pg_constraint c where c.conindid = i.indexrelid) "
                        "and %2 order by 2")
                        .arg(m_table.target, owned));
        while (q.next()) {
            m_indexes << q.value(0).toString();
            names << q.value(1).toString();
        }
        return names;
    }

    void findTriggers(const QString &owned)
    {
        QSqlQuery q = execute(
            m_target, QStringLiteral("select quote_ident(t.tgname) from pg_trigger t where t.tgrelid = "
                                     "to_regclass('%1') and not t.tgisinternal and t.tgenabled = 'O' and "
                                     "t.tgfoid = to_regprocedure('accounts_dep.tabel_history_write()') "
                                     "and %2 order by 1")
                          .arg(m_table.target, owned));
        while (q.next())
            m_triggers << q.value(0).toString();
    }

    void findKey(const QString &owned)
    {
        QSqlQuery q = execute(
            m_target,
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
                .arg(m_table.target, owned));
        if (q.next()) {
            m_keyName = q.value(0).toString();
            m_keyDefinition = q.value(1).toString();
        }
    }

    void restoreKey(bool idsIncreasing)
    {
        // The reader finds a repeated id next to its first; ids that came out of order (a source
        // keeping some as text) are looked at whole before the key is built on them.
        if (!idsIncreasing) {
            QSqlQuery repeated = execute(
                m_target,
                QStringLiteral("select id from %1 group by id having count(*) > 1 order by id limit 1")
                    .arg(m_table.target));
            if (repeated.next())
                throw DataError(BlockWriter::repeatedIdText(m_table.source, repeated.value(0).toLongLong()));
        }
        execute(m_target, QStringLiteral("alter table %1 add constraint %2 %3")
                              .arg(m_table.target, m_keyName, m_keyDefinition));
    }

    Connection *m_target;
    const Table &m_table;
    QStringList m_indexes;   // definitions of the secondary indexes dropped
    QStringList m_triggers;  // the history's row triggers switched off
    QString m_keyName;       // the id's key constraint dropped: its name
    QString m_keyDefinition; // … and definition
};

// What the write phase did.
struct Written
{
    qint64 done = 0; // rows read
    qint64 left = 0; // rows the target kept under their id
    std::vector<qint64> belowOne;
    std::vector<ImportSummary::TableResult::MarkDifference> differentMarks;
};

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
        if (settings.programDatabaseOnly && !sameDatabase(Source{shared, {}}, QString(), 0)) {
            const QString where = QStringLiteral("select current_database() || ' на сервере ' || "
                                                 "coalesce(host(inet_server_addr()), 'localhost')");
            throw DataError(
                QStringLiteral("Источник данных %1 ведёт в базу %2, а программа работает с базой %3. "
                               "Импорт не выполнен.")
                    .arg(settings.target.section(QLatin1Char(';'), 0, 0), single(&target, where).toString(),
                         single(shared, where).toString()));
        }
    }

    // The file of an SQLite data source ("Database=" of the string, else of the named source's
    // entry); empty for any other driver.
    static QString sqliteFile(const QString &source)
    {
        // A source named first without a key ("Tabel;Database=…") is the DSN.
        const bool named = !source.section(QLatin1Char(';'), 0, 0).contains(QLatin1Char('='));
        const QMap<QString, QString> pairs =
            connectionStringPairs(named ? QStringLiteral("DSN=") + source : source);
        const QString dsn = pairs.value(QStringLiteral("DSN")).trimmed();
        QString driver = pairs.value(QStringLiteral("DRIVER")).trimmed();
        QString database = pairs.value(QStringLiteral("DATABASE")).trimmed();
        if (driver.isEmpty() && !dsn.isEmpty())
            driver = odbcSourceEntry(dsn, "Driver");
        if (!driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
            return {};
        if (database.isEmpty() && !dsn.isEmpty())
            database = odbcSourceEntry(dsn, "Database");
        return database;
    }

    // Whether the source works on the target's server and database: the target's session takes an
    // advisory lock that the other looks for in its own database. With a table, also whether that
    // table (by the name the other uses) is the target's table of that oid.
    bool sameDatabase(const Source &other, const QString &otherTable, qint64 targetOid)
    {
        const int nonce = int(QRandomGenerator::system()->bounded(1, std::numeric_limits<int>::max()));
        execute(&target,
                QStringLiteral("select pg_advisory_lock(%1, %2)").arg(locks::ImportProbe).arg(nonce));
        const auto unlock = qScopeGuard([&] {
            QSqlQuery(target.database())
                .exec(QStringLiteral("select pg_advisory_unlock(%1, %2)").arg(locks::ImportProbe).arg(nonce));
        });
        const QString table = otherTable.isEmpty()
                                  ? QStringLiteral("true")
                                  : QStringLiteral("coalesce(to_regclass('%1')::oid::bigint, -1) = %2")
                                        .arg(otherTable)
                                        .arg(targetOid);
        return other
            .single(
                QStringLiteral("select %1 and exists (select 1 from pg_locks l join pg_database d on d.oid = "
                               "l.database where l.locktype = 'advisory' and l.classid = %2 and l.objid = %3 "
                               "and l.objsubid = 2 and l.granted and d.datname = current_database())")
                    .arg(table)
                    .arg(locks::ImportProbe)
                    .arg(nonce))
            .toBool();
    }

    // Read: where the table comes from. The entries' source on the program's connection must not be
    // the very table being replaced.
    Source openSource(const Table &table)
    {
        if (table.origin != Origin::Shared || settings.entriesFromLegacy)
            return Source{nullptr, legacy()};
        const Source source{shared, {}};
        const qint64 oid =
            single(&target,
                   QStringLiteral("select coalesce(to_regclass('%1')::oid::bigint, 0)").arg(table.target))
                .toLongLong();
        if (sameDatabase(source, table.source, oid))
            throw DataError(
                QStringLiteral("Источник записей %1 — это сама таблица %2, в которую они копируются. "
                               "Импорт записей не выполнен.")
                    .arg(table.source, table.target));
        return source;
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
            execute(&target, QStringLiteral("lock table %1 in exclusive mode").arg(table.target));
        });
    }

    static bool replacesEntriesOrTimesheet(const Table &table)
    {
        return table.target == QLatin1String("accounts_dep.h_tabel") ||
               table.target == QLatin1String("accounts_dep.smena");
    }

    // Read: the source's rows, counted.
    static qint64 countRows(const Source &source, const Table &table)
    {
        try {
            return source.single(QStringLiteral("select count(*) from %1").arg(table.source)).toLongLong();
        } catch (const DataError &e) {
            if (e.connectionLost())
                throw;
            throw DataError(QStringLiteral("Таблица %1 источника не читается: %2. Таблица не импортирована.")
                                .arg(table.source, e.message()));
        }
    }

    // Check: every field the table is copied by must be in the source, looked for before any
    // statement names one (a driver would say only "no such column", in its own words).
    static void refuseMissingFields(const Source &source, const Table &table)
    {
        const QSqlRecord record =
            source.query(QStringLiteral("select * from %1 where 1 = 0").arg(table.source)).record();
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
        execute(&target, QStringLiteral("set local lock_timeout = %1").arg(std::max(settings.lockWaitMs, 1)));
        try {
            take();
        } catch (const DataError &) {
            throw DataError(
                QStringLiteral(
                    "Таблица %1 занята другим пользователем. Импорт остановлен, повторите его позже.")
                    .arg(table.target));
        }
        execute(&target, QStringLiteral("set local lock_timeout = 0"));
    }

    // Read: the reader of the table's rows, and whether it may run on threads of its own (raw
    // handles of the legacy source alone).
    std::pair<std::unique_ptr<SourceReader>, bool> openReader(const Source &source, const Table &table,
                                                              const std::vector<ColumnLimit> &limits)
    {
        const QString select =
            QStringLiteral("select * from %1%2")
                .arg(table.source, table.sortedById ? QStringLiteral(" order by id") : QString());
        if (source.shared) {
            source.query(QStringLiteral("declare %1 no scroll cursor for %2").arg(kEntriesCursor, select));
            return {std::make_unique<CursorReader>(source.database(), table, settings.blockRows, limits),
                    false};
        }
        std::unique_ptr<SourceReader> reader;
        if (odbcDatabaseKind(source.legacy).contains(QLatin1String("sqlite"), Qt::CaseInsensitive)) {
            const QString file = sqliteDatabaseFile(source.legacy);
            if (file.isEmpty())
                throw DataError(
                    QStringLiteral("База SQLite источника не связана с файлом. Импорт не выполнен."));
            refuseNulTexts(source.legacy, table);
            reader = readSqliteFile(file, select, table, settings.blockRows);
        } else {
            reader = readOverOdbc(source.legacy, select, table, settings.blockRows, limits);
        }
        if (reader)
            return {std::move(reader), true};
        return {readOverQt(source.legacy, select, table, settings.blockRows), false};
    }

    // Write: every block in, the rows the target kept counted, the progress told after each.
    Written writeBlocks(const Table &table, BlockFeed &feed, bool keyAway, qint64 total,
                        const Progress &progress)
    {
        MarkCheck marks(&target, table);
        ArrayStatement write(&target, insertStatement(table, table.keyed() && !keyAway));
        Written w;
        while (const std::optional<Block> block = feed.next()) {
            marks.look(*block);
            const qint64 wrote = write.run(block->arrays);
            w.belowOne.insert(w.belowOne.end(), block->belowOne.begin(), block->belowOne.end());
            if (table.keyed())
                w.left += block->rows - qint64(block->belowOne.size()) - std::max<qint64>(wrote, 0);
            w.done += block->rows;
            if (progress)
                progress(statusText(table.source, w.done, total));
        }
        w.differentMarks = std::move(marks.found);
        return w;
    }

    // Record: every later insert, by any client, must find its key free; the history has one line
    // for the table.
    void record(const Table &table, qint64 copied)
    {
        execute(&target, QStringLiteral(
                             "select setval(q.seq, q.v::bigint) from (select pg_get_serial_sequence('%1', "
                             "'id')::regclass as seq, greatest((select max(id) from %1), "
                             "pg_sequence_last_value(pg_get_serial_sequence('%1', 'id')::regclass)) as v) q "
                             "where q.v >= 1")
                             .arg(table.keyTable));
        recordBulkChange(&target, table.target, QStringLiteral("import"),
                         QStringLiteral("%1 строк из %2").arg(copied).arg(table.source));
    }

    ImportSummary::TableResult importTable(const Table &table, const Progress &progress)
    {
        const Source source = openSource(table);
        Transaction tx(target);
        lockTarget(tx, table);
        suppressRowHistory(&target); // one line for the table, below, not one per row
        // The entries are counted and read in one snapshot of the program's connection.
        std::optional<Transaction> snapshot;
        if (source.shared) {
            snapshot.emplace(*shared);
            source.query(QStringLiteral("set transaction isolation level repeatable read"));
        }
        const qint64 total = countRows(source, table);
        refuseMissingFields(source, table);
        const bool replace = table.write == Write::Replace;
        LoadAside aside(&target, table, replace && total >= settings.bulkRows,
                        [&](const std::function<void()> &take) { waitingSoLong(table, take); });
        if (replace)
            execute(&target, QStringLiteral("delete from %1 where id>0").arg(table.target));

        const std::vector<ColumnLimit> limits = columnLimits(table);
        BlockWriter writer(table, limits);
        Written w;
        {
            auto [reader, ownThreads] = openReader(source, table, limits);
            BlockFeed feed(std::move(reader), ownThreads, writer, table);
            w = writeBlocks(table, feed, aside.keyAway(), total, progress);
        }
        snapshot.reset();
        aside.restore(writer.idsIncreasing(), [&] {
            if (progress)
                progress(statusText(table.source, w.done, total) + QStringLiteral(", построение индексов…"));
        });
        const qint64 copied = w.done - w.left - qint64(w.belowOne.size());
        record(table, copied);
        tx.commit();
        if (w.left > 0 && progress)
            progress(statusText(table.source, w.done, total) +
                     QStringLiteral(", уже были в базе и оставлены как есть: %1").arg(w.left));
        return {table.source,
                copied,
                w.left,
                table.origin == Origin::Shared ? writer.rowsWithoutDate() : -1,
                std::move(w.belowOne),
                std::move(w.differentMarks)};
    }

    // What the target's columns hold, from the server's catalogue: integer ranges and text lengths.
    std::vector<ColumnLimit> columnLimits(const Table &table)
    {
        const QStringList name = table.target.split(QLatin1Char('.'));
        QSqlQuery q = execBound(
            &target,
            QStringLiteral(
                "select column_name::text, data_type::text, coalesce(character_maximum_length, 0), "
                "is_nullable::text from information_schema.columns where table_schema = ? and table_name = ?"),
            {name.value(0), name.value(1)});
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

    // The file behind an SQLite connection (empty for one in memory).
    static QString sqliteDatabaseFile(const QSqlDatabase &db)
    {
        QSqlQuery q = legacyQuery(db, QStringLiteral("pragma database_list"));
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
            QSqlQuery q = legacyQuery(
                db, QStringLiteral(
                        "select %1, hex(cast(%2 as blob)) from %3 where instr(cast(%2 as blob), x'00') > 0 "
                        "order by 1 limit 1")
                        .arg(keyed ? QStringLiteral("id") : QStringLiteral("rowid"), f.name, table.source));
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

#include "shop/entrystore.h"
#include "shop/shifts.h"
#include "shop/storetext.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/locks.h"
#include "data/sqlexec.h"
#include "data/sqlparams.h"
#include "data/transaction.h"
#include "shop/pricing.h"

#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <set>

namespace tabel {

namespace {
const QString kAllFields = store::allFieldsRefusal();
using store::n;
const QString kDuplicate = QStringLiteral("Позиция с такими параметрами уже заведена!");
const QString kDeleted = QStringLiteral("Позиция удалена другим пользователем.");
const QString kOperationGone =
    QStringLiteral("Операция удалена или изменена другим пользователем. Выберите её заново.");

constexpr qint64 kMaxDayHours = 24;
// How many times an entry that moved between being read and being locked is followed to where it is
// now, or a day changed by a writer without locks is read again. Each try is short; only an entry
// moved over and over by many clients at once needs several.
constexpr int kMoveAttempts = 20;

QString dayTooLong(const QString &worker, const EntryKey &key, qint64 total)
{
    const QString shift = inShift(key.shift);
    return QStringLiteral(
               "У работника %1 за %2 %3 получается %4 ч, а больше 24 ч быть не может. Проверьте время.")
        .arg(worker, statementDate(key.date), shift)
        .arg(total);
}

// A digits-only box, checked again here whatever reached it: its value, or nothing with the message
// set. The first refusal stands; an empty box is 0 (a save refuses it before).
std::optional<qint64> checkNumber(const QString &typed, const QString &label, qint64 maximum,
                                  QString *message)
{
    const QString text = typed.trimmed();
    if (!message->isEmpty())
        return std::nullopt;
    if (text.isEmpty())
        return 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            *message = QStringLiteral("В поле «%1» допустимы только цифры.").arg(label);
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v > maximum) {
        *message = QStringLiteral("Число в поле «%1» слишком велико: не больше %2.").arg(label, n(maximum));
        return std::nullopt;
    }
    return v;
}

// The month of a time sheet row, as its lock names it: year * 100 + month.
int monthOf(const EntryKey &k)
{
    return k.date.year() * 100 + k.date.month();
}

// The keys of a save or a deletion: months first, then workers, each in ascending order, then the
// books whose rows the entry refers to. Every client takes them the same way.
QList<Transaction::LockRequest> entryLocks(const QList<EntryKey> &keys, bool books)
{
    // What a save must see alone is one worker's shift of one month: the repeat check, the day's
    // total and the month's time sheet row all lie within it. Saves for other shifts or months of
    // the same worker go on side by side. Keys are taken in one order (of their folded values), so
    // that two moves never wait for each other.
    std::set<int> months;
    std::map<std::pair<int, int>, QList<int>> cells; // by the folded key: the order they are taken in
    for (const EntryKey &k : keys) {
        const int month = monthOf(k);
        months.insert(month);
        const QList<int> key = {locks::WorkerShift, k.worker, k.shift, month};
        const AdvisoryKey folded = advisoryKey(key);
        cells[{folded.space, folded.value}] = key;
    }
    QList<Transaction::LockRequest> locks;
    // Before any month: the legacy import holds it alone while it replaces the time sheet or the
    // entries, whose rows a save reads before it writes.
    locks.push_back({{locks::TimesheetMonth, locks::EveryMonth}, Transaction::Mode::Shared});
    for (int m : months)
        locks.push_back({{locks::TimesheetMonth, m}, Transaction::Mode::Shared});
    for (const auto &[folded, key] : cells)
        locks.push_back({key, Transaction::Mode::Exclusive});
    if (books) {
        locks.push_back({locks::book(locks::Products), Transaction::Mode::Shared});
        locks.push_back({locks::book(locks::Operations), Transaction::Mode::Shared});
    }
    return locks;
}

// Where an entry is posted now, as the database holds it, and its hours (a legacy entry may have
// none).
struct StoredEntry
{
    EntryKey key;
    qint64 hours = 0;

    // The read, with any other columns given to go with it.
    static QString statement(int entryId, const QString &more = QString())
    {
        return QStringLiteral("select w_id, data, smena, time") + more +
               QStringLiteral(" from accounts_dep.smena where id=") + n(entryId);
    }
    // Nothing when the entry is gone.
    static std::optional<StoredEntry> from(const ResultRow &row)
    {
        if (row.isEmpty())
            return std::nullopt;
        return StoredEntry{{int(row.number(QStringLiteral("w_id"))),
                            row.value(QStringLiteral("data")).toDate(),
                            int(row.number(QStringLiteral("smena")))},
                           row.number(QStringLiteral("time"))};
    }
    static std::optional<StoredEntry> read(Connection *c, int entryId)
    {
        return from(execTogether(c, {statement(entryId)}).first());
    }
};

// A day's cell of the time sheet as an action finds it under its locks: whether the month's row is
// there and the day's hours. Read as two more columns of a read sent with the locks anyway.
struct DayCell
{
    EntryKey key;
    bool rowThere = false;
    qint64 hours = 0;

    // The two columns, named `<name>_row` and `<name>_hours`, to follow others in a select list.
    static QString columns(const EntryKey &key, const QString &name)
    {
        return QStringLiteral(", (%1) as %2_row, (%3) as %2_hours")
            .arg(EntryStore::postingRowsStatement(key), name, EntryStore::dayTotalStatement(key));
    }
    static DayCell read(const EntryKey &key, const ResultRow &row, const QString &name)
    {
        return DayCell{key, row.number(name + QStringLiteral("_row")) != 0,
                       row.number(name + QStringLiteral("_hours"))};
    }
    // Whether the cell lies in the same time sheet row as another's.
    bool sameRow(const EntryKey &other) const
    {
        return key.worker == other.worker && key.shift == other.shift && monthOf(key) == monthOf(other);
    }
};

// A day's cell written with the total predicted from the cell read under the locks and what the
// entry's write adds and takes away. Predicted, the cell's write goes in the same round trip as the
// entry's: after the round trip that takes the locks, one more and the commit, not three more. The
// day is read again after the entry's write, as the old program read it, and the prediction holds
// unless a writer that takes none of the program's locks got in between; then nothing is committed
// and the action runs again, so that a cell never holds anything but the day's sum.
struct DayPosting
{
    DayCell before;
    qint64 total = 0;
    bool createRow = false; // a month without its row gets one (a save's day), or is left as it is

    // The day read again, then the cell written. Nothing is written to a month without its row
    // unless createRow.
    QStringList statements() const
    {
        QStringList s{EntryStore::postingRowsStatement(before.key),
                      EntryStore::dayTotalStatement(before.key)};
        if (before.rowThere)
            s << EntryStore::postingUpdateStatement(before.key, total);
        else if (createRow)
            s << EntryStore::postingInsertStatement(before.key, total);
        return s;
    }
    // The answers to the first two statements: what was predicted or not.
    bool holds(const ResultRow &rows, const ResultRow &hours) const
    {
        return (rows.number(QStringLiteral("cnt")) != 0) == before.rowThere &&
               hours.number(QStringLiteral("tim")) == total;
    }
};

// The entry's write (or deletion), then each day it is posted to read again and its cell written, in
// one round trip. False when a day read again is not what was predicted: the caller rolls back and
// reads again.
bool writeAndPost(Connection *c, const QString &write, const QList<DayPosting> &days)
{
    QStringList statements{write};
    for (const DayPosting &day : days)
        statements << day.statements();
    QList<ResultRow> answers = execTogether(c, statements);
    answers.removeFirst(); // the write's
    for (const DayPosting &day : days) {
        if (!day.holds(answers.at(0), answers.at(1)))
            return false;
        answers.remove(0, day.statements().size());
    }
    return true;
}

// What a save reads under its locks, in the round trip that takes them: where an edited entry is
// now, whether the picked product and operation are still there (the books delete under their
// locks), whether the entry would repeat another, and the cells of the days it is posted to.
struct SaveReads
{
    std::optional<StoredEntry> stored; // an edit's entry as it is now; nothing when it is gone
    bool productThere = false, operationOfProduct = false, operationThere = false;
    bool ownPick = false; // an edit that keeps the entry's own operation and product
    bool repeats = false;
    DayCell to, left; // left: the day an edit leaves, when it leaves one

    static SaveReads underLocks(Transaction &t, const EntryDraft &d, const EntryNumbers &values,
                                const std::optional<EntryKey> &from)
    {
        const EntryKey key{d.workerId, d.date, d.shift};
        const bool leaves = from && !(*from == key);
        QStringList reads;
        if (d.entryId)
            reads << StoredEntry::statement(*d.entryId);
        reads
            << QStringLiteral(
                   "select (select count(*) from accounts_dep.izdel where id=%1) as product_there, "
                   "(select count(*) from accounts_dep.oper where id=%2 and i_id=%1) as operation_of_product, "
                   "(select count(*) from accounts_dep.oper where id=%2) as operation_there, "
                   "(select count(*) from accounts_dep.smena where id=%3 and o_id=%2 and i_id=%1) as own_pick")
                       .arg(n(d.productId), n(d.operationId), n(d.entryId.value_or(0))) +
                   DayCell::columns(key, QStringLiteral("to")) +
                   (leaves ? DayCell::columns(*from, QStringLiteral("left")) : QString());
        reads << EntryStore::duplicateStatement(d, values);
        QList<ResultRow> answers =
            t.lock(entryLocks(from ? QList<EntryKey>{key, *from} : QList<EntryKey>{key}, true), reads);
        SaveReads r;
        if (d.entryId)
            r.stored = StoredEntry::from(answers.takeFirst());
        const ResultRow picks = answers.takeFirst();
        r.productThere = picks.number(QStringLiteral("product_there")) > 0;
        r.operationOfProduct = picks.number(QStringLiteral("operation_of_product")) > 0;
        r.operationThere = picks.number(QStringLiteral("operation_there")) > 0;
        r.ownPick = d.entryId && picks.number(QStringLiteral("own_pick")) > 0;
        r.to = DayCell::read(key, picks, QStringLiteral("to"));
        if (leaves)
            r.left = DayCell::read(*from, picks, QStringLiteral("left"));
        r.repeats = answers.takeFirst().number(QStringLiteral("cnt")) > 0;
        return r;
    }

    // Why the entry may not be written as it stands; empty when it may. An edit that keeps the
    // entry's own operation and product needs only the operation: it keeps its stored price even if
    // the operation has since been given another product.
    QString refusal() const
    {
        if (ownPick) {
            if (!operationThere)
                return kOperationGone;
        } else {
            if (!productThere)
                return QStringLiteral("Изделие удалено другим пользователем. Выберите операцию заново.");
            if (!operationOfProduct)
                return kOperationGone;
        }
        return repeats ? kDuplicate : QString();
    }
};
} // namespace

QString statementDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

std::optional<EntryNumbers> EntryStore::numbers(const EntryDraft &d, QString *message)
{
    // What the columns hold: kol_vo and color integer, brak smallint, hours up to a day cell (smallint).
    message->clear();
    const auto quantity = checkNumber(d.quantity, QStringLiteral("Кол-во"), 2147483647, message);
    const auto rejects = checkNumber(d.rejects, QStringLiteral("Брак"), 32767, message);
    const auto hours = checkNumber(d.hours, QStringLiteral("Время"), 32767, message);
    const auto colour = checkNumber(d.colour, QStringLiteral("Цвет"), 2147483647, message);
    if (!quantity || !rejects || !hours || !colour)
        return std::nullopt;
    return EntryNumbers{*quantity, *rejects, *hours, int(*colour)};
}

QString EntryStore::duplicateStatement(const EntryDraft &d, const EntryNumbers &v)
{
    QString s = QStringLiteral("select count(id) as cnt from accounts_dep.SMENA where w_id=") +
                n(d.workerId) + QStringLiteral(" and o_id=") + n(d.operationId) +
                QStringLiteral(" and i_id=") + n(d.productId) + QStringLiteral(" and data=to_date('") +
                statementDate(d.date) + QStringLiteral("', 'DD.MM.YYYY') and smena=") + n(d.shift);
    if (d.entryId)
        s += QStringLiteral(" and id<>") + n(*d.entryId);
    return s + QStringLiteral(" and color=") + n(v.colour);
}

QString EntryStore::insertStatement(const EntryDraft &d, const EntryNumbers &v)
{
    return QStringLiteral(
               "insert into accounts_dep.SMENA(w_id, i_id, o_id, cena, kol_vo, brak, data, smena, color, "
               "time, vvod,ok, prize, id_doc, id_doc_item, f_gds_qty_use, id_gds_use, id_cons_use) values(") +
           n(d.workerId) + QStringLiteral(", ") + n(d.productId) + QStringLiteral(", ") + n(d.operationId) +
           QStringLiteral(", ") + sqlNumber(roundPrice(d.price)) + QStringLiteral(",") + n(v.quantity) +
           QStringLiteral(", ") + n(v.rejects) + QStringLiteral(", to_date('") + statementDate(d.date) +
           QStringLiteral("', 'DD.MM.YYYY HH24:MI:SS'), ") + n(d.shift) + QStringLiteral(", ") + n(v.colour) +
           QStringLiteral(", ") + n(v.hours) + QStringLiteral(", '") + statementDate(d.today) +
           QStringLiteral("', '") + QStringLiteral("no") + QStringLiteral("', 0, ") +
           QStringLiteral("0, 0, 0, 0, 0)");
}

QString EntryStore::updateStatement(const EntryDraft &d, const EntryNumbers &v)
{
    return QStringLiteral("update accounts_dep.SMENA set w_id=") + n(d.workerId) + QStringLiteral(", i_id=") +
           n(d.productId) + QStringLiteral(", o_id=") + n(d.operationId) + QStringLiteral(", cena=") +
           sqlNumber(roundPrice(d.price)) + QStringLiteral(", kol_vo=") + n(v.quantity) +
           QStringLiteral(", brak=") + n(v.rejects) + QStringLiteral(", data=to_date('") +
           statementDate(d.date) + QStringLiteral("', 'DD.MM.YYYY'), smena=") + n(d.shift) +
           QStringLiteral(", color=") + n(v.colour) + QStringLiteral(", time=") + n(v.hours) +
           QStringLiteral(", vvod='") + statementDate(d.today) + QStringLiteral("', prize=0, id_doc=") +
           QStringLiteral("0") + QStringLiteral(", id_doc_item=") + QStringLiteral("0") +
           QStringLiteral(", f_gds_qty_use=") + QStringLiteral("0") + QStringLiteral(", id_gds_use=") +
           QStringLiteral("0") + QStringLiteral(", id_cons_use=") + QStringLiteral("0") +
           QStringLiteral(" where id=") + n(d.entryId.value_or(0));
}

std::optional<EntryNumbers> EntryStore::checked(const EntryDraft &d, QString *refusal)
{
    const bool paint = isPaintOperation(d.operation);
    *refusal = kAllFields;
    if (d.worker.trimmed().isEmpty() || d.operation.trimmed().isEmpty() || d.quantity.trimmed().isEmpty() ||
        d.rejects.trimmed().isEmpty() || d.hours.trimmed().isEmpty() ||
        (paint && d.colour.trimmed().isEmpty()))
        return std::nullopt;
    const std::optional<EntryNumbers> values = numbers(d, refusal);
    if (!values)
        return std::nullopt;
    if (!d.date.isValid() || d.workerId <= 0 || d.operationId <= 0 || d.productId <= 0) {
        *refusal = kAllFields;
        return std::nullopt;
    }
    refusal->clear();
    return values;
}

QString EntryStore::save(const EntryDraft &d)
{
    QString refusal;
    const std::optional<EntryNumbers> values = checked(d, &refusal);
    if (!values)
        return refusal;
    const EntryKey key{d.workerId, d.date, d.shift};
    Connection *c = &m_data->connection();
    // An edit posts again the day the entry leaves: where the database holds it now (another client
    // may have moved it since the editor opened), read again under the locks.
    std::optional<EntryKey> from;
    if (d.entryId) {
        const std::optional<StoredEntry> stored = StoredEntry::read(c, *d.entryId);
        if (!stored)
            return kDeleted;
        from = stored->key;
    }
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        Transaction t(*c);
        const SaveReads read = SaveReads::underLocks(t, d, *values, from);
        if (d.entryId && !read.stored)
            return kDeleted;
        if (d.entryId && !(read.stored->key == *from)) { // moved meanwhile: lock where it is now
            from = read.stored->key;
            continue;
        }
        if (const QString refused = read.refusal(); !refused.isEmpty())
            return refused;
        // The day it reaches gains its hours (less its own old ones when it stays on that day); the
        // day it leaves loses them. A month's row the first write makes is there for the second.
        const qint64 oldHours = read.stored ? read.stored->hours : 0;
        const bool leaves = from && !(*from == key);
        const DayPosting to{read.to, read.to.hours + values->hours - (from && !leaves ? oldHours : 0), true};
        // A day cell holds one shift of one day: more than 24 hours there is a typing error. A legacy
        // day already above them may still be corrected downwards.
        if (to.total > kMaxDayHours && to.total > read.to.hours)
            return dayTooLong(d.worker.trimmed(), key, to.total);
        QList<DayPosting> days{to};
        if (leaves) {
            DayCell left = read.left;
            left.rowThere = left.rowThere || left.sameRow(key);
            days << DayPosting{left, left.hours - oldHours, false};
        }
        if (!d.note.isEmpty()) // kept with the entry's line in the history, for this transaction only
            execBound(c, QStringLiteral("select set_config('tabel.note', ?, true)"), {d.note});
        if (!writeAndPost(c, d.entryId ? updateStatement(d, *values) : insertStatement(d, *values), days))
            continue; // rolled back: read again
        t.commit();
        return QString();
    }
    throw DataError(QStringLiteral("Позиция меняется другим пользователем. Повторите запись."));
}

int EntryStore::newEntryId() const
{
    QSqlQuery q = execStatement(&m_data->connection(),
                                QStringLiteral("select currval('accounts_dep.smena_id_seq')"), {});
    return q.next() ? q.value(0).toInt() : 0;
}

QString EntryStore::postingRowsStatement(const EntryKey &k)
{
    return QStringLiteral("select count(w_id) as cnt from accounts_dep.h_tabel where w_id=") + n(k.worker) +
           QStringLiteral(" and smena=") + n(k.shift) + QStringLiteral(" and month=") + n(k.date.month()) +
           QStringLiteral(" and year=") + n(k.date.year());
}

QString EntryStore::dayTotalStatement(const EntryKey &k)
{
    return QStringLiteral("select sum(time) as tim from accounts_dep.smena where w_id=") + n(k.worker) +
           QStringLiteral(" and smena=") + n(k.shift) + QStringLiteral(" and data=to_date('") +
           statementDate(k.date) + QStringLiteral("', 'DD.MM.YYYY') group by w_id, smena, data");
}

QString EntryStore::postingUpdateStatement(const EntryKey &k, qint64 total)
{
    return QStringLiteral("update accounts_dep.h_tabel set d") + n(k.date.day()) + QStringLiteral("=") +
           n(total) + QStringLiteral(" where w_id=") + n(k.worker) + QStringLiteral(" and smena=") +
           n(k.shift) + QStringLiteral(" and month=") + n(k.date.month()) + QStringLiteral(" and year=") +
           n(k.date.year());
}

QString EntryStore::postingInsertStatement(const EntryKey &k, qint64 total)
{
    return QStringLiteral("insert into accounts_dep.h_tabel(smena, w_id, month, year, d") + n(k.date.day()) +
           QStringLiteral(") ") + QStringLiteral("values(") + n(k.shift) + QStringLiteral(", ") +
           n(k.worker) + QStringLiteral(", ") + n(k.date.month()) + QStringLiteral(", ") + n(k.date.year()) +
           QStringLiteral(", ") + n(total) + QStringLiteral(")");
}

bool EntryStore::remove(int entryId)
{
    Connection *c = &m_data->connection();
    // Where the entry is now decides the locks; it is read again under them, in case another client
    // moved it meanwhile.
    std::optional<StoredEntry> stored = StoredEntry::read(c, entryId);
    for (int attempt = 0; attempt < kMoveAttempts && stored; ++attempt) {
        Transaction t(*c);
        const EntryKey key = stored->key;
        const ResultRow read =
            t.lock(entryLocks({key}, false),
                   {StoredEntry::statement(entryId, DayCell::columns(key, QStringLiteral("day")))})
                .first();
        stored = StoredEntry::from(read);
        if (!stored)
            return false;
        if (!(stored->key == key))
            continue;
        // The day's cell keeps the hours of the entries that remain, 0 after the last one.
        const DayCell day = DayCell::read(key, read, QStringLiteral("day"));
        if (!writeAndPost(c, QStringLiteral("delete from accounts_dep.smena where id=") + n(entryId),
                          {DayPosting{day, day.hours - stored->hours, false}}))
            continue;
        t.commit();
        return true;
    }
    if (!stored)
        return false;
    throw DataError(QStringLiteral("Позиция меняется другим пользователем. Повторите удаление."));
}

QString EntryStore::toggledMark(const QString &mark)
{
    return mark == QStringLiteral("да") || mark == QLatin1String("ok") ? QStringLiteral("no")
                                                                       : QStringLiteral("ok");
}

void EntryStore::setMark(int entryId, const QString &mark)
{
    execStatement(&m_data->connection(), QStringLiteral("update accounts_dep.smena set ok=:ok where id=:id"),
                  {{QStringLiteral("ok"), mark}, {QStringLiteral("id"), entryId}});
}

} // namespace tabel

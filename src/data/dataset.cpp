/*
 * Dataset keeps a statement's whole result in memory. open reads every row into m_rows, either a
 * block at a time through fetchAllOdbc (with whole-number parameters written into the text) or
 * through a plain or prepared QSqlQuery. m_view lists the indices of the rows that the filter and
 * sort let through, in display order, and the current row, eof and bof all refer to positions in
 * m_view. Editing works on m_buffer and writes back with insert, update or delete statements built
 * from the key fields. Changes that may alter every row go through notifyReset, which defers its
 * signals while controls are disabled; changes to one row emit rowChanged.
 */
#include "data/dataset.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/odbcfetch.h"
#include "data/sqlexec.h"
#include "data/sqlparams.h"

#include <QDateTime>
#include <QSqlRecord>

#include <algorithm>

namespace tabel {

namespace {
// The text of the DataError that requireField throws; it names both the dataset and the field that
// was asked for.
QString messageUnknownField(const QString &dataset, const QString &field)
{
    return QStringLiteral("%1: поле «%2» не найдено").arg(dataset, field);
}

// Three-way order for sorting: a null sorts before any value and equals another null. Otherwise
// QVariant::compare decides, and when it finds the two values unordered (types it cannot compare)
// they are compared as text, locale-aware.
int compareForSort(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return a.toString().localeAwareCompare(b.toString());
}

// The statement with its parameters written in, when every one is a whole number (a month, a year,
// an id: values the program makes, never typed text); nothing otherwise.
std::optional<QString> withWholeNumbers(const QString &text, const QHash<QString, QVariant> &params)
{
    // First pass: every name the statement uses must hold an Int or LongLong. A parameter never
    // set gives a null QVariant and, like a string or a double, makes the caller take the prepared
    // path.
    for (const QString &name : toPositional(text).names) {
        const QVariant v = params.value(name);
        if (v.isNull() || (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong))
            return std::nullopt;
    }
    // Second pass: the callback supplies the text put in place of each name, e.g. a value of 12
    // becomes 12 and a value of -5 becomes (-5).
    return toPositional(text,
                        [&params](const QString &name) {
                            const qint64 v = params.value(name).toLongLong();
                            // In brackets, a negative number cannot run into a minus before it as a comment.
                            return v < 0 ? QStringLiteral("(%1)").arg(v) : QString::number(v);
                        })
        .text;
}
} // namespace

// The name is stored as the object name, and every DataError message of this dataset starts with
// it.
Dataset::Dataset(Connection *connection, const QString &name, QObject *parent)
    : QObject(parent), m_connection(connection)
{
    setObjectName(name);
}

// Names are stored lower-case, so setParam("Month") and param("month") reach the same value;
// setting a name again replaces its value.
void Dataset::setParam(const QString &name, const QVariant &value)
{
    m_params.insert(name.toLower(), value);
}

QVariant Dataset::param(const QString &name) const
{
    return m_params.value(name.toLower());
}

// Opening a dataset that is already open does nothing; refresh is the way to read again.
void Dataset::open()
{
    if (isOpen())
        return;
    try {
        openOnce();
    } catch (const DataError &e) {
        // A standby cancels a long read its replay conflicts with: outside a transaction the read is
        // tried once more; a second refusal reaches the caller.
        if (!isRecoveryConflict(e.message()) || !m_connection || m_connection->inTransaction())
            throw;
        // The second attempt is not guarded, so its failure of any kind reaches the caller.
        openOnce();
    }
}

void Dataset::openOnce()
{
    // A table dataset without a statement of its own reads its whole update table; otherwise the
    // setSql lines, joined by line breaks, run.
    const QString text = m_updateTable.isEmpty() || !m_sql.isEmpty()
                             ? statement()
                             : QStringLiteral("select * from ") + m_updateTable;
    // Statements with parameters are reopened again and again with new values (the register's views
    // on every date change): keep them prepared.
    const bool withParams = text.contains(QLatin1Char(':')) && !toPositional(text).names.isEmpty();
    std::optional<FetchedRows> block;
    if (m_connection && m_connection->driver() == Connection::Driver::Odbc) {
        // Qt's driver reads a prepared statement's rows value by value, which costs more than the
        // query on the time sheet's grids: whole numbers are written in and the rows read a block at
        // a time.
        if (!withParams)
            block = fetchAllOdbc(m_connection, text);
        else if (const std::optional<QString> written = withWholeNumbers(text, m_params))
            block = fetchAllOdbc(m_connection, *written);
    }
    // Rows read in a block take the same end path as query results: fields first, then rows, then
    // opened.
    if (block) {
        setFields(block->fields);
        m_rows = std::move(block->rows);
        opened();
        return;
    }
    std::optional<QSqlQuery> plain;
    // Without parameters the statement runs as a one-off query. With them it goes to m_prepared,
    // which lives as long as the dataset and executes it with m_params.
    if (!withParams)
        plain.emplace(execStatement(m_connection, text, m_params));
    QSqlQuery &q = plain ? *plain : m_prepared.exec(m_connection, text, m_params);
    FetchedRows read = readRows(q);
    setFields(read.fields);
    m_rows = std::move(read.rows);
    opened();
}

// Rebuilds the map from lower-case name to column. For example, fields ID, Name, id map id→0 and
// name→1, so the third column can be reached only through valueAt.
void Dataset::setFields(const QStringList &fields)
{
    m_fields = fields;
    m_fieldIndex.clear();
    for (int i = 0; i < fields.size(); ++i) {
        const QString key = fields.at(i).toLower();
        if (!m_fieldIndex.contains(key)) // the first of two equal names wins
            m_fieldIndex.insert(key, i);
    }
}

// The filter text is parsed against the fields of each new read, because the columns may differ
// from the last one. An empty text or a filter that is off gives an empty expression, which
// rebuildView treats as no filter.
void Dataset::opened()
{
    m_state = State::Browse;
    if (m_filtered && !m_filterText.isEmpty())
        m_filterExpr = FilterExpression::parse(m_filterText, m_fields);
    else
        m_filterExpr = FilterExpression();
    rebuildView();
    // The first visible row becomes current, or none when the view is empty. bof is set, and eof
    // only when there is no row.
    m_current = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
    notifyReset();
}

// Drops the rows, fields and any unposted edit buffer. The statement, parameters, filter text and
// sort fields stay, so a later open reads with them again.
void Dataset::close()
{
    if (!isOpen())
        return;
    m_state = State::Inactive;
    m_rows.clear();
    m_view.clear();
    m_fields.clear();
    m_fieldIndex.clear();
    m_buffer.clear();
    m_editRow = -1;
    m_current = -1;
    m_eof = m_bof = true;
    notifyReset();
}

void Dataset::refresh()
{
    // recNo is 1-based. After reopening, the old position is clamped to the new count: row 7 of a
    // result that now has 5 rows lands on row 5. An old empty view (recNo 0) leaves the first row
    // current.
    const int keep = recNo();
    close();
    open();
    if (keep > 0 && !isEmpty())
        setRecNo(std::min(keep, recordCount()));
}

void Dataset::rebuildView()
{
    // m_view holds indices into m_rows. It is filled in fetch order, skipping the rows the filter
    // rejects, and then stably sorted, so rows equal on every key keep their fetch order.
    m_view.clear();
    m_view.reserve(m_rows.size());
    const bool filtering = m_filtered && !m_filterExpr.isEmpty();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (filtering) {
            const Row &r = m_rows.at(i);
            if (!m_filterExpr.matches([&r](int c) { return r.at(c); }))
                continue;
        }
        m_view.push_back(i);
    }
    if (!m_sortFields.isEmpty()) {
        struct Key
        {
            int column;
            bool descending;
        };
        QVector<Key> keys;
        // Sort text such as "fio, marka desc" is split on commas into keys. Any word after the
        // name other than desc sorts ascending. An unknown field makes requireField throw, leaving
        // the view filtered but unsorted.
        const QStringList parts = m_sortFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const QStringList words = part.simplified().split(QLatin1Char(' '));
            keys.push_back({requireField(words.value(0)),
                            words.value(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0});
        }
        // The first key that differs decides, and desc reverses its order. Rows equal on all keys
        // compare false both ways, as the strict weak order of stable_sort requires.
        std::stable_sort(m_view.begin(), m_view.end(), [&](int a, int b) {
            for (const Key &k : keys) {
                const int c = compareForSort(m_rows.at(a).at(k.column), m_rows.at(b).at(k.column));
                if (c != 0)
                    return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
}

void Dataset::notifyReset()
{
    // While controls are disabled the reset is only marked; enableControls emits it once the count
    // is back to zero.
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    Q_EMIT reset();
    Q_EMIT currentChanged(recNo());
}

// Takes a 0-based view index and clamps it, e.g. 10 in a view of 4 rows becomes 3. currentChanged
// fires only on a real move with controls enabled, and eof and bof are left to the callers.
void Dataset::moveTo(int index)
{
    if (m_view.isEmpty()) {
        m_current = -1;
        return;
    }
    index = std::clamp(index, 0, int(m_view.size()) - 1);
    const bool moved = index != m_current;
    m_current = index;
    if (moved && m_disableCount == 0)
        Q_EMIT currentChanged(recNo());
}

void Dataset::setRecNo(int recNo)
{
    // Like recNo, the number is 1-based: setRecNo(1) moves to view index 0, and numbers out of
    // range are clamped by moveTo.
    m_bof = m_eof = false;
    moveTo(recNo - 1);
}

void Dataset::first()
{
    // bof stays true on the first row, as after open; eof is set only when there is no row.
    moveTo(0);
    m_bof = true;
    m_eof = m_view.isEmpty();
}

void Dataset::last()
{
    // Unlike first, this leaves both eof and bof false on a non-empty view; only an empty view
    // sets them.
    moveTo(int(m_view.size()) - 1);
    m_eof = m_view.isEmpty();
    m_bof = m_view.isEmpty();
}

void Dataset::next()
{
    m_bof = false;
    // On the last row next does not move but sets eof. A loop of while (!eof()) { …; next(); }
    // from open therefore visits each of 3 rows exactly once.
    if (m_current + 1 >= m_view.size()) {
        m_eof = true;
        return;
    }
    moveTo(m_current + 1);
    m_eof = false;
}

void Dataset::prior()
{
    m_eof = false;
    // Mirror of next: on the first row prior sets bof without moving.
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_current - 1);
    m_bof = false;
}

int Dataset::fieldIndex(const QString &name) const
{
    // A closed dataset has an empty map and answers -1 for every name.
    return m_fieldIndex.value(name.toLower(), -1);
}

int Dataset::requireField(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(messageUnknownField(objectName(), name));
    return i;
}

QVariant Dataset::value(const QString &name) const
{
    if (!isOpen())
        throw DataError(QStringLiteral("%1: набор данных закрыт").arg(objectName()));
    const int c = requireField(name);
    // In Edit or Insert the buffer is read, so a value that is set but not yet posted is seen. In
    // Browse with an empty view the answer is a null QVariant rather than an error.
    if (m_state != State::Browse)
        return m_buffer.value(c);
    if (m_current < 0)
        return QVariant();
    return m_rows.at(m_view.at(m_current)).at(c);
}

QString Dataset::asString(const QString &name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return QString();
    // Dates print as dd.MM.yyyy. A date-time at midnight prints as its date alone, and any other
    // adds hh:mm:ss. Doubles keep 15 significant digits, e.g. 1.0/3 gives 0.333333333333333.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

qint64 Dataset::asInt(const QString &name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0;
    bool ok = false;
    // Doubles round to the nearest whole number (2.5 gives 3). Other values try toLongLong first,
    // then the trimmed text parsed as a double, so "12.6" gives 13; text that is neither throws.
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok)
        throw DataError(QStringLiteral("«%1» не является целым числом").arg(v.toString()));
    return qRound64(d);
}

double Dataset::asDouble(const QString &name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw DataError(QStringLiteral("«%1» не является числом").arg(v.toString()));
    return d;
}

QDate Dataset::asDate(const QString &name) const
{
    // There is no check here: a value that is not a date and cannot be converted gives an invalid
    // QDate.
    return value(name).toDate();
}

QVariant Dataset::valueAt(int row, int column) const
{
    // Meant for grids: a row or column out of range answers a null QVariant instead of throwing,
    // and the current row under edit shows the buffer.
    if (row < 0 || row >= m_view.size() || column < 0 || column >= m_fields.size())
        return QVariant();
    if (m_state != State::Browse && row == m_current)
        return m_buffer.value(column);
    return m_rows.at(m_view.at(row)).at(column);
}

void Dataset::setFilter(const QString &expression)
{
    // The text is kept even while the dataset is closed or unfiltered, and is parsed only once the
    // filter applies. Applying it returns to the first row, because the old row may no longer be
    // visible.
    m_filterText = expression;
    if (isOpen() && m_filtered) {
        m_filterExpr = FilterExpression::parse(m_filterText, m_fields);
        rebuildView();
        m_current = m_view.isEmpty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.isEmpty();
        notifyReset();
    }
}

void Dataset::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    m_filtered = on;
    if (!isOpen())
        return;
    // Remembers the physical row, not the view position. After the rebuild it stays current when
    // still visible, otherwise the first row does. bof is set when that row is first or was lost
    // (idx 0 or -1).
    int keepRow = m_current >= 0 ? m_view.at(m_current) : -1;
    m_filterExpr = on ? FilterExpression::parse(m_filterText, m_fields) : FilterExpression();
    rebuildView();
    const int idx = int(m_view.indexOf(keepRow));
    m_current = idx >= 0 ? idx : (m_view.isEmpty() ? -1 : 0);
    m_bof = idx <= 0;
    m_eof = m_view.isEmpty();
    notifyReset();
}

bool Dataset::locate(const QString &field, const QVariant &value, Qt::CaseSensitivity cs)
{
    const int c = requireField(field);
    for (int i = 0; i < m_view.size(); ++i) {
        const QVariant &v = m_rows.at(m_view.at(i)).at(c);
        bool equal;
        // If either side is a string, both are compared as text with the given case sensitivity,
        // so searching "15" finds an integer 15. Otherwise a null cell never matches. A failed
        // search leaves the current row, eof and bof unchanged.
        if (value.typeId() == QMetaType::QString || v.typeId() == QMetaType::QString)
            equal = v.toString().compare(value.toString(), cs) == 0;
        else
            equal = !v.isNull() && QVariant::compare(v, value) == QPartialOrdering::Equivalent;
        if (equal) {
            m_bof = m_eof = false;
            moveTo(i);
            return true;
        }
    }
    return false;
}

void Dataset::sort(const QString &fields)
{
    // Empty text clears the keys, and rebuildView then returns to fetch order. Text set before
    // open applies when the dataset opens.
    m_sortFields = fields.trimmed();
    if (!isOpen())
        return;
    const int keepRow = m_current >= 0 ? m_view.at(m_current) : -1;
    rebuildView();
    const int idx = int(m_view.indexOf(keepRow));
    m_current = idx >= 0 ? idx : (m_view.isEmpty() ? -1 : 0);
    notifyReset();
}

void Dataset::disableControls()
{
    // Calls nest, so each disableControls needs its own enableControls.
    ++m_disableCount;
}

void Dataset::enableControls()
{
    // An extra enable is ignored. The last one emits reset and currentChanged whether or not
    // anything changed meanwhile, so bound grids always resynchronise.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        m_pendingReset = false;
        Q_EMIT reset();
        Q_EMIT currentChanged(recNo());
    }
}

// ---- editing ---------------------------------------------------------------------------------------

void Dataset::loadKeyFields()
{
    // The update table's primary-key columns, read once from the PostgreSQL catalog and cached
    // even when empty. An empty list makes post and remove match the row on every field read.
    if (m_keyFieldsLoaded)
        return;
    m_keyFields.clear();
    QSqlQuery q = execBound(m_connection,
                            QStringLiteral("select a.attname from pg_index i join pg_attribute a on "
                                           "a.attrelid = i.indrelid and a.attnum = any(i.indkey) "
                                           "where i.indrelid = cast(? as text)::regclass and i.indisprimary"),
                            {m_updateTable});
    while (q.next())
        m_keyFields << q.value(0).toString();
    m_keyFieldsLoaded = true;
}

void Dataset::insert()
{
    if (m_updateTable.isEmpty())
        throw DataError(QStringLiteral("%1: набор данных только для чтения").arg(objectName()));
    if (!isOpen())
        throw DataError(QStringLiteral("%1: набор данных закрыт").arg(objectName()));
    // An unposted edit or insert is posted first; if that post throws, no row is added.
    if (m_state != State::Browse)
        post();
    m_buffer = Row(m_fields.size());
    m_editRow = -1;
    m_state = State::Insert;
    // The new row, whose values are all invalid, goes to the end of m_rows and of the view
    // whatever the sort or filter, and becomes current.
    m_rows.push_back(m_buffer);
    m_view.push_back(int(m_rows.size()) - 1);
    m_current = int(m_view.size()) - 1;
    m_eof = m_bof = false;
    notifyReset();
}

void Dataset::edit()
{
    if (m_updateTable.isEmpty())
        throw DataError(QStringLiteral("%1: набор данных только для чтения").arg(objectName()));
    // Calling edit while already editing or inserting keeps the buffer as it is.
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (!isOpen() || m_current < 0)
        throw DataError(QStringLiteral("%1: нет строки для изменения").arg(objectName()));
    // The buffer starts as a copy of the physical row, and m_editRow remembers which row that is
    // for post.
    m_editRow = m_view.at(m_current);
    m_buffer = m_rows.at(m_editRow);
    m_state = State::Edit;
}

void Dataset::setValue(const QString &name, const QVariant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DataError(QStringLiteral("%1: набор данных не в режиме изменения").arg(objectName()));
    // Only the buffer changes; the stored row and the database stay as they are until post, and
    // cancel discards the change.
    m_buffer[requireField(name)] = value;
    if (m_disableCount == 0)
        Q_EMIT rowChanged(m_current);
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    loadKeyFields();
    const bool inserting = m_state == State::Insert;
    const int physical = inserting ? m_view.at(m_current) : m_editRow;
    const Row original = inserting ? Row(m_fields.size()) : m_rows.at(m_editRow);

    QStringList columns;
    QVariantList values;
    // An insert sends only the columns given a value: a null that was set counts, while an unset
    // column stays invalid and is left to the server. An update sends only columns whose value or
    // nullness changed, so a change between null and a value counts even where the two compare
    // equal.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (inserting
                ? m_buffer.at(i).isValid()
                : (m_buffer.at(i) != original.at(i) || m_buffer.at(i).isNull() != original.at(i).isNull())) {
            columns << m_fields.at(i);
            values << m_buffer.at(i);
        }
    }
    QString text;
    if (inserting) {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        // An insert with no column set uses the default values. returning * brings back what the
        // server filled in.
        text =
            columns.isEmpty()
                ? QStringLiteral("insert into %1 default values returning *").arg(m_updateTable)
                : QStringLiteral("insert into %1 (%2) values (%3) returning *")
                      .arg(m_updateTable, columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    } else {
        // An edit that changed nothing ends without running any statement.
        if (columns.isEmpty()) {
            m_state = State::Browse;
            m_editRow = -1;
            return;
        }
        QStringList sets;
        for (const QString &c : columns)
            sets << c + QStringLiteral(" = ?");
        QStringList where;
        // The row is found by its primary key when known, else by every field. Null keys match
        // with is null, since = null matches nothing, and the key values follow the set values so
        // the order of the ? marks holds.
        const QStringList keys = m_keyFields.isEmpty() ? m_fields : m_keyFields;
        for (const QString &k : keys) {
            const QVariant v = original.at(requireField(k));
            if (v.isNull()) {
                where << k + QStringLiteral(" is null");
            } else {
                where << k + QStringLiteral(" = ?");
                values << v;
            }
        }
        text = QStringLiteral("update %1 set %2 where %3 returning *")
                   .arg(m_updateTable, sets.join(QLatin1String(", ")), where.join(QLatin1String(" and ")));
    }
    QSqlQuery q = execBound(m_connection, text, values);
    Row stored = m_buffer;
    const bool written = q.next();
    // An update that found no row has written nothing: another client changed or deleted it.
    if (!written && !inserting)
        throw DataError(QStringLiteral("%1: строка не найдена, её изменил или удалил другой пользователь")
                            .arg(objectName()));
    // The returned record overwrites the matching columns of the buffer copy, so values filled in
    // on the server appear; columns the dataset lacks are ignored.
    if (written) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            const int c = fieldIndex(rec.fieldName(i));
            if (c >= 0)
                stored[c] = q.value(i);
        }
    }
    // Only here does the stored row change and the dataset return to Browse. A statement that
    // throws leaves the edit open with its buffer.
    m_rows[physical] = stored;
    m_buffer.clear();
    m_editRow = -1;
    m_state = State::Browse;
    if (m_disableCount == 0)
        Q_EMIT rowChanged(m_current);
}

void Dataset::cancel()
{
    // Cancelling an insert removes the appended row from m_rows and from the view, then shifts
    // higher physical indices down: removing physical 4 turns view entries 5 and 6 into 4 and 5.
    if (m_state == State::Insert) {
        const int physical = m_view.at(m_current);
        m_view.removeAt(m_current);
        m_rows.removeAt(physical);
        for (int &v : m_view)
            if (v > physical)
                --v;
        m_state = State::Browse;
        m_buffer.clear();
        // If the current index was past the end, it moves back to the new last row (-1 when
        // empty).
        m_current = std::min(m_current, int(m_view.size()) - 1);
        notifyReset();
        return;
    }
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_editRow = -1;
        if (m_disableCount == 0)
            Q_EMIT rowChanged(m_current);
    }
}

void Dataset::remove()
{
    if (m_updateTable.isEmpty())
        throw DataError(QStringLiteral("%1: набор данных только для чтения").arg(objectName()));
    // While inserting, remove only drops the unsaved row. An edit in progress is dropped first,
    // and the current row is then deleted using the same key matching as post.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (!isOpen() || m_current < 0)
        throw DataError(QStringLiteral("%1: нет строки для удаления").arg(objectName()));
    loadKeyFields();
    const int physical = m_view.at(m_current);
    const Row &original = m_rows.at(physical);
    QStringList where;
    QVariantList values;
    const QStringList keys = m_keyFields.isEmpty() ? m_fields : m_keyFields;
    for (const QString &k : keys) {
        const QVariant v = original.at(requireField(k));
        if (v.isNull()) {
            where << k + QStringLiteral(" is null");
        } else {
            where << k + QStringLiteral(" = ?");
            values << v;
        }
    }
    execBound(
        m_connection,
        QStringLiteral("delete from %1 where %2").arg(m_updateTable, where.join(QLatin1String(" and "))),
        values);
    // The local row goes only after the delete statement has run. The same index shift as in
    // cancel follows, and the next row becomes current, or the previous one when the last row was
    // deleted.
    m_view.removeAt(m_current);
    m_rows.removeAt(physical);
    for (int &v : m_view)
        if (v > physical)
            --v;
    m_current = std::min(m_current, int(m_view.size()) - 1);
    m_eof = m_view.isEmpty();
    notifyReset();
}

} // namespace tabel

/*
 * Compares this build's stamp (date, time) with the record in accounts_dep.ver. It raises the
 * record to the build when allowed and the record is older, and ends the program when the record
 * is newer. With m_byOwner the record is read by query and raised through a server function;
 * otherwise a Dataset edits the table directly. run() reports Current, Raised, Outdated or Failed.
 */
#include "app/versioncheck.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/sqlexec.h"

#include "ui/messageservice.h"
#include <QScopedValueRollback>
#include <QSqlQuery>

namespace tabel {

VersionCheck::VersionCheck(Connection *connection, MessageService *messages, BuildStamp stamp,
                           QObject *parent)
    : QObject(parent), m_connection(connection), m_messages(messages), m_stamp(stamp)
{
}

VersionCheck::Outcome VersionCheck::run(Trigger trigger)
{
    // A nested call while a check runs returns Failed at once. The rollback clears m_running on
    // every exit, exceptions included.
    if (m_running)
        return Outcome::Failed;
    const QScopedValueRollback<bool> running(m_running, true);
    Outcome outcome = Outcome::Failed;
    bool stop = false;
    try {
        qint64 d2 = 0, t2 = 0;
        if (m_byOwner) {
            // Logins may not write the record: the owner's function raises it, never lowers it.
            auto read = [this](qint64 &d, qint64 &t) {
                QSqlQuery q =
                    execBound(m_connection, QStringLiteral("select d, t from accounts_dep.ver limit 1"), {});
                const bool found = q.next();
                d = found ? q.value(0).toLongLong() : 0;
                t = found ? q.value(1).toLongLong() : 0;
                return found;
            };
            const bool found = read(d2, t2);
            outcome = Outcome::Current;
            // The ordering is (date, then time). With a stamp of (20, 5), a record of (20, 3) or
            // no row is raised, while a record of (21, 0) is not.
            if (m_mayRaise && (!found || d2 < m_stamp.date || (d2 == m_stamp.date && t2 < m_stamp.time))) {
                execBound(m_connection, QStringLiteral("select accounts_dep.tabel_raise_version(?, ?)"),
                          {m_stamp.date, m_stamp.time});
                outcome = Outcome::Raised;
                // The record is read again so that the comparison below sees what the function
                // left, which may still be newer than this build.
                read(d2, t2);
            }
        } else {
            Dataset ver(m_connection, QStringLiteral("ver"));
            ver.setUpdateTable(QStringLiteral("accounts_dep.ver"));
            ver.open();
            ver.first();
            outcome = Outcome::Current;
            const qint64 d = ver.isEmpty() ? 0 : ver.asInt(QStringLiteral("d"));
            const qint64 t = ver.isEmpty() ? 0 : ver.asInt(QStringLiteral("t"));
            if (m_mayRaise &&
                (ver.isEmpty() || d < m_stamp.date || (d == m_stamp.date && t < m_stamp.time))) {
                if (ver.isEmpty())
                    ver.insert();
                else
                    ver.edit();
                ver.setValue(QStringLiteral("d"), m_stamp.date);
                ver.setValue(QStringLiteral("t"), m_stamp.time);
                ver.post(); // an update that finds no row fails here
                outcome = Outcome::Raised;
            }
            d2 = ver.isEmpty() ? 0 : ver.asInt(QStringLiteral("d"));
            t2 = ver.isEmpty() ? 0 : ver.asInt(QStringLiteral("t"));
            ver.close();
        }
        // Only a record newer than the build stops the program. An equal record keeps Current or
        // Raised.
        if (d2 > m_stamp.date || (d2 == m_stamp.date && t2 > m_stamp.time)) {
            outcome = Outcome::Outdated;
            stop = true;
        }
    } catch (const DataError &e) {
        outcome = Outcome::Failed;
        // On a timer run, a lost connection is passed over silently; every other data error is
        // shown.
        if (m_messages && !(trigger == Trigger::Timer && e.connectionLost()))
            m_messages->standardError(e.message());
    } catch (const std::exception &e) {
        outcome = Outcome::Failed;
        if (m_messages)
            m_messages->standardError(QString::fromLocal8Bit(e.what()));
    }
    // This runs after the try block, so the signal, message and termination are not caught above.
    // m_running is still true here, so a run started from them returns Failed.
    if (stop) {
        Q_EMIT outdated();
        if (m_messages)
            m_messages->error(
                QStringLiteral("Ошибка"),
                QStringLiteral("Версия программы не соответсвует БД! Запустите программу через 5 мин."));
        if (m_terminate)
            m_terminate();
    }
    return outcome;
}

} // namespace tabel

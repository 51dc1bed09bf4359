/*
 * Manages server-side access for the program's PostgreSQL database. It names a fixed set of group
 * roles for each database and holds a table of what each group may do. secureAccess moves the
 * database from one shared login to personal logins in a single transaction: it creates the roles,
 * hands objects to the owner, revokes the shared login's rights, grants by that table and installs
 * row-level policies. Other functions read that state back, find the caller's group, and call the
 * owner's server functions to add, remove or re-password users after checking passwords on the
 * client. The group lists here, sessionRole's columns and the history policies all follow kRoles'
 * order: reports, entry, acceptance, full.
 */
#include "shop/access.h"

#include "shop/databaseschema.h"

#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/locks.h"
#include "data/passwordhash.h"
#include "data/sqlexec.h"
#include "data/transaction.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

// The functions' text is a resource of this static library: made known before it is first read.
static void loadAccessResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function outside
    // tabel and loadFunctions calls it before each read of the resource.
    Q_INIT_RESOURCE(access);
}

namespace tabel {

namespace {
// What a role stands for in a record with a field per role.
template <typename Record> QString forRoleOf(const Record &r, Role role)
{
    // Requires Record to have reports, entry, acceptance and full members; Role::None and any
    // other value fall through to an empty string, which callers treat as "nothing".
    switch (role) {
    case Role::Reporting:
        return r.reports;
    case Role::Entry:
        return r.entry;
    case Role::Acceptance:
        return r.acceptance;
    case Role::Full:
        return r.full;
    case Role::None:
        break;
    }
    return QString();
}
} // namespace

QString AccessRoles::group(Role role) const
{
    // Role::None gives an empty group name.
    return forRoleOf(*this, role);
}

AccessRoles accessRolesFor(const QString &database)
{
    // A name that is already a plain lower-case identifier is used as it stands; the 41-character
    // limit keeps the longest role, "tabel_" + 41 + "_acceptance", at 58 bytes, under PostgreSQL's
    // 63.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,40}$"));
    // Any other name, such as one with capitals, a hyphen or Cyrillic letters, is replaced by the
    // first 12 hex digits of its SHA-256, so "Shop-1" gives a 29-byte role like tabel_<12
    // hex>_acceptance. The same database name always gives the same roles.
    const QString stem =
        plain.match(database).hasMatch()
            ? database
            : QString::fromLatin1(
                  QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    // For database "shop" this gives tabel_shop_owner, tabel_shop_reports, tabel_shop_entry,
    // tabel_shop_acceptance, tabel_shop_full and tabel_shop_worker, in the AccessRoles field
    // order.
    const QString prefix = QStringLiteral("tabel_") + stem + u'_';
    return {prefix + QStringLiteral("owner"), prefix + QStringLiteral("reports"),
            prefix + QStringLiteral("entry"), prefix + QStringLiteral("acceptance"),
            prefix + QStringLiteral("full"),  prefix + QStringLiteral("worker")};
}

QString AccessGrant::forRole(Role role) const
{
    // The privilege text is empty when the role gets nothing on this object, and secureAccess
    // skips it.
    return forRoleOf(*this, role);
}

// Each entry is an object as GRANT names it, followed by the privileges for reports, entry,
// acceptance and full; {} grants nothing. "(*)" becomes the table's column list without id, and
// "sequence of T" becomes the sequence behind T.id, both resolved on the server when the grants
// are applied.
const QList<AccessGrant> &accessGrants()
{
    // Reports: the register's lists, every report and the history. Entry: new entries and their hours
    // in the time sheet, the pickers. Acceptance: the acceptance mark alone. Full: everything the
    // windows do; the time sheet's rebuild only through its function.
    static const QString sel = QStringLiteral("SELECT");
    // The "books" set lets full add and change rows column by column, never writing id, and delete
    // whole rows.
    static const QString books = QStringLiteral("SELECT, INSERT(*), UPDATE(*), DELETE");
    // Built once on first call and shared by reference for the life of the program.
    static const QList<AccessGrant> grants = {
        {QStringLiteral("schema accounts_dep"), QStringLiteral("USAGE"), QStringLiteral("USAGE"),
         QStringLiteral("USAGE"), QStringLiteral("USAGE")},
        {QStringLiteral("schema cmn_contractor"), QStringLiteral("USAGE"), QStringLiteral("USAGE"),
         QStringLiteral("USAGE"), QStringLiteral("USAGE")},
        {QStringLiteral("schema cmn_gds_and_srv"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("schema hrms_staffpos"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("schema cmn_department"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("schema adm_role"), {}, {}, {}, QStringLiteral("USAGE")},
        // Every client raises the program's version record (a newer build), through the owner's
        // function that never lowers it.
        {QStringLiteral("table accounts_dep.ver"), sel, sel, sel, sel},
        {QStringLiteral("function accounts_dep.tabel_raise_version(integer, integer)"),
         QStringLiteral("EXECUTE"), QStringLiteral("EXECUTE"), QStringLiteral("EXECUTE"),
         QStringLiteral("EXECUTE")},
        {QStringLiteral("table accounts_dep.tabel_schema"), sel, sel, sel, sel},
        {QStringLiteral("table accounts_dep.tabel_access"), sel, sel, sel, sel},
        {QStringLiteral("table accounts_dep.tabel_users"), QStringLiteral("SELECT(login, name)"),
         QStringLiteral("SELECT(login, name)"), QStringLiteral("SELECT(login, name)"), sel},
        {QStringLiteral("table accounts_dep.smena"), sel, QStringLiteral("SELECT, INSERT(*)"),
         QStringLiteral("SELECT, UPDATE(ok)"), books},
        {QStringLiteral("sequence of accounts_dep.smena"),
         {},
         QStringLiteral("USAGE"),
         {},
         QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.h_tabel"),
         sel,
         QStringLiteral("SELECT, INSERT(*), UPDATE(*)"),
         {},
         QStringLiteral("SELECT, INSERT(*), UPDATE(*)")},
        {QStringLiteral("sequence of accounts_dep.h_tabel"),
         {},
         QStringLiteral("USAGE"),
         {},
         QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.izdel"), sel, sel, sel, sel},
        {QStringLiteral("table accounts_dep.oper"), sel, sel, sel, books},
        {QStringLiteral("sequence of accounts_dep.oper"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.vid_oper"), sel, sel, sel, books},
        {QStringLiteral("sequence of accounts_dep.vid_oper"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.norm"), {}, sel, {}, books},
        {QStringLiteral("sequence of accounts_dep.norm"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.person"), sel, sel, sel, books},
        {QStringLiteral("sequence of accounts_dep.person"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("table accounts_dep.person_link"),
         {},
         {},
         {},
         QStringLiteral("SELECT, INSERT, UPDATE")},
        {QStringLiteral("table accounts_dep.tabel_history"), sel, sel, sel, sel},
        {QStringLiteral("table cmn_contractor.person"), sel, sel, sel,
         QStringLiteral("SELECT, INSERT(id, s_code, s_caption), UPDATE(s_caption)")},
        {QStringLiteral("table cmn_gds_and_srv.gds_and_srv"),
         {},
         {},
         {},
         QStringLiteral("SELECT, INSERT, UPDATE, DELETE")},
        {QStringLiteral("sequence cmn_gds_and_srv.gds_and_srv_id_seq"), {}, {}, {}, QStringLiteral("USAGE")},
        {QStringLiteral("table hrms_staffpos.staffpos"), {}, {}, {}, sel},
        {QStringLiteral("table cmn_department.department"), {}, {}, {}, sel},
        {QStringLiteral("table adm_role.roles"), {}, {}, {}, sel},
        {QStringLiteral("function accounts_dep.tabel_rebuild_month(integer, integer)"),
         {},
         {},
         {},
         QStringLiteral("EXECUTE")},
        {QStringLiteral("function accounts_dep.tabel_add_user(text, text, text, text)"),
         {},
         {},
         {},
         QStringLiteral("EXECUTE")},
        {QStringLiteral("function accounts_dep.tabel_add_worker_user(text, integer, text)"),
         {},
         {},
         {},
         QStringLiteral("EXECUTE")},
        {QStringLiteral("function accounts_dep.tabel_remove_user(text)"),
         {},
         {},
         {},
         QStringLiteral("EXECUTE")},
        {QStringLiteral("function accounts_dep.tabel_set_password(text, text)"),
         {},
         {},
         {},
         QStringLiteral("EXECUTE")},
        {QStringLiteral("function accounts_dep.tabel_change_password(text)"), QStringLiteral("EXECUTE"),
         QStringLiteral("EXECUTE"), QStringLiteral("EXECUTE"), QStringLiteral("EXECUTE")},
    };
    // The worker role is absent here: grantWorkerRows gives it its own narrower rights.
    return grants;
}

namespace {
QVariant scalar(Connection *c, const QString &sql, const QVariantList &values = {})
{
    // Values bind to the "?" placeholders in order.
    QSqlQuery q = execBound(c, sql, values);
    // Returns the first column of the first row, or a null QVariant when the query returns no
    // rows; callers' toString then gives an empty string and toBool gives false.
    return q.next() ? q.value(0) : QVariant();
}

void run(Connection *c, const QString &sql)
{
    // The result set is discarded; any failure surfaces from execBound.
    execBound(c, sql, {});
}

QString literal(const QString &text)
{
    // Makes an SQL string literal by doubling single quotes, so O'Neil becomes 'O''Neil'. It is
    // used where a value is spliced into a DO block or an INSERT that cannot take bound
    // parameters.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

QString ident(Connection *c, const QString &name)
{
    // Quoting is left to the server's quote_ident, so a role name that needs quotes, such as one
    // with capitals, comes back double-quoted exactly as the server would parse it. This costs one
    // round trip per call.
    return scalar(c, QStringLiteral("select quote_ident(?)"), {name}).toString();
}

// The order is shared: sessionRole reads its four columns in this order, and secureAccess indexes
// its groups list by it (0 reports, 1 entry, 2 acceptance, 3 full).
const QList<Role> kRoles = {Role::Reporting, Role::Entry, Role::Acceptance, Role::Full};

// "INSERT(*)" with the table's columns but id written out.
QString expanded(Connection *c, const QString &privileges, const QString &table)
{
    // Privileges without "(*)", such as SELECT or USAGE, pass through untouched and need no query.
    if (!privileges.contains(QLatin1String("(*)")))
        return privileges;
    // The list comes from the live catalogue in column order and skips dropped columns and system
    // columns (attnum <= 0). Leaving id out means a grantee cannot write id and must take it from
    // its default.
    const QString columns =
        scalar(c,
               QStringLiteral(
                   "select string_agg(quote_ident(attname), ', ' order by attnum) from pg_attribute "
                   "where attrelid = ?::regclass and attnum > 0 and not attisdropped and attname <> 'id'"),
               {table})
            .toString();
    QString out = privileges;
    // Every "(*)" gets the same list, so "SELECT, INSERT(*), UPDATE(*)" on h_tabel becomes
    // "SELECT, INSERT(a, b, …), UPDATE(a, b, …)".
    out.replace(QLatin1String("(*)"), u'(' + columns + u')');
    return out;
}

// The object as GRANT names it; a sequence "of" a table is its id's.
QString grantTarget(Connection *c, const QString &object)
{
    if (object.startsWith(QLatin1String("sequence of "))) {
        // "sequence of " is 12 characters, so "sequence of accounts_dep.smena" leaves
        // "accounts_dep.smena".
        const QString table = object.mid(12);
        // pg_get_serial_sequence returns the schema-qualified sequence that a serial or identity
        // id column owns, or null when id has none.
        const QString sequence =
            scalar(c, QStringLiteral("select pg_get_serial_sequence(?, 'id')"), {table}).toString();
        // A table whose id has no sequence of its own is a database that --prepare-database has
        // not brought up to date, so the whole switch stops here.
        if (sequence.isEmpty())
            throw DataError(QStringLiteral("У столбца id таблицы %1 нет своей последовательности: выполните "
                                           "--prepare-database.")
                                .arg(table));
        return QStringLiteral("sequence ") + sequence;
    }
    // Schemas, tables and functions are already written the way GRANT takes them.
    return object;
}

QString loadFunctions(const AccessRoles &roles)
{
    loadAccessResources();
    QFile f(QStringLiteral(":/access/functions.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Нет текста функций доступа в программе."));
    // The resource is UTF-8 SQL with @name@ placeholders, one for each AccessRoles field.
    QString sql = QString::fromUtf8(f.readAll());
    // The names go in as they stand, unquoted. That holds as SQL identifiers because
    // accessRolesFor only yields lower-case letters, digits and underscores.
    sql.replace(QLatin1String("@owner@"), roles.owner);
    sql.replace(QLatin1String("@reports@"), roles.reports);
    sql.replace(QLatin1String("@entry@"), roles.entry);
    sql.replace(QLatin1String("@acceptance@"), roles.acceptance);
    sql.replace(QLatin1String("@full@"), roles.full);
    sql.replace(QLatin1String("@worker@"), roles.worker);
    return sql;
}

// What a worker's page reads beyond the program's own tables: his name and the products of his
// entries, and nothing else of the enterprise's books. The views run as their owner, so each says
// whose rows it gives.
void createWorkerViews(Connection *c)
{
    // An s_code made only of 1 to 9 digits, with optional spaces, is cast to integer. Any other
    // s_code gives NULL and never matches, so a code that is not a worker number cannot fail the
    // cast or match anyone. The subselect runs tabel_my_worker once per query, not once per row.
    run(c, QStringLiteral(
               "create or replace view accounts_dep.tabel_own_person with (security_barrier) as "
               "select p.* from cmn_contractor.person p where case when p.s_code ~ '^ *[0-9]{1,9} *$' "
               "then p.s_code::integer end = (select accounts_dep.tabel_my_worker())"));
    // security_barrier makes the server apply the view's own filter before any function in the
    // caller's WHERE clause, so those functions cannot see rows the filter drops.
    run(c, QStringLiteral("create or replace view accounts_dep.tabel_own_izdel with (security_barrier) as "
                          "select i.* from accounts_dep.izdel i where i.id in (select s.i_id from "
                          "accounts_dep.smena s where s.w_id = (select accounts_dep.tabel_my_worker()))"));
}

// Row-level security on what a worker's page reads: his entries and hours, and of the books only the
// rows his entries name. Every other group keeps every row; the policies name the groups, so that
// the server drops them from a query's plan for anyone else at no cost.
void grantWorkerRows(Connection *c, const AccessRoles &roles, const QStringList &groups)
{
    // The staff list is the owner plus the four groups, already quoted by the caller.
    const QString worker = ident(c, roles.worker);
    const QString staff = ident(c, roles.owner) + QStringLiteral(", ") + groups.join(u", ");
    // For each table, the rows a worker may read. oper, vid_oper and norm reach him through smena
    // and oper, whose own policies apply inside these subqueries, so the chain narrows to what his
    // entries name.
    const QList<std::pair<QString, QString>> own = {
        {QStringLiteral("accounts_dep.smena"),
         QStringLiteral("w_id = (select accounts_dep.tabel_my_worker())")},
        {QStringLiteral("accounts_dep.h_tabel"),
         QStringLiteral("w_id = (select accounts_dep.tabel_my_worker())")},
        {QStringLiteral("accounts_dep.oper"),
         QStringLiteral("id in (select s.o_id from accounts_dep.smena s)")},
        {QStringLiteral("accounts_dep.vid_oper"),
         QStringLiteral("id in (select o.vid from accounts_dep.oper o)")},
        {QStringLiteral("accounts_dep.norm"),
         QStringLiteral("o_id in (select s.o_id from accounts_dep.smena s)")},
    };
    for (const auto &[table, rows] : own) {
        // Once row-level security is enabled, a role with no matching policy sees no rows, so the
        // staff policy below is needed for the groups to keep every row. The table's owner
        // bypasses the policies unless forced.
        run(c, QStringLiteral("alter table %1 enable row level security").arg(table));
        // Dropping both policies before creating them lets secureAccess run again and replace them
        // with the current role names.
        run(c, QStringLiteral("drop policy if exists tabel_staff on %1").arg(table));
        run(c, QStringLiteral("drop policy if exists tabel_worker_own on %1").arg(table));
        run(c, QStringLiteral("create policy tabel_staff on %1 for all to %2 using (true) with check (true)")
                   .arg(table, staff));
        run(c, QStringLiteral("create policy tabel_worker_own on %1 for select to %2 using (%3)")
                   .arg(table, worker, rows));
        // The worker only gets SELECT; the worker policy is SELECT-only as well, so he cannot
        // write these tables.
        run(c, QStringLiteral("grant select on %1 to %2").arg(table, worker));
    }
    run(c, QStringLiteral("grant usage on schema accounts_dep to %1").arg(worker));
    // Besides his own rows, the worker reads his person and products through the two views, plus
    // the three records every client reads before and after login.
    run(c, QStringLiteral("grant select on accounts_dep.tabel_own_person, accounts_dep.tabel_own_izdel, "
                          "accounts_dep.tabel_access, accounts_dep.tabel_schema, accounts_dep.ver to %1")
               .arg(worker));
    run(c, QStringLiteral("grant execute on function accounts_dep.tabel_my_worker(), "
                          "accounts_dep.tabel_worker_me(), accounts_dep.tabel_change_password(text) to %1")
               .arg(worker));
}

} // namespace

AccessState readAccess(Connection *connection)
{
    AccessState state;
    // Before secureAccess has ever run there is no access table; the default AccessState then
    // stands for the shared-login mode.
    if (!scalar(connection, QStringLiteral("select to_regclass('accounts_dep.tabel_access') is not null"))
             .toBool())
        return state;
    QSqlQuery q =
        execBound(connection,
                  QStringLiteral("select owner, reports, entry, acceptance, full_access, shared_login, "
                                 "switched_at, switched_by from accounts_dep.tabel_access"),
                  {});
    // The check on the table's "one" column allows at most one row; an empty table is treated like
    // a missing one.
    if (!q.next())
        return state;
    state.personal = true;
    state.roles = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toString(), QString()};
    // Not in the record: named as the others are, after the owner.
    if (state.roles.owner.endsWith(QLatin1String("owner")))
        state.roles.worker = state.roles.owner.chopped(5) + QStringLiteral("worker");
    state.sharedLogin = q.value(5).toString();
    state.since = q.value(6).toDateTime();
    state.by = q.value(7).toString();
    return state;
}

Role sessionRole(Connection *connection, const AccessRoles &roles)
{
    // The four columns are membership in reports, entry, acceptance and full, in kRoles order.
    // MEMBER also counts membership through other roles.
    QSqlQuery q =
        execBound(connection,
                  QStringLiteral("select pg_has_role(session_user, ?, 'MEMBER'), pg_has_role(session_user, "
                                 "?, 'MEMBER'), pg_has_role(session_user, ?, 'MEMBER'), "
                                 "pg_has_role(session_user, ?, 'MEMBER')"),
                  {roles.reports, roles.entry, roles.acceptance, roles.full});
    if (!q.next())
        return Role::None;
    // The first group the login belongs to wins, so a member of both entry and full is reported as
    // Entry.
    for (int i = 0; i < kRoles.size(); ++i)
        if (q.value(i).toBool())
            return kRoles.at(i);
    // Workers and anyone outside the four groups get None.
    return Role::None;
}

void secureAccess(Connection *connection, const QString &database,
                  const std::function<void(const QString &)> &progress)
{
    Connection *c = connection;
    // The administrator's own name is later granted the owner role.
    const QString admin = scalar(c, QStringLiteral("select current_user")).toString();
    const QString shared = sharedLogin();
    // Running as the shared login would revoke the rights of the very role doing the work, so it
    // is refused before anything changes.
    if (admin == shared)
        throw DataError(
            QStringLiteral("Администратор должен входить под своим именем, не под общим входом %1: "
                           "общий вход теряет права на таблицы программы.")
                .arg(shared));
    // Creating the roles below needs superuser or CREATEROLE.
    if (!scalar(c,
                QStringLiteral("select rolsuper or rolcreaterole from pg_roles where rolname = current_user"))
             .toBool())
        throw DataError(
            QStringLiteral("Пользователь %1 не может создавать роли (нужен CREATEROLE).").arg(admin));
    // Lists the program's relations whose owner the administrator cannot act as. Handing them to
    // the owner role later would fail on these, so the run stops first with their names.
    const QString notOwned =
        scalar(c, QStringLiteral(
                      "select string_agg(c.relname, ', ' order by c.relname) from pg_class c join "
                      "pg_namespace n on n.oid = c.relnamespace where n.nspname = 'accounts_dep' and "
                      "c.relkind in ('r', 'p', 'v', 'm', 'S') and not pg_has_role(c.relowner, 'USAGE')"))
            .toString();
    if (!notOwned.isEmpty())
        throw DataError(
            QStringLiteral("Пользователь %1 не владеет таблицами программы: %2.").arg(admin, notOwned));

    // The secure functions replace the history's: a change not yet applied could bring back the old.
    if (!schemaBehindMessage(c, database, QString()).isEmpty())
        throw DataError(QStringLiteral("База данных не подготовлена для этой версии программы: сначала "
                                       "выполните --prepare-database."));
    const AccessRoles roles = accessRolesFor(database);
    // Every change from here to commit happens in one transaction, so the switch takes effect as a
    // whole.
    Transaction t(*c);
    // Hides the notices from "if not exists" and "if exists" clauses on repeated runs.
    run(c, QStringLiteral("set local client_min_messages = warning"));
    // The try-variant fails at once instead of waiting. The transaction-scoped lock is released by
    // the commit or rollback, and it shares its key with the schema preparation, so the two never
    // overlap.
    if (!scalar(c, QStringLiteral("select pg_try_advisory_xact_lock(?, 0)"), {int(locks::SchemaPrepare)})
             .toBool())
        throw DataError(
            QStringLiteral("База данных сейчас готовится другим администратором. Повторите позже."));

    progress(QStringLiteral("Роли: владелец %1 (без входа), группы %2, %3, %4, %5, работники %6.")
                 .arg(roles.owner, roles.reports, roles.entry, roles.acceptance, roles.full, roles.worker));
    const QString owner = ident(c, roles.owner);
    for (const QString &role :
         {roles.owner, roles.reports, roles.entry, roles.acceptance, roles.full, roles.worker}) {
        // Made once; a second run, or another database's run at the same moment, finds it there.
        run(c, QStringLiteral("do $$ begin create role %1 nologin; exception when duplicate_object or "
                              "unique_violation then null; end $$")
                   .arg(ident(c, role)));
        // A role of that name that can log in belongs to someone else; turning it into a group
        // would hand out that login's rights, so the run stops.
        const bool canLogin =
            scalar(c, QStringLiteral("select rolcanlogin from pg_roles where rolname = ?"), {role}).toBool();
        if (canLogin)
            throw DataError(
                QStringLiteral("Роль %1 уже есть на сервере и с ней входят: выберите для базы другое "
                               "имя.")
                    .arg(role));
    }
    // The owner makes the users; the administrator acts as it (its member).
    run(c, QStringLiteral("alter role %1 nologin createrole").arg(owner));
    // Membership lets the administrator give objects to the owner and act as it from here on.
    run(c, QStringLiteral("grant %1 to %2").arg(owner, ident(c, admin)));

    // The boolean primary key with check (one) allows one row at most, which the upsert at the end
    // relies on.
    run(c, QStringLiteral(
               "create table if not exists accounts_dep.tabel_access (one boolean primary key default "
               "true check (one), owner name not null, reports name not null, entry name not null, "
               "acceptance name not null, full_access name not null, shared_login name not null, "
               "switched_at timestamptz not null default now(), switched_by name not null)"));
    run(c, QStringLiteral(
               "create table if not exists accounts_dep.tabel_users (login name primary key, name text, "
               "role text not null, added_at timestamptz not null default now(), added_by name, "
               "removed_at timestamptz, removed_by name)"));
    // Adds columns that a table made by an earlier run may lack.
    run(c, QStringLiteral("alter table accounts_dep.tabel_users add column if not exists worker_id integer, "
                          "add column if not exists must_change boolean not null default false"));
    // The functions are created after both tables exist, since they refer to them.
    run(c, loadFunctions(roles));
    createWorkerViews(c);

    progress(
        QStringLiteral("Таблицы, последовательности и функции программы переходят к %1.").arg(roles.owner));
    run(c, QStringLiteral("alter schema accounts_dep owner to %1").arg(owner));
    // Gives the owner each table, view, materialised view, foreign table and free-standing
    // sequence in accounts_dep, then each function. Sequences that a column owns (dependency 'a'
    // or 'i') are left out: they follow their table's change of owner, and the server refuses to
    // move them on their own.
    run(c,
        QStringLiteral(
            "do $$ declare r record; begin "
            "for r in select c.oid::regclass::text as name from pg_class c join pg_namespace n on n.oid = "
            "c.relnamespace where n.nspname = 'accounts_dep' and (c.relkind in ('r', 'p', 'v', 'm', 'f') or "
            "(c.relkind = 'S' and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass "
            "and d.objid = c.oid and d.deptype in ('a', 'i')))) loop "
            "execute format('alter table %s owner to %s', r.name, %1); end loop; "
            "for r in select p.oid::regprocedure::text as name from pg_proc p join pg_namespace n on n.oid = "
            "p.pronamespace where n.nspname = 'accounts_dep' loop "
            "execute format('alter function %s owner to %s', r.name, %1); end loop; end $$")
            .arg(literal(owner)));
    // What a view and the import read and write through it, the owner may.
    run(c, QStringLiteral("grant usage on schema cmn_gds_and_srv, cmn_contractor to %1").arg(owner));
    run(c, QStringLiteral(
               "grant select, insert, update, delete on cmn_gds_and_srv.gds_and_srv, cmn_contractor.person "
               "to %1")
               .arg(owner));
    run(c, QStringLiteral("grant usage, select, update on sequence cmn_gds_and_srv.gds_and_srv_id_seq to %1")
               .arg(owner));

    // The enterprise's tables the program reads and writes, with their schemas, where the shared login
    // owns them: it could plant a trigger there that runs as whoever writes them, the administrator
    // too. The owner takes them; the shared login keeps what the enterprise's other programs do.
    run(c, QStringLiteral(
               "do $$ declare r record; begin "
               "for r in select n.nspname from pg_namespace n where n.nspname in ('cmn_contractor', "
               "'cmn_gds_and_srv', 'hrms_staffpos', 'cmn_department', 'adm_role') and "
               "pg_get_userbyid(n.nspowner) = %1 loop "
               "execute format('alter schema %I owner to %I', r.nspname, %2); "
               "execute format('grant usage, create on schema %I to %I', r.nspname, %1); end loop; "
               "for r in select c.oid::regclass::text as name from pg_class c where c.oid in ("
               "to_regclass('cmn_contractor.person'), to_regclass('cmn_gds_and_srv.gds_and_srv'), "
               "to_regclass('hrms_staffpos.staffpos'), to_regclass('cmn_department.department'), "
               "to_regclass('adm_role.roles')) and pg_get_userbyid(c.relowner) = %1 loop "
               "execute format('alter table %s owner to %I', r.name, %2); "
               "execute format('grant select, insert, update, delete, truncate, references on %s to %I', "
               "r.name, %1); end loop; "
               "if pg_get_serial_sequence('cmn_gds_and_srv.gds_and_srv', 'id') is not null then "
               "execute format('grant usage, select, update on sequence %s to %I', "
               "pg_get_serial_sequence('cmn_gds_and_srv.gds_and_srv', 'id'), %1); end if; end $$")
               .arg(literal(shared), literal(roles.owner)));
    // Only a warning: changing the database's owner is left to the administrator.
    if (scalar(c,
               QStringLiteral("select pg_get_userbyid(datdba) = ? from pg_database where datname = "
                              "current_database()"),
               {shared})
            .toBool())
        progress(QStringLiteral("Внимание: база данных принадлежит общему входу %1 и он может менять её "
                                "настройки. Передайте её администратору: ALTER DATABASE %2 OWNER TO …")
                     .arg(shared, database));

    progress(QStringLiteral("Общий вход %1 теряет права на таблицы программы.").arg(shared));
    const QString sharedId = ident(c, shared);
    QStringList groups;
    for (Role role : kRoles)
        groups << ident(c, roles.group(role));
    // Everyone who might hold old rights in accounts_dep: public, the shared login, the four
    // groups and the worker role. Their rights are cleared so that only the grants below remain.
    const QString everyone = QStringLiteral("public, ") + sharedId + QStringLiteral(", ") +
                             groups.join(u", ") + QStringLiteral(", ") + ident(c, roles.worker);
    run(c, QStringLiteral("revoke all on all tables in schema accounts_dep from %1").arg(everyone));
    run(c, QStringLiteral("revoke all on all sequences in schema accounts_dep from %1").arg(everyone));
    run(c, QStringLiteral("revoke all on all functions in schema accounts_dep from %1").arg(everyone));
    run(c, QStringLiteral("revoke all on schema accounts_dep from %1").arg(everyone));
    // The revoke runs only if the shared login is a member of the owner, which avoids the server's
    // warning when it is not.
    run(c, QStringLiteral("do $$ begin if pg_has_role(%1, %2, 'MEMBER') then execute %3; end if; end $$")
               .arg(literal(shared), literal(roles.owner),
                    literal(QStringLiteral("revoke %1 from %2").arg(owner, sharedId))));
    // Before a login: which window to show, the version and the database's changes.
    run(c, QStringLiteral("grant usage on schema accounts_dep to %1").arg(sharedId));
    run(c, QStringLiteral(
               "grant select on accounts_dep.tabel_access, accounts_dep.ver, accounts_dep.tabel_schema "
               "to %1")
               .arg(sharedId));

    progress(QStringLiteral("Группам выдаются права их ролей."));
    // Each object in accessGrants is granted to the groups in kRoles order.
    for (const AccessGrant &g : accessGrants()) {
        const QString target = grantTarget(c, g.object);
        // The last space-separated word is the table name for "table …" and "sequence of …"
        // entries; expanded only needs it when "(*)" is present, which only table entries carry.
        const QString table = g.object.section(u' ', -1);
        // Only tables are reset here: revoking all on a table also drops its column grants, so a
        // column a previous run granted and the list no longer names does not linger. Sequences,
        // schemas and functions were cleared for the groups above.
        if (!target.startsWith(QLatin1String("schema")) && !target.startsWith(QLatin1String("function")) &&
            !g.object.startsWith(QLatin1String("sequence")))
            run(c, QStringLiteral("revoke all on table %1 from %2").arg(table, groups.join(u", ")));
        for (int i = 0; i < kRoles.size(); ++i) {
            const QString privileges = g.forRole(kRoles.at(i));
            if (privileges.isEmpty())
                continue;
            run(c, QStringLiteral("grant %1 on %2 to %3")
                       .arg(expanded(c, privileges, table), target, groups.at(i)));
        }
    }
    // The history: entry and acceptance read the entries' lines alone.
    run(c, QStringLiteral("alter table accounts_dep.tabel_history enable row level security"));
    run(c, QStringLiteral("drop policy if exists tabel_history_read on accounts_dep.tabel_history"));
    run(c, QStringLiteral("drop policy if exists tabel_history_entries on accounts_dep.tabel_history"));
    // Policies for the same command combine with OR, so reports and full see every history row,
    // while entry and acceptance see only rows whose tbl is 'smena'.
    run(c,
        QStringLiteral("create policy tabel_history_read on accounts_dep.tabel_history for select to %1, %2 "
                       "using (true)")
            .arg(groups.at(0), groups.at(3)));
    run(c, QStringLiteral(
               "create policy tabel_history_entries on accounts_dep.tabel_history for select to %1, %2 "
               "using (tbl = 'smena')")
               .arg(groups.at(1), groups.at(2)));
    progress(QStringLiteral("Работники читают только свои строки."));
    // groups is passed already quoted and joined into the staff policy.
    grantWorkerRows(c, roles, groups);

    // The upsert keeps one row. On a repeated run the role names and shared login are updated,
    // while switched_at and switched_by keep the values from the first insert.
    run(c, QStringLiteral(
               "insert into accounts_dep.tabel_access (owner, reports, entry, acceptance, full_access, "
               "shared_login, switched_by) values (%1, %2, %3, %4, %5, %6, current_user) "
               "on conflict (one) do update set owner = excluded.owner, reports = excluded.reports, entry = "
               "excluded.entry, acceptance = excluded.acceptance, full_access = excluded.full_access, "
               "shared_login = excluded.shared_login")
               .arg(literal(roles.owner), literal(roles.reports), literal(roles.entry),
                    literal(roles.acceptance), literal(roles.full), literal(shared)));
    // The switch takes effect here. Nothing done above, including the role changes, is visible to
    // other sessions until this point.
    t.commit();
    progress(QStringLiteral("База данных переведена на личные входы."));
}

QString roleKey(Role role)
{
    // These keys are the values stored in tabel_users.role and passed to tabel_add_user;
    // Role::None gives an empty key.
    switch (role) {
    case Role::Reporting:
        return QStringLiteral("reports");
    case Role::Entry:
        return QStringLiteral("entry");
    case Role::Acceptance:
        return QStringLiteral("acceptance");
    case Role::Full:
        return QStringLiteral("full");
    case Role::None:
        break;
    }
    return QString();
}

Role roleFromKey(const QString &key)
{
    // Unknown keys, including "worker" and an empty string, map to None.
    for (Role role : kRoles)
        if (roleKey(role) == key)
            return role;
    return Role::None;
}

QString loginProblem(const QString &login)
{
    // As the server's function checks it: PostgreSQL keeps 63 bytes of a name.
    static const QRegularExpression pattern(QStringLiteral("^[\\w.@-]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // One message covers both the wrong characters and a name that is too long; an empty login
    // fails the pattern.
    if (!pattern.match(login).hasMatch() || login.toUtf8().size() > 63)
        return QStringLiteral("Имя пользователя: от 1 до 63 букв, цифр и знаков _ . @ -.");
    return QString();
}

QString passwordProblem(const QString &password)
{
    // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts as 2.
    if (password.size() < 8)
        return QStringLiteral("Пароль должен быть не короче 8 знаков.");
    // trimmed() strips any leading or trailing whitespace, not only spaces: a password ending in a
    // tab also fails here.
    if (password.trimmed() != password)
        return QStringLiteral("Пароль не должен начинаться или кончаться пробелом.");
    // Rejects tabs, newlines and other C0 and C1 control characters anywhere in the password.
    for (QChar ch : password)
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("Пароль не должен содержать управляющих символов.");
    return QString();
}

QList<AccessUser> accessUsers(Connection *connection)
{
    QList<AccessUser> out;
    // Removed users keep their row with removed_at set and are left out. A missing name shows as
    // an empty string.
    QSqlQuery q =
        execBound(connection,
                  QStringLiteral("select login, coalesce(name, ''), role, added_at from "
                                 "accounts_dep.tabel_users where removed_at is null order by login"),
                  {});
    while (q.next())
        out << AccessUser{q.value(0).toString(), q.value(1).toString(), roleFromKey(q.value(2).toString()),
                          q.value(3).toDateTime(), q.value(2).toString() == QLatin1String("worker")};
    return out;
}

namespace {
void requirePassword(const QString &password)
{
    const QString problem = passwordProblem(password);
    // The first problem found becomes the DataError message shown to the user.
    if (!problem.isEmpty())
        throw DataError(problem);
}
} // namespace

void addAccessUser(Connection *connection, const QString &login, Role role, const QString &name,
                   const QString &password)
{
    // An empty password is allowed and skips the checks; the server function then receives a null
    // in its place.
    if (!password.isEmpty())
        requirePassword(password);
    // Only the secret that scramSecret derives from the password and login is sent; the password
    // text is not part of the call.
    execBound(connection, QStringLiteral("select accounts_dep.tabel_add_user(?, ?, ?, ?)"),
              {login, roleKey(role), name,
               password.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                  : QVariant(scramSecret(password, login))});
}

void removeAccessUser(Connection *connection, const QString &login)
{
    // All the work, including the check that the caller may do it, is in the server function,
    // which only the full group may execute.
    execBound(connection, QStringLiteral("select accounts_dep.tabel_remove_user(?)"), {login});
}

void setAccessPassword(Connection *connection, const QString &login, const QString &password)
{
    // The secret is derived with the login, so the login passed here must be the exact server role
    // name.
    requirePassword(password);
    execBound(connection, QStringLiteral("select accounts_dep.tabel_set_password(?, ?)"),
              {login, scramSecret(password, login)});
}

void changeOwnPassword(Connection *connection, const QString &password)
{
    requirePassword(password);
    // session_user is the name the connection logged in with, even if a SET ROLE has changed
    // current_user, so the secret is made for the login whose password changes.
    const QString login = scalar(connection, QStringLiteral("select session_user")).toString();
    // This is the one password function that every group and the worker role may execute.
    execBound(connection, QStringLiteral("select accounts_dep.tabel_change_password(?)"),
              {scramSecret(password, login)});
}

void addWorkerUser(Connection *connection, const QString &login, int worker, const QString &password)
{
    if (!password.isEmpty())
        requirePassword(password);
    // As in addAccessUser, an empty password sends a typed null string.
    execBound(connection, QStringLiteral("select accounts_dep.tabel_add_worker_user(?, ?, ?)"),
              {login, worker,
               password.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                  : QVariant(scramSecret(password, login))});
}

QString workerLogin(Connection *connection, int worker)
{
    // Returns an empty string when the worker has no active login.
    return scalar(connection,
                  QStringLiteral("select login from accounts_dep.tabel_users where worker_id = ? and role = "
                                 "'worker' and removed_at is null"),
                  {worker})
        .toString();
}

QString firstPassword()
{
    // No 0/O, 1/l/I: read off a slip of paper.
    static const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789");
    QString out;
    // Ten picks from 32 give 32^10 = 2^50 possible passwords. bounded() draws evenly over the
    // range, and the system generator takes its randomness from the operating system.
    for (int i = 0; i < 10; ++i)
        out += letters.at(int(QRandomGenerator::system()->bounded(quint32(letters.size()))));
    return out;
}

} // namespace tabel

/*
 * Runs the administrator's database commands without a window: managing user access, checking and
 * preparing the schema, and printing help or the version. runDatabaseCommand parses the connection
 * arguments. If any user command is given, it hands the run to runUserCommand. Otherwise it opens
 * a native-driver connection, prepares the schema if asked, and checks it. Both paths ask for the
 * login's own password on the terminal, but only when none was given and stdin is a terminal.
 * Results go to stdout and failures to stderr as a single line. The return value is the process
 * exit code: 0 on success, 1 on refusal or error.
 */
#include "app/databasecommand.h"

#include "app/buildstamp.h"
#include "app/commandline.h"
#include "app/terminalinput.h"
#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/sqlexec.h"
#include "shop/access.h"
#include "shop/databaseschema.h"

#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <exception>

namespace tabel {

namespace {
// If any of these options is set, runDatabaseCommand sends the run to runUserCommand instead of
// the schema check, so an option added here is routed there.
const QStringList kUserCommands = {QStringLiteral("secure-access"), QStringLiteral("add-user"),
                                   QStringLiteral("remove-user"), QStringLiteral("set-password"),
                                   QStringLiteral("list-users")};

// Returns an empty string when the option is absent, so callers test isEmpty; an option given with
// an empty value looks the same as a missing one.
QString optionValue(const ProgramArguments &arguments, const QString &option)
{
    return arguments.value(option).value_or(QString());
}

// A new password: one line of stdin with --password-stdin, else typed twice on the terminal.
QString newPassword(const ProgramArguments &arguments, const QString &login)
{
    // With --password-stdin, one line is read with no prompt and no second entry.
    if (arguments.isSet(QStringLiteral("password-stdin")))
        return readInputLine(QString(), true);
    // Without that flag the password must be typed on a terminal; piped input is refused here
    // rather than read as two lines.
    if (!stdinIsTerminal())
        throw DataError(QStringLiteral("Пароль вводится на терминале или одной строкой с --password-stdin."));
    const QString first = readInputLine(QStringLiteral("Новый пароль для %1: ").arg(login), true);
    const QString second = readInputLine(QStringLiteral("Ещё раз: "), true);
    // A mismatch throws before anything reaches the database.
    if (first != second)
        throw DataError(QStringLiteral("Пароли не совпадают. Ничего не изменено."));
    return first;
}

// The administrator's or user's own password, when libpq has none for him (PGPASSWORD, ~/.pgpass
// are read by libpq itself): asked on the terminal.
void askLoginPassword(CommandLine &commandLine)
{
    // Nothing is asked when no login is named, a password is already set, or stdin is not a
    // terminal; the connection then goes out with whatever password it has, and libpq looks for
    // one itself.
    if (commandLine.login.user.isEmpty() || !commandLine.login.password.isEmpty() || !stdinIsTerminal())
        return;
    commandLine.login.password =
        readInputLine(QStringLiteral("Пароль пользователя %1: ").arg(commandLine.login.user), true);
}

// commandLine is taken by value because askLoginPassword writes the typed password into it. The
// order is: require a named login, confirm --secure-access, connect, require a personal-login
// database, then act on the first matching option: list-users, add-user with role worker, add-user
// with another role, remove-user, and otherwise set-password.
int runUserCommand(const ProgramArguments &arguments, CommandLine commandLine, QTextStream &out)
{
    // Every user command runs under a named login, never the shared one.
    if (commandLine.login.user.isEmpty())
        throw DataError(QStringLiteral("Укажите, кто выполняет команду: --admin-user ИМЯ (администратор) или "
                                       "--user ИМЯ (пользователь с полным доступом)."));
    const bool secure = arguments.isSet(QStringLiteral("secure-access"));
    // --secure-access asks for confirmation before connecting, since it takes the shared login's
    // rights on the program's tables away.
    if (secure) {
        out << QStringLiteral("Права в базе %1 будет решать сервер: у каждого свой вход, роли — группы на "
                              "сервере, история пишется от имени вошедшего.\n"
                              "Общий вход %2 потеряет права на таблицы программы: клиенты прежних версий и "
                              "всё, что входит под ним, на этой базе работать перестанут.\n"
                              "Продолжить? (да/нет): ")
                   .arg(commandLine.database, sharedLogin())
            << Qt::flush;
        // The answer is trimmed and lower-cased, so "Да" or " YES " are accepted; anything else,
        // including an empty line, leaves the database untouched and exits 1.
        const QString answer = readInputLine(QString(), false).trimmed().toLower();
        // When input is piped the typed answer is not echoed, so a line break is written to end
        // the prompt line.
        if (!stdinIsTerminal())
            out << Qt::endl;
        if (answer != u"да" && answer != u"д" && answer != QLatin1String("yes") &&
            answer != QLatin1String("y")) {
            out << QStringLiteral("Ничего не изменено.") << Qt::endl;
            return 1;
        }
    }
    askLoginPassword(commandLine);
    Connection connection(QStringLiteral("tabel_admin"));
    // The native driver is used whatever the driver setting says.
    connection.setDriver(Connection::Driver::Native);
    connection.setConnectionString(commandLine.connectionString());
    connection.open();
    const auto say = [&out](const QString &line) { out << line << Qt::endl; };
    if (secure) {
        // secureAccess reports its progress through say; nothing below runs for this command.
        secureAccess(&connection, commandLine.database, say);
        return 0;
    }
    // Every other user command needs personal logins; on a shared-login database the run stops
    // here and points to --secure-access.
    if (!readAccess(&connection).personal)
        throw DataError(QStringLiteral("База %1 не переведена на личные входы: сначала --secure-access.")
                            .arg(commandLine.database));
    if (arguments.isSet(QStringLiteral("list-users"))) {
        // Prints one tab-separated line per user: login, then "worker" or the role key, then name,
        // then the time added.
        for (const AccessUser &u : accessUsers(&connection))
            say(QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(u.login, u.worker ? QStringLiteral("worker") : roleKey(u.role), u.name,
                         u.added.toString(QStringLiteral("dd.MM.yyyy hh:mm"))));
        return 0;
    }
    // The worker role takes its own branch, ahead of the general add-user, because it needs a
    // positive worker number instead of a name.
    if (arguments.isSet(QStringLiteral("add-user")) &&
        optionValue(arguments, QStringLiteral("role")) == QLatin1String("worker")) {
        const QString login = optionValue(arguments, QStringLiteral("add-user"));
        bool number = false;
        // toInt reports failure through number: "12" gives 12, while text that is not a number
        // fails; zero and negative values are refused as well.
        const int worker = optionValue(arguments, QStringLiteral("worker")).toInt(&number);
        if (login.isEmpty() || !number || worker <= 0)
            throw DataError(
                QStringLiteral("Нужно: --add-user ВХОД --role worker --worker НОМЕР [--password-stdin]."));
        const bool given = arguments.isSet(QStringLiteral("password-stdin"));
        // Without --password-stdin nothing is asked: firstPassword supplies the password, and it
        // is printed once below so it can be handed to the worker.
        const QString password = given ? newPassword(arguments, login) : firstPassword();
        addWorkerUser(&connection, login, worker, password);
        say(QStringLiteral("Работнику %1 дан вход %2 на его страницу.").arg(worker).arg(login));
        if (!given)
            say(QStringLiteral("Первый пароль: %1 (сменить при первом входе).").arg(password));
        return 0;
    }
    if (arguments.isSet(QStringLiteral("add-user"))) {
        const QString login = optionValue(arguments, QStringLiteral("add-user"));
        const Role role = roleFromKey(optionValue(arguments, QStringLiteral("role")));
        if (login.isEmpty() || role == Role::None)
            throw DataError(QStringLiteral("Нужно: --add-user ВХОД --role reports|entry|acceptance|full "
                                           "[--name \"Фамилия И.О.\"]."));
        // Looks the login up in the current user list to tell an existing login from a new one.
        const bool known = [&] {
            for (const AccessUser &u : accessUsers(&connection))
                if (u.login == login)
                    return true;
            return false;
        }();
        // A user already there keeps his password unless a new one is given.
        const QString password = known && !arguments.isSet(QStringLiteral("password-stdin"))
                                     ? QString()
                                     : newPassword(arguments, login);
        addAccessUser(&connection, login, role, optionValue(arguments, QStringLiteral("name")), password);
        say(QStringLiteral("Пользователь %1 добавлен с ролью «%2».").arg(login, roleName(role)));
        return 0;
    }
    if (arguments.isSet(QStringLiteral("remove-user"))) {
        const QString login = optionValue(arguments, QStringLiteral("remove-user"));
        removeAccessUser(&connection, login);
        say(QStringLiteral("Пользователь %1 удалён; его строки в истории сохраняют имя.").arg(login));
        return 0;
    }
    // Reached only for set-password, because every other option in kUserCommands returned above.
    const QString login = optionValue(arguments, QStringLiteral("set-password"));
    setAccessPassword(&connection, login, newPassword(arguments, login));
    say(QStringLiteral("Пароль пользователя %1 изменён.").arg(login));
    return 0;
}

// Whether this login may act as the owner of the program's objects (the administrator).
bool ownsProgram(Connection *connection, const AccessState &access)
{
    // pg_has_role with USAGE is true when current_user is the owner role or inherits its rights
    // through membership; the owner role's name is bound as a parameter.
    QSqlQuery q = execBound(connection, QStringLiteral("select pg_has_role(current_user, ?, 'USAGE')"),
                            {access.roles.owner});
    // No row, or a false result, counts as not owning.
    return q.next() && q.value(0).toBool();
}

// Prints one line: either the shared login with the program's passwords, or personal logins with
// since when, who switched them, and the owner role.
void reportAccess(Connection *connection, QTextStream &out)
{
    const AccessState access = readAccess(connection);
    if (!access.personal) {
        out << QStringLiteral("Вход: общий (%1), роли по паролям программы.").arg(sharedLogin()) << Qt::endl;
        return;
    }
    out << QStringLiteral("Вход: личный, права решает сервер (с %1, перевёл %2; владелец %3).")
               .arg(access.since.toString(QStringLiteral("dd.MM.yyyy hh:mm")), access.by, access.roles.owner)
        << Qt::endl;
}
} // namespace

// Returns the exit code. When a user command and --check-database or --prepare-database are both
// given, the user command wins.
int runDatabaseCommand(const ProgramArguments &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Connection-argument refusals are printed as they are, without the prefix used for the errors
    // caught below.
    CommandLine commandLine = parseCommandLine(arguments.connectionArguments());
    if (!commandLine.refusal.isEmpty()) {
        err << commandLine.refusal << Qt::endl;
        return 1;
    }
    // Without --prepare-database the run only checks and changes nothing.
    const bool prepare = arguments.isSet(QStringLiteral("prepare-database"));
    try {
        if (std::any_of(kUserCommands.cbegin(), kUserCommands.cend(),
                        [&](const QString &c) { return arguments.isSet(c); }))
            return runUserCommand(arguments, commandLine, out);
        askLoginPassword(commandLine);
        Connection connection(QStringLiteral("tabel_admin"));
        connection.setDriver(Connection::Driver::Native);
        connection.setConnectionString(commandLine.connectionString());
        connection.open();
        out << QStringLiteral("База данных %1 на %2; программе нужны изменения 1–%3.")
                   .arg(commandLine.database, commandLine.server)
                   .arg(requiredSchemaVersion())
            << Qt::endl;
        bool changed = false;
        // prepareSchema returns whether it changed anything; that choice decides between the two
        // success messages below.
        if (prepare)
            changed = prepareSchema(&connection, [&out](const QString &line) { out << line << Qt::endl; });
        // On a database of personal logins the shared login reads only which changes are applied.
        const AccessState access = readAccess(&connection);
        // A personal login that is not a member of the owner role gets only the applied-changes
        // check instead of the full one. It exits 0 when nothing is missing and 1 with the message
        // otherwise. With --prepare-database this branch is skipped.
        if (!prepare && access.personal && !ownsProgram(&connection, access)) {
            const QString behind = schemaBehindMessage(&connection, commandLine.database, commandLine.server);
            reportAccess(&connection, out);
            out << (behind.isEmpty()
                        ? QStringLiteral("Изменения базы применены. Ключи и последовательности "
                                         "проверит администратор: --check-database --admin-user ИМЯ.")
                        : behind)
                << Qt::endl;
            return behind.isEmpty() ? 0 : 1;
        }
        // The full check runs after preparation, so with --prepare-database it reports what is
        // still missing afterwards.
        const SchemaCheck check = checkSchema(&connection);
        for (const QString &line : check.report())
            out << line << Qt::endl;
        reportAccess(&connection, out);
        if (check.clean()) {
            // Picks one of three success messages: prepared with changes, prepared with nothing to
            // change, or checked and found ready.
            out << (prepare && changed ? QStringLiteral("База данных подготовлена для этой версии программы.")
                    : prepare          ? QStringLiteral("Менять ничего не пришлось: база данных уже подготовлена для "
                                                                 "этой версии программы.")
                              : QStringLiteral("База данных готова для этой версии программы."))
                << Qt::endl;
            return 0;
        }
        // A plain check that finds gaps prints the command that would prepare the database; a
        // preparation that leaves gaps only returns 1.
        if (!prepare)
            out << QStringLiteral("Подготовить её: tabel %1 %2 --prepare-database")
                       .arg(commandLine.database, commandLine.server)
                << Qt::endl;
        return 1;
    } catch (const DataError &e) {
        err << QStringLiteral("Ошибка: ") << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        err << QStringLiteral("Ошибка: ") << QString::fromLocal8Bit(e.what()) << Qt::endl;
    }
    return 1;
}

// --version prints the version macro and the build stamp's date and time; otherwise the help text
// is printed, listing the settings files. Both paths return 0.
int runInfoCommand(const ProgramArguments &arguments)
{
    QTextStream out(stdout);
    const BuildStamp stamp = thisBuild();
    if (arguments.isSet(QStringLiteral("version"))) {
        out << QStringLiteral("tabel %1 (build: %2.%3)")
                   .arg(QStringLiteral(TABEL_VERSION))
                   .arg(stamp.date)
                   .arg(stamp.time)
            << Qt::endl;
        return 0;
    }
    out << ProgramArguments::helpText(settingsFiles());
    return 0;
}

} // namespace tabel

#include "app/importcommand.h"

#include "app/commandline.h"
#include "data/connection.h"
#include "data/connectionstring.h"
#include "import/legacyimport.h"

#include <QTextStream>

#include <exception>

namespace tabel {

int runImportCommand(const ProgramArguments &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    ImportSettings settings;
    settings.legacySource = arguments.value(QStringLiteral("legacy-source")).value_or(settings.legacySource);
    settings.target = arguments.value(QStringLiteral("target-source")).value_or(settings.target);
    settings.entriesFromLegacy = arguments.isSet(QStringLiteral("entries-from-legacy"));

    try {
        const CommandLine commandLine = parseCommandLine(arguments.connectionArguments());
        if (!commandLine.refusal.isEmpty()) {
            err << QStringLiteral("Ошибка: ") << commandLine.refusal << Qt::endl;
            return 1;
        }
        // The tables go into the database named on the command line, through the target data
        // source's driver settings; a target source given in full is taken as it is.
        settings.programDatabaseOnly = false;
        if (arguments.value(QStringLiteral("target-source")).value_or(QString()).isEmpty() &&
            !commandLine.server.isEmpty()) {
            const auto pairs = connectionStringPairs(commandLine.connectionString());
            settings.target +=
                QStringLiteral(";Database=%1;Servername=%2")
                    .arg(pairs.value(QStringLiteral("DATABASE")), pairs.value(QStringLiteral("SERVER")));
            if (pairs.contains(QStringLiteral("PORT")))
                settings.target += QStringLiteral(";Port=") + pairs.value(QStringLiteral("PORT"));
            // On a database of personal logins the administrator imports under his own login (its
            // password from PGPASSWORD), as the owner's member.
            if (!commandLine.login.user.isEmpty())
                settings.target.replace(QStringLiteral("UID=") + sharedLogin(),
                                        QStringLiteral("UID=") + commandLine.login.user);
        }
        Connection shared;
        shared.setDriver(commandLine.nativeDriver ? Connection::Driver::Native : Connection::Driver::Odbc);
        shared.setConnectionString(commandLine.connectionString());
        shared.open();
        LegacyImport import(&shared, settings);
        const ImportSummary summary =
            import.run([&out](const QString &status) { out << status << Qt::endl; });
        for (const QString &line : summary.lines())
            out << line << Qt::endl;
        return 0;
    } catch (const std::exception &e) {
        err << QStringLiteral("Ошибка: ") << QString::fromStdString(e.what()) << Qt::endl;
        return 1;
    }
}

} // namespace tabel

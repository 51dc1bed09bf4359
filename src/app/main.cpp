/*
 * Starts the program. The arguments are parsed first, and each mode without a window gets the
 * lightest application object it needs: a QCoreApplication for the info, database and import
 * commands, and an offscreen QGuiApplication for reports. Only the window mode creates a
 * QApplication, sets up locale and translations, and opens the login window. The exit code is
 * either the command's return value or the event loop's.
 */
#include "app/buildstamp.h"
#include "app/commandline.h"
#include "app/databasecommand.h"
#include "app/importcommand.h"
#include "app/loginwindow.h"
#include "app/reportcommand.h"
#include "app/startup.h"
#include "reportengine/fonts.h"
#include "ui/boxmessageservice.h"
#include "ui/windowsetup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    {
        // The administrator's commands need no display.
        QStringList arguments;
        // The arguments are decoded before any Qt application exists, because the mode decides
        // which kind of application to create.
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const tabel::ProgramArguments command(arguments);
        // A refused command line exits 1 before any application object is made.
        if (!command.refusal().isEmpty()) {
            QTextStream(stderr) << QStringLiteral("Ошибка: ") << command.refusal() << Qt::endl;
            return 1;
        }
        switch (command.mode()) {
        case tabel::ProgramMode::Info: {
            // The application object lives in this block for the whole command run.
            QCoreApplication app(argc, argv);
            return tabel::runInfoCommand(command);
        }
        case tabel::ProgramMode::Database: {
            QCoreApplication app(argc, argv);
            return tabel::runDatabaseCommand(command);
        }
        case tabel::ProgramMode::Report: {
            // Pages need fonts, not a display: the same from cron as at a desk.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            tabel::quietQtMessages(); // before the application: the platform speaks as it starts
            QGuiApplication app(argc, argv);
            tabel::report::loadReportFonts();
            tabel::useShopLocale();
            return tabel::runReportCommand(command);
        }
        case tabel::ProgramMode::Import: {
            QCoreApplication app(argc, argv);
            return tabel::runImportCommand(command);
        }
        case tabel::ProgramMode::Windows:
            break;
        }
    }
    // Reached only in the window mode; from here on the arguments are read back through
    // QApplication::arguments().
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tabel"));
    tabel::useShopLocale();
    tabel::useShopTranslations();

    tabel::BoxMessageService messages;
    tabel::WindowServices services;
    services.messages = &messages;
    tabel::Startup startup(services, tabel::thisBuild());
    startup.setLoginFirst(true);
    // A failed start exits 1 without showing any window.
    if (!startup.start(QApplication::arguments()))
        return 1;
    startup.loginWindow()->openAtStart();
    return QApplication::exec();
}

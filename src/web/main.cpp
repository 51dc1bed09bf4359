/*
 * Starts the workers' web service. It answers --help, reads the database location from the command
 * line and the [web] settings, loads the report fonts and sets the number locale. It then listens
 * and runs the event loop until the process ends. A refusal from argument parsing, from the
 * settings or from listen is printed to stderr and ends the program with exit code 1. A one-minute
 * timer calls expireSessions, so idle sessions and old login failures are dropped even when no
 * requests arrive.
 */
#include "reportengine/fonts.h"
#include "web/webservice.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTextStream>
#include <QTimer>

// tabel-web [DATABASE SERVER]: the workers' own pages, read from the report server of the settings.
int main(int argc, char *argv[])
{
    // Pages and statements need fonts, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this object exists, because the platform plugin
    // is chosen when the application is constructed.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tabel-web"));
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << QStringLiteral(
            "tabel-web [БАЗА СЕРВЕР]: страницы работников, каждый видит только свои записи.\n"
            "Без аргументов база и сервер берутся из файлов настроек, как у tabel; страницы читают\n"
            "сервер отчётов ([reports]), пароль меняется на основном сервере.\n"
            "[web] listen = 127.0.0.1, port = 8080, certificate и key (PEM) для HTTPS,\n"
            "https = yes за обратным прокси с HTTPS, threads = 8.\n");
        return 0;
    }
    // A non-empty refusal means the arguments cannot be used, so nothing is started.
    const tabel::CommandLine where = tabel::parseCommandLine(arguments);
    if (!where.refusal.isEmpty()) {
        err << QStringLiteral("Ошибка: ") << where.refusal << Qt::endl;
        return 1;
    }
    const tabel::WebSettings settings = tabel::webSettings();
    if (!settings.refusal.isEmpty()) {
        err << QStringLiteral("Ошибка: ") << settings.refusal << Qt::endl;
        return 1;
    }
    // Fonts are loaded before listening, so no request renders a page or a PDF without them.
    tabel::report::loadReportFonts();
    // Figures as the shop reads them on its statements: "1,2", no thousands separator in prices.
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    // The default locale applies to every QLocale() created afterwards, including the ones in the
    // pool's threads.
    QLocale::setDefault(russian);
    tabel::WebService service(where, settings);
    QString error;
    // listen returns 0 on failure and fills error. Otherwise it returns the bound port, which is
    // printed below.
    const quint16 port = service.listen(&error);
    if (port == 0) {
        err << QStringLiteral("Ошибка: ") << error << Qt::endl;
        return 1;
    }
    // The scheme follows whether a certificate is set. The data source shown is the reports source
    // when one is configured and the main server otherwise, the same choice readSource() makes.
    err << QStringLiteral("tabel-web: %1://%2:%3/, данные из %4")
               .arg(settings.certificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"),
                    settings.address.toString())
               .arg(port)
               .arg(where.reportsSource().isEmpty() ? where.server : where.reportsSource())
        << Qt::endl;
    // The timer is declared after service, so it is destroyed first and its lambda never runs
    // against a destroyed service.
    QTimer expiry;
    QObject::connect(&expiry, &QTimer::timeout, [&service] { service.expireSessions(); });
    expiry.start(60 * 1000);
    return QGuiApplication::exec();
}

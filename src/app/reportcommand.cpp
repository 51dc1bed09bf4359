/*
 * Runs a report from the command line without a display. readJob turns the options into a
 * ReportJob and checks every output path before the database is touched. openReportConnection
 * connects, to the reports source when the settings name one, and refuses a schema that is behind.
 * Payroll files, then a PDF, then an xlsx workbook are written in that order, each only if asked
 * for. Command-line mistakes throw Refusal, whose message is printed unchanged; every failure ends
 * as one error line on stderr and exit code 1.
 */
#include "app/reportcommand.h"

#include "app/commandline.h"
#include "data/connection.h"
#include "data/connectionstring.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "reportengine/formula.h"
#include "reportengine/outputfile.h"
#include "reports/payroll.h"
#include "reports/paystatements.h"
#include "reports/spreadsheet.h"
#include "reports/summaryreport.h"
#include "reports/timesheetprint.h"
#include "shop/databaseschema.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>

namespace tabel {

namespace {
// A refusal of the command line: the message is all the user needs.
struct Refusal
{
    // Printed after the error prefix with nothing added.
    QString message;
};

// The value of "--name VALUE" or "--name=VALUE"; nothing when the option is absent.
std::optional<QString> option(const ProgramArguments &arguments, const QString &name)
{
    // Names are passed with their dashes so they read well in messages; mid(2) strips them for the
    // lookup, so "--from" looks up "from".
    return arguments.value(name.mid(2));
}

QDate dateOption(const ProgramArguments &arguments, const QString &name)
{
    const std::optional<QString> text = option(arguments, name);
    if (!text)
        throw Refusal{QStringLiteral("Не задана дата %1 ДД.ММ.ГГГГ.").arg(name)};
    // Surrounding spaces are ignored; a date that does not exist comes out invalid and is refused.
    const QDate d = QDate::fromString(text->trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        throw Refusal{QStringLiteral("Дата «%1» в %2 не читается: нужно ДД.ММ.ГГГГ.").arg(*text, name)};
    return d;
}

int numberOption(const ProgramArguments &arguments, const QString &name, int low, int high)
{
    const std::optional<QString> text = option(arguments, name);
    if (!text)
        throw Refusal{QStringLiteral("Не задан %1.").arg(name)};
    bool ok = false;
    // Both bounds are inclusive: for --month, 1 and 12 pass while 0 and 13 are refused, as is any
    // text toInt cannot read.
    const int v = text->trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        throw Refusal{QStringLiteral("%1: нужно число от %2 до %3, а не «%4».")
                          .arg(name)
                          .arg(low)
                          .arg(high)
                          .arg(*text)};
    return v;
}

QFileInfo targetFile(const QString &target)
{
    // Only a path that is an existing folder is refused here.
    const QFileInfo info(target);
    if (info.isDir())
        throw Refusal{QStringLiteral("«%1» — папка, а нужен файл.").arg(target)};
    return info;
}

// Shared by the summary reports and pay-statements. It requires a known report name, a --from/--to
// period with from not after to, and a kind: all (the default), finished or blanks.
SummaryReportRequest request(const ProgramArguments &arguments)
{
    const QString name = option(arguments, QStringLiteral("--report")).value_or(QString());
    const QList<QPair<QString, SummaryReport>> names = {
        {QStringLiteral("workers"), SummaryReport::Workers},
        {QStringLiteral("products"), SummaryReport::Products},
        {QStringLiteral("workers-detail"), SummaryReport::WorkersDetail},
        {QStringLiteral("products-detail"), SummaryReport::ProductsDetail}};
    SummaryReportRequest r;
    bool known = false;
    // The loop sets r.report for the four summary names; pay-statements leaves it as it is and is
    // accepted just below.
    for (const auto &n : names)
        if (n.first == name) {
            r.report = n.second;
            known = true;
        }
    if (name == QLatin1String("pay-statements"))
        known = true; // a period and kind like the report by workers
    if (!known)
        throw Refusal{QStringLiteral("Неизвестный отчёт «%1»: есть workers, products, workers-detail, "
                                     "products-detail, pay-statements, timesheet, payroll.")
                          .arg(name)};
    r.from = dateOption(arguments, QStringLiteral("--from"));
    r.to = dateOption(arguments, QStringLiteral("--to"));
    // Equal dates give a one-day period.
    if (r.from > r.to)
        throw Refusal{QStringLiteral("Начало периода позже его конца.")};
    const QString kind = option(arguments, QStringLiteral("--kind")).value_or(QStringLiteral("all"));
    if (kind == QLatin1String("finished"))
        r.kind = ProductKindChoice::Finished;
    else if (kind == QLatin1String("blanks"))
        r.kind = ProductKindChoice::Blanks;
    else if (kind != QLatin1String("all"))
        throw Refusal{QStringLiteral("--kind: all, finished или blanks, а не «%1».").arg(kind)};
    return r;
}

void writePdf(const report::Document &document, const QString &target, const QString &title)
{
    // Called only for its refusal; the returned info is dropped.
    targetFile(target);
    document.writePdf(target, title); // whole or not at all
}

// Two names of one file: the same name in the same folder, however the folder is written.
bool sameFile(const QString &a, const QString &b)
{
    // The folder is canonicalised, so "a/../b/x.pdf" and "b/x.pdf" compare equal. When the folder
    // does not exist, canonicalFilePath is empty and the absolute path is used as written.
    const auto where = [](const QString &path) {
        const QFileInfo info(path);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
    };
    return where(a) == where(b);
}

// A workbook written to a temporary file beside the target, then put in its place (OutputFile).
void writeXlsx(const QString &target, const std::function<void(Workbook &)> &write)
{
    targetFile(target);
    report::OutputFile file(target);
    Workbook book = Spreadsheet::createAt(file.openForWriter());
    // Every failure is handled before commit, which comes last, so the target is replaced only
    // after the workbook opened, finished and reported no problem.
    if (!book.isOpen())
        file.fail();
    write(book);
    if (!book.finish())
        file.fail(); // the library's own failure names the temporary file
    if (book.problem())
        throw Refusal{book.problem()->text}; // a cell not written: the file is not put in place
    file.commit();
}

// Holds the handler that was in place before quietQtMessages; reportMessages forwards the kept
// messages to it.
QtMessageHandler g_qtMessages = nullptr;

// Qt's own debug lines, notes and warnings ("QStandardPaths: XDG_RUNTIME_DIR not set") are no
// failure of a report, and cron mails whatever reaches stderr: they are dropped. Critical and fatal
// ones still go out; the report's own failures are its "Ошибка: …" lines.
void reportMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_qtMessages)
        g_qtMessages(type, context, message);
}

} // namespace

void quietQtMessages()
{
    // With the variable set to any value, no handler is installed and all of Qt's messages are
    // shown.
    if (!qEnvironmentVariableIsSet("TABEL_QT_MESSAGES")) // set to look into a problem: all shown
        g_qtMessages = qInstallMessageHandler(reportMessages);
}

namespace {
// What the command line asks for: which report, its period or month, and the files.
struct ReportJob
{
    // Set from --report; when timesheet, payStatements and payroll are all false, the job is a
    // summary report described by r.
    bool timesheet = false;
    bool payStatements = false;
    bool payroll = false;
    SummaryReportRequest r;
    // year and month are used for timesheet and payroll; worker stays 0 unless --worker was given
    // for pay-statements.
    int year = 0, month = 0, worker = 0;
    // Each target is set when its option was given, even with a blank value; checkTargets tells an
    // absent option from a blank one.
    std::optional<QString> pdf, xlsx, csv, xml;
    PayrollEncoding encoding = PayrollEncoding::Utf8;
    QString title;
};

// The files are looked at before anything is read or prepared: a wrong path is said at once, not
// after fifty pages; OutputFile looks again as it puts each in place.
void checkTargets(const ReportJob &job)
{
    // True only for an option given with a blank value; an absent option is not "empty".
    const auto empty = [](const std::optional<QString> &file) { return file && file->trimmed().isEmpty(); };
    if (job.payroll) {
        if (job.pdf || job.xlsx)
            throw Refusal{QStringLiteral("payroll пишется в --csv ФАЙЛ или --xml ФАЙЛ.")};
        // payroll needs at least one of --csv and --xml, and neither may be blank.
        if ((!job.csv && !job.xml) || empty(job.csv) || empty(job.xml))
            throw Refusal{QStringLiteral("Не задан файл: --csv ФАЙЛ или --xml ФАЙЛ.")};
    } else if (job.csv || job.xml) {
        throw Refusal{QStringLiteral("--csv и --xml — только для payroll.")};
    }
    // csv and xml reach this loop only for payroll, since the branch above refuses them otherwise.
    for (const std::optional<QString> &file : {job.csv, job.xml}) {
        if (!file)
            continue;
        targetFile(*file);
        if (const QString problem = payrollFileProblem(*file); !problem.isEmpty())
            throw Refusal{problem};
    }
    // If both options named one file, the second write would replace the first.
    if (job.csv && job.xml && sameFile(*job.csv, *job.xml))
        throw Refusal{
            QStringLiteral("--csv и --xml называют один файл «%1»: второй заменил бы первый.").arg(*job.xml)};
    if (job.payroll)
        return;
    if ((!job.pdf && !job.xlsx) || (job.pdf && job.pdf->trimmed().isEmpty()) ||
        (job.xlsx && job.xlsx->trimmed().isEmpty()))
        throw Refusal{QStringLiteral("Не задан файл: --pdf ФАЙЛ или --xlsx ФАЙЛ.")};
    // Excel output exists only for products and timesheet; the other summary reports must go to
    // PDF.
    if (job.xlsx && !job.timesheet && job.r.report != SummaryReport::Products)
        throw Refusal{QStringLiteral("В Excel выводятся products (количество по изделиям, как «Excel» окна "
                                     "отчётов) и timesheet; этот отчёт — в PDF: --pdf ФАЙЛ.")};
    for (const std::optional<QString> &file : {job.pdf, job.xlsx}) {
        if (!file)
            continue;
        targetFile(*file);
        if (const QString problem = report::outputFileProblem(*file); !problem.isEmpty())
            throw Refusal{problem};
    }
    if (job.pdf && job.xlsx && sameFile(*job.pdf, *job.xlsx))
        throw Refusal{QStringLiteral("--pdf и --xlsx называют один файл «%1»: второй заменил бы первый.")
                          .arg(*job.xlsx)};
}

// The report name decides whether a month and year or a period is read; checkTargets runs before
// the connection is opened, so a bad path is refused first.
ReportJob readJob(const ProgramArguments &arguments)
{
    ReportJob job;
    const QString name = option(arguments, QStringLiteral("--report")).value_or(QString());
    job.timesheet = name == QLatin1String("timesheet");
    job.payStatements = name == QLatin1String("pay-statements");
    job.payroll = name == QLatin1String("payroll");
    if (job.timesheet || job.payroll) {
        job.month = numberOption(arguments, QStringLiteral("--month"), 1, 12);
        job.year = numberOption(arguments, QStringLiteral("--year"), 2000, 2100);
    } else {
        job.r = request(arguments);
    }
    // --worker is accepted only with pay-statements and must be a positive number.
    if (job.payStatements && option(arguments, QStringLiteral("--worker")))
        job.worker = numberOption(arguments, QStringLiteral("--worker"), 1, std::numeric_limits<int>::max());
    else if (!job.payStatements && option(arguments, QStringLiteral("--worker")))
        throw Refusal{QStringLiteral("--worker — только для pay-statements.")};
    job.pdf = option(arguments, QStringLiteral("--pdf"));
    job.xlsx = option(arguments, QStringLiteral("--xlsx"));
    job.csv = option(arguments, QStringLiteral("--csv"));
    job.xml = option(arguments, QStringLiteral("--xml"));
    // --encoding requires --csv. Values compare case-insensitively: cp1251 selects that encoding,
    // utf-8 keeps the default, and anything else is refused.
    if (const std::optional<QString> encoding = option(arguments, QStringLiteral("--encoding"))) {
        if (!job.csv)
            throw Refusal{QStringLiteral("--encoding — только с --csv.")};
        if (encoding->compare(QLatin1String("cp1251"), Qt::CaseInsensitive) == 0)
            job.encoding = PayrollEncoding::Cp1251;
        else if (encoding->compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
            throw Refusal{QStringLiteral("--encoding: utf-8 или cp1251, а не «%1».").arg(*encoding)};
    }
    checkTargets(job);
    job.title =
        job.timesheet
            ? QStringLiteral("Табель по времени: %1 %2").arg(timesheetMonthName(job.month)).arg(job.year)
        : job.payroll
            ? QStringLiteral("Для бухгалтерии: %1 %2").arg(timesheetMonthName(job.month)).arg(job.year)
        : job.payStatements ? QStringLiteral("Расчётные листки")
                            : summaryReportName(job.r.report);
    return job;
}

using Say = std::function<void(const QString &)>;

// The connection reports read on: the settings may send them to a read-only standby, away from the
// entries on the primary.
void openReportConnection(Connection &connection, const ProgramArguments &arguments, const Say &say)
{
    // The command line is parsed again here, so its refusal surfaces as a Refusal like the report
    // options do.
    const CommandLine commandLine = parseCommandLine(arguments.connectionArguments());
    if (!commandLine.refusal.isEmpty())
        throw Refusal{commandLine.refusal};
    connection.setDriver(commandLine.nativeDriver ? Connection::Driver::Native : Connection::Driver::Odbc);
    const QString source = commandLine.reportsSource();
    // An empty reports source means the primary connection string is used.
    connection.setConnectionString(source.isEmpty() ? commandLine.connectionString()
                                                    : commandLine.reportsConnectionString());
    if (!source.isEmpty())
        say(QStringLiteral("Отчёт читается с сервера %1").arg(source));
    // Session values are set before open so they apply to this connection.
    connection.setSessionValue(QStringLiteral("application_name"), QStringLiteral("tabel"));
    connection.setSessionValue(QStringLiteral("tabel.host"), QSysInfo::machineHostName());
    connection.open();
    // A database lacking changes this build needs is refused right after connecting, before
    // anything is read.
    if (const QString behind = schemaBehindMessage(&connection, commandLine.database, commandLine.server);
        !behind.isEmpty())
        throw Refusal{behind};
}

void writeReportPdf(const ReportJob &job, Connection &connection, const Say &say)
{
    const QString &title = job.title;
    report::Document document;
    if (job.payStatements) {
        say(title + QStringLiteral(": чтение…"));
        std::vector<PayStatement> statements = preparePayStatements(
            &connection, {job.r.from, job.r.to, job.r.kind, job.worker, shopNameSetting()},
            [&say, &title](int done, int count) {
                // Reports progress every 50 workers and at the last; for 120 workers, lines appear
                // at 50, 100 and 120. done 0 is skipped.
                if (done > 0 && (done == count || done % 50 == 0))
                    say(title + QStringLiteral(": работников %1 из %2").arg(done).arg(count));
            });
        // An empty result is a refusal; the message names the worker when --worker was given.
        if (statements.empty())
            throw Refusal{job.worker
                              ? QStringLiteral("У работника № %1 нет позиций за период.").arg(job.worker)
                              : noPayStatementsMessage()};
        document = joinPayStatements(std::move(statements));
    } else {
        say(title + QStringLiteral(": чтение и подготовка страниц…"));
        // The query is owned here and freed after the pages are prepared.
        std::unique_ptr<Dataset> query(job.timesheet
                                           ? newTimesheetPrintQuery(&connection, nullptr)
                                           : newSummaryReportQuery(&connection, job.r.report, nullptr));
        document = job.timesheet ? prepareTimesheetReport(query.get(), job.year, job.month)
                                 : prepareSummaryReport(query.get(), job.r);
    }
    say(title + QStringLiteral(": %1 стр., запись в %2").arg(document.pageCount()).arg(*job.pdf));
    writePdf(document, *job.pdf, title);
}

void writeReportXlsx(const ReportJob &job, Connection &connection, const Say &say)
{
    const QString &title = job.title;
    const auto rows = [&say, &title](int done, int count) {
        // Reports progress every 1000 rows and at the last; unlike the PDF progress, done 0 also
        // prints, since 0 % 1000 is 0.
        if (done == count || done % 1000 == 0)
            say(title + QStringLiteral(": строк %1 из %2").arg(done).arg(count));
    };
    say(title + QStringLiteral(": запись в %1").arg(*job.xlsx));
    if (job.timesheet) {
        std::unique_ptr<Dataset> query(newTimesheetPrintQuery(&connection, nullptr));
        writeXlsx(*job.xlsx,
                  [&](Workbook &book) { writeTimesheetSheet(book, query.get(), job.year, job.month, rows); });
        return;
    }
    std::unique_ptr<Dataset> query(newProductsExportQuery(&connection, nullptr));
    writeXlsx(*job.xlsx, [&](Workbook &book) {
        // The products query is closed however the sheet writing ends, including by an exception.
        const auto close = qScopeGuard([&query] { query->close(); });
        openProductsExport(query.get(), job.r.from, job.r.to, job.r.kind);
        writeProductsSheet(book, query.get(), rows);
    });
}
void writePayroll(const ReportJob &job, Connection &connection, const Say &say)
{
    say(job.title + QStringLiteral(": чтение…"));
    const Payroll payroll = readPayroll(&connection, job.year, job.month, shopNameSetting());
    if (job.csv) {
        const QByteArray bytes = payrollCsv(payroll, job.encoding); // refused before anything is written
        say(job.title +
            QStringLiteral(": работников %1, запись в %2").arg(payroll.lines.size()).arg(*job.csv));
        writePayrollFile(*job.csv, bytes);
    }
    // XML is written after CSV, so when both are asked for and XML fails, the CSV is already
    // written.
    if (job.xml) {
        say(job.title +
            QStringLiteral(": работников %1, запись в %2").arg(payroll.lines.size()).arg(*job.xml));
        writePayrollFile(*job.xml, payrollXml(payroll));
    }
}
} // namespace

int runReportCommand(const ProgramArguments &arguments)
{
    QTextStream err(stderr);
    // Progress is for a person at a terminal: under cron whatever reaches stderr is mailed, so a run
    // that went well says nothing there; --quiet silences it at a terminal too. A failure is always said.
    const bool showProgress = !arguments.isSet(QStringLiteral("quiet")) && ::isatty(STDERR_FILENO) == 1;
    const Say say = [&err, showProgress](const QString &line) {
        if (showProgress)
            err << line << Qt::endl;
    };
    // The order is: options and targets, then the connection, then each output asked for.
    try {
        const ReportJob job = readJob(arguments);
        Connection connection(QStringLiteral("tabel_report"));
        openReportConnection(connection, arguments, say);
        if (job.payroll)
            writePayroll(job, connection, say);
        // --pdf and --xlsx may both be given; the PDF is written first, on the same connection.
        if (job.pdf)
            writeReportPdf(job, connection, say);
        if (job.xlsx)
            writeReportXlsx(job, connection, say);
        return 0;
    } catch (const Refusal &e) {
        err << QStringLiteral("Ошибка: ") << e.message << Qt::endl;
    } catch (const DataError &e) {
        err << QStringLiteral("Ошибка: ") << e.message() << Qt::endl;
    } catch (const report::ReportError &e) {
        err << QStringLiteral("Ошибка: ") << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        err << QStringLiteral("Ошибка: ") << QString::fromLocal8Bit(e.what()) << Qt::endl;
    }
    return 1;
}

} // namespace tabel

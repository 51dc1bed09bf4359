#include "shop/timesheetrebuild.h"
#include "testsupport/databasetest.h"
#include "testsupport/shop.h"
#include "testsupport/xlsxcells.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tabel;

// The period reports from the command line, as cron runs them: the program itself, no display, each
// report to a real PDF read back; every refusal with its message, exit code 1 and no file left.
class TestReportCommand : public test::DatabaseTest
{
    Q_OBJECT
    QTemporaryDir dir;
    // QtTest calls init before every test function and every data row; this flag keeps the shop
    // from being inserted more than once.
    bool filled = false; // the small shop, once
    // Ivanov's worker id, kept for payStatements' --worker.
    int ivanov = 0;

    // Where the program's stderr goes: a pipe, as under cron, or a terminal, as at a desk.
    enum class Stderr { Pipe, Terminal };

    // Returns the program's exit code, -1 if it did not exit normally, or -2 if no pseudo-terminal
    // could be opened. err receives everything the program wrote to stderr. extra is laid over the
    // system environment before the removals below, so extra cannot restore any of the removed
    // variables. withDatabase false leaves out the two positions, so the options must name the
    // database or the settings must.
    int run(const QStringList &options, QString *err, const QProcessEnvironment &extra = {},
            bool withDatabase = true, Stderr stderrTo = Stderr::Pipe)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        // The child gets no display; the program must run headless on its own.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program picks its own
        env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // as under cron: no session (Qt warns of it)
        // Removed like the others, so nothing from the test's own session reaches the program.
        env.remove(QStringLiteral("TABEL_QT_MESSAGES"));
        p.setProcessEnvironment(env);
        // A terminal: a pseudo-terminal's far end as stderr. The test holds that end open too, so that
        // what the program wrote stays to be read after it has ended.
        int master = -1, terminal = -1;
        // Closes both ends on every way out of run, including the -2 return and after the reading
        // is done.
        const auto closeTerminal = qScopeGuard([&] {
            if (terminal >= 0)
                ::close(terminal);
            if (master >= 0)
                ::close(master);
        });
        if (stderrTo == Stderr::Terminal) {
            // The usual sequence for a pseudo-terminal: open the master, grant and unlock it, then
            // take the slave's name. Any failure leaves name null.
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            const char *name = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                                   ? ::ptsname(master)
                                   : nullptr;
            if (name)
                terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            // Covers both failures: no slave name, or the slave could not be opened.
            if (terminal < 0) {
                *err = QStringLiteral("no pseudo-terminal for the program's stderr");
                return -2;
            }
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            // QProcess opens the slave path as the child's stderr, so the program finds a terminal
            // on stderr.
            p.setStandardErrorFile(QFile::decodeName(name));
        }
        // Without them, the database comes from the settings.
        p.start(QStringLiteral(TABEL_PROGRAM),
                (withDatabase ? QStringList{db->name(), QStringLiteral("127.0.0.1")} : QStringList()) +
                    options);
        QByteArray said;
        // Pipe case: wait up to two minutes, then take all of stderr from QProcess's buffer.
        if (master < 0) {
            p.waitForFinished(120000);
            said = p.readAllStandardError();
        } else {
            const QDeadlineTimer deadline(120000); // read while it runs: a terminal holds only so much
            char buffer[4096];
            // Each pass drains the master before checking whether the program has ended, so output
            // written just before the exit is still read in the last pass.
            for (;;) {
                // Stops at 0 or at -1; with O_NONBLOCK, -1 means nothing is pending right now.
                for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
                    said.append(buffer, n);
                if (p.state() == QProcess::NotRunning || deadline.hasExpired())
                    break;
                p.waitForFinished(50);
            }
            // Makes terminal output compare equal to pipe output against strings that end in "\n".
            said.replace("\r\n", "\n"); // the terminal's line ends
        }
        *err = QString::fromUtf8(said);
        // A crash gives -1, which can never be mistaken for a refusal's exit code 1.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        // An empty array for a file that cannot be opened, so a missing file never matches
        // expected contents.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // True only if the whole byte array was written.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static int modeOf(const QString &path)
    {
        struct stat st
        {
        };
        // lstat reads a link itself, not its target. The mask keeps the permission bits together
        // with setuid, setgid and sticky, so a file set with chmod 0600 reads back as 0600. A
        // missing path gives -1.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    static QString pdfText(const QString &path)
    {
        QProcess p;
        // -layout keeps each printed line on one text line; "-" sends the text to stdout. If
        // pdftotext fails, the result is empty and every contains check fails.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot is
    // still seen.
    QStringList leftovers() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

private Q_SLOTS:
    void init()
    {
        if (filled)
            return;
        filled = true;
        // March 2024 data that several tests read: Ivanov, product ПН-27, a cutting operation and
        // a bending one, and one entry of each. By the sums in payStatements, the cutting entry is
        // 10 pieces less 1 rejected at 12,50, which gives 112,50. The bending entry is 3 pieces at
        // 4,00, which gives 12,00. Together they make 124,50.
        test::Shop shop(*db);
        ivanov = shop.worker(QStringLiteral("Иванов И.И."));
        const int profile = shop.product(QStringLiteral("ПН-27"));
        const int cutting = shop.operation(profile, shop.kind(QStringLiteral("Резка")), 0, {10});
        const int blank = shop.operation(profile, shop.kind(QStringLiteral("Гибка")), 1, {4});
        shop.entry({QDate(2024, 3, 4), 1, ivanov, cutting, 10, 1, 12.5, 8});
        shop.entry({QDate(2024, 3, 5), 1, ivanov, blank, 3, 0, 4, 2});
        // The time sheet that the timesheet report and the payroll read is rebuilt from these
        // entries.
        rebuildTimesheetMonth(&db->connection(), 2024, 3); // the time sheet from the entries
    }

    void reports_data()
    {
        // name is the report passed to --report, kind the value of --kind, and title the heading
        // expected in the PDF ahead of the period text.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");   // a text the pages hold
        QTest::addColumn<QString>("absent"); // a text they must not hold, if any
        QTest::newRow("workers") << "workers"
                                 << "all"
                                 << "Отчет по рабочим"
                                 << "Иванов И.И."
                                 << "";
        QTest::newRow("products") << "products"
                                  << "all"
                                  << "Отчет по продукции"
                                  << "ПН-27"
                                  << "";
        QTest::newRow("workers-detail") << "workers-detail"
                                        << "all"
                                        << "Детальный отчет по рабочим"
                                        << "Гибка"
                                        << "";
        QTest::newRow("products-detail") << "products-detail"
                                         << "all"
                                         << "Детальный отчет по продукции"
                                         << "Резка"
                                         << "";
        // With --kind=finished the cutting entry stays and the bending entry, counted as a blank,
        // is left out.
        QTest::newRow("finished only") << "workers-detail"
                                       << "finished"
                                       << "Детальный отчет по рабочим"
                                       << "Резка"
                                       << "Гибка";
    }
    void reports()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QFETCH(QString, absent);
        const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
        QString err;
        // A terminal on stderr, so the program prints its progress lines; with a pipe it prints
        // nothing (see quietUnderCron).
        QCOMPARE(run({QStringLiteral("--report"), name, QStringLiteral("--from"),
                      QStringLiteral("01.03.2024"), QStringLiteral("--to"), QStringLiteral("01.04.2024"),
                      QStringLiteral("--kind=") + kind, QStringLiteral("--pdf"), pdf},
                     &err, {}, true, Stderr::Terminal),
                 0);
        QVERIFY2(err.contains(QStringLiteral("стр., запись в ")), qPrintable(err)); // the progress lines
        const QString text = pdfText(pdf);
        // The heading must show both dates exactly as they were given.
        QVERIFY2(text.contains(title + QStringLiteral(" за период с 01.03.2024 по 01.04.2024")),
                 qPrintable(text));
        QVERIFY2(text.contains(line), qPrintable(text));
        if (!absent.isEmpty())
            QVERIFY2(!text.contains(absent), qPrintable(text));
        // The file written is readable by others.
        QVERIFY(QFileInfo(pdf).permissions() & QFileDevice::ReadOther);
        // The file was finished in place: no temporary part of it is left.
        QCOMPARE(leftovers().filter(QStringLiteral(".part")), QStringList());
    }

    // Texts that exactly fill their columns (a kind's name of 128 four-byte characters, a worker's
    // name of 254 two-unit ones) in a report of many blocks: every line reaches the page, the same
    // over ODBC as over libpq, and the total is the sum SQL gives.
    void fullTextsLoseNoLine_data()
    {
        // name is the report. total is SQL that gives the expected final sum, empty where none is
        // checked. last is a text from the last group, which shows that the final page was
        // printed.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("total"); // a statement giving the total the last "Итого" shows, if any
        QTest::addColumn<QString>("last");  // the text of the last group
        // The sum of (quantity less rejected) times price over June 2025. The format gives two
        // decimals without padding; the point is turned into a comma before the comparison.
        const QString sum =
            QStringLiteral("select to_char(sum((kol_vo-brak)*cena), 'FM999990.00') from "
                           "accounts_dep.smena where data >= '2025-06-01' and data < '2025-07-01'");
        QTest::newRow("workers") << "workers" << sum << QStringLiteral("Работник 29");
        QTest::newRow("workers-detail") << "workers-detail" << sum << QStringLiteral("Работник 29");
        QTest::newRow("products") << "products" << QString() << QStringLiteral("Д-5");
        QTest::newRow("products-detail") << "products-detail" << QString() << QStringLiteral("Д-5");
        QTest::newRow("pay-statements") << "pay-statements" << QString() << QStringLiteral("Работник 29");
    }
    void fullTextsLoseNoLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, total);
        QFETCH(QString, last);
        // The data rows call this function repeatedly; the June 2025 data is inserted only on the
        // first row. Its month keeps it apart from the March 2024 shop.
        static bool made = false;
        if (!made) {
            made = true;
            test::Shop shop(*db);
            // Both code points are above U+FFFF, so each character is a surrogate pair in a
            // QString and four bytes in UTF-8.
            const QString wide = QStringView(QChar::fromUcs4(0x1F600)).toString();
            const QString math = QStringView(QChar::fromUcs4(0x1D538)).toString();
            QList<int> workers{shop.worker(wide.repeated(254))};
            // Names 01 to 29 are zero-padded to two digits, so "Работник 29" sorts last. With the
            // wide name, that makes 30 workers.
            for (int w = 1; w < 30; ++w)
                workers << shop.worker(QStringLiteral("Работник %1").arg(w, 2, 10, QLatin1Char('0')));
            const int kinds[] = {shop.kind(math.repeated(128)), shop.kind(QStringLiteral("Сварка"))};
            QStringList operations;
            // Six products, Д-0 to Д-5, each with one operation of each of the two kinds at stage
            // k: 12 operations in all.
            for (int p = 0; p < 6; ++p) {
                const int product = shop.product(QStringLiteral("Д-%1").arg(p), 0.25);
                for (int k = 0; k < 2; ++k)
                    operations << QString::number(shop.operation(product, kinds[k], k, {0.25}));
            }
            QStringList ids;
            for (int w : workers)
                ids << QString::number(w);
            // Inserts one row for each worker, each operation and each c in 0..2, so 30 × 12 × 3 =
            // 1080 rows. The joined oper row supplies the product id. The day offset (w.n + o.n +
            // c) % 28 keeps every date inside June; for w.n = 1, o.n = 1, c = 0 it gives 2 June.
            // Quantity is 1 + c, rejected is (w.n + c) % 2, and price is 0.125 × (c + 1).
            db->exec(
                QStringLiteral(
                    "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, "
                    "color, time, ok, vvod, prize, id_doc, id_doc_item, f_gds_qty_use, id_gds_use, "
                    "id_cons_use) select date '2025-06-01' + ((w.n + o.n + c) % 28)::int, 1, w.id, oper.i_id, "
                    "oper.id, 1 + c, (w.n + c) % 2, 0.125 + 0.125 * c, c, 1, 'no', now(), 0, 0, 0, 0, 0, 0 "
                    "from unnest(array[%1]) with ordinality w(id, n), unnest(array[%2]) with "
                    "ordinality o(id, n), accounts_dep.oper, generate_series(0, 2) c where oper.id = o.id")
                    .arg(ids.join(u','), operations.join(u',')));
        }
        QString texts[2];
        // The same report twice, without and with --native. Both PDFs' texts must be identical.
        for (int native = 0; native < 2; ++native) {
            const QString pdf = dir.filePath(QStringLiteral("full-%1.pdf").arg(native));
            QStringList options{QStringLiteral("--report"), name,
                                QStringLiteral("--from"),   QStringLiteral("01.06.2025"),
                                QStringLiteral("--to"),     QStringLiteral("01.07.2025"),
                                QStringLiteral("--pdf"),    pdf};
            if (native)
                options << QStringLiteral("--native");
            QString err;
            QCOMPARE(run(options, &err), 0);
            texts[native] = pdfText(pdf);
        }
        QVERIFY2(texts[0].contains(last), qPrintable(texts[0].right(600)));
        QCOMPARE(texts[0], texts[1]);
        if (!total.isEmpty()) {
            // Only the text from the last "Итого:" on, so the final total is compared and not a
            // group's subtotal.
            const QString totals = texts[0].mid(texts[0].lastIndexOf(QStringLiteral("Итого:")));
            const QString expected = db->scalar(total).toString().replace(u'.', u',');
            QVERIFY2(totals.contains(expected),
                     qPrintable(expected + QStringLiteral(" in ") + totals.left(300)));
        }
    }

    // A file the report must not replace is refused before anything is read (the database named is
    // not even there) and left as it was, with what a link leads to; a missing or locked folder is
    // said so.
    void targetsRefused_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("there");
        // The reason is the text after the fixed prefix. %L is replaced by the link's target and
        // %F by the folder, both known only at run time.
        QTest::addColumn<QString>(
            "reason"); // after "Файл «T» не записывается: "; %L a link's end, %F the folder
        const QString link =
            QStringLiteral("это символическая ссылка на «%L»; ссылка и её файл оставлены как есть.");
        QTest::newRow("--pdf to a link") << "--pdf"
                                         << "link" << link;
        QTest::newRow("--xlsx to a link") << "--xlsx"
                                          << "link" << link;
        QTest::newRow("--pdf to a read-only file") << "--pdf"
                                                   << "read-only"
                                                   << "файл только для чтения.";
        QTest::newRow("--xlsx to a read-only file") << "--xlsx"
                                                    << "read-only"
                                                    << "файл только для чтения.";
        QTest::newRow("--xlsx into a missing folder") << "--xlsx"
                                                      << "no folder"
                                                      << "папка «%F» не существует.";
        QTest::newRow("--pdf into a locked folder") << "--pdf"
                                                    << "locked folder"
                                                    << "нет прав на запись в папку «%F».";
    }
    void targetsRefused()
    {
        QFETCH(QString, option);
        QFETCH(QString, there);
        QFETCH(QString, reason);
        // A fresh folder for each row, so the links, read-only files and permission changes of one
        // row never reach another.
        QTemporaryDir place;
        // In the "no folder" case the target lies inside a subfolder that is never created.
        const QString folder =
            there == QLatin1String("no folder") ? place.filePath(QStringLiteral("absent")) : place.path();
        // The target is report.pdf or report.xlsx, after the option's name without its dashes.
        const QString target = QDir(folder).filePath(QStringLiteral("report.") + option.mid(2));
        const QString signedCopy = place.filePath(QStringLiteral("signed"));
        // Gives the folder its write bit back on exit, so QTemporaryDir can remove it after the
        // locked-folder row.
        const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(place.path()).constData(), 0755); });
        if (there == QLatin1String("link")) {
            QVERIFY(put(signedCopy, "signed"));
            QVERIFY(QFile::link(signedCopy, target));
        } else if (there == QLatin1String("read-only")) {
            QVERIFY(put(target, "kept"));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0444), 0);
        } else if (there == QLatin1String("locked folder")) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        // root writes to the folder despite 0555, so this row could not be refused and is skipped.
        if (there == QLatin1String("locked folder") &&
            ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
            QSKIP("The permission bits do not bind this user (root).");
        QString err;
        // The database named does not exist, and the positions come from these options, not from
        // run. Any message about the connection would fail the exact comparison below, so the
        // target is checked before anything is read.
        QCOMPARE(run({QStringLiteral("tabel_no_such_database"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--report"), QStringLiteral("products"), QStringLiteral("--from"),
                      QStringLiteral("01.03.2024"), QStringLiteral("--to"), QStringLiteral("01.04.2024"),
                      option, target},
                     &err, {}, false),
                 1);
        // Exact equality: the refusal is the only thing printed, on one line.
        QCOMPARE(
            err,
            QStringLiteral("Ошибка: Файл «%1» не записывается: %2\n")
                .arg(target,
                     reason.replace(QLatin1String("%L"), signedCopy).replace(QLatin1String("%F"), folder)));
        // The link still leads to the same file, and that file still holds what it held.
        if (there == QLatin1String("link")) {
            QCOMPARE(QFileInfo(target).symLinkTarget(), signedCopy);
            QCOMPARE(contents(signedCopy), QByteArray("signed"));
        }
        if (there == QLatin1String("read-only"))
            QCOMPARE(contents(target), QByteArray("kept"));
        // The refusal left no temporary file beside the target either.
        QCOMPARE(QDir(place.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")),
                 QStringList());
    }

    // A report that replaces a file keeps its permissions: one kept to its owner (0600) stays his, a
    // shared one (0664) stays shared.
    void replacedFileKeepsItsMode_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("mode");
        QTest::newRow("--pdf 0600") << "--pdf" << 0600;
        QTest::newRow("--xlsx 0600") << "--xlsx" << 0600;
        QTest::newRow("--xlsx 0664") << "--xlsx" << 0664;
    }
    void replacedFileKeepsItsMode()
    {
        QFETCH(QString, option);
        QFETCH(int, mode);
        // The mode is in the name in octal, e.g. kept-600.pdf or kept-664.xlsx.
        const QString target =
            dir.filePath(QStringLiteral("kept-%1.%2").arg(QString::number(mode, 8), option.mid(2)));
        QVERIFY(put(target, "old"));
        // The old file gets the row's mode before the report replaces it.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        QString err;
        QCOMPARE(run({QStringLiteral("--report"), QStringLiteral("products"), QStringLiteral("--from"),
                      QStringLiteral("01.03.2024"), QStringLiteral("--to"), QStringLiteral("01.04.2024"),
                      option, target},
                     &err),
                 0);
        // The old contents were replaced: a PDF starts with %PDF, and an xlsx, being a zip
        // archive, starts with PK.
        QVERIFY(contents(target).startsWith(option == QLatin1String("--pdf") ? "%PDF" : "PK")); // the new one
        // The replacement has the old file's mode, not the mode a newly created file would get.
        QCOMPARE(modeOf(target), mode);
        QCOMPARE(leftovers().filter(QStringLiteral(".part")), QStringList());
    }

    // Under cron (stderr a pipe, no XDG_RUNTIME_DIR) a report that went well prints nothing at all: no
    // progress, no warning of Qt's. At a terminal it shows its progress unless --quiet. A failure is
    // said either way, alone, with exit code 1.
    void quietUnderCron_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("progress");
        QTest::newRow("cron") << false << false << false << false;
        QTest::newRow("cron, --quiet") << false << true << false << false;
        QTest::newRow("terminal") << true << false << false << true;
        QTest::newRow("terminal, --quiet") << true << true << false << false;
        QTest::newRow("cron, a failure") << false << false << true << false;
        QTest::newRow("terminal, --quiet, a failure") << true << true << true << false;
    }
    void quietUnderCron()
    {
        QFETCH(bool, terminal);
        QFETCH(bool, quiet);
        QFETCH(bool, fails);
        QFETCH(bool, progress);
        // In the failing rows the PDF goes into a folder that does not exist.
        const QString pdf =
            dir.filePath(fails ? QStringLiteral("absent/quiet.pdf") : QStringLiteral("quiet.pdf"));
        const QString xlsx = dir.filePath(QStringLiteral("quiet.xlsx"));
        // Removed so that an xlsx from an earlier row cannot decide the check below.
        QFile::remove(xlsx);
        QStringList options{QStringLiteral("--report"), QStringLiteral("products"),
                            QStringLiteral("--from"),   QStringLiteral("01.03.2024"),
                            QStringLiteral("--to"),     QStringLiteral("01.04.2024"),
                            QStringLiteral("--pdf"),    pdf,
                            QStringLiteral("--xlsx"),   xlsx};
        if (quiet)
            options << QStringLiteral("--quiet");
        QString err;
        // Success is 0, the refusal 1, and the same for both kinds of stderr.
        QCOMPARE(run(options, &err, {}, true, terminal ? Stderr::Terminal : Stderr::Pipe), fails ? 1 : 0);
        if (fails) {
            QCOMPARE(err, QStringLiteral("Ошибка: Файл «%1» не записывается: папка «%2» не существует.\n")
                              .arg(pdf, dir.filePath(QStringLiteral("absent"))));
            // The PDF target is refused, yet the xlsx is also missing: both targets are checked
            // before either is written.
            QVERIFY(!QFileInfo::exists(xlsx)); // refused before anything was written
        } else if (!progress) {
            QCOMPARE(err, QString());
        } else {
            // The progress names the file being written.
            QVERIFY2(err.contains(QStringLiteral("стр., запись в ") + pdf), qPrintable(err));
            QVERIFY2(err.contains(QStringLiteral(": строк ")), qPrintable(err));
            // Every non-empty line starts with the report's title, so nothing from Qt is mixed
            // into the progress.
            for (const QString &line : err.split(u'\n', Qt::SkipEmptyParts)) // the report's, nothing of Qt's
                QVERIFY2(line.startsWith(QStringLiteral("Отчет по продукции: ")), qPrintable(line));
        }
    }

    // Two workers of one name are two lines with their own sums in the reports by workers, each
    // equal to his pay statement's.
    void namesakesKeptApart_data()
    {
        QTest::addColumn<QString>("name");
        // The pay statements print each name twice, so two workers give 4.
        QTest::addColumn<int>("names"); // how often the name is printed
        QTest::newRow("workers") << "workers" << 2;
        QTest::newRow("workers-detail") << "workers-detail" << 2;
        QTest::newRow("pay-statements") << "pay-statements" << 4; // heading and signature
        QTest::newRow("timesheet") << "timesheet" << 2;
    }
    void namesakesKeptApart()
    {
        QFETCH(QString, name);
        QFETCH(int, names);
        // Inserted on the first row only: two workers with the same name in August 2025. The first
        // has 25 pieces less 1 rejected at 1,25, which gives 30,00. The second has 12 pieces at
        // 1,25, which gives 15,00.
        static bool made = false;
        if (!made) {
            made = true;
            test::Shop shop(*db);
            const int first = shop.worker(QStringLiteral("Сидоров А.А."));
            const int second = shop.worker(QStringLiteral("Сидоров А.А."));
            const int product = shop.product(QStringLiteral("СК-1"));
            const int cutting = shop.operation(product, shop.kind(QStringLiteral("Резка")), 0, {1.25});
            shop.entry({QDate(2025, 8, 4), 1, first, cutting, 25, 1, 1.25, 8});
            shop.entry({QDate(2025, 8, 5), 1, second, cutting, 12, 0, 1.25, 8});
            rebuildTimesheetMonth(&db->connection(), 2025, 8);
        }
        const QString pdf = dir.filePath(QStringLiteral("namesakes.pdf"));
        QString err;
        const bool timesheet = name == QLatin1String("timesheet");
        // The time sheet takes a month and a year; the other reports take a date range.
        const QStringList period = timesheet
                                       ? QStringList{QStringLiteral("--month"), QStringLiteral("8"),
                                                     QStringLiteral("--year"), QStringLiteral("2025")}
                                       : QStringList{QStringLiteral("--from"), QStringLiteral("01.08.2025"),
                                                     QStringLiteral("--to"), QStringLiteral("01.09.2025")};
        QCOMPARE(run(QStringList{QStringLiteral("--report"), name} + period +
                         QStringList{QStringLiteral("--pdf"), pdf},
                     &err),
                 0);
        const QString text = pdfText(pdf);
        // Each worker is printed separately, so the name appears as often as two lines give. If
        // the two were merged, the count would drop.
        QCOMPARE(text.count(QStringLiteral("Сидоров А.А.")), names);
        if (!timesheet) // the time sheet: a line each, with his own hours
            QVERIFY2(text.contains(QStringLiteral("30,00")) && text.contains(QStringLiteral("15,00")),
                     qPrintable(text));
    }

    // The pay statements: every worker's, or one worker's by number, of the product kind chosen.
    void payStatements_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("oneWorker");
        // The expected total line. From the shop in init: all gives 112,50 + 12,00 = 124,50,
        // finished gives the cutting's 112,50, and blanks gives the bending's 12,00.
        QTest::addColumn<QString>("money");
        QTest::newRow("all") << "all" << false
                             << "Итого к начислению: 124,50 (сто двадцать четыре рубля 50 копеек)";
        QTest::newRow("finished") << "finished" << false
                                  << "Итого к начислению: 112,50 (сто двенадцать рублей 50 копеек)";
        QTest::newRow("one worker") << "blanks" << true
                                    << "Итого к начислению: 12,00 (двенадцать рублей 00 копеек)";
    }
    void payStatements()
    {
        QFETCH(QString, kind);
        QFETCH(bool, oneWorker);
        QFETCH(QString, money);
        // A Cyrillic file name, so a non-ASCII path is written too.
        const QString pdf = dir.filePath(QStringLiteral("листки.pdf"));
        QStringList options{QStringLiteral("--report"), QStringLiteral("pay-statements"),
                            QStringLiteral("--from"),   QStringLiteral("01.03.2024"),
                            QStringLiteral("--to"),     QStringLiteral("01.04.2024"),
                            QStringLiteral("--kind"),   kind,
                            QStringLiteral("--pdf"),    pdf};
        // One worker by number, with --kind blanks, so only the bending entry is counted.
        if (oneWorker)
            options << QStringLiteral("--worker") << QString::number(ivanov);
        QString err;
        QCOMPARE(run(options, &err, {}, true, Stderr::Terminal), 0);
        // Only Ivanov has entries in March 2024, so every row reports 1 worker of 1.
        QVERIFY2(err.contains(QStringLiteral("Расчётные листки: работников 1 из 1")), qPrintable(err));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Работник: Иванов И.И.")), qPrintable(text));
        // --to 01.04.2024 is printed as the period ending 31.03.2024.
        QVERIFY2(text.contains(QStringLiteral("Период: с 01.03.2024 по 31.03.2024")), qPrintable(text));
        QVERIFY2(text.contains(money), qPrintable(text));
        QVERIFY(QFileInfo(pdf).permissions() & QFileDevice::ReadOther);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // OUT and DIR are placeholders that refusals replaces with paths inside the test's folder.
        const QStringList period{QStringLiteral("--from"), QStringLiteral("01.03.2024"),
                                 QStringLiteral("--to"), QStringLiteral("01.04.2024")};
        const QString out = QStringLiteral("OUT");
        QTest::newRow("unknown report")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("salary")} + period +
                QStringList{QStringLiteral("--pdf"), out})
            << "Ошибка: Неизвестный отчёт «salary»: есть workers, products, "
               "workers-detail, products-detail, pay-statements, timesheet, payroll.";
        QTest::newRow("no date") << QStringList{QStringLiteral("--report"), QStringLiteral("workers"),
                                                QStringLiteral("--from"),   QStringLiteral("01.03.2024"),
                                                QStringLiteral("--pdf"),    out}
                                 << "Ошибка: Не задана дата --to ДД.ММ.ГГГГ.";
        QTest::newRow("impossible date")
            << QStringList{QStringLiteral("--report"), QStringLiteral("workers"),
                           QStringLiteral("--from"),   QStringLiteral("31.02.2024"),
                           QStringLiteral("--to"),     QStringLiteral("01.04.2024"),
                           QStringLiteral("--pdf"),    out}
            << "Ошибка: Дата «31.02.2024» в --from не читается: нужно ДД.ММ.ГГГГ.";
        QTest::newRow("reversed period")
            << QStringList{QStringLiteral("--report"), QStringLiteral("workers"),
                           QStringLiteral("--from"),   QStringLiteral("01.04.2024"),
                           QStringLiteral("--to"),     QStringLiteral("01.03.2024"),
                           QStringLiteral("--pdf"),    out}
            << "Ошибка: Начало периода позже его конца.";
        QTest::newRow("unknown kind") << (QStringList{QStringLiteral("--report"), QStringLiteral("workers"),
                                                      QStringLiteral("--kind"), QStringLiteral("paint")} +
                                          period + QStringList{QStringLiteral("--pdf"), out})
                                      << "Ошибка: --kind: all, finished или blanks, а не «paint».";
        QTest::newRow("no file") << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} +
                                     period)
                                 << "Ошибка: Не задан файл: --pdf ФАЙЛ или --xlsx ФАЙЛ.";
        const QStringList payrollMonth{QStringLiteral("--report"), QStringLiteral("payroll"),
                                       QStringLiteral("--month"),  QStringLiteral("3"),
                                       QStringLiteral("--year"),   QStringLiteral("2024")};
        QTest::newRow("payroll without a file")
            << payrollMonth << "Ошибка: Не задан файл: --csv ФАЙЛ или --xml ФАЙЛ.";
        QTest::newRow("payroll as a pdf") << (payrollMonth + QStringList{QStringLiteral("--pdf"), out})
                                          << "Ошибка: payroll пишется в --csv ФАЙЛ или --xml ФАЙЛ.";
        QTest::newRow("csv of another report")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} + period +
                QStringList{QStringLiteral("--csv"), out})
            << "Ошибка: --csv и --xml — только для payroll.";
        QTest::newRow("encoding of the xml")
            << (payrollMonth + QStringList{QStringLiteral("--xml"), out, QStringLiteral("--encoding"),
                                           QStringLiteral("cp1251")})
            << "Ошибка: --encoding — только с --csv.";
        QTest::newRow("unknown encoding")
            << (payrollMonth + QStringList{QStringLiteral("--csv"), out, QStringLiteral("--encoding"),
                                           QStringLiteral("koi8-r")})
            << "Ошибка: --encoding: utf-8 или cp1251, а не «koi8-r».";
        QTest::newRow("one file for both")
            << (payrollMonth + QStringList{QStringLiteral("--csv"), out, QStringLiteral("--xml"), out})
            << "Ошибка: --csv и --xml называют один файл «OUT»: второй заменил бы первый.";
        QTest::newRow("a value missing")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} + period +
                QStringList{QStringLiteral("--pdf")})
            << "Ошибка: После --pdf нужно значение.";
        QTest::newRow("a spreadsheet")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} + period +
                QStringList{QStringLiteral("--xlsx"), out})
            << "Ошибка: В Excel выводятся products (количество по изделиям, как «Excel» окна отчётов) и "
               "timesheet; этот отчёт — в PDF: --pdf ФАЙЛ.";
        // Only the end of the message is checked, so this row shows that pay statements fall under
        // the same refusal.
        QTest::newRow("pay statements to a spreadsheet")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("pay-statements")} + period +
                QStringList{QStringLiteral("--xlsx"), out})
            << "этот отчёт — в PDF: --pdf ФАЙЛ.";
        QTest::newRow("a worker for another report")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers"), QStringLiteral("--worker"),
                            QStringLiteral("1")} +
                period + QStringList{QStringLiteral("--pdf"), out})
            << "Ошибка: --worker — только для pay-statements.";
        // A value that is not a whole number is quoted back in full and refused. The range named
        // goes up to the largest 32-bit int.
        QTest::newRow("a worker that is no number")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("pay-statements"),
                            QStringLiteral("--worker=7; drop table x")} +
                period + QStringList{QStringLiteral("--pdf"), out})
            << "Ошибка: --worker: нужно число от 1 до 2147483647, а не «7; drop table x».";
        // The refusal for a worker number with no entries comes from reading the database, unlike
        // the rows above.
        QTest::newRow("a worker without entries")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("pay-statements"),
                            QStringLiteral("--worker"), QStringLiteral("999999")} +
                period + QStringList{QStringLiteral("--pdf"), out})
            << "Ошибка: У работника № 999999 нет позиций за период.";
        QTest::newRow("no pay statements in the period")
            << QStringList{QStringLiteral("--report"), QStringLiteral("pay-statements"),
                           QStringLiteral("--from"),   QStringLiteral("01.01.2020"),
                           QStringLiteral("--to"),     QStringLiteral("01.02.2020"),
                           QStringLiteral("--pdf"),    out}
            << "Ошибка: За период нет позиций: расчётных листков нет.";
        // The folder cannot be created under /proc. Only the start of the message is checked,
        // because its reason may vary.
        QTest::newRow("unwritable folder")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} + period +
                QStringList{QStringLiteral("--pdf"), QStringLiteral("/proc/no-such/report.pdf")})
            << "Ошибка: Файл «/proc/no-such/report.pdf» не записывается";
        // DIR becomes the test's own folder, which exists but is not a file.
        QTest::newRow("a folder") << (QStringList{QStringLiteral("--report"), QStringLiteral("workers")} +
                                      period + QStringList{QStringLiteral("--pdf"), QStringLiteral("DIR")})
                                  << "Ошибка: «DIR» — папка, а нужен файл.";
    }
    void refusals()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        const QString out = dir.filePath(QStringLiteral("refused.pdf"));
        // Replaces only whole items equal to OUT or DIR, so the file named is always refused.pdf
        // in the test's folder.
        options.replaceInStrings(QStringLiteral("OUT"), out);
        options.replaceInStrings(QStringLiteral("DIR"), dir.path());
        message.replace(QStringLiteral("DIR"), dir.path());
        // Only a quoted «OUT» in a message becomes the full path, as the program prints it.
        message.replace(QStringLiteral("«OUT»"), QStringLiteral("«%1»").arg(out));
        QString err;
        QCOMPARE(run(options, &err), 1);
        QVERIFY2(err.contains(message), qPrintable(err));
        // No row may create the file, including rows that name it with --csv or --xml.
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(leftovers().filter(QStringLiteral(".part")), QStringList());
    }

    // The spreadsheets: the time sheet of a month as its window exports it, the quantities by
    // product as the report dialog's "Excel"; the time sheet's PDF beside them.
    void spreadsheets()
    {
        const QString sheet = dir.filePath(QStringLiteral("timesheet.xlsx"));
        const QString pdf = dir.filePath(QStringLiteral("timesheet.pdf"));
        QString err;
        QCOMPARE(run({QStringLiteral("--report"), QStringLiteral("timesheet"), QStringLiteral("--month"),
                      QStringLiteral("3"), QStringLiteral("--year"), QStringLiteral("2024"),
                      QStringLiteral("--xlsx"), sheet, QStringLiteral("--pdf"), pdf},
                     &err),
                 0);
        // The cells come keyed by address, such as "A3", each with a "value".
        QJsonObject cells = test::xlsxCells(sheet);
        const auto value = [&cells](const char *cell) {
            return cells[QLatin1String(cell)].toObject()[QStringLiteral("value")].toVariant().toString();
        };
        QCOMPARE(value("A1"), QStringLiteral("Март 2024"));
        QCOMPARE(value("A3"), QStringLiteral("Иванов И.И."));
        // Column A holds the name, so day d is in column d + 1: the 4th is column E.
        QCOMPARE(value("E3"), QStringLiteral("8"));   // the 4th
        // Day 31 falls in AF, so AG, the 33rd column, is the month's total: 8 + 2 = 10 hours.
        QCOMPARE(value("AG3"), QStringLiteral("10")); // 8 and 2 hours
        QVERIFY2(pdfText(pdf).contains(QStringLiteral("Март 2024 г.")), qPrintable(pdfText(pdf)));

        const QString products = dir.filePath(QStringLiteral("products.xlsx"));
        QCOMPARE(
            run({QStringLiteral("--report"), QStringLiteral("products"), QStringLiteral("--from"),
                 QStringLiteral("01.03.2024"), QStringLiteral("--to"), QStringLiteral("01.04.2024"),
                 QStringLiteral("--kind"), QStringLiteral("finished"), QStringLiteral("--xlsx"), products},
                &err),
            0);
        // The same err is reused; only the exit code of this second run is checked.
        cells = test::xlsxCells(products);
        QCOMPARE(value("A1"), QStringLiteral("Наименование"));
        QCOMPARE(value("B2"), QStringLiteral("Резка"));
        QCOMPARE(value("E2"), QStringLiteral("9"));     // 10 pieces less 1 rejected
        // With --kind finished only one row follows the header, so no A3 exists.
        QVERIFY(!cells.contains(QStringLiteral("A3"))); // blanks left out
        QCOMPARE(leftovers().filter(QStringLiteral(".part")), QStringList());
    }

    // The month for the accounting from cron: both files and their sums, in cp1251 where asked.
    void payrollFiles()
    {
        const QString csv = dir.filePath(QStringLiteral("март.csv"));
        const QString xml = dir.filePath(QStringLiteral("март.xml"));
        QString err;
        QCOMPARE(run({QStringLiteral("--report"), QStringLiteral("payroll"), QStringLiteral("--month"),
                      QStringLiteral("3"), QStringLiteral("--year"), QStringLiteral("2024"),
                      QStringLiteral("--csv"), csv, QStringLiteral("--encoding"), QStringLiteral("cp1251"),
                      QStringLiteral("--xml"), xml},
                     &err),
                 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The name's bytes in cp1251, ending with the field separator.
        QVERIFY(bytes.contains("\xC8\xE2\xE0\xED\xEE\xE2 \xC8.\xC8.;")); // "Иванов И.И." in cp1251
        // 10 cut with 1 rejected at 12,50 and 3 blanks at 4,00; 8 and 2 hours of the first shift.
        QVERIFY(bytes.contains(";13;1;12;124,50;10;0;0;0;10;2\r\n"));
        QVERIFY(bytes.endsWith(";13;1;12;124,50;10;0;0;0;10;\r\n"));
        for (const QString &path : {csv, xml}) {
            QProcess check;
            check.setWorkingDirectory(dir.path());
            check.start(QStringLiteral("sha256sum"),
                        {QStringLiteral("-c"), QFileInfo(path).fileName() + QStringLiteral(".sha256")});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
        QFile x(xml);
        QVERIFY(x.open(QIODevice::ReadOnly));
        // The XML writes its total with a decimal point, while the CSV uses a comma.
        QVERIFY(x.readAll().contains("workers=\"1\" total=\"124.50\""));
    }

    // The settings send reports to a read-only standby ([reports] of tabel.conf): every report and
    // spreadsheet is read there (its own worker shows), nothing on the way writes, and the program
    // says where it reads.
    void readOnlyStandby()
    {
        // A separate database whose only worker is Сидоров С.С. He is not in db, so his name in a
        // report shows that the standby was read.
        test::TestDatabase standby;
        test::Shop shop(standby);
        const int sidorov = shop.worker(QStringLiteral("Сидоров С.С."));
        const int profile = shop.product(QStringLiteral("КР-40"));
        const int cutting = shop.operation(profile, shop.kind(QStringLiteral("Резка")), 0, {10});
        shop.entry({QDate(2024, 3, 4), 1, sidorov, cutting, 10, 1, 12.5, 8});
        rebuildTimesheetMonth(&standby.connection(), 2024, 3);
        // New sessions on this database start read-only, so any write the program tried there
        // would fail and the exit code would not be 0.
        standby.exec(
            QStringLiteral("alter database %1 set default_transaction_read_only = on").arg(standby.name()));
        QTemporaryDir config;
        QFile ini(config.filePath(QStringLiteral("tabel.conf")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Only the [reports] section names the standby.
        ini.write(
            QStringLiteral("[reports]\nserver = 127.0.0.1\ndatabase = %1\n").arg(standby.name()).toUtf8());
        ini.close();
        QProcessEnvironment env;
        // The system settings come from this file. XDG_CONFIG_HOME points at an empty place, so no
        // user settings take part.
        env.insert(QStringLiteral("TABEL_SYSTEM_CONFIG"), ini.fileName());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.filePath(QStringLiteral("user")));
        const QStringList period{QStringLiteral("--from"), QStringLiteral("01.03.2024"),
                                 QStringLiteral("--to"), QStringLiteral("01.04.2024")};
        const QString month = QStringLiteral("--month=3");
        const QString year = QStringLiteral("--year=2024");
        const QList<QStringList> runs = {QStringList{QStringLiteral("workers")} + period +
                                             QStringList{QStringLiteral("--pdf"), QStringLiteral("a.pdf")},
                                         QStringList{QStringLiteral("products")} + period +
                                             QStringList{QStringLiteral("--pdf"), QStringLiteral("b.pdf"),
                                                         QStringLiteral("--xlsx"), QStringLiteral("b.xlsx")},
                                         QStringList{QStringLiteral("workers-detail")} + period +
                                             QStringList{QStringLiteral("--pdf"), QStringLiteral("c.pdf")},
                                         QStringList{QStringLiteral("products-detail")} + period +
                                             QStringList{QStringLiteral("--pdf"), QStringLiteral("d.pdf")},
                                         QStringList{QStringLiteral("pay-statements")} + period +
                                             QStringList{QStringLiteral("--pdf"), QStringLiteral("f.pdf")},
                                         QStringList{QStringLiteral("timesheet"), month, year,
                                                     QStringLiteral("--pdf"), QStringLiteral("e.pdf"),
                                                     QStringLiteral("--xlsx"), QStringLiteral("e.xlsx")}};
        // Taken by value, so the file names are replaced in a copy and runs stays as written.
        for (QStringList options : runs) {
            // A whole item such as "a.pdf" becomes the path standby-a.pdf in the test's folder; \1
            // carries the matched name over.
            options.replaceInStrings(QRegularExpression(QStringLiteral("^(\\w\\.(pdf|xlsx))$")),
                                     dir.filePath(QStringLiteral("standby-\\1")));
            QString err;
            // run still passes db's name as a position. The line checked below shows that the
            // reports go to the [reports] server all the same.
            QCOMPARE(
                run(QStringList{QStringLiteral("--report")} + options, &err, env, true, Stderr::Terminal), 0);
            QVERIFY2(
                err.contains(QStringLiteral("Отчёт читается с сервера 127.0.0.1/%1").arg(standby.name())),
                qPrintable(err));
        }
        QVERIFY(
            pdfText(dir.filePath(QStringLiteral("standby-a.pdf"))).contains(QStringLiteral("Сидоров С.С.")));
        QVERIFY(
            pdfText(dir.filePath(QStringLiteral("standby-e.pdf"))).contains(QStringLiteral("Сидоров С.С.")));
        QVERIFY(pdfText(dir.filePath(QStringLiteral("standby-f.pdf")))
                    .contains(QStringLiteral("Работник: Сидоров С.С.")));
        // Read-only indeed, for every session the program opened there.
        QVERIFY(
            standby
                .scalar(QStringLiteral("select array_to_string(setconfig, ',') from pg_db_role_setting where "
                                       "setdatabase = (select oid from pg_database where datname = '%1')")
                            .arg(standby.name()))
                .toString()
                .contains(QStringLiteral("default_transaction_read_only=on")));
    }

    // Without DATABASE SERVER the settings name them; the options' values are no positions.
    void databaseFromTheSettings()
    {
        QTemporaryDir config;
        QFile ini(config.filePath(QStringLiteral("tabel.conf")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Top-level keys with no section, unlike the [reports] file above.
        ini.write(QStringLiteral("server = 127.0.0.1\ndatabase = %1\n").arg(db->name()).toUtf8());
        ini.close();
        QProcessEnvironment env;
        env.insert(QStringLiteral("TABEL_SYSTEM_CONFIG"), ini.fileName());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.filePath(QStringLiteral("user")));
        const QString pdf = dir.filePath(QStringLiteral("settings.pdf"));
        QString err;
        // withDatabase is false: no positions, so the database comes only from the settings.
        QCOMPARE(run({QStringLiteral("--report"), QStringLiteral("workers"), QStringLiteral("--from"),
                      QStringLiteral("01.03.2024"), QStringLiteral("--to"), QStringLiteral("01.04.2024"),
                      QStringLiteral("--pdf"), pdf},
                     &err, env, false),
                 0);
        QVERIFY2(pdfText(pdf).contains(QStringLiteral("Иванов И.И.")), qPrintable(err));
    }

    // A report that replaces an earlier file: the new one is there whole; --help names the command.
    void replacesAndHelps()
    {
        const QString pdf = dir.filePath(QStringLiteral("month.pdf"));
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QString err;
        // Every option is in the = spelling, and the target already holds three bytes of old text.
        QCOMPARE(run({QStringLiteral("--report=products"), QStringLiteral("--from=01.03.2024"),
                      QStringLiteral("--to=01.04.2024"), QStringLiteral("--pdf=") + pdf},
                     &err),
                 0);
        QVERIFY(pdfText(pdf).contains(QStringLiteral("Отчет по продукции")));
        QProcess help;
        // --help is run without a database and read from stdout.
        help.start(QStringLiteral(TABEL_PROGRAM), {QStringLiteral("--help")});
        help.waitForFinished(30000);
        QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("--report ОТЧЁТ")));
    }
};

// Starts the tests without a GUI application; the program under test is a separate process.
QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"

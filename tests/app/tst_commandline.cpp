/*
 * Checks how ProgramArguments reads a command line. Each data function fills a table that QtTest
 * hands, row by row, to the test function of the same name through QFETCH. modesAndRefusals checks
 * the mode chosen and the refusal text, which is empty when nothing is refused.
 * connectionArguments checks which arguments are passed on for the connection. Every row puts
 * "tabel" in front of its arguments, so ProgramArguments gets a list shaped like argv.
 */
#include "app/commandline.h"

#include <QTest>

using namespace tabel;

// The command line as every mode reads it: the mode chosen, the refusal of what does not belong, the
// connection's arguments handed on, the values in both spellings.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modesAndRefusals_data()
    {
        // Columns of the table: the words after the program name, the expected ProgramMode stored
        // as an int, and the expected refusal text.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("refusal"); // empty: none
        // The expected mode is kept as a plain int so the column and QCOMPARE work on int; m casts
        // each ProgramMode.
        const auto m = [](ProgramMode mode) { return int(mode); };
        // The two report rows append this period after their other words, so the dates always come
        // after the report name and the positions.
        const QStringList period{QStringLiteral("--from"), QStringLiteral("01.03.2024"),
                                 QStringLiteral("--to"), QStringLiteral("01.04.2024")};
        QTest::newRow("the windows") << QStringList{QStringLiteral("db"), QStringLiteral("srv")}
                                     << m(ProgramMode::Windows) << QString();
        // The windows read what they know and leave the rest, as always.
        QTest::newRow("the windows, an odd option")
            << QStringList{QStringLiteral("--bogus"), QStringLiteral("-style"), QStringLiteral("fusion")}
            << m(ProgramMode::Windows) << QString();
        // Uses the "--report=workers" spelling and puts the positions first. The next row uses the
        // separate-value spelling and puts the positions after an option's value.
        QTest::newRow("a report") << (QStringList{QStringLiteral("db"), QStringLiteral("srv"),
                                                  QStringLiteral("--report=workers"), QStringLiteral("--pdf"),
                                                  QStringLiteral("f.pdf")} +
                                      period)
                                  << m(ProgramMode::Report) << QString();
        QTest::newRow("a report, options before the database")
            << (QStringList{QStringLiteral("--report"), QStringLiteral("workers"), QStringLiteral("db"),
                            QStringLiteral("srv"), QStringLiteral("--native")} +
                period)
            << m(ProgramMode::Report) << QString();
        // The mode is still Report because --report is on the line; the refusal names only the
        // unknown word and points to --help.
        QTest::newRow("an unknown option")
            << QStringList{QStringLiteral("--report"), QStringLiteral("workers"), QStringLiteral("--form"),
                           QStringLiteral("01.03.2024")}
            << m(ProgramMode::Report)
            << QStringLiteral("Неизвестный параметр --form. Список параметров: tabel --help.");
        // A single-dash word is refused the same way as an unknown long option.
        QTest::newRow("an unknown short option")
            << QStringList{QStringLiteral("--import"), QStringLiteral("-x")} << m(ProgramMode::Import)
            << QStringLiteral("Неизвестный параметр -x. Список параметров: tabel --help.");
        // The refusal names the command family that --check-database chose, not the family that
        // --pdf belongs to.
        QTest::newRow("an option of another mode")
            << QStringList{QStringLiteral("--check-database"), QStringLiteral("--pdf"),
                           QStringLiteral("f.pdf")}
            << m(ProgramMode::Database)
            << QStringLiteral("Параметр --pdf не относится к командам базы данных.");
        QTest::newRow("the import's option with a report")
            << QStringList{QStringLiteral("--report"), QStringLiteral("products"),
                           QStringLiteral("--entries-from-legacy")}
            << m(ProgramMode::Report)
            << QStringLiteral("Параметр --entries-from-legacy не относится к отчётам (--report).");
        QTest::newRow("a user's option with the import")
            << QStringList{QStringLiteral("--import"), QStringLiteral("--role"), QStringLiteral("full")}
            << m(ProgramMode::Import)
            << QStringLiteral("Параметр --role не относится к переносу данных (--import).");
        // With two commands the mode is the first one's, and the message names both in the order
        // given.
        QTest::newRow("two commands")
            << QStringList{QStringLiteral("--prepare-database"), QStringLiteral("--import")}
            << m(ProgramMode::Database)
            << QStringLiteral("Одна команда за раз: --prepare-database и --import вместе не выполняются.");
        QTest::newRow("a value missing at the end")
            << QStringList{QStringLiteral("--report"), QStringLiteral("workers"), QStringLiteral("--pdf")}
            << m(ProgramMode::Report) << QStringLiteral("После --pdf нужно значение.");
        // An option word is never taken as the value of the option before it, so --legacy-source
        // is left without a value here.
        QTest::newRow("a value missing before another option")
            << QStringList{QStringLiteral("--import"), QStringLiteral("--legacy-source"),
                           QStringLiteral("--entries-from-legacy")}
            << m(ProgramMode::Import) << QStringLiteral("После --legacy-source нужно значение.");
        // A third bare word after the database and the server is refused and quoted. It is not
        // read as a port.
        QTest::newRow("a third position")
            << QStringList{QStringLiteral("db"), QStringLiteral("srv"), QStringLiteral("5433"),
                           QStringLiteral("--check-database")}
            << m(ProgramMode::Database)
            << QStringLiteral("Лишний аргумент «5433»: после команды идут только база и сервер.");
        // Help wins over anything else on the line, whatever it holds.
        QTest::newRow("help among others") << QStringList{QStringLiteral("--report"), QStringLiteral("x"),
                                                          QStringLiteral("--bogus"), QStringLiteral("-h")}
                                           << m(ProgramMode::Info) << QString();
        // A user command with values in both spellings, a value that contains spaces, and a flag
        // without a value; nothing is refused.
        QTest::newRow("a user command")
            << QStringList{QStringLiteral("db"),           QStringLiteral("srv"),
                           QStringLiteral("--add-user"),   QStringLiteral("ivanov"),
                           QStringLiteral("--role=entry"), QStringLiteral("--name"),
                           QStringLiteral("Иванов И.И."),  QStringLiteral("--password-stdin"),
                           QStringLiteral("--admin-user"), QStringLiteral("tabel_admin")}
            << m(ProgramMode::Database) << QString();
    }
    // Runs once per row of modesAndRefusals_data.
    void modesAndRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QString, refusal);
        // "tabel" stands where argv[0] would stand, so the rows hold only the words a user would
        // type.
        const ProgramArguments parsed(QStringList{QStringLiteral("tabel")} + arguments);
        QCOMPARE(int(parsed.mode()), mode);
        QCOMPARE(parsed.refusal(), refusal);
    }

    // What the connection is made from reaches parseCommandLine whatever stood around it: DATABASE
    // SERVER are no option's values, and a value is no position.
    void connectionArguments_data()
    {
        // connection is the exact list expected back: the program name, the two positions, and
        // only the options the connection uses.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("connection");
        // --from's value sits between the two positions and must not be taken for one. The date
        // options are dropped, and --native is kept.
        QTest::newRow("report values between")
            << QStringList{QStringLiteral("--report"), QStringLiteral("workers"),
                           QStringLiteral("db"),       QStringLiteral("--from=01.03.2024"),
                           QStringLiteral("srv"),      QStringLiteral("--native")}
            << QStringList{QStringLiteral("tabel"), QStringLiteral("db"), QStringLiteral("srv"),
                           QStringLiteral("--native")};
        // The expected list has "--admin-user=tabel_admin" as two items, so the = spelling comes
        // back split into option and value.
        QTest::newRow("the administrator")
            << QStringList{QStringLiteral("db"), QStringLiteral("srv"), QStringLiteral("--list-users"),
                           QStringLiteral("--admin-user=tabel_admin")}
            << QStringList{QStringLiteral("tabel"), QStringLiteral("db"), QStringLiteral("srv"),
                           QStringLiteral("--admin-user"), QStringLiteral("tabel_admin")};
        // The value holds spaces and semicolons and comes before the positions. It must still be
        // taken as --legacy-source's value, not as the database.
        QTest::newRow("an import source with spaces and semicolons")
            << QStringList{QStringLiteral("--import"), QStringLiteral("--legacy-source"),
                           QStringLiteral("DSN=Tabel;UID=x y"), QStringLiteral("db"), QStringLiteral("srv")}
            << QStringList{QStringLiteral("tabel"), QStringLiteral("db"), QStringLiteral("srv")};
    }
    void connectionArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, connection);
        const ProgramArguments parsed(QStringList{QStringLiteral("tabel")} + arguments);
        // Checked first so that the list comparison is never made on a line that was refused.
        QCOMPARE(parsed.refusal(), QString());
        QCOMPARE(parsed.connectionArguments(), connection);
    }
};

// Starts the tests without a GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

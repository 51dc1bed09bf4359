/*
 * Tests pay statements from end to end. preparePayStatements reads one PayStatement per worker,
 * holding a name, a worker id, the kopecks to pay and its own report::Document. joinPayStatements
 * merges them into one document, which the tests read back by item name or from a PDF through
 * pdftotext. One TestDatabase holds the small shop of March 2024 with its time sheets, and
 * generateShop adds the June 2025 shop once, for whichever slot asks first. hoursOfTheTimesheet
 * never calls it and depends on an earlier slot having done so. The shop name comes from a
 * settings file in a temporary folder that the environment points to.
 */
#include "data/dataset.h"
#include "data/sqlexec.h"
#include "data/statements.h"
#include "reportengine/document.h"
#include "reportengine/fonts.h"
#include "reports/paystatements.h"
#include "reports/previewwindow.h"
#include "reports/reportdialog.h"
#include "reports/spreadsheet.h"
#include "shop/moneywords.h"
#include "shop/pricing.h"
#include "shop/timesheetrebuild.h"
#include "testsupport/shop.h"
#include "testsupport/windowfixture.h"
#include "ui/windowsetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tabel;
// Registered so that ProductKindChoice can serve as a column of the data-driven slots.
Q_DECLARE_METATYPE(tabel::ProductKindChoice)

namespace {

// -layout keeps each printed row's cells on one text line, and "-" sends the text to standard
// output.
QString pdfText(const QString &path)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // Waits up to a minute. A run that fails leaves the output empty, and the caller's comparisons
    // then fail.
    text.waitForFinished(60000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// "1 234,56" or "25,63" as kopecks.
qint64 kopecksOf(QString text)
{
    // Keeps only digits and the minus sign, so the two decimals join the rubles: "1 234,56" gives
    // 123456 and "-0,01" gives -1. This works only for texts with exactly two decimals.
    text.remove(QRegularExpression(QStringLiteral("[^0-9-]")));
    return text.toLongLong();
}
} // namespace

// The pay statements: their texts and totals on a small shop, the same sums as the report by workers
// on a generated one, the hours of the time sheet, and the dialog's preview and files per worker.
class TestPayStatements : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Temporary folder that serves as XDG_CONFIG_HOME, so the settings file the statements read is
    // written here.
    QTemporaryDir config;
    int ivanov = 0, petrov = 0;

    // Writes the shop name into the settings file, replacing the whole file. An empty name leaves
    // the key with no value.
    void setShopName(const QString &name)
    {
        const QString path = config.filePath(QStringLiteral("tabel/tabel.conf"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[shop]\nname = %1\n").arg(name).toUtf8());
    }

    // The shop name is read from the settings at each call, so a name rewritten by setShopName
    // shows on the next statements. The end date is exclusive, and worker 0 asks for every worker.
    std::vector<PayStatement> statements(const QDate &from, const QDate &to,
                                         ProductKindChoice kind = ProductKindChoice::All, int worker = 0)
    {
        return preparePayStatements(&db->connection(), {from, to, kind, worker, shopNameSetting()});
    }

    // 40 workers, 6 products of both kinds, 3000 entries of June 2025: prices with 3 decimals,
    // rejects now and then, all shifts. Made once.
    void generateShop()
    {
        // Static, so the entries are added once per run. The database lives across slots and data
        // rows, and a second insert would double every sum the slots compare.
        static bool generated = false;
        if (!generated) {
            generated = true;
            // setseed makes random() produce the same rows on every run. Each lateral subquery
            // mentions g, so it depends on the row and is drawn anew for each of the 3000 entries.
            // Dates fall from 1 to 30 June and shifts from 1 to 4, and about a fifth of the
            // entries get rejects of up to a quarter of their quantity. Only "Работник" workers
            // and "Операция" kinds are drawn, so the small shop keeps its figures.
            test::Shop shop(*db);
            // Two-digit numbers from 00 to 39, so the names sort as their numbers do.
            for (int w = 0; w < 40; ++w)
                shop.worker(QStringLiteral("Работник %1").arg(w, 2, 10, QLatin1Char('0')));
            for (int p = 0; p < 6; ++p) {
                const int product = shop.product(QStringLiteral("ГП-%1").arg(p));
                // The argument (p + k) % 2 alternates, so every product has operations of both
                // kinds.
                for (int k = 0; k < 3; ++k)
                    shop.operation(product, shop.kind(QStringLiteral("Операция %1").arg(k)), (p + k) % 2,
                                   {1});
            }
            // 3000 entries of June 2025: prices with 3 decimals, rejects now and then, all shifts.
            db->exec(QStringLiteral(
                "select setseed(0.25); "
                "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, color, time, ok, vvod) "
                "select date '2025-06-01' + (random()*29)::int, 1 + (random()*3)::int, w.s_code::integer, o.i_id, o.id, "
                "q, case when random() < 0.2 then (random()*q/4)::int else 0 end, "
                "round((0.005 + random()*20)::numeric, 3)::float8, (random()*2)::int, 1 + (random()*11)::int, 'no', now() "
                "from generate_series(1, 3000) g, lateral (select 1 + (random()*300)::int as q) qq, "
                "lateral (select s_code from cmn_contractor.person where s_caption like 'Работник %' and g > 0 "
                "order by random() limit 1) w, "
                "lateral (select o.id, o.i_id from accounts_dep.oper o join accounts_dep.vid_oper v on v.id = o.vid "
                "where v.vid like 'Операция %' and g > 0 order by random() limit 1) o"));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before anything formats a number, because the expected texts carry decimal commas
        // and the locale's group separator.
        useShopLocale();
        // The environment is set before any settings are read. TABEL_SYSTEM_CONFIG names a file
        // that does not exist in the fresh folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("TABEL_SYSTEM_CONFIG", config.filePath(QStringLiteral("none.conf")).toUtf8());
        setShopName(QStringLiteral("ООО «Металл», цех № 2"));
        db = std::make_unique<test::TestDatabase>();
        // reportShop adds the March 2024 entries and returns the ids of its two workers.
        std::tie(ivanov, petrov) = test::reportShop(*db);
        for (int month : {2, 3, 4}) // the time sheet from the entries
            rebuildTimesheetMonth(&db->connection(), 2024, month);
    }
    void cleanupTestCase()
    {
        db.reset();
        // Unset after the database is gone, so nothing later in the process reads this run's
        // settings folder.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("TABEL_SYSTEM_CONFIG");
    }

    // What the worker signs, read back from a real PDF: heading, lines by day with the day's totals
    // (each line to the kopeck, the half kopeck up), the period's totals in figures and words, the hours by
    // shift, the signature lines and the pages.
    void statementAsPrinted()
    {
        // From 1 to 31 March the first worker is paid 1500 + 638 + 425 = 2563 kopecks and the
        // second 750; the statements come in name order.
        std::vector<PayStatement> s = statements(QDate(2024, 3, 1), QDate(2024, 4, 1));
        QCOMPARE(s.size(), size_t(2));
        QCOMPARE(s[0].name, QStringLiteral("Иванов И.И."));
        QCOMPARE(s[0].kopecks, qint64(2563));
        QCOMPARE(s[1].kopecks, qint64(750));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("листки.pdf"));
        // s is moved in and not used afterwards.
        joinPayStatements(std::move(s)).writePdf(path);
        const QString text = pdfText(path);
        QStringList lines;
        // Blank lines are dropped and runs of spaces made single, so only the words and their
        // order count, not the column widths.
        for (const QString &l : text.split(u'\n'))
            if (!l.trimmed().isEmpty())
                lines << l.simplified();
        // 6,375 rubles on the 5th is printed as 6,38, with the half kopeck going up. The hours by
        // shift come from the time sheet rebuilt in initTestCase.
        const QStringList expected = {
            QStringLiteral("ООО «Металл», цех № 2"),
            QStringLiteral("Расчётный листок"),
            QStringLiteral("Работник: Иванов И.И."),
            QStringLiteral("Период: с 01.03.2024 по 31.03.2024"),
            QStringLiteral("Дата Изделие Операция Вид продукции Цвет Кол-во Брак Годных Часы Цена Сумма"),
            QStringLiteral("01.03.2024 ПН-27 Резка Готовая продукция 10 0 10 8 1,5 15,00"),
            QStringLiteral("Итого за 01.03.2024 10 0 10 8 15,00"),
            QStringLiteral("05.03.2024 КР-40 Покраска Заготовки грунт 4 1 3 8 2,125 6,38"),
            QStringLiteral("Итого за 05.03.2024 4 1 3 8 6,38"),
            QStringLiteral("31.03.2024 КР-40 Покраска Заготовки RAL 1013 2 0 2 8 2,125 4,25"),
            QStringLiteral("Итого за 31.03.2024 2 0 2 8 4,25"),
            QStringLiteral("Итого за период: 16 1 15 24 25,63"),
            QStringLiteral("Итого к начислению: 25,63 (двадцать пять рублей 63 копейки)"),
            QStringLiteral("Часы по табелю:"),
            QStringLiteral("1 смена: 16 ч 2 смена: 8 ч 3 смена: 0 ч Переработка: 0 ч Всего: 24 ч"),
            QStringLiteral("Мастер ____________________"),
            QStringLiteral("(подпись)"),
            QStringLiteral("С расчётом ознакомлен ____________________ / ______________"),
            QStringLiteral("(подпись) (дата)"),
            QStringLiteral("Иванов И.И. Страница 1 из 1"),
        };
        // The first statement must match line for line; the rest are checked loosely.
        QCOMPARE(lines.mid(0, expected.size()), expected);
        // The next worker from a new page, with pages of his own.
        const QStringList second = lines.mid(expected.size());
        // value() returns an empty string when a line is missing, so a short statement fails the
        // comparison instead of reading out of range.
        QCOMPARE(second.value(0), QStringLiteral("ООО «Металл», цех № 2"));
        QCOMPARE(second.value(2), QStringLiteral("Работник: Петров П.П."));
        QVERIFY(second.contains(QStringLiteral("10.03.2024 ПН-27 Резка Готовая продукция 5 0 5 8 1,5 7,50")));
        QVERIFY(second.contains(QStringLiteral("Итого к начислению: 7,50 (семь рублей 50 копеек)")));
        QVERIFY(second.contains(
            QStringLiteral("1 смена: 0 ч 2 смена: 0 ч 3 смена: 0 ч Переработка: 8 ч Всего: 8 ч")));
        // His footer counts only his own page.
        QCOMPARE(second.last(), QStringLiteral("Петров П.П. Страница 1 из 1"));
        // pdftotext ends every page with a form feed, so two of them mean two pages in all.
        QCOMPARE(text.count(u'\f'), 2); // two pages
    }

    // The product kind and one worker choose the lines; the hours stay the time sheet's, all kinds.
    void choice_data()
    {
        QTest::addColumn<ProductKindChoice>("kind");
        QTest::addColumn<bool>("onlyPetrov");
        QTest::addColumn<QStringList>("workers");
        QTest::addColumn<QStringList>("money");
        QTest::addColumn<QStringList>("hours");
        // Blanks only: 6,38 + 4,25 = 10,63. The second worker has no blanks and gets no statement.
        // The hours stay at 24, the time sheet's figure whatever the kind.
        QTest::newRow("blanks") << ProductKindChoice::Blanks << false
                                << QStringList{QStringLiteral("Иванов И.И.")}
                                << QStringList{QStringLiteral(
                                       "Итого к начислению: 10,63 (десять рублей 63 копейки)")}
                                << QStringList{QStringLiteral("Всего: 24 ч")};
        // Finished products only: 15,00 and 7,50.
        QTest::newRow("finished")
            << ProductKindChoice::Finished << false
            << QStringList{QStringLiteral("Иванов И.И."), QStringLiteral("Петров П.П.")}
            << QStringList{QStringLiteral("Итого к начислению: 15,00 (пятнадцать рублей 00 копеек)"),
                           QStringLiteral("Итого к начислению: 7,50 (семь рублей 50 копеек)")}
            << QStringList{QStringLiteral("Всего: 24 ч"), QStringLiteral("Всего: 8 ч")};
        QTest::newRow("one worker") << ProductKindChoice::All << true
                                    << QStringList{QStringLiteral("Петров П.П.")}
                                    << QStringList{QStringLiteral(
                                           "Итого к начислению: 7,50 (семь рублей 50 копеек)")}
                                    << QStringList{QStringLiteral("Всего: 8 ч")};
        // The worker and the kind together leave no line, and then there is no statement at all.
        QTest::newRow("his blanks: none")
            << ProductKindChoice::Blanks << true << QStringList{} << QStringList{} << QStringList{};
    }

    void choice()
    {
        QFETCH(ProductKindChoice, kind);
        QFETCH(bool, onlyPetrov);
        QFETCH(QStringList, workers);
        QFETCH(QStringList, money);
        QFETCH(QStringList, hours);
        std::vector<PayStatement> s =
            statements(QDate(2024, 3, 1), QDate(2024, 4, 1), kind, onlyPetrov ? petrov : 0);
        QStringList names;
        for (const PayStatement &p : s)
            names << p.name;
        QCOMPARE(names, workers);
        const report::Document d = joinPayStatements(std::move(s));
        // itemTexts gives one text per statement, in statement order.
        QCOMPARE(d.itemTexts(QStringLiteral("MoneyLabel")), money);
        QCOMPARE(d.itemTexts(QStringLiteral("HoursTotal")), hours);
    }

    // No shop name in the settings: nothing printed above the heading.
    void withoutShopName()
    {
        setShopName(QString());
        // The guard writes the name back even when a comparison returns from the slot early, so
        // later slots print it again.
        const auto restore = qScopeGuard([this] { setShopName(QStringLiteral("ООО «Металл», цех № 2")); });
        const report::Document d = joinPayStatements(statements(QDate(2024, 3, 1), QDate(2024, 4, 1)));
        // The label stays, one per statement, but with empty text.
        QCOMPARE(d.itemTexts(QStringLiteral("ShopLabel")), (QStringList{QString(), QString()}));
    }

    // A long statement runs over pages counted for its worker alone, the columns' heading on each;
    // the next worker's statement starts on a new page from page 1.
    void pagesPerWorker()
    {
        test::Shop shop(*db);
        const int long1 = shop.worker(QStringLiteral("Долгов Д.Д."));
        const int short1 = shop.worker(QStringLiteral("Кратков К.К."));
        const int product = shop.product(QStringLiteral("ШП-10"));
        // A single operation at a price of 3.
        const int op = shop.operation(product, shop.kind(QStringLiteral("Гибка")), 0, {3});
        // 28 days of February 2025 times 3 shifts makes 84 lines of 10 pieces at 3, 2 520,00 in
        // all, enough for three pages.
        for (int day = 0; day < 28; ++day)
            for (int shift = 1; shift <= 3; ++shift)
                shop.entry({QDate(2025, 2, 1).addDays(day), shift, long1, op, 10, 0, 3, 8});
        // One line of one piece, 3,00, on a single page.
        shop.entry({QDate(2025, 2, 3), 1, short1, op, 1, 0, 3, 8});
        const report::Document d = joinPayStatements(statements(QDate(2025, 2, 1), QDate(2025, 3, 1)));
        const QStringList pages = d.itemTexts(QStringLiteral("pageNumber"));
        // Page numbers restart for each worker, and the long statement sorts first by name.
        QCOMPARE(pages, (QStringList{QStringLiteral("Страница 1 из 3"), QStringLiteral("Страница 2 из 3"),
                                     QStringLiteral("Страница 3 из 3"), QStringLiteral("Страница 1 из 1")}));
        for (int p = 0; p < d.pageCount(); ++p)
            QCOMPARE(d.opsOf(p, QStringLiteral("head0")).size(), size_t(1));
        // Page index 3 is the fourth page, the first of the short statement.
        QCOMPARE(d.text(*d.opsOf(3, QStringLiteral("WorkerLabel")).front()),
                 QStringLiteral("Работник: Кратков К.К."));
        QCOMPARE(d.itemTexts(QStringLiteral("totalSumma")),
                 (QStringList{QStringLiteral("2") + QLocale().groupSeparator() + QStringLiteral("520,00"),
                              QStringLiteral("3,00")}));
        // Totals and signatures kept together after the last line.
        QCOMPARE(d.opsOf(2, QStringLiteral("masterLabel")).size(), size_t(1));
        // Page index 2 is the long statement's last page.
        QCOMPARE(d.opsOf(2, QStringLiteral("totalSumma")).size(), size_t(1));
    }

    // A period statement keeps a product kind in its own where clause: the same rows, in the same
    // order, as the statement for every kind with the other kind's rows left out.
    void productKindInTheStatement_data()
    {
        QTest::addColumn<QStringList>("statement");
        QTest::addColumn<ProductKindChoice>("kind");
        // Five period statements, each run for both kinds, make ten rows.
        const std::pair<const char *, QStringList> all[] = {
            {"workers", statements::workersReport()},
            {"products", statements::productsReport()},
            {"workers detail", statements::workersDetailReport()},
            {"products detail", statements::productsDetailReport()},
            {"products export", statements::productsExport()},
        };
        for (const auto &[name, statement] : all) {
            QTest::addRow("%s, finished", name) << statement << ProductKindChoice::Finished;
            QTest::addRow("%s, blanks", name) << statement << ProductKindChoice::Blanks;
        }
    }
    void productKindInTheStatement()
    {
        QFETCH(QStringList, statement);
        QFETCH(ProductKindChoice, kind);
        generateShop();
        const QHash<QString, QVariant> period = {{QStringLiteral("data1"), QDate(2025, 6, 1)},
                                                 {QStringLiteral("data2"), QDate(2025, 7, 1)}};
        // Runs the statement with data1 and data2 bound to June 2025. When naimen is given, only
        // rows whose naimen column equals it are kept.
        const auto rowsOf = [&](const QString &text, std::optional<int> naimen) {
            QSqlQuery q = execStatement(&db->connection(), text, period);
            const int column = q.record().indexOf(QStringLiteral("naimen"));
            QStringList rows;
            while (q.next()) {
                if (naimen && q.value(column).toInt() != *naimen)
                    continue;
                QStringList cells;
                // Sums of floating prices differ in their last bits with the order the server adds
                // them in: compared far below a kopeck.
                for (int c = 0; c < q.record().count(); ++c)
                    cells << (q.value(c).typeId() == QMetaType::Double
                                  ? QString::number(q.value(c).toDouble(), 'f', 6)
                                  : q.value(c).toString());
                rows << cells.join(u'|');
            }
            return rows;
        };
        const QString text = statement.join(u'\n');
        // Finished is naimen 0 and blanks naimen 1. Filtering the plain statement's rows here
        // gives what the server must return.
        const QStringList expected = rowsOf(text, kind == ProductKindChoice::Finished ? 0 : 1);
        QVERIFY(!expected.isEmpty());
        // There must be strictly fewer rows than unfiltered, so both kinds are present and the
        // filter is really tested.
        QVERIFY(expected.size() < rowsOf(text, std::nullopt).size());
        // withProductKind rewrites the text, and its rows must equal the filtered ones in the same
        // order.
        QCOMPARE(rowsOf(withProductKind(text, kind), std::nullopt), expected);
    }

    // On a generated shop, every worker's sum is the report by workers' to the kopeck, for every
    // product kind; prices of three decimals put many sums on a half kopeck.
    void sameSumsAsTheReportByWorkers_data()
    {
        QTest::addColumn<ProductKindChoice>("kind");
        QTest::newRow("all") << ProductKindChoice::All;
        QTest::newRow("finished") << ProductKindChoice::Finished;
        QTest::newRow("blanks") << ProductKindChoice::Blanks;
    }

    void sameSumsAsTheReportByWorkers()
    {
        QFETCH(ProductKindChoice, kind);
        generateShop();
        const QDate from(2025, 6, 1), to(2025, 7, 1);
        std::unique_ptr<Dataset> query(
            newSummaryReportQuery(&db->connection(), SummaryReport::Workers, nullptr));
        const report::Document byWorkers =
            prepareSummaryReport(query.get(), {SummaryReport::Workers, from, to, kind});
        // fio and fioSumma give one text per worker in the report's order, which must also be the
        // statements' order.
        const QStringList names = byWorkers.itemTexts(QStringLiteral("fio"));
        const QStringList sums = byWorkers.itemTexts(QStringLiteral("fioSumma"));
        // At least 35 of the 40 generated workers must appear, so the comparison covers many
        // workers.
        QVERIFY(names.size() >= 35);
        std::vector<PayStatement> s = statements(from, to, kind);
        QCOMPARE(int(s.size()), names.size());
        int rounded = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            QCOMPARE(s[i].name, names.at(qsizetype(i)));
            // The report's printed sum is compared in kopecks, for example "1 234,56" as 123456.
            QCOMPARE(s[i].kopecks, kopecksOf(sums.at(qsizetype(i))));
            // Everything on the page adds up: the lines to their days, the days to the period, the
            // period and the rounding to what is paid, the rounding a few kopecks at most.
            const report::Document &doc = s[i].document;
            qint64 lines = 0, days = 0;
            for (const QString &t : doc.itemTexts(QStringLiteral("summa")))
                lines += kopecksOf(t);
            for (const QString &t : doc.itemTexts(QStringLiteral("daySumma")))
                days += kopecksOf(t);
            const qint64 period = kopecksOf(doc.itemTexts(QStringLiteral("totalSumma")).value(0));
            const QStringList rounding = doc.itemTexts(QStringLiteral("RoundingSumma"));
            // No rounding line means a difference of zero.
            const qint64 difference = rounding.isEmpty() ? 0 : kopecksOf(rounding.value(0));
            QCOMPARE(days, lines);
            QCOMPARE(period, lines);
            QCOMPARE(period + difference, s[i].kopecks);
            // The rounding line appears exactly when the lines' kopecks differ from what is paid.
            QCOMPARE(rounding.isEmpty(), lines == s[i].kopecks);
            QVERIFY(qAbs(difference) <= 5);
            rounded += rounding.isEmpty() ? 0 : 1;
            QVERIFY(
                s[i].document.itemTexts(QStringLiteral("MoneyLabel"))
                    .value(0)
                    .startsWith(QStringLiteral("Итого к начислению: ") + moneyFigures(s[i].kopecks) + u' '));
        }
        QVERIFY(rounded > 0); // three-decimal prices leave kopecks over somewhere
        // The statements' lines are the entries of the period and kind, each once.
        QString condition = kind == ProductKindChoice::Finished ? QStringLiteral(" and o.naimen = 0")
                            : kind == ProductKindChoice::Blanks ? QStringLiteral(" and o.naimen = 1")
                                                                : QString();
        qsizetype lines = 0;
        for (const PayStatement &p : s)
            lines += p.document.itemTexts(QStringLiteral("summa")).size();
        // The count covers every worker's entries, so a worker missing from the statements would
        // also show up here.
        QCOMPARE(lines, db->scalar(QStringLiteral(
                                       "select count(*) from accounts_dep.smena s join accounts_dep.oper o "
                                       "on o.id = s.o_id where s.data >= '2025-06-01' and s.data < "
                                       "'2025-07-01'") +
                                   condition)
                            .toLongLong());
    }

    // A price a rule changed is marked on its line and explained at the end with the operation's own
    // price, once per price; kopecks of the lines that do not add up to the total get one line.
    void priceMarksAndRounding()
    {
        test::Shop shop(*db);
        const int marked = shop.worker(QStringLiteral("Сменов С.С."));
        const int rounded = shop.worker(QStringLiteral("Округлов О.О."));
        const int product = shop.product(QStringLiteral("УГ-5"));
        // Operation prices of 10,91 and 1,005; with 1,005, every line sum lands on a half kopeck.
        const int bending = shop.operation(product, shop.kind(QStringLiteral("Гибка")), 0, {10.91});
        const int cutting = shop.operation(product, shop.kind(QStringLiteral("Рубка")), 0, {1.005});
        // Prices made by the rules through entryPrice and roundPrice: a day off doubles 10,91 to
        // 21,82, and the third shift gives 13,092.
        const auto price = [](bool dayOff, int shift) {
            return roundPrice(entryPrice(10.91, dayOff, shift));
        };
        shop.entry({QDate(2025, 8, 4), 1, marked, bending, 3, 0, price(false, 1), 8});
        shop.entry({QDate(2025, 8, 9), 1, marked, bending, 1, 0, price(true, 1), 8});
        shop.entry({QDate(2025, 8, 12), 3, marked, bending, 1, 0, price(false, 3), 8});
        // Shift 4 with the day-off flag gives 10,91 × 2 × 1,5 = 32,73, marked with both letters.
        shop.entry({QDate(2025, 8, 12), 4, marked, bending, 1, 0, price(true, 4), 2});
        // The same third-shift price again: a second "с" mark, but no second legend line.
        shop.entry({QDate(2025, 8, 13), 3, marked, bending, 1, 0, price(false, 3), 8});
        shop.entry({QDate(2025, 8, 13), 1, marked, bending, 1, 0, 12.5, 8}); // the book changed since
        for (int day = 4; day <= 6; ++day)
            shop.entry({QDate(2025, 8, day), 1, rounded, cutting, 1, 0, 1.005, 8});
        // s[0] is the worker with the 1,005 lines, who sorts first by name.
        const std::vector<PayStatement> s = statements(QDate(2025, 8, 1), QDate(2025, 9, 1));
        QCOMPARE(s.size(), size_t(2));
        const report::Document &r = s[0].document;
        const report::Document &m = s[1].document;
        QCOMPARE(s[1].name, QStringLiteral("Сменов С.С."));

        // Marks follow the lines in date and shift order. The 3 pieces at the plain price and the
        // 12,50 line carry none.
        QCOMPARE(m.itemTexts(QStringLiteral("mark")),
                 (QStringList{QString(), QStringLiteral("в"), QStringLiteral("с"), QStringLiteral("вп"),
                              QString(), QStringLiteral("с")}));
        // LegendLine0 is the heading that explains each letter and its factor.
        QCOMPARE(m.itemTexts(QStringLiteral("LegendLine0")),
                 QStringList{QStringLiteral("Цены, изменённые правилом: в — выходной день (× 2); "
                                            "с — третья смена (× 1,2); п — переработка (× 1,5)")});
        QCOMPARE(m.itemTexts(QStringLiteral("LegendLine1")),
                 QStringList{QStringLiteral("в  УГ-5, Гибка: 10,91 × 2 = 21,82")});
        QCOMPARE(m.itemTexts(QStringLiteral("LegendLine2")),
                 QStringList{QStringLiteral("с  УГ-5, Гибка: 10,91 × 1,2 = 13,092")});
        QCOMPARE(m.itemTexts(QStringLiteral("LegendLine3")),
                 QStringList{QStringLiteral("вп  УГ-5, Гибка: 10,91 × 2 × 1,5 = 32,73")});
        // Only three prices were changed by a rule and each is listed once, so there is no fifth
        // legend line.
        QVERIFY(m.itemTexts(QStringLiteral("LegendLine4")).isEmpty());
        // 32,73 + 21,82 + 13,09 + 32,73 + 12,50 + 13,09 = 125,96, and so the total: no rounding line.
        QCOMPARE(m.itemTexts(QStringLiteral("totalSumma")), QStringList{QStringLiteral("125,96")});
        // The exact sum, 125,964, rounds to the lines' 125,96, so there is no rounding line.
        QVERIFY(m.itemTexts(QStringLiteral("roundingLabel")).isEmpty());

        // 1,005 three times: 1,01 a line, 3,03 on the lines, 3,02 paid.
        QCOMPARE(r.itemTexts(QStringLiteral("summa")),
                 (QStringList{QStringLiteral("1,01"), QStringLiteral("1,01"), QStringLiteral("1,01")}));
        QCOMPARE(r.itemTexts(QStringLiteral("totalSumma")), QStringList{QStringLiteral("3,03")});
        QCOMPARE(r.itemTexts(QStringLiteral("roundingLabel")), QStringList{QStringLiteral("Округление")});
        // The rounding line is the paid amount minus the lines' total: 302 - 303 = -1 kopeck.
        QCOMPARE(r.itemTexts(QStringLiteral("RoundingSumma")), QStringList{QStringLiteral("-0,01")});
        QCOMPARE(s[0].kopecks, qint64(302));
        QVERIFY(r.itemTexts(QStringLiteral("LegendLine0")).isEmpty());
        // Every mark of this worker is empty, because 1,005 is the operation's own price.
        QVERIFY(r.itemTexts(QStringLiteral("mark")).join(QString()).isEmpty());
    }

    // The hours by shift are the time sheet's, the period's days only, also where the time sheet
    // differs from the entries (kept from the old program, or not yet rebuilt).
    void hoursOfTheTimesheet()
    {
        // Rebuilt first, so that June 2025's time sheet agrees with the generated entries before
        // one value is changed.
        rebuildTimesheetMonth(&db->connection(), 2025, 6);
        // The lowest worker id with a first-shift row is the one whose time sheet gets altered.
        const int changed =
            db->scalar(QStringLiteral("select min(w_id) from accounts_dep.h_tabel where year = 2025 "
                                      "and month = 6 and smena = 1"))
                .toInt();
        // 5 hours are added on the 12th, inside the period, and 7 on the 25th, outside it, where
        // they must not show.
        db->exec(
            QStringLiteral("update accounts_dep.h_tabel set d12 = d12 + 5, d25 = d25 + 7 where w_id = %1 and "
                           "smena = 1 and year = 2025 and month = 6")
                .arg(changed));
        // The period runs from 10 to 19 June, the end date being exclusive. Expecting more than
        // ten workers relies on generateShop having run in an earlier slot.
        const std::vector<PayStatement> s = statements(QDate(2025, 6, 10), QDate(2025, 6, 20));
        QVERIFY(s.size() > 10);
        QStringList days;
        // Builds d10 to d19, which are joined with + into one sum of the period's day columns.
        for (int d = 10; d < 20; ++d)
            days << QStringLiteral("d%1").arg(d);
        bool sawChanged = false;
        for (const PayStatement &p : s) {
            QStringList expected;
            qint64 all = 0;
            for (int shift = 1; shift <= 4; ++shift) {
                const qint64 h =
                    db->scalar(QStringLiteral("select coalesce(sum(%1), 0) from accounts_dep.h_tabel "
                                              "where w_id = %2 and smena = %3 and month = 6 and year = 2025")
                                   .arg(days.join(u'+'))
                                   .arg(p.worker)
                                   .arg(shift))
                        .toLongLong();
                all += h;
                // Shift 4 is printed as overtime, the others by their number.
                expected << (shift == 4 ? QStringLiteral("Переработка: %1 ч").arg(h)
                                        : QStringLiteral("%1 смена: %2 ч").arg(shift).arg(h));
            }
            expected << QStringLiteral("Всего: %1 ч").arg(all);
            if (p.worker == changed) {
                sawChanged = true;
                // The entries' hours over the same days and all shifts. After the rebuild they
                // equal the time sheet's, except for the 5 hours added.
                const qint64 entries =
                    db->scalar(QStringLiteral("select coalesce(sum(time), 0) from accounts_dep.smena "
                                              "where w_id = %1 and data >= '2025-06-10' and data < "
                                              "'2025-06-20'")
                                   .arg(changed))
                        .toLongLong();
                QCOMPARE(all, entries + 5); // the time sheet's, not the entries'
            }
            QCOMPARE((QStringList{p.document.itemTexts(QStringLiteral("Hours1")).value(0),
                                  p.document.itemTexts(QStringLiteral("Hours2")).value(0),
                                  p.document.itemTexts(QStringLiteral("Hours3")).value(0),
                                  p.document.itemTexts(QStringLiteral("Hours4")).value(0),
                                  p.document.itemTexts(QStringLiteral("HoursTotal")).value(0)}),
                     expected);
        }
        // Fails if the altered worker had no statement in the period.
        QVERIFY(sawChanged);
    }

    // Files per worker: names a file system takes, never outside the folder, the same name told apart.
    void fileNames()
    {
        // Eight names, taking worker ids 10 to 17 by position: duplicates, a path, dots only,
        // forbidden characters, a name that looks already suffixed, an over-long one, and one
        // ending with a dot.
        const QStringList names = {QStringLiteral("Иванов И.И."), QStringLiteral("../../etc/passwd"),
                                   QStringLiteral("Иванов И.И."), QStringLiteral("..."),
                                   QStringLiteral("A:B*C?"),      QStringLiteral("Иванов И.И. (10)"),
                                   QString(300, QChar(u'Щ')),     QStringLiteral("Алексеев С.Н.")};
        std::vector<PayStatement> s(size_t(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            s[size_t(i)].worker = 10 + i;
            s[size_t(i)].name = names.at(i);
        }
        const QStringList files = payStatementFileNames(s);
        // Duplicates get their worker id in parentheses, and a name of dots only falls back to
        // Работник and the id. Slashes and : * ? become underscores. The name ending in "(10)"
        // clashes with the first file and gets its own suffix, (15-2).
        QCOMPARE(files.mid(0, 6),
                 (QStringList{QStringLiteral("Иванов И.И. (10).pdf"), QStringLiteral("_.._etc_passwd.pdf"),
                              QStringLiteral("Иванов И.И. (12).pdf"), QStringLiteral("Работник 13.pdf"),
                              QStringLiteral("A_B_C_.pdf"), QStringLiteral("Иванов И.И. (10) (15-2).pdf")}));
        QCOMPARE(files.at(6), QString(100, QChar(u'Щ')) + QStringLiteral(".pdf")); // 200 bytes and the suffix
        QCOMPARE(files.at(7), QStringLiteral("Алексеев С.Н.pdf"));                 // no doubled dot
        // The folder is named by the year and month of the date given; the day is dropped.
        QCOMPARE(payStatementFolderName(QDate(2024, 3, 15)), QStringLiteral("Листки 2024-03"));
    }

    // A sum whose words run past the page: the figures first, the words carried to the next line.
    void longSumCarriedOver()
    {
        test::Shop shop(*db);
        const int rich = shop.worker(QStringLiteral("Богатов Б.Б."));
        const int op =
            shop.operation(shop.product(QStringLiteral("ЗЛ-1")), shop.kind(QStringLiteral("Литьё")), 0, {1});
        // One piece at 777 777,77, a sum whose words are too long for one line.
        shop.entry({QDate(2019, 5, 6), 1, rich, op, 1, 0, 777777.77, 8});
        const report::Document d = joinPayStatements(statements(QDate(2019, 5, 1), QDate(2019, 6, 1)));
        const QString first = d.itemTexts(QStringLiteral("MoneyLabel")).value(0);
        const QString second = d.itemTexts(QStringLiteral("MoneyLabel2")).value(0);
        QVERIFY(!second.isEmpty());
        // Joined with a space, the two parts give back the whole sentence, so nothing is lost at
        // the break.
        QCOMPARE(
            first + u' ' + second,
            QStringLiteral("Итого к начислению: 777 777,77 (семьсот семьдесят семь тысяч семьсот семьдесят "
                           "семь рублей 77 копеек)"));
        const report::DrawOp *op1 = d.opsOf(0, QStringLiteral("MoneyLabel")).front();
        // The first part must fit the width of its draw operation, measured with the document's
        // own font.
        QVERIFY(report::textWidth(d.fonts[size_t(op1->font)], first) <= op1->w);
    }

    // The dialog: the preview of every statement, the files per worker with the user told where, and
    // an empty period said as such.
    void dialog()
    {
        test::WindowFixture fx(*db);
        // The preview window is registered first; the dialog shows statements in it, and the test
        // finds it again through fx.windows.
        fx.windows.add(std::make_unique<report::PreviewWindow>(fx.context.services));
        auto *dialog = fx.windows.add(std::make_unique<ReportDialog>(fx.context));
        QTemporaryDir dir;
        dialog->spreadsheet().setFolder(dir.path());
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));

        test::child<QPushButton>(dialog, "payStatementsButton")->click();
        const report::Document &shown = fx.windows.get<report::PreviewWindow>()->document();
        QCOMPARE(
            shown.itemTexts(QStringLiteral("WorkerLabel")),
            (QStringList{QStringLiteral("Работник: Иванов И.И."), QStringLiteral("Работник: Петров П.П.")}));

        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        const QString folder = dir.filePath(QStringLiteral("Листки 2024-03"));
        // The folder Листки 2024-03 is made inside the spreadsheet folder, with one file per
        // worker, named as payStatementFileNames gives.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{QStringLiteral("Иванов И.И.pdf"), QStringLiteral("Петров П.П.pdf")}));
        QVERIFY(pdfText(QDir(folder).filePath(QStringLiteral("Петров П.П.pdf")))
                    .contains(QStringLiteral("Итого к начислению: 7,50 (семь рублей 50 копеек)")));
        QCOMPARE(fx.messages.last(), QStringLiteral("Сохранено листков: 2. Папка: %1").arg(folder));
        // Checked after the save, so a dialog left in a busy state would show here.
        QCOMPARE(test::child<QPushButton>(dialog, "saveStatementsButton")->text(),
                 QStringLiteral("Сохранить по работникам"));
        QVERIFY(test::child<QPushButton>(dialog, "exitButton")->isEnabled());

        // Saved again: asked first; No keeps what is there, Yes replaces it, nothing else appears.
        const QString petrovFile = QDir(folder).filePath(QStringLiteral("Петров П.П.pdf"));
        QFile kept(petrovFile);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("signed copy");
        kept.close();
        fx.messages.clear();
        // answers feeds the fixture's questions in order, and false stands for No.
        fx.messages.answers = {false};
        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        // The question counts both existing files of these workers.
        QCOMPARE(fx.messages.last(),
                 QStringLiteral("В папке «%1» уже есть листки этих работников: 2. Заменить их?").arg(folder));
        QFile again(petrovFile);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("signed copy"));
        again.close();
        fx.messages.answers = {true};
        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(again.readAll().startsWith("%PDF"));
        // Hidden files are counted too, so nothing left over from the replacement may stay beside
        // the two PDFs.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

        fx.messages.clear();
        // January 2023 has no entries.
        dialog->setPeriod(QDate(2023, 1, 1), QDate(2023, 2, 1));
        test::child<QPushButton>(dialog, "payStatementsButton")->click();
        QCOMPARE(fx.messages.last(), noPayStatementsMessage());
        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        QCOMPARE(fx.messages.last(), noPayStatementsMessage());
        // With nothing to save, no folder is made.
        QVERIFY(!QDir(dir.filePath(QStringLiteral("Листки 2023-01"))).exists());
    }

    // A file that cannot be written (a folder in its place): the ones before it stay, the user is told
    // which and how far it went.
    void aFileThatCannotBeWritten()
    {
        test::WindowFixture fx(*db);
        auto *dialog = fx.windows.add(std::make_unique<ReportDialog>(fx.context));
        QTemporaryDir dir;
        dialog->spreadsheet().setFolder(dir.path());
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
        const QString folder = dir.filePath(QStringLiteral("Листки 2024-03"));
        // A folder in place of the second worker's file makes that write fail after the first file
        // has been written.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Петров П.П.pdf")));
        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        QVERIFY2(fx.messages.last().startsWith(
                     QStringLiteral("Файл «%1/Петров П.П.pdf» не записывается").arg(folder)),
                 qPrintable(fx.messages.last()));
        // The message ends by saying how far saving got: one of two.
        QVERIFY(
            fx.messages.last().endsWith(QStringLiteral("Сохранено листков: 1 из 2. Папка: %1").arg(folder)));
        QVERIFY(QFileInfo(folder + QStringLiteral("/Иванов И.И.pdf")).isFile());
        // The button is enabled again, so the user can try once more.
        QVERIFY(test::child<QPushButton>(dialog, "saveStatementsButton")->isEnabled());
    }

    // A folder that cannot be made: said, nothing written, the dialog given back.
    void unwritableFolder()
    {
        test::WindowFixture fx(*db);
        auto *dialog = fx.windows.add(std::make_unique<ReportDialog>(fx.context));
        // Under /proc no new folder can be made, so creating Листки 2024-03 there fails.
        dialog->spreadsheet().setFolder(QStringLiteral("/proc/no-such-folder"));
        dialog->setPeriod(QDate(2024, 3, 1), QDate(2024, 4, 1));
        test::child<QPushButton>(dialog, "saveStatementsButton")->click();
        // Said before the statements are prepared where the system tells (not as root, who may write
        // anywhere the bits say; then when the folder is made).
        const QString said = fx.messages.last();
        QVERIFY2(said.startsWith(QStringLiteral("Папка «/proc/no-such-folder/Листки 2024-03» не создаётся")),
                 qPrintable(said));
        // Compared in lower case, so the ending matches whatever case the sentence gives it.
        QVERIFY2(said.toLower().endsWith(QStringLiteral("листки не сохранены.")), qPrintable(said));
        // The dialog stays usable after the refusal.
        QVERIFY(test::child<QPushButton>(dialog, "payStatementsButton")->isEnabled());
    }
};

// QTEST_MAIN provides main along with the application object the dialog and windows need.
QTEST_MAIN(TestPayStatements)
#include "tst_paystatements.moc"

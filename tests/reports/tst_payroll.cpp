#include "data/dataerror.h"
#include "data/dataset.h"
#include "reportengine/formula.h"
#include "reports/payroll.h"
#include "reports/paystatements.h"
#include "reports/summaryreport.h"
#include "shop/timesheetrebuild.h"
#include "testsupport/shop.h"
#include "testsupport/testdatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tabel;

Q_DECLARE_METATYPE(tabel::PayrollEncoding)

namespace {
qint64 kopecksOf(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9-]")));
    return text.toLongLong();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The month's file for the accounting: the same sums as the pay statements and the report by
// workers, worker by worker; the CSV's form as payroll programs read it, in both encodings; the XML
// valid by the shipped schema; the checksum beside each file.
class TestPayroll : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    QTemporaryDir dir;
    int fedorov = 0, frolov = 0, namesakeA = 0, namesakeB = 0, hoursOnly = 0, hostile = 0;

    Payroll june() { return readPayroll(&db->connection(), 2025, 6, QStringLiteral("Цех № 2 & «Металл»")); }

    static QString schema() { return QStringLiteral(PROJECT_SOURCE_DIR "/packaging/payroll.xsd"); }

private Q_SLOTS:
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        test::Shop shop(*db);
        fedorov = shop.worker(QStringLiteral("Фёдоров А.А."));
        frolov = shop.worker(QStringLiteral("Фролов Б.Б."));
        namesakeA = shop.worker(QStringLiteral("Иванов И.И."));
        namesakeB = shop.worker(QStringLiteral("Иванов И.И."));
        hostile = shop.worker(QStringLiteral("Ёжиков; \"<b>&amp;\" \u200f"));
        hoursOnly = shop.worker(QStringLiteral("Часовой Ч.Ч."));
        for (int w = 0; w < 20; ++w)
            shop.worker(QStringLiteral("Работник %1").arg(w, 2, 10, QLatin1Char('0')));
        for (int p = 0; p < 4; ++p) {
            const int product = shop.product(QStringLiteral("ГП-%1").arg(p));
            for (int k = 0; k < 3; ++k)
                shop.operation(product, shop.kind(QStringLiteral("Операция %1").arg(k)), (p + k) % 2, {1});
        }
        // 2000 entries of June 2025 of everybody but the hourly worker: prices of three decimals (a
        // day off's and a shift's surcharges are in the price), rejects now and then, all shifts.
        db->exec(QStringLiteral(
            "select setseed(0.5); "
            "insert into accounts_dep.smena (data, smena, w_id, i_id, o_id, kol_vo, brak, cena, color, time, ok, vvod) "
            "select date '2025-06-01' + (random()*29)::int, 1 + (random()*3)::int, w.s_code::integer, o.i_id, o.id, "
            "q, case when random() < 0.2 then (random()*q/4)::int else 0 end, "
            "round((0.005 + random()*20)::numeric, 3)::float8, 0, 1 + (random()*11)::int, 'no', now() "
            "from generate_series(1, 2000) g, lateral (select 1 + (random()*300)::int as q) qq, "
            "lateral (select s_code from cmn_contractor.person where s_caption <> 'Часовой Ч.Ч.' and g > 0 "
            "order by random() limit 1) w, "
            "lateral (select o.id, o.i_id from accounts_dep.oper o join accounts_dep.vid_oper v on v.id = o.vid "
            "where v.vid like 'Операция %' and g > 0 order by random() limit 1) o"));
        rebuildTimesheetMonth(&db->connection(), 2025, 6);
        // Hours in the time sheet without an entry: two days of the first shift.
        db->exec(QStringLiteral("insert into accounts_dep.h_tabel (w_id, year, month, smena, d3, d4) "
                                "values (%1, 2025, 6, 1, 8, 6)")
                     .arg(hoursOnly));
    }
    void cleanupTestCase() { db.reset(); }

    // Worker by worker the pay statements' kopecks; in the report by workers' totals; hours and days
    // as the time sheet holds them; namesakes apart; ё read as е in the order.
    void sameFiguresAsTheStatements()
    {
        const Payroll payroll = june();
        const std::vector<PayStatement> statements =
            preparePayStatements(&db->connection(), {QDate(2025, 6, 1), QDate(2025, 7, 1)});
        QCOMPARE(payroll.lines.size(), statements.size() + 1); // and the hourly worker
        QHash<int, qint64> byStatement;
        for (const PayStatement &s : statements)
            byStatement.insert(s.worker, s.kopecks);
        qint64 total = 0;
        for (const PayrollLine &l : payroll.lines) {
            if (l.worker == hoursOnly) {
                QCOMPARE(l.kopecks, qint64(0));
                QCOMPARE(l.name, QStringLiteral("Часовой Ч.Ч."));
                QCOMPARE(l.hours[0], qint64(14));
                QCOMPARE(l.hours[4], qint64(14));
                QCOMPARE(l.days, 2);
                continue;
            }
            QVERIFY2(byStatement.contains(l.worker), qPrintable(l.name));
            QCOMPARE(l.kopecks, byStatement.value(l.worker));
            QVERIFY(l.days >= 1 && l.days <= 30);
            QCOMPARE(l.hours[4], l.hours[0] + l.hours[1] + l.hours[2] + l.hours[3]);
            total += l.kopecks;
        }
        QCOMPARE(payroll.totalKopecks(), total);
        // The report by workers' own total.
        std::unique_ptr<Dataset> query(
            newSummaryReportQuery(&db->connection(), SummaryReport::Workers, nullptr));
        const report::Document byWorkers =
            prepareSummaryReport(query.get(), {SummaryReport::Workers, QDate(2025, 6, 1), QDate(2025, 7, 1),
                                               ProductKindChoice::All});
        qint64 reportTotal = 0;
        for (const QString &sum : byWorkers.itemTexts(QStringLiteral("fioSumma")))
            reportTotal += kopecksOf(sum);
        QCOMPARE(payroll.totalKopecks(), reportTotal);

        QStringList order;
        for (const PayrollLine &l : payroll.lines)
            order << l.name;
        QVERIFY(order.indexOf(QStringLiteral("Фёдоров А.А.")) < order.indexOf(QStringLiteral("Фролов Б.Б.")));
        QVERIFY(order.indexOf(QStringLiteral("Ёжиков; \"<b>&amp;\" \u200f")) <
                order.indexOf(QStringLiteral("Иванов И.И.")));
        QCOMPARE(order.count(QStringLiteral("Иванов И.И.")), 2);
    }

    // What a payroll program reads: BOM or none, ";" and CRLF, a decimal comma, quoting, the last line.
    void csvAsTheAccountingReadsIt_data()
    {
        QTest::addColumn<PayrollEncoding>("encoding");
        QTest::newRow("utf-8") << PayrollEncoding::Utf8;
        QTest::newRow("cp1251") << PayrollEncoding::Cp1251;
    }
    void csvAsTheAccountingReadsIt()
    {
        QFETCH(PayrollEncoding, encoding);
        Payroll payroll = june();
        // cp1251 has no right-to-left mark: the hostile worker is checked in UTF-8 only.
        if (encoding == PayrollEncoding::Cp1251)
            std::erase_if(payroll.lines, [this](const PayrollLine &l) { return l.worker == hostile; });
        const QByteArray bytes = payrollCsv(payroll, encoding);
        QString text;
        if (encoding == PayrollEncoding::Utf8) {
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            text = QString::fromUtf8(bytes.mid(3));
        } else {
            QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
            QVERIFY(bytes.contains("\xD4\xB8\xE4\xEE\xF0\xEE\xE2")); // "Фёдоров" in cp1251
            QProcess iconv;
            iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP1251"),
                                                  QStringLiteral("-t"), QStringLiteral("UTF-8")});
            iconv.write(bytes);
            iconv.closeWriteChannel();
            QVERIFY(iconv.waitForFinished(10000));
            QCOMPARE(iconv.exitCode(), 0);
            text = QString::fromUtf8(iconv.readAllStandardOutput());
        }
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        const QStringList lines = text.left(text.size() - 2).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), int(payroll.lines.size()) + 2);
        QVERIFY(!text.remove(QStringLiteral("\r\n")).contains(u'\n'));
        QCOMPARE(lines.first().split(u';').size(), 13);
        QVERIFY(lines.first().startsWith(QStringLiteral("Табельный номер;")));
        const QStringList last = lines.last().split(u';');
        QCOMPARE(last.at(0), QStringLiteral("Итого"));
        QCOMPARE(last.at(2), QStringLiteral("Работников: %1").arg(payroll.lines.size()));
        QCOMPARE(last.at(6), QStringLiteral("%1,%2")
                                 .arg(payroll.totalKopecks() / 100)
                                 .arg(payroll.totalKopecks() % 100, 2, 10, QLatin1Char('0')));
        const auto fedorovLine = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.contains(QStringLiteral(";Фёдоров А.А.;"));
        });
        QVERIFY(fedorovLine != lines.cend());
        QVERIFY(
            fedorovLine->section(u';', 6, 6).contains(QRegularExpression(QStringLiteral("^\\d+,\\d\\d$"))));
        if (encoding == PayrollEncoding::Utf8)
            QVERIFY(text.contains(QStringLiteral(";\"Ёжиков; \"\"<b>&amp;\"\" \u200f\";")));
    }

    // A name cp1251 cannot hold is refused, naming the worker: never written as "?".
    void cp1251RefusesWhatItCannotHold()
    {
        const Payroll payroll = june();
        try {
            payrollCsv(payroll, PayrollEncoding::Cp1251);
            QFAIL("written");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("№ %1").arg(hostile)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("cp1251")), qPrintable(e.message()));
        }
    }

    // Valid by the schema the package ships, hostile names and the shop's "&" escaped; the checksum
    // file checks with sha256sum.
    void xmlValidAndChecked()
    {
        const QString path = dir.filePath(QStringLiteral("июнь.xml"));
        const Payroll payroll = june();
        writePayrollFile(path, payrollXml(payroll));
        QProcess lint;
        lint.start(QStringLiteral("xmllint"),
                   {QStringLiteral("--noout"), QStringLiteral("--schema"), schema(), path});
        QVERIFY(lint.waitForFinished(30000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
        const QByteArray xml = readAll(path);
        QVERIFY(xml.contains(QStringLiteral("workers=\"%1\"").arg(payroll.lines.size()).toUtf8()));
        QVERIFY(xml.contains("shop=\"Цех № 2 &amp; «Металл»\""));
        QVERIFY(xml.contains("&lt;b&gt;&amp;amp;"));
        QProcess check;
        check.setWorkingDirectory(dir.path());
        check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("июнь.xml.sha256")});
        QVERIFY(check.waitForFinished(10000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        QCOMPARE(readAll(path + QStringLiteral(".sha256")).left(64),
                 QCryptographicHash::hash(xml, QCryptographicHash::Sha256).toHex());
    }

    // Through a link or onto a folder nothing is written, the sum neither.
    void refusedTargets()
    {
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.csv"));
        const QString link = dir.filePath(QStringLiteral("link.csv"));
        QVERIFY(QFile::link(elsewhere, link));
        QVERIFY_THROWS_EXCEPTION(report::ReportError, writePayrollFile(link, QByteArrayLiteral("x")));
        QVERIFY(!QFile::exists(elsewhere));
        QVERIFY(!QFile::exists(link + QStringLiteral(".sha256")));
    }
};

QTEST_MAIN(TestPayroll)
#include "tst_payroll.moc"

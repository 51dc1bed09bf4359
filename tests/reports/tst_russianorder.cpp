/*
 * Checks compareRussianNames on ordered pairs of names: each row's first name must come before its
 * second, checked in both directions. A name compared with itself must give zero.
 */
#include "shop/russianorder.h"

#include <QTest>

using namespace tabel;

// Names as a Russian reader orders them: ё read as е, letter case aside, the alphabet's order (not
// the code points', which put Ё before А and ё after я).
class TestRussianOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("ё as е before р") << "Фёдоров А.А."
                                         << "Фролов Б.Б.";
        // Read with ё as е, Фёдоров and Федотов agree through "Федо", then р comes before т, so
        // the ё name sorts first.
        QTest::newRow("ё as е, then the next letter") << "Фёдоров А.А."
                                                      << "Федотов В.В.";
        QTest::newRow("capital Ё among the Е") << "Ёжиков Г.Г."
                                               << "Жуков Д.Д.";
        QTest::newRow("Е before Ё at the start") << "Евсеев Е.Е."
                                                 << "Ёлкин Ж.Ж.";
        QTest::newRow("letter case aside") << "абрамов"
                                           << "Борисов";
        QTest::newRow("я last") << "Юдин"
                                << "Яковлев";
        QTest::newRow("initials") << "Иванов А.А."
                                  << "Иванов Б.Б.";
    }
    void order()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY2(compareRussianNames(first, second) < 0, qPrintable(first + QStringLiteral(" / ") + second));
        // The reversed call must give the opposite sign, so a comparison that always returned a
        // negative value would fail here.
        QVERIFY(compareRussianNames(second, first) > 0);
    }
    void sameNameIsEqual()
    {
        QCOMPARE(compareRussianNames(QStringLiteral("Иванов И.И."), QStringLiteral("Иванов И.И.")), 0);
    }
};

QTEST_GUILESS_MAIN(TestRussianOrder)
#include "tst_russianorder.moc"

/*
 * Tests the price helpers with no database: entryPrice applies the day-off and shift multipliers,
 * roundPrice rounds to four places, and numberText prints the result in the shop locale set once
 * in initTestCase. priceMarks and priceRuleText work back from a stored, rounded price to the
 * marks and the rule that explain it, and priceMarkMeanings spells the marks out. Other tests
 * cover the operation text the editor builds and the paint check made on it.
 */
#include "shop/pricing.h"
#include "ui/windowsetup.h"

#include <QTest>

using namespace tabel;

// The price rules, the rounding to 4 places and the number text of the entry editor.
class TestPricing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every expected text uses a decimal comma, which depends on the shop locale being set before
    // any test runs.
    void initTestCase() { useShopLocale(); }

    void entryPriceRules_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("dayOff");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("shown"); // rounded, as "Цена итог" shows it
        QTest::newRow("shift 1") << 10.0 << false << 1 << QStringLiteral("10");
        QTest::newRow("shift 2") << 10.0 << false << 2 << QStringLiteral("10");
        // 10 times 1.2 in binary is 12.000000000000002; the rounding to four places is what makes
        // the text "12".
        QTest::newRow("shift 3: 10 gives 12, without binary noise")
            << 10.0 << false << 3 << QStringLiteral("12");
        QTest::newRow("overtime") << 10.0 << false << 4 << QStringLiteral("15");
        QTest::newRow("day off") << 10.0 << true << 1 << QStringLiteral("20");
        // The day-off factor 2 and the overtime factor 1.5 multiply, giving 10 × 3 = 30.
        QTest::newRow("day off in overtime: three times") << 10.0 << true << 4 << QStringLiteral("30");
        // 0.7 × 2 × 1.2 = 1.68, both factors applied.
        QTest::newRow("day off in shift 3") << 0.7 << true << 3 << QStringLiteral("1,68");
        QTest::newRow("12.5 with a comma") << 12.5 << false << 1 << QStringLiteral("12,5");
        // A shift outside 1 to 4 gets no multiplier, as shift 1 does.
        QTest::newRow("shift view out of range counts as shift 1")
            << 3.3 << false << 7 << QStringLiteral("3,3");
    }

    void entryPriceRules()
    {
        QFETCH(double, price);
        QFETCH(bool, dayOff);
        QFETCH(int, shift);
        QFETCH(QString, shown);
        QCOMPARE(numberText(roundPrice(entryPrice(price, dayOff, shift))), shown);
    }

    // The marks are read back from the stored price: every combination the editor can store is
    // recognised, a plain price carries none, and a price no rule gives (the book changed) none either.
    void priceMarksFromStoredPrice_data()
    {
        QTest::addColumn<double>("operation");
        QTest::addColumn<bool>("dayOff");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("rule");
        QTest::newRow("plain") << 10.91 << false << 1 << QString() << QStringLiteral("10,91");
        QTest::newRow("second shift") << 10.91 << false << 2 << QString() << QStringLiteral("10,91");
        QTest::newRow("day off") << 10.91 << true << 1 << QStringLiteral("в") << QStringLiteral("10,91 × 2");
        QTest::newRow("third shift") << 7.333 << false << 3 << QStringLiteral("с")
                                     << QStringLiteral("7,333 × 1,2");
        QTest::newRow("overtime") << 0.4167 << false << 4 << QStringLiteral("п")
                                  << QStringLiteral("0,4167 × 1,5");
        QTest::newRow("day off, third")
            << 10.91 << true << 3 << QStringLiteral("вс") << QStringLiteral("10,91 × 2 × 1,2");
        QTest::newRow("day off, overtime")
            << 3.05 << true << 4 << QStringLiteral("вп") << QStringLiteral("3,05 × 2 × 1,5");
    }
    void priceMarksFromStoredPrice()
    {
        QFETCH(double, operation);
        QFETCH(bool, dayOff);
        QFETCH(int, shift);
        QFETCH(QString, marks);
        QFETCH(QString, rule);
        // The price is rounded as it would be stored, so priceMarks must recognise a rule after
        // rounding; 7.333 × 1.2 = 8.7996, for instance, still reads back as the third-shift mark.
        const double stored = roundPrice(entryPrice(operation, dayOff, shift));
        QCOMPARE(priceMarks(stored, operation, shift), marks);
        QCOMPARE(priceRuleText(operation, marks), rule);
        // The operation's price changed since: no rule explains the stored price.
        QCOMPARE(priceMarks(stored, operation + 0.01, shift), QString());
        QCOMPARE(priceMarks(qQNaN(), operation, shift), QString());
    }

    void priceMarkMeanings()
    {
        // Marks given in any order come back as meanings in the fixed order day off, third shift,
        // overtime.
        QCOMPARE(tabel::priceMarkMeanings(QStringLiteral("пвс")),
                 QStringList({QStringLiteral("в — выходной день (× 2)"),
                              QStringLiteral("с — третья смена (× 1,2)"),
                              QStringLiteral("п — переработка (× 1,5)")}));
        QVERIFY(tabel::priceMarkMeanings(QString()).isEmpty());
    }

    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        // Halves go to the even fourth decimal: 0.00015 rounds up to 0.0002, and 0.00025 rounds
        // down to 0.0002.
        QTest::newRow("a half up to even") << 0.00015 << QStringLiteral("0,0002");
        QTest::newRow("a half down to even") << 0.00025 << QStringLiteral("0,0002");
        QTest::newRow("a half at the fifth decimal") << 1.23445 << QStringLiteral("1,2344");
        QTest::newRow("the other half") << 1.23455 << QStringLiteral("1,2346");
        QTest::newRow("above a half") << 1.234551 << QStringLiteral("1,2346");
        QTest::newRow("below a half") << 1.234549 << QStringLiteral("1,2345");
        QTest::newRow("too small: 0") << 0.00004 << QStringLiteral("0");
        // Trailing zeros are dropped, so 2.675 shows three decimals rather than four.
        QTest::newRow("no decimals beyond four") << 2.675 << QStringLiteral("2,675");
        QTest::newRow("a sum: 3 x 12.000000000000002") << 3 * (10 * 1.2) << QStringLiteral("36");
        QTest::newRow("large") << 123456789.12345 << QStringLiteral("123456789,1234");
        // The shop locale's digit grouping is not used.
        QTest::newRow("no digit grouping") << 1234567.0 << QStringLiteral("1234567");
        QTest::newRow("negative half") << -0.00015 << QStringLiteral("-0,0002");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    }

    void rounding()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(numberText(roundPrice(value)), shown);
    }

    void statementsTakeAPoint()
    {
        // Statements pass the C locale and so get a point instead of the comma.
        QCOMPARE(numberText(12.5, QLocale::c()), QStringLiteral("12.5"));
        QCOMPARE(numberText(roundPrice(0.12345678)), QStringLiteral("0,1235"));
    }

    void operationTextAndPaint_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("naimen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("paint");
        // Mark and kind are trimmed before joining, and naimen 0 gives the finished-goods text.
        QTest::newRow("finished") << QStringLiteral(" ПН-27 ") << QStringLiteral("Резка ") << 0
                                  << QStringLiteral("ПН-27; Резка; Готовая продукция") << false;
        QTest::newRow("blanks, paint in a longer word, lower case")
            << QStringLiteral("КР-40") << QStringLiteral("Покраска порошковая") << 1
            << QStringLiteral("КР-40; Покраска порошковая; Заготовки") << true;
        // The paint check reads the whole joined text, so the product's mark alone can make an
        // operation count as paint.
        QTest::newRow("paint in the product's mark")
            << QStringLiteral("краска-1") << QStringLiteral("Гибка") << 0
            << QStringLiteral("краска-1; Гибка; Готовая продукция") << true;
        QTest::newRow("any other naimen is blanks")
            << QStringLiteral("A") << QStringLiteral("B") << 5 << QStringLiteral("A; B; Заготовки") << false;
    }

    void operationTextAndPaint()
    {
        QFETCH(QString, mark);
        QFETCH(QString, kind);
        QFETCH(int, naimen);
        QFETCH(QString, text);
        QFETCH(bool, paint);
        QCOMPARE(operationText(mark, kind, naimen), text);
        QCOMPARE(isPaintOperation(text), paint);
    }
};

QTEST_MAIN(TestPricing)
#include "tst_pricing.moc"

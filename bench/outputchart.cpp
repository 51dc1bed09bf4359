// The output chart ("Выработка") of a whole year of the large demo shop: the day query over ODBC beside
// the same statement alone in psql, then the chart drawn from what was read (the bars, the average,
// the axes) and painted on the window's view, medians of five.
//
//   bench_outputchart [DATABASE [YEAR [PNG]]]   (PNG: the year's chart saved there, to look at)

#include "data/connection.h"
#include "data/connectionstring.h"
#include "psqltime.h"
#include "reports/dailyoutput.h"
#include "reports/outputchartwindow.h"
#include "ui/windowsetup.h"

#include <QApplication>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

using namespace tabel;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useShopLocale();
    const QStringList args = app.arguments();
    const QString database = args.value(1, QStringLiteral("tabel_large"));
    int year = args.value(2).toInt();

    Connection connection(QStringLiteral("bench"));
    connection.setConnectionString(connectionString(database, QStringLiteral("127.0.0.1")));
    connection.open();
    if (year == 0) { // the last whole year of the shop
        QSqlQuery q(connection.database());
        q.exec(QStringLiteral("select extract(year from max(data))::int - 1 from accounts_dep.smena"));
        q.next();
        year = q.value(0).toInt();
    }
    const DailyOutputRequest request{QDate(year, 1, 1), QDate(year + 1, 1, 1)};
    QString script = dailyOutputStatement(request).join(QLatin1Char('\n'));
    script.replace(QStringLiteral(":data1"), QStringLiteral("'%1'").arg(request.from.toString(Qt::ISODate)));
    script.replace(QStringLiteral(":data2"), QStringLiteral("'%1'").arg(request.to.toString(Qt::ISODate)));
    script += QStringLiteral(";\n");

    OutputChartWindow window(AppContext{});
    window.resize(1100, 640);
    window.show();
    QApplication::processEvents();
    window.draw(readDailyOutput(&connection, request), request); // warm: plans, fonts
    window.chartWidget()->grab();

    std::vector<double> query, draw, theirs;
    int days = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const DailyOutput output = readDailyOutput(&connection, request);
        const double a = t.nsecsElapsed() / 1e6;
        window.draw(output, request);
        window.chartWidget()->grab(); // painted as the screen shows it
        draw.push_back(t.nsecsElapsed() / 1e6 - a);
        query.push_back(a);
        days = output.workingDays();
        theirs.push_back(
            (psqlSeconds(database, script) - psqlSeconds(database, QStringLiteral("select 1;\n"))) * 1000);
    }
    if (!args.value(3).isEmpty())
        window.image().save(args.value(3));
    std::printf("output chart of %s for %d: %d working days\n", qPrintable(database), year, days);
    std::printf("  the query over ODBC %7.1f ms; the same statement alone in psql %7.1f ms\n", median(query),
                median(theirs));
    std::printf("  drawn and painted after the query %7.1f ms (goal at most 300)\n", median(draw));
    return 0;
}

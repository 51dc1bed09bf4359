// Prints the statements of one worker's month page with their values written in, one per line, as a
// pgbench script: the page's queries alone, for bench/web to set beside the page.
//   bench_web_statements WORKER YYYY-MM
#include "data/sqlparams.h"
#include "web/workermonth.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "bench_web_statements WORKER YYYY-MM\n";
        return 2;
    }
    const QDate month = QDate::fromString(args.at(2) + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    QTextStream out(stdout);
    for (const tabel::WorkerMonthQuery &q : tabel::workerMonthQueries(args.at(1).toInt(), month))
        out << tabel::withLiterals(q.sql, q.params).simplified() << ";\n";
    return 0;
}

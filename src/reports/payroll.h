#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <array>
#include <vector>

namespace tabel {

class Connection;

// The month's pay as the enterprise's payroll program takes it: a line per worker with entries or
// hours in the month, the same sums as the pay statements and the report by workers.
struct PayrollLine
{
    int worker = 0;      // the number the entries carry (w_id)
    QString code;        // the personnel code as the book holds it (s_code)
    qint64 personId = 0; // the book's id; 0 where the book has no such worker
    QString name;
    qint64 pieces = 0, rejects = 0;
    qint64 kopecks = 0;
    std::array<qint64, 5> hours{}; // shifts 1–3, overtime, all
    int days = 0;                  // days with entries or hours
    qint64 good() const { return pieces - rejects; }
};

struct Payroll
{
    int year = 0, month = 0;
    QString shopName;
    std::vector<PayrollLine> lines; // by name as a Russian reader sorts
    qint64 totalKopecks() const;
};

// Reads the month through the connection: the pay statements' two queries.
Payroll readPayroll(Connection *connection, int year, int month, const QString &shopName);

enum class PayrollEncoding { Utf8, Cp1251 };
// The file for the payroll program: ";" between fields, a decimal comma, CRLF, a heading line and a
// last line with the count of workers and the totals; UTF-8 with a byte order mark, or cp1251 for
// older programs (a name cp1251 cannot hold is refused with DataError naming the worker).
QByteArray payrollCsv(const Payroll &payroll, PayrollEncoding encoding);
// The same in XML of the program's own schema (payroll.xsd).
QByteArray payrollXml(const Payroll &payroll);

// Writes the file whole or not at all, and beside it FILE.sha256 ("<hex>  <name>", as sha256sum
// writes and checks it). Throws report::ReportError naming the file.
void writePayrollFile(const QString &target, const QByteArray &bytes);

// Why the file, or the sum beside it, cannot be written there (outputFileProblem); empty when both can.
QString payrollFileProblem(const QString &target);

} // namespace tabel

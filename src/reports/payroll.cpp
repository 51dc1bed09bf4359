/*
 * Turns a month of pay-statement entries and time-sheet hours into one line per worker, then
 * writes those lines as a payroll CSV or XML file with a SHA-256 sum file beside it. readPayroll
 * runs the two pay-statement queries, merges their rows by worker number in one hash, adds book
 * names for workers found only in the hours, counts each worker's days from a shared bit set, and
 * sorts the result. payrollCsv and payrollXml only format an already read Payroll.
 * writePayrollFile writes the file before its sum, and payrollFileProblem lets a caller check both
 * paths beforehand.
 */
#include "reports/payroll.h"

#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/sqlexec.h"
#include "reportengine/outputfile.h"
#include "reports/paystatements.h"
#include "shop/russianorder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <algorithm>
#include <bit>

namespace tabel {

qint64 Payroll::totalKopecks() const
{
    // An empty payroll totals 0. This is the same figure the CSV's last line adds up from each
    // line's kopecks.
    qint64 total = 0;
    for (const PayrollLine &l : lines)
        total += l.kopecks;
    return total;
}

namespace {
// Days of a month as bits, bit 0 the 1st.
using DayBits = quint64;

// Workers with hours but no entries: their code and name from the book.
void nameFromBook(Connection *connection, QHash<int, PayrollLine> &byWorker)
{
    // Only lines made by addHours alone have neither a name nor a book id. Lines from entries
    // already carry both from the statement's join.
    QStringList ids;
    for (const PayrollLine &l : std::as_const(byWorker))
        if (l.name.isEmpty() && l.personId == 0)
            ids << QString::number(l.worker);
    if (ids.isEmpty())
        return;
    // The ids go in as one array literal, for example "{12,40}", so a single bound parameter
    // covers any number of workers. A code such as " 42 " becomes 42, and "A42" becomes null and
    // never matches.
    QSqlQuery q = execBound(
        connection,
        // A code that is no number is never cast: the server may test the conditions in any order.
        QStringLiteral("select w, id, s_code, s_caption from (select case when s_code ~ '^ *[0-9]{1,9} *$' "
                       "then s_code::integer end as w, id, s_code, s_caption from cmn_contractor.person) p "
                       "where w = any(?::int[]) order by id"),
        {u'{' + ids.join(u',') + u'}'});
    while (q.next()) {
        // Every w returned is one of the ids asked for, so this finds an existing line rather than
        // creating one.
        PayrollLine &l = byWorker[q.value(0).toInt()];
        // Rows come ordered by id, so the book row with the lowest id wins.
        if (l.personId != 0)
            continue; // the first of two book rows of one code, as the reports join them
        l.personId = q.value(1).toLongLong();
        l.code = q.value(2).toString();
        l.name = q.value(3).toString();
    }
}

// The entries' figures of each worker, summed as the pay statements sum them.
void addEntries(Dataset &lines, QHash<int, PayrollLine> &byWorker, QHash<int, DayBits> &days)
{
    const int idField = lines.fieldIndex(QStringLiteral("w_id"));
    const int dayField = lines.fieldIndex(QStringLiteral("day"));
    const int piecesField = lines.fieldIndex(QStringLiteral("kol_vo"));
    const int rejectsField = lines.fieldIndex(QStringLiteral("brak"));
    // Each range holds one worker's rows together, as the statement's ordering groups them. The
    // name, id and code come from its first row.
    for (const auto &[begin, end] : payStatementWorkerRanges(lines)) {
        PayrollLine &l = byWorker[lines.valueAt(begin, idField).toInt()];
        l.worker = lines.valueAt(begin, idField).toInt();
        l.name = lines.valueAt(begin, lines.fieldIndex(QStringLiteral("fio"))).toString();
        l.personId = lines.valueAt(begin, lines.fieldIndex(QStringLiteral("person_id"))).toLongLong();
        l.code = lines.valueAt(begin, lines.fieldIndex(QStringLiteral("s_code"))).toString();
        // The row sums are added as doubles and rounded once, which is the figure the pay
        // statements print. It can differ from the sum of each row rounded on its own.
        l.kopecks = payStatementKopecks(lines, begin, end);
        for (int row = begin; row < end; ++row) {
            l.pieces += lines.valueAt(row, piecesField).toLongLong();
            l.rejects += lines.valueAt(row, rejectsField).toLongLong();
            // The day column reads "DD.MM.YYYY", so its first two characters give the day of the
            // month. Day 5 sets bit 4.
            const int day = lines.valueAt(row, dayField).toString().left(2).toInt();
            if (day >= 1 && day <= 31)
                days[l.worker] |= DayBits(1) << (day - 1);
        }
    }
}

void addHours(Dataset &hours, QHash<int, PayrollLine> &byWorker, QHash<int, DayBits> &days)
{
    for (int row = 0; row < hours.recordCount(); ++row) {
        const int worker = hours.valueAt(row, 0).toInt();
        const int shift = hours.valueAt(row, 1).toInt();
        const qint64 n = hours.valueAt(row, 2).toLongLong();
        // A zero row is skipped, so hours alone never add a worker who has nothing.
        if (n == 0)
            continue;
        PayrollLine &l = byWorker[worker];
        l.worker = worker;
        // Shifts 1 to 4 fill slots 0 to 3, and slot 3 is the overtime column. Every row also adds
        // to the total in slot 4, even a shift outside that range.
        if (shift >= 1 && shift <= 4)
            l.hours[size_t(shift - 1)] += n;
        l.hours[4] += n;
        // Column 3 is the query's bit_or of the days with hours, in the same layout as the
        // entries' bits.
        days[worker] |= DayBits(hours.valueAt(row, 3).toLongLong());
    }
}
} // namespace

Payroll readPayroll(Connection *connection, int year, int month, const QString &shopName)
{
    Payroll payroll{year, month, shopName, {}};
    const QDate from(year, month, 1);
    const PayStatementRequest request{from, from.addMonths(1), ProductKindChoice::All, 0, shopName};
    Dataset lines(connection, QStringLiteral("p_Statement"));
    lines.setSql(payStatementLinesStatement(request));
    Dataset hours(connection, QStringLiteral("p_Hours"));
    hours.setSql(payStatementHoursStatement(request));
    bindPayStatementQuery(lines, request);
    bindPayStatementQuery(hours, request);
    // Both datasets are closed on every return, including when open or reading throws.
    const auto close = qScopeGuard([&] {
        lines.close();
        hours.close();
    });
    lines.open();
    hours.open();
    QHash<int, PayrollLine> byWorker;
    QHash<int, DayBits> days;
    // Entries come first so their names and ids stand. nameFromBook must run last, after addHours
    // has made the lines that still lack a name.
    addEntries(lines, byWorker, days);
    addHours(hours, byWorker, days);
    nameFromBook(connection, byWorker);
    for (auto it = byWorker.begin(); it != byWorker.end(); ++it) {
        // Entries and hours on the same day set the same bit, so that day counts once.
        it->days = std::popcount(days.value(it.key()));
        payroll.lines.push_back(*it);
    }
    // QHash order is arbitrary. Sorting by name, with the worker number deciding between
    // namesakes, makes the order stable from run to run.
    std::sort(payroll.lines.begin(), payroll.lines.end(), [](const PayrollLine &a, const PayrollLine &b) {
        const int byName = compareRussianNames(a.name, b.name);
        return byName != 0 ? byName < 0 : a.worker < b.worker;
    });
    return payroll;
}

namespace {
QString kopecksText(qint64 kopecks, QChar point)
{
    // The sign is carried by the whole part. Only at -1 to -99 kopecks is that part zero, so the
    // minus is written separately: -50 gives "-0,50" and -150 gives "-1,50".
    const qint64 whole = kopecks / 100, part = std::abs(kopecks % 100);
    return QStringLiteral("%1%2%3%4")
        .arg(kopecks < 0 && whole == 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(point)
        .arg(part, 2, 10, QLatin1Char('0'));
}

// A field as the payroll programs read it: quoted where it holds ";", a quote or a line break.
QString csvField(const QString &text)
{
    // Plain text goes out unchanged. With ";" in it, a;b becomes "a;b", and each inner quote is
    // doubled.
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QStringList figures(const PayrollLine &l)
{
    // Nine fields: pieces, rejects, good, sum, then the five hour slots in order. The heading's
    // columns from "Штук" onwards follow this order.
    QStringList out{QString::number(l.pieces), QString::number(l.rejects), QString::number(l.good()),
                    kopecksText(l.kopecks, u',')};
    for (qint64 h : l.hours)
        out << QString::number(h);
    return out;
}

// cp1251's upper half, 0x80 to 0xFF (0x98 holds nothing).
constexpr char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The text in cp1251; false when a sign of it has no place there.
bool toCp1251(const QString &text, QByteArray &out)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        // A linear search through the 128 entries for each character beyond ASCII. The entry's
        // position gives the byte.
        const char16_t *at = std::find(std::begin(kCp1251), std::end(kCp1251), u);
        if (u == 0 || at == std::end(kCp1251))
            return false;
        out += char(0x80 + (at - std::begin(kCp1251)));
    }
    return true;
}
} // namespace

QByteArray payrollCsv(const Payroll &payroll, PayrollEncoding encoding)
{
    QStringList heading{QStringLiteral("Табельный номер"),
                        QStringLiteral("Код работника"),
                        QStringLiteral("ФИО"),
                        QStringLiteral("Штук"),
                        QStringLiteral("Брак"),
                        QStringLiteral("Годных"),
                        QStringLiteral("Сумма"),
                        QStringLiteral("Часы 1 смена"),
                        QStringLiteral("Часы 2 смена"),
                        QStringLiteral("Часы 3 смена"),
                        QStringLiteral("Переработка"),
                        QStringLiteral("Часы всего"),
                        QStringLiteral("Дней")};
    // The UTF-8 output starts with a byte order mark. cp1251 output starts with no prefix.
    QByteArray out = encoding == PayrollEncoding::Utf8 ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
    const auto line = [&](const QStringList &fields, const PayrollLine *worker) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        const QString text = quoted.join(u';') + QStringLiteral("\r\n");
        if (encoding == PayrollEncoding::Utf8) {
            out += text.toUtf8();
        } else if (!toCp1251(text, out)) {
            // For the heading and total lines, worker is null, so the message shows number 0 and
            // the line's own text.
            throw DataError(QStringLiteral("Имя работника № %1 «%2» не записывается в кодировке cp1251. "
                                           "Файл не записан: выберите UTF-8 или исправьте имя.")
                                .arg(worker ? worker->worker : 0)
                                .arg(worker ? worker->name : text.trimmed()));
        }
    };
    line(heading, nullptr);
    PayrollLine total;
    for (const PayrollLine &l : payroll.lines) {
        // Thirteen fields, matching the heading: the book code, the book id, the name, the nine
        // figures and the days.
        line(QStringList{l.code, QString::number(l.personId), l.name} + figures(l) << QString::number(l.days),
             &l);
        total.pieces += l.pieces;
        total.rejects += l.rejects;
        total.kopecks += l.kopecks;
        for (size_t i = 0; i < total.hours.size(); ++i)
            total.hours[i] += l.hours[i];
    }
    // The total line has no code and no id, puts the worker count in the name column and leaves
    // days empty. Its "good" is worked out from the summed pieces and rejects.
    line(QStringList{QStringLiteral("Итого"), QString(),
                     QStringLiteral("Работников: %1").arg(payroll.lines.size())} +
                 figures(total)
             << QString(),
         nullptr);
    return out;
}

QByteArray payrollXml(const Payroll &payroll)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("payroll"));
    xml.writeDefaultNamespace(QStringLiteral("urn:tabel:payroll:1"));
    xml.writeAttribute(QStringLiteral("year"), QString::number(payroll.year));
    xml.writeAttribute(QStringLiteral("month"), QString::number(payroll.month));
    const QDate from(payroll.year, payroll.month, 1);
    xml.writeAttribute(QStringLiteral("from"), from.toString(Qt::ISODate));
    // The last day of the month: for February 2024 the first of March minus one day is 2024-02-29.
    xml.writeAttribute(QStringLiteral("to"), from.addMonths(1).addDays(-1).toString(Qt::ISODate));
    xml.writeAttribute(QStringLiteral("shop"), payroll.shopName);
    xml.writeAttribute(QStringLiteral("workers"), QString::number(payroll.lines.size()));
    // The XML writes a decimal point where the CSV writes a decimal comma.
    xml.writeAttribute(QStringLiteral("total"), kopecksText(payroll.totalKopecks(), u'.'));
    for (const PayrollLine &l : payroll.lines) {
        xml.writeStartElement(QStringLiteral("worker"));
        xml.writeAttribute(QStringLiteral("code"), l.code);
        xml.writeAttribute(QStringLiteral("number"), QString::number(l.worker));
        xml.writeAttribute(QStringLiteral("id"), QString::number(l.personId));
        xml.writeAttribute(QStringLiteral("name"), l.name);
        xml.writeAttribute(QStringLiteral("pieces"), QString::number(l.pieces));
        xml.writeAttribute(QStringLiteral("rejects"), QString::number(l.rejects));
        xml.writeAttribute(QStringLiteral("good"), QString::number(l.good()));
        xml.writeAttribute(QStringLiteral("sum"), kopecksText(l.kopecks, u'.'));
        xml.writeAttribute(QStringLiteral("days"), QString::number(l.days));
        // The attributes that follow belong to this empty "hours" element. The writeEndElement
        // after them closes "worker".
        xml.writeEmptyElement(QStringLiteral("hours"));
        xml.writeAttribute(QStringLiteral("shift1"), QString::number(l.hours[0]));
        xml.writeAttribute(QStringLiteral("shift2"), QString::number(l.hours[1]));
        xml.writeAttribute(QStringLiteral("shift3"), QString::number(l.hours[2]));
        xml.writeAttribute(QStringLiteral("overtime"), QString::number(l.hours[3]));
        xml.writeAttribute(QStringLiteral("total"), QString::number(l.hours[4]));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QString payrollFileProblem(const QString &target)
{
    // The data file is checked before its sum file, and the first problem found is the one
    // returned.
    for (const QString &path : {target, target + QStringLiteral(".sha256")})
        if (const QString problem = report::outputFileProblem(path); !problem.isEmpty())
            return problem;
    return {};
}

void writePayrollFile(const QString &target, const QByteArray &bytes)
{
    const auto write = [](const QString &path, const QByteArray &data) {
        report::OutputFile file(path);
        QIODevice *device = file.open();
        // A short write is reported with fail before commit.
        if (device->write(data) != data.size())
            file.fail();
        file.commit();
    };
    // The file, then its sum: should the second fail, an older sum beside it no longer matches, and the
    // accounting's check says so.
    write(target, bytes);
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // The sum line names only the file, not its folder, so sha256sum run in that folder finds it.
    write(target + QStringLiteral(".sha256"),
          (hex + QStringLiteral("  ") + QFileInfo(target).fileName() + u'\n').toUtf8());
}

} // namespace tabel

#pragma once

namespace tabel {

class ProgramArguments;

// The reports without a window (for cron at the month's end):
//   tabel [DATABASE SERVER] --report NAME --from DD.MM.YYYY --to DD.MM.YYYY
//         [--kind all|finished|blanks] --pdf FILE | --xlsx FILE [--quiet]
//   tabel [DATABASE SERVER] --report timesheet --month M --year YYYY --pdf FILE | --xlsx FILE
// NAME: workers, products, workers-detail, products-detail, pay-statements [--worker ID]; --xlsx
// for products is the report dialog's export. A file is written whole or not at all (report::OutputFile:
// a link or a read-only file refused), and its place looked at before the report is read. Progress
// lines on stderr only when it is a terminal, and not with --quiet; exit 0 when written, 1 with the
// reason on stderr.
int runReportCommand(const ProgramArguments &arguments);
// Before the report's application is made: Qt's debug lines, notes and warnings kept off stderr
// (cron mails whatever reaches it); critical and fatal ones still go there. TABEL_QT_MESSAGES=1 lets
// them all through.
void quietQtMessages();

} // namespace tabel

/*
 * Turns a spreadsheet problem into a message box: information when the file was kept, an error
 * otherwise.
 */
#include "reports/spreadsheetproblem.h"

#include "reports/spreadsheet.h"
#include "ui/messageservice.h"

namespace tabel {

void showSpreadsheetProblem(MessageService *messages, const SpreadsheetProblem &problem)
{
    messages->show(problem.caption, problem.text,
                   problem.information ? MessageService::Icon::Information : MessageService::Icon::Error);
}

} // namespace tabel

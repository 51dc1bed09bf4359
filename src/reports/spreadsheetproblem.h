#pragma once

namespace tabel {

class MessageService;
struct SpreadsheetProblem;

// The box a window shows for a spreadsheet's problem.
void showSpreadsheetProblem(MessageService *messages, const SpreadsheetProblem &problem);

} // namespace tabel

/*
 * Shows the operations reference (product mark, operation kind, price, product kind and norm)
 * through BookListWindow, both for upkeep from the menu and for picking an operation in the entry
 * editor, and exports a listing to a spreadsheet. A pick leaves the operations dataset open and
 * positioned on the chosen row for the caller, while upkeep closes it when the dialog ends. A pick
 * also hides the search line, and m_searchHidden keeps it hidden in every later upkeep. With the
 * prices box checked, a double click in upkeep opens the norms of the operation instead of the
 * editor. The export reads its own query, m_xlsRep, kept apart from the list's dataset.
 */
#include "refbooks/operationlistwindow.h"

#include "ui_operationlistwindow.h"

#include "data/datamodule.h"
#include "data/productkind.h"
#include "refbooks/normswindow.h"
#include "refbooks/operationeditor.h"
#include "reports/spreadsheet.h"
#include "reports/spreadsheetproblem.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QLocale>
#include <QScopeGuard>

namespace tabel {

OperationListWindow::OperationListWindow(const AppContext &context, QWidget *parent)
    : BookListWindow(context, parent), ui(std::make_unique<Ui::OperationListWindow>()),
      m_spreadsheet(std::make_unique<Spreadsheet>())
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // The search filters on marka and reacts only to typing, per SearchKeys::Keys::TypingOnly. The
    // id, i_id and oper_vid columns carry a false fifth field, unlike the others.
    setUpList(m_context.data->oper(),
              {ui->grid, ui->searchEdit, ui->addButton, ui->changeButton, ui->deleteButton, ui->exitButton},
              {{QStringLiteral("Марка"), QStringLiteral("MARKA"), left, 170},
               {QStringLiteral("Опреция"), QStringLiteral("VID"), left, 190},
               {QStringLiteral("Цена (min)"), QStringLiteral("cena"), right, 90},
               {QStringLiteral("Вид"), QStringLiteral("nmn"), left, 140},
               {QStringLiteral("Нормы (шт.)"), QStringLiteral("norma"), right, 90},
               {QStringLiteral("id"), QStringLiteral("id"), right, 50, false},
               {QStringLiteral("i_id"), QStringLiteral("i_id"), right, 50, false},
               {QStringLiteral("oper_vid"), QStringLiteral("oper_vid"), right, 50, false}},
              QStringLiteral("marka"), SearchKeys::Keys::TypingOnly,
              // Blanks alone show everything; any other text is used as typed.
              [](const QString &text) { return text.trimmed().isEmpty() ? QString() : text; });

    // A second dataset on the same connection, owned by this window and opened only by the export.
    // Its SQL is given as three pieces that join into one statement.
    m_xlsRep = new Dataset(&m_context.data->connection(), QStringLiteral("XLS_Rep"), this);
    m_xlsRep->setSql({
        QStringLiteral(
            "select izdel.MARKA, vid_oper.VID, oper.NAIMEN,(SELECT (CASE naimen WHEN 0 THEN 'Готовая "
            "продукция' ELSE 'Заготовки' END)) as nmn, oper.CENA_new as cena, oper.id, oper.i_id,"),
        QStringLiteral(
            " oper.VID as oper_vid from accounts_dep.OPER,accounts_dep.IZDEL,accounts_dep.VID_OPER where "
            "OPER.i_id=IZDEL.id "),
        QStringLiteral("and oper.vid=vid_oper.id order by izdel.marka, vid_oper.vid, oper.naimen"),
    });

    MessageService *messages = m_context.services.messages;
    connectGuarded(ui->deleteButton, &QPushButton::clicked, this, messages, [this] { deleteOperation(); });
    connectGuarded(ui->excelButton, &QPushButton::clicked, this, messages, [this] { exportToSpreadsheet(); });
}

OperationListWindow::~OperationListWindow() = default;

void OperationListWindow::openForMaintenance()
{
    prepareMaintenance();
    // m_searchHidden is set by a pick and never cleared, so after the first pick the search line
    // stays hidden here too.
    ui->searchEdit->setVisible(!m_searchHidden);
    run();
    // Upkeep leaves the operations dataset closed; a pick leaves it open.
    m_rows->close();
}

std::optional<OperationRow> OperationListWindow::pickOperation(std::optional<int> currentOperation)
{
    prepareSelection();
    // A new entry starts on the first row; an entry's own operation, when it is gone, leaves the
    // list where it was.
    if (!currentOperation)
        m_rows->first();
    else
        m_rows->locate(QStringLiteral("id"), *currentOperation);
    run();
    ui->changeButton->setDefault(false);
    ui->searchEdit->hide();
    m_searchHidden = true;
    // Oper stays open on the row handed back, also when the search had filtered it: the entry
    // editor's base price reads it.
    m_rows->setFiltered(false);
    // Turning the filter off can move the current row, so the row is found again by id. Without a
    // choice the dataset stays wherever unfiltering left it. The result is empty when the dialog
    // was left without a choice or the list was empty.
    if (m_choice)
        m_rows->locate(QStringLiteral("id"), m_choice->id);
    return m_choice;
}

void OperationListWindow::doubleClicked()
{
    // In upkeep with the prices box checked, a double click opens the norms window on the row's id
    // and never the editor; on an empty list it does nothing at all.
    if (m_mode == Mode::Maintenance && ui->pricesCheck->isChecked()) {
        if (!m_rows->isEmpty())
            m_context.windows->get<NormsWindow>()->openForOperation(int(m_rows->asInt(QStringLiteral("id"))));
        return;
    }
    changeOrChoose();
}

void OperationListWindow::addRow()
{
    m_context.windows->get<OperationEditor>()->add();
}

void OperationListWindow::changeRow()
{
    // The editor gets an OperationRow read from the current record.
    m_context.windows->get<OperationEditor>()->change(OperationRow::current(m_rows));
}

void OperationListWindow::chooseRow()
{
    if (!m_rows->isEmpty())
        m_choice = OperationRow::current(m_rows);
}

void OperationListWindow::deleteOperation()
{
    if (deleteCurrent(QStringLiteral("Удалить операцию?"),
                      [](BookStore &store, qint64 id) { return store.deleteOperation(int(id)); })) {
        // The list is reread only after a successful delete, and no record number is restored
        // here.
        m_rows->close();
        m_rows->open();
    }
}

void OperationListWindow::exportToSpreadsheet()
{
    MessageService *messages = m_context.services.messages;
    // Held in an optional so that the workbook outlives the block with the wait cursor and the
    // query, and is delivered after both are released.
    std::optional<Workbook> book;
    {
        WaitCursor wait;
        // Closed first so that open rereads the server even if a previous export left the query
        // open. The scope guard closes it again on every exit from the block, the early return
        // included.
        m_xlsRep->close();
        const auto closeQuery = qScopeGuard([this] { m_xlsRep->close(); });
        m_xlsRep->open();
        book.emplace(m_spreadsheet->create(QStringLiteral("Операции")));
        if (!book->isOpen()) {
            // A workbook that failed to open reports its problem, and nothing is delivered.
            showSpreadsheetProblem(messages, *book->problem());
            return;
        }
        book->write(1, 1, QStringLiteral("Марка"));
        book->write(2, 1, QStringLiteral("Операция"));
        book->write(3, 1, QStringLiteral("Цена"));
        book->write(4, 1, QStringLiteral("Вид"));
        // Row 1 holds the headers, so data starts at row 2. write takes the column first and then
        // the row.
        int row = 2;
        for (m_xlsRep->first(); !m_xlsRep->eof(); m_xlsRep->next(), ++row) {
            book->write(1, row, m_xlsRep->asString(QStringLiteral("MARKA")), CellOption::Text);
            book->write(2, row, m_xlsRep->asString(QStringLiteral("VID")), CellOption::Text);
            // The price is written as a locale number string with up to 15 significant digits and
            // without the Text option, unlike the other cells.
            book->write(3, row, QLocale().toString(m_xlsRep->asDouble(QStringLiteral("cena")), 'g', 15));
            // The product kind is worded here from NAIMEN, not taken from the nmn column that the
            // query also computes.
            book->write(4, row, productKindText(m_xlsRep->asInt(QStringLiteral("NAIMEN"))), CellOption::Text);
        }
    }
    // deliver returns a problem only when delivery fails; otherwise nothing is shown.
    if (const auto problem = m_spreadsheet->deliver(*book))
        showSpreadsheetProblem(messages, *problem);
}

} // namespace tabel

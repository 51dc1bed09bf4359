/*
 * A base for reference-list dialogs that show one dataset in a grid with a search line and add,
 * change, delete and exit buttons, used either to keep the list up or to pick one row from it.
 * setUpList must be called first: it stores the dataset and the controls that every other method
 * reads, attaches a DatasetModel and wires the buttons and keys. prepareMaintenance or
 * prepareSelection then sets the mode that add, changeOrChoose and deleteCurrent check. The
 * subclass's addRow, changeRow and chooseRow do the work on rows. The search line takes the focus
 * each time the window is shown or becomes active.
 */
#include "refbooks/booklistwindow.h"

#include "data/datamodule.h"
#include "ui/guard.h"
#include "ui/keys.h"
#include "ui/messageservice.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

namespace tabel {

BookListWindow::BookListWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
}

void BookListWindow::setUpList(Dataset *rows, const Controls &controls, const QVector<GridColumn> &columns,
                               const QString &searchField, SearchKeys::Keys keys,
                               std::function<QString(const QString &)> searchText)
{
    m_rows = rows;
    m_controls = controls;
    m_model = new DatasetModel(this);
    m_model->setColumns(columns);
    m_model->setDataset(rows);
    m_model->attach(controls.grid);
    new SearchKeys(controls.search, rows, keys);

    MessageService *messages = m_context.services.messages;
    // Each change of the search text refilters the rows on searchField. When a searchText
    // transform is given, the filter gets the transform's result instead of the typed text, so a
    // subclass can, for example, turn blanks into an empty filter.
    connectGuarded(controls.search, &QLineEdit::textChanged, this, messages,
                   [rows, searchField, searchText](const QString &text) {
                       applySearch(rows, searchField, searchText ? searchText(text) : text);
                   });
    connectGuarded(controls.add, &QPushButton::clicked, this, messages, [this] { add(); });
    // change and remove may be null for lists without those buttons and are checked before use
    // here; add, grid and exit are wired without a check.
    if (controls.change)
        connectGuarded(controls.change, &QPushButton::clicked, this, messages, [this] { changeOrChoose(); });
    connectGuarded(controls.grid, &QAbstractItemView::doubleClicked, this, messages,
                   [this] { doubleClicked(); });
    connect(controls.exit, &QPushButton::clicked, this, &QDialog::reject);
    // The register's keys, where the list has the button.
    bindKeys(controls.add, {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)});
    if (controls.change)
        bindKeys(controls.change, {QKeySequence(Qt::Key_F2)});
    if (controls.remove)
        bindKeys(controls.remove, {QKeySequence(Qt::Key_Delete)}, controls.grid);
}

void BookListWindow::prepareMaintenance()
{
    m_mode = Mode::Maintenance;
    m_rows->open(); // filtered by whatever the search still holds
    if (m_controls.change) {
        m_controls.change->setText(QStringLiteral("Изменить"));
        m_controls.change->setDefault(false);
    }
    m_controls.add->setDefault(true);
    m_controls.add->show();
    m_controls.remove->show();
}

void BookListWindow::prepareSelection()
{
    // The choice is forgotten before the rows open, so an earlier pick cannot come back from a
    // window left without a choice.
    m_mode = Mode::Selection;
    forgetChoice();
    m_rows->open();
    m_controls.add->setDefault(false);
    if (m_controls.change) {
        m_controls.change->setText(QStringLiteral("Выбрать"));
        m_controls.change->setDefault(true);
        m_controls.change->show();
    }
    m_controls.add->hide();
    m_controls.remove->hide();
    m_controls.search->show();
    m_controls.search->clear(); // switches the filter off
    // The dataset is also told to stop filtering, so a pick starts from the full list.
    m_rows->setFiltered(false);
}

void BookListWindow::add()
{
    if (m_mode == Mode::Maintenance)
        addRow();
}

void BookListWindow::changeOrChoose()
{
    // In selection the dialog is accepted even on an empty list; the subclass's chooseRow decides
    // whether anything is chosen.
    if (m_mode == Mode::Selection) {
        chooseRow();
        accept();
        return;
    }
    if (!m_rows->isEmpty()) // nothing to change otherwise
        changeRow();
}

void BookListWindow::reopenAt(int recNo)
{
    m_rows->close();
    m_rows->open();
    returnTo(recNo);
}

void BookListWindow::returnTo(int recNo)
{
    // Record numbers count from 1, and one past the end is clamped: recNo 12 on a list reopened
    // with 10 rows lands on row 10. A recNo of 0, or a closed or empty list, leaves the position
    // as it is.
    if (m_rows->isOpen() && !m_rows->isEmpty() && recNo > 0)
        m_rows->setRecNo(std::min(recNo, m_rows->recordCount()));
}

bool BookListWindow::deleteCurrent(const QString &question,
                                   const std::function<BookResult(BookStore &, qint64 id)> &remove)
{
    // Returns true only in maintenance with a current row, a confirmed question and a result that
    // is not refused; the caller then rereads the list. A refusal shows its own text and counts as
    // not deleted.
    if (m_mode != Mode::Maintenance || m_rows->isEmpty())
        return false;
    MessageService *messages = m_context.services.messages;
    if (!messages->ask(QStringLiteral("Удаление"), question))
        return false;
    BookStore store(m_context.data);
    // The current row's id column goes to the callback, which deletes through a BookStore built on
    // the shared data module.
    const BookResult result = remove(store, m_rows->asInt(QStringLiteral("id")));
    if (result.refused()) {
        messages->error(QStringLiteral("Ошибка"), result.refusal);
        return false;
    }
    return true;
}

void BookListWindow::focusSearch()
{
    // Both checks are needed because a subclass may hide the search line, as the operation list
    // does after a pick.
    if (m_controls.search && m_controls.search->isVisible())
        m_controls.search->setFocus();
}

void BookListWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusSearch();
}

void BookListWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Each time the window becomes active (also back from an editor or a picker).
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusSearch();
}

} // namespace tabel

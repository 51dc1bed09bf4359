/*
 * The workers list, built on BookListWindow: name and position in the grid, search by name, a
 * worker editor for add and change, deletion, and an extra button that opens WorkerAccessDialog.
 * The access button is inserted next to the delete button in code and shown only in upkeep for a
 * full-access user with a personal login. After each add, change or delete the dataset is closed,
 * reopened and put back on a record number. Both upkeep and a pick leave it closed when the dialog
 * ends.
 */
#include "refbooks/workerlistwindow.h"

#include "ui_workerlistwindow.h"

#include "data/datamodule.h"
#include "data/session.h"
#include "refbooks/workeraccessdialog.h"
#include "refbooks/workereditor.h"
#include "ui/guard.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tabel {

WorkerListWindow::WorkerListWindow(const AppContext &context, QWidget *parent)
    : BookListWindow(context, parent), ui(std::make_unique<Ui::WorkerListWindow>())
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    setUpList(m_context.data->workers(),
              {ui->grid, ui->searchEdit, ui->addButton, ui->changeButton, ui->deleteButton, ui->exitButton},
              {{QStringLiteral("ФИО"), QStringLiteral("fio"), left, 270},
               {QStringLiteral("Должность"), QStringLiteral("s_staffpos_hl"), left, 270}},
              QStringLiteral("fio"), SearchKeys::Keys::TypingOnly);
    connectGuarded(ui->deleteButton, &QPushButton::clicked, this, m_context.services.messages,
                   [this] { deleteWorker(); });
    // A worker's own page: given by the full-access user of a database with personal logins.
    m_accessButton = new QPushButton(QStringLiteral("Доступ к странице"), this);
    m_accessButton->setObjectName(QStringLiteral("accessButton"));
    // Placed right after the delete button when its parent uses a box layout. If delete is not in
    // that box the button goes at the end; with any other layout kind it is not put into a layout.
    if (auto *box = qobject_cast<QBoxLayout *>(ui->deleteButton->parentWidget()->layout())) {
        const int at = box->indexOf(ui->deleteButton);
        box->insertWidget(at < 0 ? box->count() : at + 1, m_accessButton);
    }
    connectGuarded(m_accessButton, &QPushButton::clicked, this, m_context.services.messages,
                   [this] { openWorkerAccess(); });
}

void WorkerListWindow::openWorkerAccess()
{
    // The visibility check makes this slot do nothing while the button is hidden, as during a pick
    // or for users without the right role.
    if (m_rows->isEmpty() || !m_accessButton->isVisible())
        return;
    WorkerAccessDialog dialog(m_context, int(m_rows->asInt(QStringLiteral("id"))),
                              m_rows->asString(QStringLiteral("fio")), this);
    m_context.services.exec(&dialog);
}

WorkerListWindow::~WorkerListWindow() = default;

void WorkerListWindow::openForMaintenance()
{
    m_accessButton->setVisible(m_context.session->role() == Role::Full &&
                               !m_context.session->personalLogin().isEmpty());
    prepareMaintenance();
    run();
    m_rows->close();
}

std::optional<WorkerListWindow::Choice> WorkerListWindow::pickWorker()
{
    m_accessButton->setVisible(false);
    prepareSelection();
    run();
    m_rows->close();
    return m_choice;
}

void WorkerListWindow::addRow()
{
    m_context.windows->get<WorkerEditor>()->add();
    // A new worker may sort anywhere, so the list returns to its first record.
    reopenAt(1);
}

void WorkerListWindow::changeRow()
{
    // Taken before the editor runs, because reopening loses the position; it is restored, clamped,
    // afterwards.
    const int recNo = m_rows->recNo();
    m_context.windows->get<WorkerEditor>()->change(int(m_rows->asInt(QStringLiteral("id"))),
                                                   m_rows->asString(QStringLiteral("fio")),
                                                   m_rows->asString(QStringLiteral("s_staffpos_hl")));
    reopenAt(recNo);
}

void WorkerListWindow::chooseRow()
{
    if (!m_rows->isEmpty())
        m_choice = Choice{m_rows->asString(QStringLiteral("fio")).trimmed(),
                          int(m_rows->asInt(QStringLiteral("id")))};
}

void WorkerListWindow::deleteWorker()
{
    const int recNo = m_rows->recNo();
    // The result of store.deleteWorker is not used: the lambda reports the id with an empty second
    // member. An exception from deleteWorker skips the reopening and leaves the list as it was.
    if (deleteCurrent(QStringLiteral("Удалить работника?"), [](BookStore &store, qint64 id) {
            store.deleteWorker(int(id));
            return BookResult{id, {}};
        }))
        reopenAt(recNo);
}

} // namespace tabel

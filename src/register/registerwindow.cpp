/*
 * The register, the main dialog after login. It shows the entries of a day for one of four shift
 * views in a grid, with a date picker, a day-off mark and menus to the reference lists, reports,
 * timesheet, history, access and the legacy import. Four DatasetModels, one for each of the
 * session's shift views, are built once; choosing a shift only attaches another model to the grid
 * and records the view in the session. Returns from other windows mostly go through
 * activateAfterReturn, whose activate resets the menus for the database, sets the picker to today
 * and reopens the shift views on it. Entries change through EntryEditor and EntryStore. The timer
 * started in the constructor calls versionCheckDue, and runImport pauses it.
 */
#include "register/registerwindow.h"

#include "ui_registerwindow.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/session.h"
#include "entries/entryeditor.h"
#include "history/historyperiodwindow.h"
#include "history/historywindow.h"
#include "import/legacyimport.h"
#include "refbooks/operationkindlistwindow.h"
#include "refbooks/operationlistwindow.h"
#include "refbooks/productlistwindow.h"
#include "refbooks/workerlistwindow.h"
#include "register/acceptancedelegate.h"
#include "reports/outputchartwindow.h"
#include "reports/reportdialog.h"
#include "shop/access.h"
#include "shop/changehistory.h"
#include "shop/entrystore.h"
#include "shop/reportperiod.h"
#include "shop/shifts.h"
#include "timesheet/timesheetwindow.h"
#include "ui/guard.h"
#include "ui/keys.h"
#include "ui/messageservice.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"
#include "users/userdialog.h"
#include "users/userlistwindow.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

#include <exception>

namespace tabel {

namespace {

// While the import runs, the window repaints and shows its progress but takes no input and cannot
// be closed: nobody writes into a table being replaced, nor stops the program mid-table.
class InputBlocker : public QObject
{
public:
    // Installed on the application object, the filter sees events for every window while it
    // exists, and the destructor removes it, so it acts exactly for the scope that declares it.
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Close:
            // Input and Close events are swallowed; paint, timer and all other events pass, which
            // is what lets processEvents redraw the status line during the import.
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

QVector<GridColumn> registerColumns()
{
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto centre = Qt::AlignCenter;
    return {
        {QStringLiteral("Фамилия И.О."), QStringLiteral("fio"), left, 190, true},
        {QStringLiteral("Марка изделия"), QStringLiteral("marka"), left, 150, true},
        {QStringLiteral("Операция"), QStringLiteral("vid"), left, 170, true},
        {QStringLiteral("Вид"), QStringLiteral("nmn"), left, 130, true},
        {QStringLiteral("Цвет"), QStringLiteral("color"), centre, 55, true},
        {QStringLiteral("Часы"), QStringLiteral("time"), right, 50, true},
        {QStringLiteral("Кол-во"), QStringLiteral("kol_vo"), right, 65, true},
        {QStringLiteral("Брак"), QStringLiteral("brak"), right, 50, true},
        {QStringLiteral("Итого (р.)"), QStringLiteral("summa"), right, 85, true, 2}, // money: 1309,80
        {QStringLiteral("Премия (%)"), QStringLiteral("prize"), right, 70, false},
        {QStringLiteral("OK"), QStringLiteral("ok"), centre, 40, true},
        {QStringLiteral("Заведен"), QStringLiteral("vvod"), centre, 140, true},
    };
}
// The index of the "ok" entry in registerColumns counted from 0 (fio is 0, summa 8, prize 9, ok
// 10); moving a column there means changing this number too.
constexpr int kOkColumn = 10;

bool isWeekend(const QDate &d)
{
    // Qt numbers the days from Monday as 1 to Sunday as 7, so 6 and 7 are Saturday and Sunday.
    return d.dayOfWeek() >= 6;
}
} // namespace

RegisterWindow::RegisterWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::RegisterWindow>()), m_context(context),
      m_today([] { return QDate::currentDate(); })
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Fixed, Placement::ScreenCentre);
    MessageService *messages = m_context.services.messages;

    const QVector<GridColumn> columns = registerColumns();
    // The session numbers its shift views 1 to 4 and this array 0 to 3, so model s shows dataset s
    // + 1.
    for (int s = 0; s < 4; ++s) {
        m_sources[s] = new DatasetModel(this);
        m_sources[s]->setObjectName(QStringLiteral("DataSource%1").arg(s + 1));
        m_sources[s]->setColumns(columns);
        m_sources[s]->setDataset(m_context.session->shiftViews().dataset(s + 1));
    }
    // The grid starts on shift view 1; only the OK column gets the acceptance delegate.
    m_sources[0]->attach(ui->grid);
    ui->grid->setItemDelegateForColumn(kOkColumn, new AcceptanceDelegate(this));
    ui->grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    connectGuarded(ui->shift1Button, &QPushButton::clicked, this, messages, [this] { selectShift(1); });
    connectGuarded(ui->shift2Button, &QPushButton::clicked, this, messages, [this] { selectShift(2); });
    connectGuarded(ui->shift3Button, &QPushButton::clicked, this, messages, [this] { selectShift(3); });
    connectGuarded(ui->shift4Button, &QPushButton::clicked, this, messages, [this] { selectShift(4); });
    connectGuarded(ui->dayOffCheck, &QCheckBox::toggled, this, messages, [this] { styleDayOff(); });
    connectGuarded(ui->refreshButton, &QPushButton::clicked, this, messages, [this] { refresh(); });
    connectGuarded(ui->addButton, &QPushButton::clicked, this, messages, [this] { addEntry(); });
    connectGuarded(ui->changeButton, &QPushButton::clicked, this, messages, [this] { changeEntry(); });
    connectGuarded(ui->deleteButton, &QPushButton::clicked, this, messages, [this] { deleteEntry(); });
    connectGuarded(ui->grid, &QTableView::doubleClicked, this, messages, [this] { toggleAcceptance(); });
    connect(ui->exitButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->exitAction, &QAction::triggered, this, &QDialog::reject);
    connectGuarded(ui->summaryReportsAction, &QAction::triggered, this, messages,
                   [this] { openSummaryReports(); });
    connectGuarded(ui->outputChartAction, &QAction::triggered, this, messages, [this] { openOutputChart(); });
    connectGuarded(ui->importAction, &QAction::triggered, this, messages,
                   [this] { runImport(ImportSettings{}); });
    connectGuarded(ui->timesheetAction, &QAction::triggered, this, messages, [this] { openTimesheet(); });
    connectGuarded(ui->workersAction, &QAction::triggered, this, messages, [this] {
        // The guard reactivates the register once the list returns, also when openForMaintenance
        // throws; the three lists below follow the same pattern.
        const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
        m_context.windows->get<WorkerListWindow>()->openForMaintenance();
    });
    connectGuarded(ui->productsAction, &QAction::triggered, this, messages, [this] {
        const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
        m_context.windows->get<ProductListWindow>()->openForMaintenance();
    });
    connectGuarded(ui->pricesAction, &QAction::triggered, this, messages, [this] {
        const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
        m_context.windows->get<OperationListWindow>()->openForMaintenance();
    });
    connectGuarded(ui->operationsAction, &QAction::triggered, this, messages, [this] {
        const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
        m_context.windows->get<OperationKindListWindow>()->openForMaintenance();
    });
    setUpHistory();
    setUpAccess();
    setUpKeys();
    // Any closing of the calendar confirms the date: a click, the keyboard, or closing it without a
    // choice. Typing alone does not.
    m_calendarPopup = ui->datePicker->calendarWidget()->window();
    // Both the popup and the picker report to eventFilter below.
    m_calendarPopup->installEventFilter(this);
    ui->datePicker->installEventFilter(this);

    ui->datePicker->setDate(m_today());
    styleDayOff();
    styleShiftButtons();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("versionTimer"));
    // QTimer repeats unless set single-shot, so versionCheckDue fires every interval until
    // runImport stops it.
    m_timer->setInterval(kVersionCheckInterval);
    connect(m_timer, &QTimer::timeout, this, &RegisterWindow::versionCheckDue);
    m_timer->start();
}

RegisterWindow::~RegisterWindow() = default;

int RegisterWindow::openAfterLogin()
{
    // Runs the register modally through the services' exec and returns the dialog's result code.
    return m_context.services.exec(this);
}

bool RegisterWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The Hide event is not consumed; it falls through to the base class after applyDate is queued
    // for the next pass of the event loop.
    if (watched == m_calendarPopup && event->type() == QEvent::Hide) {
        // After the popup has handed its date to the picker.
        QTimer::singleShot(0, this,
                           [this] { guarded(m_context.services.messages, [this] { applyDate(); }); });
    } else if (watched == ui->datePicker && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // interpretText commits a typed but unconfirmed date before applyDate reads it.
            // Returning true consumes the key, so it goes no further, not even to the dialog's
            // default button.
            ui->datePicker->interpretText();
            guarded(m_context.services.messages, [this] { applyDate(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show made by the program runs activate and marks the window shown; a show from the
    // window system, such as a restore, is spontaneous and does neither.
    if (!event->spontaneous()) {
        guarded(m_context.services.messages, [this] { activate(); });
        markShown(this);
    }
}

bool RegisterWindow::isDayOff() const
{
    return ui->dayOffCheck->isChecked();
}

QDate RegisterWindow::date() const
{
    return ui->datePicker->date();
}

void RegisterWindow::activate()
{
    // A database not yet given the history of changes: the program works without its windows.
    const bool kept = ChangeHistory::isKept(&m_context.data->connection());
    m_historyMenu->menuAction()->setVisible(kept);
    m_entryHistoryAction->setEnabled(kept);
    // The access menu appears for any personal login, and the users entry only for a full-access
    // one.
    const bool personal = !m_context.session->personalLogin().isEmpty();
    m_accessMenu->menuAction()->setVisible(personal);
    m_usersAction->setVisible(personal && m_context.session->role() == Role::Full);
    const QDate today = m_today();
    ui->datePicker->setDate(today);
    // On a weekday the day-off box is left as it was.
    if (isWeekend(today))
        setDayOff(true);
    m_context.session->shiftViews().open(today);
    focusGrid();
}

void RegisterWindow::focusGrid()
{
    // On a row that shows as current, so that the keys act where the user looks.
    Dataset *view = m_context.session->shiftViews().dataset(m_context.session->shiftView());
    // A view with 5 rows at recNo 0 is moved to record 1; a closed or empty view is left alone.
    if (view->isOpen() && !view->isEmpty() && view->recNo() < 1)
        view->setRecNo(1);
    ui->grid->setFocus(Qt::OtherFocusReason);
}

void RegisterWindow::setUpKeys()
{
    const QList<QKeySequence> add = {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)};
    const QList<QKeySequence> change = {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                        QKeySequence(Qt::Key_F2)};
    bindKeys(ui->addButton, add);
    // Enter is the grid's only: elsewhere it presses the focused button or confirms the date.
    bindKeys(ui->changeButton, {change.at(0), change.at(1)}, ui->grid);
    // F2 stays window-wide, unlike Enter.
    bindKeys(ui->changeButton, {change.at(2)});
    ui->changeButton->setToolTip(QStringLiteral("Изменить (Enter, F2)"));
    bindKeys(ui->deleteButton, {QKeySequence(Qt::Key_Delete)}, ui->grid);
    bindKeys(ui->refreshButton, {QKeySequence(Qt::Key_F5)});
    // A worker's next entry of the day: the editor with the current row's worker already chosen.
    bindKey(
        this, QKeySequence(Qt::CTRL | Qt::Key_D),
        [this] { return ui->addButton->isVisible() && ui->addButton->isEnabled(); },
        [this] { guarded(m_context.services.messages, [this] { addEntryForWorker(); }); });
    auto *keys = new QAction(QStringLiteral("Клавиши"), this);
    keys->setObjectName(QStringLiteral("keysAction"));
    ui->menuBar->addAction(keys);
    connect(keys, &QAction::triggered, this, [this] {
        m_context.services.messages->show(QStringLiteral("Клавиши"), keysHelp(),
                                          MessageService::Icon::Information);
    });
}

QString RegisterWindow::keysHelp()
{
    // Written by hand, so the texts must follow the bindings made in setUpKeys and setUpHistory.
    return QStringLiteral("Ins, Ctrl+N — Добавить\n"
                          "Enter, F2 — Изменить позицию в таблице\n"
                          "Del — Удалить позицию в таблице\n"
                          "F5 — Обновить\n"
                          "Ctrl+D — Добавить для рабочего текущей позиции\n"
                          "F7 — История изменений позиции\n"
                          "Tab, Shift+Tab — к следующему или предыдущему элементу окна\n"
                          "Стрелки, Home, End, PgUp, PgDn — по строкам таблицы\n"
                          "Esc — Выход");
}

void RegisterWindow::applyDate()
{
    {
        // The wait cursor ends with this block, before the focus goes back to the grid.
        WaitCursor wait;
        m_context.session->shiftViews().open(ui->datePicker->date());
        // Unlike activate, this also clears the day-off mark on a weekday.
        setDayOff(isWeekend(ui->datePicker->date()));
    }
    ui->grid->setFocus();
}

void RegisterWindow::refresh()
{
    WaitCursor wait;
    m_context.session->shiftViews().refresh();
}

void RegisterWindow::setDayOff(bool on)
{
    ui->dayOffCheck->setChecked(on);
    styleDayOff();
}

void RegisterWindow::styleDayOff()
{
    const bool on = ui->dayOffCheck->isChecked();
    QFont f = ui->dayOffCheck->font();
    f.setBold(on);
    ui->dayOffCheck->setFont(f);
    QPalette p = ui->dayOffCheck->palette();
    // Switching off restores the application's button colour instead of leaving red in the
    // palette.
    p.setColor(ui->dayOffCheck->backgroundRole(),
               on ? kRed : QApplication::palette().color(QPalette::Button));
    ui->dayOffCheck->setPalette(p);
}

void RegisterWindow::selectShift(int view)
{
    QPushButton *buttons[4] = {ui->shift1Button, ui->shift2Button, ui->shift3Button, ui->shift4Button};
    // Any number outside 1 to 4 falls back to shift 1.
    if (view < 1 || view > 4)
        view = 1;
    // This button is checked here; styleShiftButtons then restyles all four buttons from their
    // checked states.
    buttons[view - 1]->setChecked(true);
    m_sources[view - 1]->attach(ui->grid);
    m_context.session->setShiftView(view);
    styleShiftButtons();
}

void RegisterWindow::styleShiftButtons()
{
    QPushButton *buttons[4] = {ui->shift1Button, ui->shift2Button, ui->shift3Button, ui->shift4Button};
    for (QPushButton *b : buttons) {
        const bool on = b->isChecked();
        QFont f = b->font();
        f.setBold(on);
        b->setFont(f);
        // A flat face, so that the selected shift shows exactly the shop's green.
        b->setStyleSheet(
            on ? QStringLiteral(
                     "QPushButton { background-color: rgb(0, 128, 0); border: 1px solid rgb(0, 80, 0);"
                     " border-radius: 2px; padding: 3px 8px; }")
               : QString());
    }
}

int RegisterWindow::runWindow(QDialog *window)
{
    // The window runs modally, then the register is reactivated, and only then is the window's
    // result code returned.
    const int result = m_context.services.exec(window);
    activateAfterReturn();
    return result;
}

void RegisterWindow::activateAfterReturn()
{
    guarded(m_context.services.messages, [this] { activate(); });
}

void RegisterWindow::addEntry()
{
    // The editor gets the picker's date and the day-off mark as they are when it opens.
    openNewEntry([this](EntryEditor *editor) { editor->addEntry(date(), isDayOff()); });
}

void RegisterWindow::addEntryForWorker()
{
    Dataset *view = m_context.session->shiftViews().dataset(m_context.session->shiftView());
    // Without a current row there is no worker to reuse, so Ctrl+D acts as a plain add.
    if (view->isEmpty() || view->recNo() < 1) {
        addEntry();
        return;
    }
    // w_id is read as the worker's id, and the name is trimmed before it is handed over.
    const int worker = int(view->asInt(QStringLiteral("w_id")));
    const QString name = view->asString(QStringLiteral("fio")).trimmed();
    openNewEntry([this, worker, name](EntryEditor *editor) {
        editor->addEntryForWorker(date(), isDayOff(), worker, name);
    });
}

void RegisterWindow::openNewEntry(const std::function<void(EntryEditor *)> &open)
{
    EntryEditor *editor = m_context.windows->get<EntryEditor>();
    // After the editor returns, also on an exception, the register is reactivated first, which
    // reopens the views on today, and only then is the saved entry looked up by id.
    const auto activateAgain = qScopeGuard([this, editor] { // whatever happens there
        activateAfterReturn();
        showSavedEntry(editor->savedEntryId());
    });
    open(editor);
}

void RegisterWindow::showSavedEntry(int id)
{
    Dataset *view = m_context.session->shiftViews().dataset(m_context.session->shiftView());
    // An id below 1 means nothing was saved, so no lookup is made; the lookup runs on the current
    // shift view as activate reopened it.
    if (id > 0 && view->isOpen() && !view->isEmpty())
        view->locate(QStringLiteral("id"), id);
}

void RegisterWindow::changeEntry()
{
    Dataset *entries = m_context.session->currentQuery();
    // The record number is taken before the editor runs, and the emptiness check comes after, so
    // an empty view opens nothing.
    const int recNo = entries->recNo();
    if (entries->isEmpty())
        return;
    // Back on the entry's record number once the register is active again.
    const auto activateAgain = qScopeGuard([this, recNo] {
        activateAfterReturn();
        Dataset *now = m_context.session->currentQuery();
        // Clamped: record 7 becomes 6 when the view now has 6 rows, and an emptied view is left
        // alone.
        if (!now->isEmpty() && recNo >= 1)
            now->setRecNo(std::min(recNo, now->recordCount()));
    });
    m_context.windows->get<EntryEditor>()->changeEntry(isDayOff());
}

void RegisterWindow::setUpHistory()
{
    MessageService *messages = m_context.services.messages;
    m_historyMenu = new QMenu(QStringLiteral("История"), ui->menuBar);
    m_historyMenu->setObjectName(QStringLiteral("historyMenu"));
    m_entryHistoryAction = new QAction(QStringLiteral("История изменений"), this);
    m_entryHistoryAction->setObjectName(QStringLiteral("entryHistoryAction"));
    m_entryHistoryAction->setShortcut(QKeySequence(Qt::Key_F7));
    // With WindowShortcut and the action added to the dialog, F7 works anywhere in the register,
    // and the grid's actions context menu offers the same action on a right click.
    m_entryHistoryAction->setShortcutContext(Qt::WindowShortcut);
    auto *period = new QAction(QStringLiteral("Изменения за период"), this);
    period->setObjectName(QStringLiteral("periodHistoryAction"));
    m_historyMenu->addAction(m_entryHistoryAction);
    m_historyMenu->addAction(period);
    ui->menuBar->insertMenu(ui->exitAction, m_historyMenu);
    addAction(m_entryHistoryAction); // F7 wherever the focus is in the register
    ui->grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->grid->addAction(m_entryHistoryAction);
    connectGuarded(m_entryHistoryAction, &QAction::triggered, this, messages, [this] { showEntryHistory(); });
    connectGuarded(period, &QAction::triggered, this, messages, [this] { showPeriodHistory(); });
}

void RegisterWindow::setUpAccess()
{
    // Only on a database whose rights the server decides: there a person has a password of his own.
    MessageService *messages = m_context.services.messages;
    m_accessMenu = new QMenu(QStringLiteral("Доступ"), ui->menuBar);
    m_accessMenu->setObjectName(QStringLiteral("accessMenu"));
    auto *password = new QAction(QStringLiteral("Сменить пароль..."), this);
    password->setObjectName(QStringLiteral("changePasswordAction"));
    m_usersAction = new QAction(QStringLiteral("Пользователи..."), this);
    m_usersAction->setObjectName(QStringLiteral("usersAction"));
    m_accessMenu->addAction(password);
    m_accessMenu->addAction(m_usersAction);
    ui->menuBar->insertMenu(ui->exitAction, m_accessMenu);
    // Hidden until activate finds a personal login.
    m_accessMenu->menuAction()->setVisible(false);
    connectGuarded(password, &QAction::triggered, this, messages, [this] { changeOwnPassword(); });
    connectGuarded(m_usersAction, &QAction::triggered, this, messages, [this] {
        // Checked again when triggered, so the hidden action does nothing.
        if (m_usersAction->isVisible())
            m_context.windows->get<UserListWindow>()->open();
    });
}

void RegisterWindow::changeOwnPassword()
{
    const QString login = m_context.session->personalLogin();
    if (login.isEmpty())
        return;
    DataModule *data = m_context.data;
    // The callback checks the current password against the data module first and throws DataError
    // when it is wrong, before anything changes on the server.
    UserDialog dialog(
        UserDialog::Mode::OwnPassword, login, m_context.services.messages,
        [data, login](const UserDialog::Answers &a) {
            // Whoever sits at an open register does not change its owner's password.
            if (!data->acceptsLogin(Login{login, a.current, {}}))
                throw DataError(QStringLiteral("Текущий пароль введён неверно."));
            tabel::changeOwnPassword(&data->connection(), a.password);
            // After the server accepts the change, the data module's login takes the new password.
            data->setLoginPassword(Login{login, a.password, {}});
        },
        this);
    if (m_context.services.exec(&dialog) == QDialog::Accepted)
        m_context.services.messages->show(QStringLiteral("Информация"), QStringLiteral("Пароль изменён."),
                                          MessageService::Icon::Information);
}

void RegisterWindow::showEntryHistory()
{
    // Bails out when the history menu is hidden, as on a database without the history.
    if (!m_historyMenu->menuAction()->isVisible())
        return;
    Dataset *entries = m_context.session->currentQuery();
    if (entries->isEmpty())
        return;
    const int id = int(entries->asInt(QStringLiteral("id")));
    const int shift = m_context.session->shiftView();
    // The parts are trimmed and the entry's date is written as dd.MM.yyyy; the shift's name comes
    // from the session's view number through shiftName.
    const QString subject =
        QStringLiteral("Позиция № %1: %2, %3, %4, %5; %6")
            .arg(id)
            .arg(entries->asString(QStringLiteral("fio")).trimmed(),
                 entries->value(QStringLiteral("data")).toDate().toString(QStringLiteral("dd.MM.yyyy")),
                 shiftName(shift), entries->asString(QStringLiteral("marka")).trimmed(),
                 entries->asString(QStringLiteral("vid")).trimmed());
    // A read-only window: the register stays on its date and row.
    m_context.windows->get<HistoryWindow>()->showEntry(id, subject);
}

void RegisterWindow::showPeriodHistory()
{
    if (!m_historyMenu->menuAction()->isVisible())
        return;
    auto *window = m_context.windows->get<HistoryPeriodWindow>();
    // The period window shares the register's clock.
    window->setClock(m_today);
    window->openForPeriod();
}

void RegisterWindow::deleteEntry()
{
    Dataset *entries = m_context.session->currentQuery();
    const QString id = entries->isEmpty() ? QString() : entries->asString(QStringLiteral("id"));
    // An empty id, as on an empty view, means nothing is asked and nothing is deleted.
    if (id.isEmpty())
        return;
    const bool yes = m_context.services.messages->ask(QStringLiteral("Удаление"),
                                                      QStringLiteral("Удалить позицию из списка?"));
    // Whatever the answer, the view is read again, also when the deletion failed; its error is
    // reported after that.
    std::exception_ptr failure;
    if (yes) {
        try {
            EntryStore(m_context.data).remove(id.toInt());
        } catch (...) {
            // Any exception is kept, not only DataError.
            failure = std::current_exception();
        }
    }
    entries->close();
    entries->open();
    if (failure)
        std::rethrow_exception(failure);
}

void RegisterWindow::runImport(const ImportSettings &settings)
{
    // A call made while an import runs returns at once.
    if (m_importing)
        return;
    m_importing = true;
    const bool timerWasActive = m_timer->isActive();
    m_timer->stop(); // the version check waits too: the connection is reading the entries
    // Declared before the blocker and the wait cursor, the guard is destroyed after them on every
    // exit, so the flag and the timer come back last.
    const auto restore = qScopeGuard([this, timerWasActive] {
        m_importing = false;
        if (timerWasActive)
            m_timer->start();
    });
    InputBlocker blocker;
    WaitCursor wait;
    ui->importStatusLabel->clear();
    ui->importStatusLabel->setVisible(true);
    LegacyImport import(&m_context.data->connection(), settings);
    // Each status is shown and the event loop run once so that the label repaints; InputBlocker
    // drops all input meanwhile.
    const ImportSummary summary = import.run([this](const QString &status) {
        ui->importStatusLabel->setText(status);
        QCoreApplication::processEvents();
    });
    // The rows left as they were would scroll past in the status line: all of it once more at the end.
    m_context.services.messages->show(QStringLiteral("Импорт"), summary.lines().join(QLatin1Char('\n')),
                                      MessageService::Icon::Information);
}

void RegisterWindow::toggleAcceptance()
{
    // Double clicks change nothing unless m_acceptanceAllowed is set.
    if (!m_acceptanceAllowed)
        return;
    Dataset *entries = m_context.session->currentQuery();
    if (entries->isEmpty())
        return;
    // EntryStore derives the new mark from the row's current ok text; it is written by id and the
    // view is then refreshed.
    const QString mark = EntryStore::toggledMark(entries->asString(QStringLiteral("ok")));
    EntryStore(m_context.data).setMark(int(entries->asInt(QStringLiteral("id"))), mark);
    entries->refresh(); // back on the same record number
}

void RegisterWindow::openSummaryReports()
{
    const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
    // previousMonthPeriod derives the period from today; the output chart below uses the same one.
    const ReportPeriod p = previousMonthPeriod(m_today());
    // The signal is emitted first, and the dialog opens only when the registry has one.
    Q_EMIT summaryReportsRequested(p.from, p.to);
    if (m_context.windows->has<ReportDialog>())
        m_context.windows->get<ReportDialog>()->openForPeriod(p.from, p.to);
}

void RegisterWindow::openOutputChart()
{
    const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); });
    const ReportPeriod p = previousMonthPeriod(m_today());
    if (m_context.windows->has<OutputChartWindow>())
        m_context.windows->get<OutputChartWindow>()->openForPeriod(p.from, p.to);
}

void RegisterWindow::openTimesheet()
{
    const auto activateAgain = qScopeGuard([this] { activateAfterReturn(); }); // whatever happens there
    // The timesheet gets the picker's date, not today, and opens only when the registry has one.
    Q_EMIT timesheetRequested(ui->datePicker->date());
    if (m_context.windows->has<TimesheetWindow>())
        m_context.windows->get<TimesheetWindow>()->openForDate(ui->datePicker->date());
}

} // namespace tabel

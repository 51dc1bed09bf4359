/*
 * A modal dialog that adds a shift entry or changes the current entry of the session's shift view.
 * addEntry, addEntryForWorker and changeEntry fill the fields and run the dialog. The worker and
 * the operation come from the pickers of WorkerListWindow and OperationListWindow, and the price
 * follows the picked operation through entryPrice. save gathers the fields into an EntryDraft and
 * lets the user confirm or go back on plausibility warnings. It then hands the draft to the
 * EntryStore and, after a successful write, closes the hTabel datasets and refreshes the current
 * view before accepting. The ids, price and mode set by the opening method are what the later
 * calls read.
 */
#include "entries/entryeditor.h"

#include "ui_entryeditor.h"

#include "data/connectionstring.h"
#include "data/datamodule.h"
#include "data/productkind.h"
#include "data/session.h"
#include "refbooks/operationlistwindow.h"
#include "refbooks/workerlistwindow.h"
#include "shop/pricing.h"
#include "ui/guard.h"
#include "ui/messageservice.h"
#include "ui/windowregistry.h"
#include "ui/windowsetup.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace tabel {

namespace {
// Digits only, however the text comes: typed, pasted, dropped or composed.
class DigitsValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Every character must be an ASCII digit. There is no Intermediate state, so one stray
    // character in a paste rejects the whole change, while an empty text is Acceptable.
    State validate(QString &input, int &) const override
    {
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        return Acceptable;
    }
};
} // namespace

// m_today is a function rather than a date, so draft reads the day at the moment of saving. The
// warning limits are read from the settings once, when the editor is made.
EntryEditor::EntryEditor(const AppContext &context, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::EntryEditor>()), m_context(context), m_store(context.data),
      m_today([] { return QDate::currentDate(); }), m_limits(WarningLimits::fromSettings(settingsValues()))
{
    ui->setupUi(this);
    setUpWindow(this, Frame::Fixed, Placement::MainWindowCentre);
    // The digit boxes get the event filter for the recompute on leaving quantity and hours; the
    // two name fields get it for the click that opens their picker.
    for (QLineEdit *box : {ui->quantityEdit, ui->hoursEdit, ui->colourEdit, ui->rejectsEdit}) {
        box->setValidator(new DigitsValidator(box));
        box->installEventFilter(this);
    }
    ui->workerEdit->installEventFilter(this);
    ui->operationEdit->installEventFilter(this);
    MessageService *messages = m_context.services.messages;
    connectGuarded(ui->workerButton, &QPushButton::clicked, this, messages, [this] { pickWorker(); });
    connectGuarded(ui->operationButton, &QPushButton::clicked, this, messages, [this] { pickOperation(); });
    connectGuarded(ui->saveButton, &QPushButton::clicked, this, messages, [this] { save(); });
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

EntryEditor::~EntryEditor() = default;

// Returns true only when the dialog was accepted, which only a successful save does.
bool EntryEditor::addEntry(const QDate &date, bool dayOff)
{
    prepareNew(date, dayOff);
    return m_context.services.exec(this) == QDialog::Accepted;
}

// The worker's id and name are taken as given, without a check against the worker list.
bool EntryEditor::addEntryForWorker(const QDate &date, bool dayOff, int workerId, const QString &name)
{
    prepareNew(date, dayOff);
    ui->workerEdit->setText(name);
    m_workerId = workerId;
    m_firstFocus = ui->operationButton; // the worker is there: his operation comes next
    return m_context.services.exec(this) == QDialog::Accepted;
}

// Rejects and hours start at 0 while quantity and colour start empty. m_savedId is cleared, so
// only a successful new save sets it.
void EntryEditor::prepareNew(const QDate &date, bool dayOff)
{
    m_dayOff = dayOff;
    m_savedId = 0;
    ui->datePicker->setDate(date);
    ui->workerEdit->clear();
    ui->operationEdit->clear();
    ui->quantityEdit->clear();
    ui->colourEdit->clear();
    ui->rejectsEdit->setText(QStringLiteral("0"));
    ui->hoursEdit->setText(QStringLiteral("0"));
    setWindowTitle(QStringLiteral("Заведение новой позиции"));
    m_mode = Mode::New;
    m_entryId = 0;
}

// Reads the row under the current view's cursor; with an empty view the dialog is not shown and
// false is returned. The sum shown is the quantity times the stored price, rounded by roundPrice:
// 12 at 3.5 gives 42.
bool EntryEditor::changeEntry(bool dayOff)
{
    Dataset *entries = m_context.session->currentQuery();
    if (entries->isEmpty())
        return false;
    m_dayOff = dayOff;
    m_savedId = 0;
    setWindowTitle(QStringLiteral("Изменение данных о позиции"));
    m_mode = Mode::Change;
    // m_price keeps the entry's own stored price, so a change that picks no new operation saves
    // with that price.
    m_price = entries->asDouble(QStringLiteral("cena"));
    const double quantity = entries->asDouble(QStringLiteral("kol_vo"));
    ui->finalPriceEdit->setText(numberText(roundPrice(m_price)));
    ui->sumEdit->setText(numberText(roundPrice(quantity * m_price)));
    ui->datePicker->setDate(entries->value(QStringLiteral("data")).toDate());
    ui->workerEdit->setText(entries->asString(QStringLiteral("fio")).trimmed());
    ui->operationEdit->setText(operationText(entries->asString(QStringLiteral("marka")),
                                             entries->asString(QStringLiteral("vid")),
                                             int(entries->asInt(QStringLiteral("naimen")))));
    ui->operationEdit->setCursorPosition(0);
    ui->quantityEdit->setText(entries->asString(QStringLiteral("kol_vo")).trimmed());
    ui->rejectsEdit->setText(entries->asString(QStringLiteral("brak")).trimmed());
    m_workerId = int(entries->asInt(QStringLiteral("w_id")));
    m_productId = int(entries->asInt(QStringLiteral("i_id")));
    m_operationId = int(entries->asInt(QStringLiteral("o_id")));
    ui->hoursEdit->setText(QString::number(entries->asInt(QStringLiteral("time"))));
    // The operation list is left closed and unfiltered, with the entry's operation as its filter text;
    // "Цена база" is then 0 until an operation is picked.
    Dataset *operations = m_context.data->oper();
    operations->close();
    operations->setFilter(QStringLiteral("id=") + QString::number(m_operationId));
    operations->setFiltered(false);
    const bool paint = isPaintOperation(entries->asString(QStringLiteral("vid")).trimmed());
    setPaint(paint);
    if (paint)
        ui->colourEdit->setText(entries->asString(QStringLiteral("color")).trimmed());
    // m_storedOperation remembers the entry's operation, so that pickOperation can start the list
    // on it.
    m_entryId = int(entries->asInt(QStringLiteral("id")));
    m_storedOperation = m_operationId;
    return m_context.services.exec(this) == QDialog::Accepted;
}

// Without paint the colour is cleared as well, so a draft for a non-paint operation never carries
// a colour typed earlier.
void EntryEditor::setPaint(bool paint)
{
    if (!paint)
        ui->colourEdit->clear();
    ui->colourLabel->setEnabled(paint);
    ui->colourEdit->setEnabled(paint);
}

void EntryEditor::pickWorker()
{
    // An empty choice means the picker was cancelled; the current worker then stays.
    const auto choice = m_context.windows->get<WorkerListWindow>()->pickWorker();
    ui->workerButton->setFocus(); // the editor is active again
    if (!choice)
        return;
    ui->workerEdit->setText(choice->name);
    m_workerId = choice->id;
}

void EntryEditor::pickOperation()
{
    // In change mode the picker starts at the entry's stored operation; for a new entry it starts
    // with no preference.
    const std::optional<int> start =
        m_mode == Mode::Change ? std::optional<int>(m_storedOperation) : std::nullopt;
    const auto row = m_context.windows->get<OperationListWindow>()->pickOperation(start);
    ui->workerButton->setFocus(); // the editor is active again
    if (row) {
        // The product's mark first: when it cannot be read, the editor keeps its operation whole.
        Dataset *control = m_context.data->control();
        control->close();
        control->setSql({QStringLiteral("select marka from accounts_dep.izdel where id=") +
                         QString::number(row->productId)});
        control->open();
        const QString mark =
            control->isEmpty() ? QString() : control->asString(QStringLiteral("marka")).trimmed();
        control->close();
        m_productId = int(row->productId);
        m_operationId = row->id;
        // The editor's price is the picked operation's price adjusted by entryPrice for the
        // day-off flag and the session's shift view.
        m_price = entryPrice(row->price, m_dayOff, m_context.session->shiftView());
        ui->operationEdit->setText(mark + QStringLiteral("; ") + row->kind.trimmed() + QStringLiteral("; ") +
                                   productKindText(row->naimen));
        ui->operationEdit->setCursorPosition(0); // a long text shows its beginning
    }
    // This runs after a cancelled pick too: paint is judged from the operation text as it stands,
    // and the prices are recomputed.
    setPaint(isPaintOperation(ui->operationEdit->text()));
    recomputePrices();
}

// Empty hours and quantity are set to 0 first, so the sum is computed from a number. The base
// price is the cena of the operation list's current row when that list is open and not empty, else
// 0. The sum is quantity times m_price: 8 pieces at 2.25 give 18.
void EntryEditor::recomputePrices()
{
    if (ui->hoursEdit->text().isEmpty())
        ui->hoursEdit->setText(QStringLiteral("0"));
    if (ui->quantityEdit->text().isEmpty())
        ui->quantityEdit->setText(QStringLiteral("0"));
    ui->finalPriceEdit->setText(numberText(roundPrice(m_price)));
    Dataset *operations = m_context.data->oper();
    const double base =
        operations->isOpen() && !operations->isEmpty() ? operations->asDouble(QStringLiteral("cena")) : 0;
    ui->basePriceEdit->setText(numberText(roundPrice(base)));
    ui->sumEdit->setText(numberText(roundPrice(ui->quantityEdit->text().toDouble() * m_price)));
}

// Copies the fields as typed, together with the ids and the price the editor holds. Only Change
// mode carries the entry id; a new entry leaves EntryDraft's default.
EntryDraft EntryEditor::draft() const
{
    EntryDraft d;
    d.worker = ui->workerEdit->text();
    d.operation = ui->operationEdit->text();
    d.quantity = ui->quantityEdit->text();
    d.rejects = ui->rejectsEdit->text();
    d.hours = ui->hoursEdit->text();
    d.colour = ui->colourEdit->text();
    d.workerId = m_workerId;
    d.productId = m_productId;
    d.operationId = m_operationId;
    d.price = m_price;
    d.date = ui->datePicker->date();
    d.shift = m_context.session->shiftView();
    d.today = m_today();
    if (m_mode == Mode::Change)
        d.entryId = m_entryId;
    return d;
}

// Returns false only when the user declines the warnings. A draft that fails EntryStore::checked
// passes here, so that save shows the store's refusal. When the user agrees, the warnings become
// the draft's note.
bool EntryEditor::confirmPlausible(EntryDraft *d)
{
    QString refusal;
    const std::optional<EntryNumbers> numbers = EntryStore::checked(*d, &refusal);
    if (!numbers)
        return true; // the save refuses it with its own message
    const QList<EntryWarning> warnings = entryWarnings(
        *d, *numbers, readEntryContext(m_warningFigures, &m_context.data->connection(), *d, m_limits),
        m_limits);
    if (warnings.isEmpty())
        return true;
    if (m_context.services.messages->ask(QStringLiteral("Проверьте"), warningQuestion(warnings))) {
        d->note = warningNote(warnings);
        return true;
    }
    // Focus goes to the lowest EntryField among the warnings. The array below is indexed by that
    // enum's value, so its order must follow EntryField: worker, operation, quantity, hours, date,
    // rejects.
    const EntryField first =
        std::min_element(warnings.begin(), warnings.end(), [](const EntryWarning &a, const EntryWarning &b) {
            return a.field < b.field;
        })->field;
    QWidget *const fields[] = {ui->workerButton, ui->operationButton, ui->quantityEdit,
                               ui->hoursEdit,    ui->datePicker,      ui->rejectsEdit};
    fields[int(first)]->setFocus();
    return false;
}

void EntryEditor::save()
{
    // The order matters: the warnings are confirmed before the write, a new entry's id is read
    // right after the write, and the hTabel views of shifts 1 to 3 are closed before the current
    // view is refreshed.
    EntryDraft d = draft();
    if (!confirmPlausible(&d))
        return;
    const QString refusal = m_store.save(d);
    if (!refusal.isEmpty()) {
        m_context.services.messages->error(QStringLiteral("Ошибка"), refusal);
        return; // nothing written; the editor stays as it is
    }
    if (m_mode == Mode::New) // this session's own number of it, for the register to show it
        guarded(m_context.services.messages, [this] { m_savedId = m_store.newEntryId(); });
    // The view shows the saved entry at once, on the same record number. The entry is saved: a view
    // that cannot be read now is reported, and the editor closes all the same.
    for (int s = 1; s <= 3; ++s)
        m_context.data->hTabel(s)->close();
    guarded(m_context.services.messages, [this] { m_context.session->currentQuery()->refresh(); });
    // The fields are cleared before accept, so a later opening starts blank.
    for (QLineEdit *box : {ui->workerEdit, ui->operationEdit, ui->quantityEdit, ui->rejectsEdit,
                           ui->colourEdit, ui->hoursEdit, ui->basePriceEdit, ui->finalPriceEdit, ui->sumEdit})
        box->clear();
    accept();
}

void EntryEditor::showEvent(QShowEvent *event)
{
    // Focus is set after the base showEvent, once the widgets are shown.
    QDialog::showEvent(event);
    (m_firstFocus ? m_firstFocus : ui->workerButton)->setFocus();
    m_firstFocus = nullptr; // this opening only: every later activation comes back to the worker's
}

// A press on either name field is swallowed, and its picker opens from a zero-delay timer after
// the press has been handled. Quantity and hours recompute the prices when focus leaves them, and
// that event still goes on to the base filter.
bool EntryEditor::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->workerEdit || watched == ui->operationEdit) &&
        event->type() == QEvent::MouseButtonPress) {
        // A click into the field opens its picker, once the click is over.
        const bool worker = watched == ui->workerEdit;
        QTimer::singleShot(0, this, [this, worker] {
            guarded(m_context.services.messages, [this, worker] { worker ? pickWorker() : pickOperation(); });
        });
        return true;
    }
    if ((watched == ui->quantityEdit || watched == ui->hoursEdit) && event->type() == QEvent::FocusOut) {
        // Leaving the box, not the window (a message box, the editor closing).
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost to a window deactivation or a popup, such as a warning's message box,
        // triggers no recompute.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded(m_context.services.messages, [this] { recomputePrices(); });
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tabel

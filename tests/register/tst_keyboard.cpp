/*
 * Drives the register window and its dialogs by keyboard alone, then checks what reached the
 * database. A Typist feeds keys and check steps on a timer, each one only when the active modal
 * window holds the focus, so real exec() loops run as they would for a user. In
 * entriesWithoutTheMouse, the check steps write into locals captured by reference, and the test
 * reads those locals once openAfterLogin comes back. registerKeys runs one data row per key,
 * target and disabled button, and compares what opened: the editor's caption and worker, or the
 * question asked. The last test checks the key names shown in tooltips and in the list of keys.
 */
#include "entries/entryeditor.h"
#include "refbooks/operationlistwindow.h"
#include "refbooks/workerlistwindow.h"
#include "register/registerwindow.h"
#include "testsupport/shop.h"
#include "testsupport/windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <variant>

using namespace tabel;

namespace {
// A key with its modifiers, which default to none, so Key{Qt::Key_Tab} is a plain Tab.
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
using Step = std::variant<Key, std::function<void()>>; // a key pressed, or a look at the windows

// Types the steps into whatever has the focus, one a tick, each once the window on top is the active
// one, as a user at the keyboard would: real modal windows, nothing clicked.
class Typist : public QObject
{
public:
    // The timer starts here but ticks only once an event loop runs, such as the exec() of the
    // first modal window.
    explicit Typist(QList<Step> steps) : m_steps(std::move(steps))
    {
        // A 15 ms tick against the limit of 400 idle ticks below gives 400 × 15 = 6000 ms, the six
        // seconds.
        m_timer.setInterval(15);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    // Counts only Key steps, so check steps do not raise the key totals the test asserts on.
    int keys = 0;
    QStringList log; // where each key went
    // Once set, each following tick closes the top modal window until none is left, and then the
    // timer stops.
    bool stuck = false;

private:
    void tick()
    {
        QWidget *top = QApplication::activeModalWidget();
        // A normal finish stops the timer without closing anything, so the last steps must close
        // the windows themselves, as the final Escape does.
        if (stuck || m_next >= m_steps.size()) {
            if (stuck && top)
                top->close(); // each window in turn, so that the test ends and says why
            else
                m_timer.stop();
            return;
        }
        QWidget *focus = QApplication::focusWidget();
        // Waits unless a modal window exists, is active and holds the focus widget, so no key
        // lands in a window that is closing or not yet shown.
        if (!top || QApplication::activeWindow() != top || !focus || focus->window() != top) {
            // A window manager gives the activation back to the modal window on top when the one
            // above it closes; the offscreen platform leaves that to the program.
            if (top && QApplication::activeWindow() != top)
                top->activateWindow();
            if (++m_waited > 400) // six seconds without a window to type into
                stuck = true;
            return;
        }
        // The idle count restarts after each step, so the six seconds apply per step, not to the
        // whole run.
        m_waited = 0;
        // The step is copied and the index advanced before it runs.
        const Step step = m_steps.at(m_next++);
        if (const Key *k = std::get_if<Key>(&step)) {
            ++keys;
            // Records "window:focus" object names; the test prints this log if the Typist got
            // stuck.
            log << QStringLiteral("%1:%2").arg(top->objectName(), focus->objectName());
            // Posted, so that a window the key opens runs its own loop outside this tick.
            QMetaObject::invokeMethod(
                this,
                [focus = QPointer<QWidget>(focus), k = *k] {
                    // The window may close before the posted call runs; the QPointer then drops
                    // the key instead of sending it to a deleted widget.
                    if (focus)
                        QTest::keyClick(focus, k.key, k.modifiers);
                },
                Qt::QueuedConnection);
        } else {
            // A check step runs inside the tick, after the earlier keys' posted clicks have been
            // handled.
            std::get<std::function<void()>>(step)();
        }
    }

    QList<Step> m_steps;
    // Index of the next step to run.
    qsizetype m_next = 0;
    // Consecutive ticks without a window to type into.
    int m_waited = 0;
    QTimer m_timer;
};
} // namespace

// A foreman's day by keyboard alone: the first entry from the register after the login and the same
// worker's next one by Ctrl+D, through the real windows shown modally, counted key by key.
class TestKeyboard : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db;
    // Database ids from the Shop, used in the SQL checks at the end.
    int abramov = 0, borisov = 0, bending = 0, cutting = 0;

private Q_SLOTS:
    void initTestCase()
    {
        db = std::make_unique<test::TestDatabase>();
        test::Shop shop(*db);
        abramov = shop.worker(QStringLiteral("Абрамов А.А."));
        borisov = shop.worker(QStringLiteral("Борисов Б.Б."));
        const int product = shop.product(QStringLiteral("ПН-27"));
        bending = shop.operation(product, shop.kind(QStringLiteral("Гибка")), 0, {2});
        cutting = shop.operation(product, shop.kind(QStringLiteral("Резка")), 0, {3});
    }
    void cleanupTestCase() { db.reset(); }

    void entriesWithoutTheMouse()
    {
        test::WindowFixture fx(*db);
        // Dialogs run their own exec() loop, and the Typist's timer keeps ticking inside it.
        fx.context.services.showModal = [](QDialog *d) { return d->exec(); };
        auto *reg = fx.windows.add(std::make_unique<RegisterWindow>(fx.context));
        auto *editor = fx.windows.add(std::make_unique<EntryEditor>(fx.context));
        fx.windows.add(std::make_unique<WorkerListWindow>(fx.context));
        fx.windows.add(std::make_unique<OperationListWindow>(fx.context));
        auto *grid = test::child<QTableView>(reg, "grid");
        Dataset *view = fx.session.shiftViews().dataset(1);
        const QDate today = QDate::currentDate();

        // Filled by the check steps and read only after openAfterLogin comes back.
        int firstKeys = 0, nextKeys = 0, firstId = 0;
        bool focusOnGrid = false, firstCurrent = false, nextCurrent = false, tabLeft = false, tabBack = false;
        Typist *typist = nullptr;
        // Reads the typist pointer, which is set before any step can run.
        const auto keysSoFar = [&] { return typist->keys; };
        auto digit = [](int d) { return Key{Qt::Key(Qt::Key_0 + d)}; };
        QList<Step> steps = {
            std::function<void()>([&] { focusOnGrid = QApplication::focusWidget() == grid; }),
            // The first entry: the second worker, the first operation, 5 pieces in 8 hours.
            Key{Qt::Key_Insert},
            Key{Qt::Key_Return},
            Key{Qt::Key_Down},
            Key{Qt::Key_Return},
            Key{Qt::Key_Tab},
            Key{Qt::Key_Return},
            Key{Qt::Key_Return},
            Key{Qt::Key_Tab},
            Key{Qt::Key_Tab},
            digit(5),
            Key{Qt::Key_Tab},
            digit(8),
            Key{Qt::Key_Enter},
            std::function<void()>([&] {
                // Insert through the keypad Enter is 13 keys, within the 14 allowed below.
                firstKeys = keysSoFar();
                firstId = editor->savedEntryId();
                // The check takes the dataset's recNo to be one more than the grid's zero-based
                // row.
                firstCurrent = firstId > 0 && view->asInt(QStringLiteral("id")) == firstId &&
                               grid->currentIndex().row() == view->recNo() - 1 &&
                               QApplication::focusWidget() == grid;
            }),
            // The same worker's next entry: the second operation, 7 pieces in 8 hours.
            Key{Qt::Key_D, Qt::ControlModifier},
            Key{Qt::Key_Return},
            Key{Qt::Key_Down},
            Key{Qt::Key_Return},
            Key{Qt::Key_Tab},
            Key{Qt::Key_Tab},
            digit(7),
            Key{Qt::Key_Tab},
            digit(8),
            Key{Qt::Key_Return},
            std::function<void()>([&] {
                // Ctrl+D through Return is 10 keys, exactly the limit of 10.
                nextKeys = keysSoFar() - firstKeys;
                nextCurrent = view->asInt(QStringLiteral("id")) == editor->savedEntryId() &&
                              editor->savedEntryId() != firstId;
            }),
            // Tab leaves the grid, Shift+Tab comes back: the grid is one stop; Esc there closes.
            Key{Qt::Key_Tab},
            std::function<void()>([&] { tabLeft = QApplication::focusWidget() != grid; }),
            Key{Qt::Key_Backtab, Qt::ShiftModifier},
            std::function<void()>([&] { tabBack = QApplication::focusWidget() == grid; }),
            Key{Qt::Key_Escape},
        };
        // The Typist lives on the stack for the whole blocking run below.
        Typist t(steps);
        typist = &t;
        reg->setClock([today] { return today; });
        reg->openAfterLogin();
        // On failure, the message shows where each key went.
        QVERIFY2(!t.stuck, qPrintable(t.log.join(u' ')));
        QVERIFY2(fx.messages.boxes.isEmpty(), qPrintable(fx.messages.last()));
        qInfo("keys: the first entry %d, the next by Ctrl+D %d", firstKeys, nextKeys);
        QVERIFY(focusOnGrid);
        QVERIFY2(firstKeys <= 14, qPrintable(QString::number(firstKeys)));
        QVERIFY2(nextKeys <= 10, qPrintable(QString::number(nextKeys)));
        QVERIFY(firstCurrent);
        QVERIFY(nextCurrent);
        QVERIFY(tabLeft);
        QVERIFY(tabBack);

        const QString entries = QStringLiteral(
            "select string_agg(o_id || ':' || kol_vo || ':' || time, ' ' order by id) from accounts_dep.smena "
            "where w_id = %1 and smena = 1 and data = current_date");
        // Ordered by id, so with ids of, say, 3 and 4 the result must read "3:5:8 4:7:8".
        QCOMPARE(db->scalar(entries.arg(borisov)).toString(),
                 QStringLiteral("%1:5:8 %2:7:8").arg(bending).arg(cutting));
        // Column d<day> of the day's timesheet row must hold 16, the 8 + 8 hours of the two
        // entries.
        QCOMPARE(
            db->scalar(QStringLiteral("select d%1 from accounts_dep.h_tabel where w_id = %2 and smena = 1 "
                                      "and month = %3 and year = %4")
                           .arg(today.day())
                           .arg(borisov)
                           .arg(today.month())
                           .arg(today.year()))
                .toInt(),
            16);
    }

    // The register's keys, each as its button, and none where a role took the button away.
    void registerKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onGrid"); // sent to the grid, else to the shift button
        QTest::addColumn<QString>("disabled");
        QTest::addColumn<QString>("expected"); // the editor's caption and worker, the question, or nothing
        // Adding shows an empty worker after the '|', while changing shows the current row's
        // worker.
        const QString adding = QStringLiteral("Заведение новой позиции|");
        const QString changing = QStringLiteral("Изменение данных о позиции|Абрамов А.А.");
        const QString deleting = QStringLiteral("Удалить позицию из списка?");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << none << false << QString() << adding;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << true << QString() << adding;
        QTest::newRow("F2") << int(Qt::Key_F2) << none << false << QString() << changing;
        QTest::newRow("Enter on the grid") << int(Qt::Key_Return) << none << true << QString() << changing;
        QTest::newRow("keypad Enter on the grid")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << QString() << changing;
        // On shift2Button, Return presses that button, so no editor opens, nothing is asked, and
        // the shift view becomes 2.
        QTest::newRow("Enter elsewhere presses the focused button")
            << int(Qt::Key_Return) << none << false << QString() << QString();
        QTest::newRow("Delete on the grid") << int(Qt::Key_Delete) << none << true << QString() << deleting;
        QTest::newRow("Delete elsewhere") << int(Qt::Key_Delete) << none << false << QString() << QString();
        QTest::newRow("Ctrl+D") << int(Qt::Key_D) << ctrl << true << QString()
                                << QStringLiteral("Заведение новой позиции|Абрамов А.А.");
        // The named button is disabled before the key is sent, and its key must then open nothing.
        QTest::newRow("Insert, no adding") << int(Qt::Key_Insert) << none << true << "addButton" << QString();
        QTest::newRow("Ctrl+D, no adding") << int(Qt::Key_D) << ctrl << true << "addButton" << QString();
        QTest::newRow("F2, no changing") << int(Qt::Key_F2) << none << true << "changeButton" << QString();
        QTest::newRow("Enter, no changing")
            << int(Qt::Key_Return) << none << true << "changeButton" << QString();
        QTest::newRow("Delete, no deleting")
            << int(Qt::Key_Delete) << none << true << "deleteButton" << QString();
    }
    void registerKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onGrid);
        QFETCH(QString, disabled);
        QFETCH(QString, expected);
        test::WindowFixture fx(*db);
        // Leaves exactly one entry, so the count check at the end shows that no key added or
        // deleted a row.
        db->exec(QStringLiteral("delete from accounts_dep.smena"));
        test::Shop(*db).entry({fx.today, 1, abramov, bending, 4, 0, 2, 8});
        auto *reg = fx.windows.add(std::make_unique<RegisterWindow>(fx.context));
        auto *editor = fx.windows.add(std::make_unique<EntryEditor>(fx.context));
        reg->setClock(fx.clock());
        reg->show();
        QVERIFY(QTest::qWaitForWindowExposed(reg));
        if (!disabled.isEmpty())
            test::child<QPushButton>(reg, qPrintable(disabled))->setEnabled(false);
        // Answers no to the delete question, so that row also keeps the count at 1.
        fx.messages.answers = {false};
        QWidget *target = onGrid ? static_cast<QWidget *>(test::child<QTableView>(reg, "grid"))
                                 : test::child<QPushButton>(reg, "shift2Button");
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QString seen;
        // An editor that was shown wins over a message; if there was neither, seen stays empty.
        if (fx.shown.contains(editor))
            seen = editor->windowTitle() + u'|' + test::child<QLineEdit>(editor, "workerEdit")->text();
        else if (!fx.messages.boxes.isEmpty())
            seen = fx.messages.last();
        QCOMPARE(seen, expected);
        if (!onGrid && key == Qt::Key_Return) // the focused "Смена №2" was pressed
            QCOMPARE(fx.session.shiftView(), 2);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.smena")).toInt(), 1);
    }

    void keysNamedInTooltipsAndTheirList()
    {
        test::WindowFixture fx(*db);
        auto *reg = fx.windows.add(std::make_unique<RegisterWindow>(fx.context));
        QCOMPARE(test::child<QPushButton>(reg, "addButton")->toolTip(),
                 QStringLiteral("Добавить (Ins, Ctrl+N)"));
        QCOMPARE(test::child<QPushButton>(reg, "deleteButton")->toolTip(), QStringLiteral("Удалить (Del)"));
        QCOMPARE(test::child<QPushButton>(reg, "refreshButton")->toolTip(), QStringLiteral("Обновить (F5)"));
        // Triggering the action shows the list of keys as the first message box.
        test::child<QAction>(reg, "keysAction")->trigger();
        QCOMPARE(fx.messages.boxes.value(0).caption, QStringLiteral("Клавиши"));
        QVERIFY(
            fx.messages.last().contains(QStringLiteral("Ctrl+D — Добавить для рабочего текущей позиции")));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

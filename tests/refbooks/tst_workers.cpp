/*
 * Exercises the workers reference book against a live database: the list window opened for
 * maintenance or for picking, and the editor it opens to add or change a worker. init reseeds
 * departments, positions, a role and four workers, then builds a window fixture holding both
 * dialogs. Most tests store, per dialog, a lambda in the fixture's whileOpen map that drives that
 * dialog while it is open. They then open the list and, once it returns, check the messages, the
 * dialogs shown and the tables. Helpers read rows back with SQL, so results are checked as stored,
 * not as displayed.
 */
#include "data/datamodule.h"
#include "data/sqlparams.h"
#include "refbooks/workereditor.h"
#include "refbooks/workerlistwindow.h"
#include "testsupport/databasetest.h"
#include "testsupport/shop.h"
#include "testsupport/windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace tabel;

// The workers book: its list in both modes and its editor, on the real database.
class TestWorkers : public test::DatabaseTest
{
    Q_OBJECT
    std::unique_ptr<test::WindowFixture> fx;
    // Handed to fx->windows as a unique_ptr, so it lives only as long as fx; cleanup nulls it
    // after resetting fx.
    WorkerListWindow *list = nullptr;
    WorkerEditor *editor = nullptr;

    // Joins the matching persons as fio/text of s_staffpos_hl, ordered by id and separated by '|',
    // e.g. two rows give "Гусев Г.Г./Склад|Гусев Г.Г./Склад". A null text shows as '-', while an
    // empty one leaves nothing after the slash, so "Гусев Г.Г./" proves an empty string was
    // stored. The where text is appended as raw SQL; no match gives a null aggregate, read back as
    // an empty string.
    QString row(const QString &where)
    {
        return db
            ->scalar(QStringLiteral(
                         "select string_agg(fio || '/' || coalesce(s_staffpos_hl, '-'), '|' order by id) "
                         "from accounts_dep.person where ") +
                     where)
            .toString();
    }
    // Counts every row in accounts_dep.person; init leaves 4, so the tests compare against 4, 5
    // (added) or 3 (deleted).
    int workers() { return db->scalar(QStringLiteral("select count(*) from accounts_dep.person")).toInt(); }
    // Reads column 0 of whatever model the grid shows, in view row order, so the result follows
    // the current search filter.
    QStringList gridNames()
    {
        QStringList out;
        QAbstractItemModel *m = test::child<QTableView>(list, "grid")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    // QVERIFY in this void helper returns only from the helper on failure; the calling lambda goes
    // on, but the test is already marked failed.
    void select(const QString &fio) { QVERIFY(fx->data.workers()->locate(QStringLiteral("fio"), fio)); }

private Q_SLOTS:

    // Qt Test runs this before every test function and every data row, so each one starts from the
    // same four workers and a fresh fixture.
    void init()
    {
        db->clear();
        // The department, position and role tables are emptied before reseeding, so their ids are
        // fixed at 1..3, 1..2 and 1.
        db->exec(QStringLiteral("delete from cmn_department.department; delete from hrms_staffpos.staffpos; "
                                "delete from adm_role.roles"));
        db->exec(QStringLiteral("insert into cmn_department.department (id, s_caption) values (1, 'Цех №1'), "
                                "(2, 'Малярный участок'), (3, 'Склад')"));
        db->exec(QStringLiteral(
            "insert into hrms_staffpos.staffpos (id, s_caption) values (1, 'Маляр'), (2, 'Сварщик')"));
        db->exec(QStringLiteral("insert into adm_role.roles (id, s_caption) values (1, 'Оператор')"));
        test::Shop shop(*db);
        shop.worker(QStringLiteral("Антонов А.А."), QStringLiteral("Склад"));
        shop.worker(QStringLiteral("Борисов Б.Б."), QStringLiteral("Цех №1"));
        // "Прежний цех" matches no department row; changeWorker uses this worker to check that an
        // unknown text is written back unchanged.
        shop.worker(QStringLiteral("Васильев В.В."), QStringLiteral("Прежний цех"));
        shop.worker(QStringLiteral("О'Нил Ш."), QStringLiteral("Склад"));
        fx = std::make_unique<test::WindowFixture>(*db);
        // Both dialogs are owned by the fixture from here on; the raw pointers are only for
        // driving them.
        editor = fx->windows.add(std::make_unique<WorkerEditor>(fx->context));
        list = fx->windows.add(std::make_unique<WorkerListWindow>(fx->context));
    }
    void cleanup()
    {
        // The fixture and its windows go first, then the pointers that would now dangle are
        // dropped.
        fx.reset();
        list = nullptr;
        editor = nullptr;
    }

    void maintenanceOpening()
    {
        fx->whileOpen[list] = [this] {
            QCOMPARE(list->windowTitle(), QStringLiteral("Список рабочих"));
            auto *grid = test::child<QTableView>(list, "grid");
            QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ФИО"));
            QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Должность"));
            QCOMPARE(grid->columnWidth(0), grid->columnWidth(1));
            QCOMPARE(gridNames().size(), 4);
            QCOMPARE(gridNames().first(), QStringLiteral("Антонов А.А."));
            QVERIFY(test::child<QPushButton>(list, "addButton")->isDefault());
            QCOMPARE(test::child<QPushButton>(list, "changeButton")->text(), QStringLiteral("Изменить"));
            QVERIFY(test::child<QLineEdit>(list, "searchEdit")->isVisible());
            QCOMPARE(list->minimumSize(), list->maximumSize()); // a fixed dialog frame
            // Escape closes the list, which lets openForMaintenance return to the check below it.
            QTest::keyClick(list, Qt::Key_Escape);
        };
        list->openForMaintenance();
        // Closing the list must also close the workers dataset.
        QVERIFY(!fx->data.workers()->isOpen());
    }

    // The register's keys in the list, where the list has the button: Insert adds, F2 changes, Delete
    // on the grid asks; in a pick list there is nothing to add or delete, and F2 chooses.
    void listKeys_data()
    {
        QTest::addColumn<bool>("picking");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onGrid");
        QTest::addColumn<QString>("expected"); // the editor's caption, the question, or what was chosen
        QTest::newRow("Insert") << false << int(Qt::Key_Insert) << false << QStringLiteral("editor");
        QTest::newRow("F2") << false << int(Qt::Key_F2) << true << QStringLiteral("editor");
        QTest::newRow("Delete on the grid")
            << false << int(Qt::Key_Delete) << true << QStringLiteral("Удалить работника?");
        QTest::newRow("Delete in the search box") << false << int(Qt::Key_Delete) << false << QString();
        QTest::newRow("Insert when picking") << true << int(Qt::Key_Insert) << true << QString();
        QTest::newRow("Delete when picking") << true << int(Qt::Key_Delete) << true << QString();
        QTest::newRow("F2 when picking") << true << int(Qt::Key_F2) << true << QStringLiteral("Антонов А.А.");
    }
    // Each row opens the list in one mode, presses one key on the grid or in the search box, and
    // records what followed. In maintenance that is "editor" if the editor was shown, otherwise
    // the text of the last message; when picking it is the chosen name.
    void listKeys()
    {
        QFETCH(bool, picking);
        QFETCH(int, key);
        QFETCH(bool, onGrid);
        QFETCH(QString, expected);
        // Any question is answered No, so "Delete on the grid" asks but deletes nothing and the
        // count stays 4.
        fx->messages.answers = {false};
        fx->whileOpen[list] = [&] {
            QWidget *target = onGrid ? static_cast<QWidget *>(test::child<QTableView>(list, "grid"))
                                     : test::child<QLineEdit>(list, "searchEdit");
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            // Keys that leave the list open without a result are closed here, so
            // openForMaintenance or pickWorker can return. F2 when picking closes the list with a
            // result, so this step is skipped.
            if (list->isVisible() && !list->result())
                list->reject();
        };
        QString seen;
        if (picking) {
            const auto choice = list->pickWorker();
            seen = choice ? choice->name : QString();
        } else {
            list->openForMaintenance();
            // With no message shown, last() must give an empty string to match the rows whose
            // expected value is empty.
            seen = fx->shown.contains(editor) ? QStringLiteral("editor") : fx->messages.last();
        }
        QCOMPARE(seen, expected);
        // Also proves the editor never appeared for the rows that expect a question or a pick.
        QCOMPARE(fx->shown.contains(editor), expected == QLatin1String("editor"));
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from accounts_dep.person")).toInt(), 4);
    }

    // The first row's surrounding blanks are trimmed before storing. The namesake, apostrophe and
    // injection rows are stored exactly as typed, and blanks alone are refused.
    void addWorker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("department"); // empty: none chosen
        QTest::addColumn<QString>("stored");     // fio/position; empty: refused
        QTest::newRow("with a department")
            << QStringLiteral("  Гусев Г.Г. ") << QStringLiteral("Малярный участок")
            << QStringLiteral("Гусев Г.Г./Малярный участок");
        QTest::newRow("no department")
            << QStringLiteral("Гусев Г.Г.") << QString() << QStringLiteral("Гусев Г.Г./");
        QTest::newRow("a namesake is accepted")
            << QStringLiteral("Антонов А.А.") << QString() << QStringLiteral("Антонов А.А./");
        QTest::newRow("apostrophe") << QStringLiteral("О'Нил Ш.") << QStringLiteral("Цех №1")
                                    << QStringLiteral("О'Нил Ш./Цех №1");
        QTest::newRow("injection") << QStringLiteral("x'); delete from accounts_dep.person; --") << QString()
                                   << QStringLiteral("x'); delete from accounts_dep.person; --/");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QString() << QString();
    }

    void addWorker()
    {
        QFETCH(QString, typed);
        QFETCH(QString, department);
        QFETCH(QString, stored);
        // The department look-up starts with no entry (index -1) among the three seeded
        // departments. A refused save leaves the editor visible, so Cancel then closes it.
        fx->whileOpen[editor] = [&] {
            QCOMPARE(editor->windowTitle(), QStringLiteral("Заведение данных нового работника"));
            QCOMPARE(test::child<QComboBox>(editor, "departmentCombo")->currentIndex(), -1);
            QCOMPARE(test::child<QComboBox>(editor, "departmentCombo")->count(), 3);
            QCOMPARE(test::child<QComboBox>(editor, "departmentCombo")->maxVisibleItems(), 10);
            test::type(test::child<QLineEdit>(editor, "nameEdit"), typed);
            if (!department.isEmpty())
                test::child<QComboBox>(editor, "departmentCombo")->setCurrentText(department);
            QTest::mouseClick(test::child<QPushButton>(editor, "saveButton"), Qt::LeftButton);
            if (editor->isVisible())
                QTest::mouseClick(test::child<QPushButton>(editor, "cancelButton"), Qt::LeftButton);
        };
        fx->whileOpen[list] = [&] {
            // Moving to row 3 before adding shows that, after the editor closes, the list comes
            // back on row 1 rather than where it was.
            fx->data.workers()->setRecNo(3);
            QTest::mouseClick(test::child<QPushButton>(list, "addButton"), Qt::LeftButton);
            QCOMPARE(fx->data.workers()->recNo(), 1); // the list reopens on its first row
            list->reject();
        };
        list->openForMaintenance();
        // A refusal shows exactly one error box and writes nothing; a success shows no box and
        // adds exactly one row.
        if (stored.isEmpty()) {
            QCOMPARE(fx->messages.boxes.size(), 1);
            QCOMPARE(fx->messages.boxes.first().caption, QStringLiteral("Ошибка"));
            QCOMPARE(fx->messages.last(), QStringLiteral("ФИО нужно заполнить!"));
            QCOMPARE(workers(), 4);
        } else {
            QVERIFY(fx->messages.boxes.isEmpty());
            QCOMPARE(workers(), 5);
            // "id > 4" picks the row added by this test, relying on the seeded workers taking ids
            // no higher than 4.
            QCOMPARE(row(QStringLiteral("id > 4")), stored);
        }
    }

    // The look-ups keep their entry: a second new worker starts with the department and position
    // chosen for the first.
    void addKeepsTheLookupsChoice()
    {
        // The first add shows both look-ups empty ("/"); the second starts on the department and
        // position chosen for the first.
        QStringList seen;
        fx->whileOpen[editor] = [&] {
            auto *department = test::child<QComboBox>(editor, "departmentCombo");
            auto *position = test::child<QComboBox>(editor, "positionCombo");
            seen << department->currentText() + QLatin1Char('/') + position->currentText();
            test::child<QLineEdit>(editor, "nameEdit")->setText(QStringLiteral("Гусев Г.Г."));
            department->setCurrentText(QStringLiteral("Склад"));
            position->setCurrentText(QStringLiteral("Сварщик"));
            QTest::mouseClick(test::child<QPushButton>(editor, "saveButton"), Qt::LeftButton);
        };
        // Opens the editor directly, without the list; each call must return true after the save
        // click.
        QVERIFY(editor->add());
        QVERIFY(editor->add());
        QCOMPARE(seen, (QStringList{QStringLiteral("/"), QStringLiteral("Склад/Сварщик")}));
        // Both rows carry "Склад": row() reads the department text, and the position choice does
        // not appear in it.
        QCOMPARE(row(QStringLiteral("id > 4")), QStringLiteral("Гусев Г.Г./Склад|Гусев Г.Г./Склад"));
    }

    void changeWorker_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("startsOn"); // the department the look-up shows at first
        QTest::addColumn<QString>("choose");   // empty: leave the look-up as it is
        QTest::addColumn<QString>("stored");
        QTest::newRow("only the name, department kept")
            << QStringLiteral("Борисов Б.Б.") << QStringLiteral("Цех №1") << QString()
            << QStringLiteral("Борисов-2/Цех №1");
        QTest::newRow("another department")
            << QStringLiteral("Антонов А.А.") << QStringLiteral("Склад") << QStringLiteral("Малярный участок")
            << QStringLiteral("Борисов-2/Малярный участок");
        QTest::newRow("a text no department has is written back")
            << QStringLiteral("Васильев В.В.") << QString() << QString()
            << QStringLiteral("Борисов-2/Прежний цех");
    }

    void changeWorker()
    {
        QFETCH(QString, worker);
        QFETCH(QString, startsOn);
        QFETCH(QString, choose);
        QFETCH(QString, stored);
        // The id is read before the name changes, because a lookup by fio would no longer find the
        // row afterwards.
        const int id =
            db->scalar(QStringLiteral("select id from accounts_dep.person where fio = ") + quoted(worker))
                .toInt();
        int recNoBefore = 0;
        fx->whileOpen[editor] = [&] {
            QCOMPARE(editor->windowTitle(), QStringLiteral("Изменение данных работника"));
            QCOMPARE(test::child<QLineEdit>(editor, "nameEdit")->text(), worker);
            // For "Васильев В.В." the stored text names no department, so the look-up shows empty
            // text, and saving without a choice still keeps the old text.
            QCOMPARE(test::child<QComboBox>(editor, "departmentCombo")->currentText(), startsOn);
            test::child<QLineEdit>(editor, "nameEdit")->clear();
            test::type(test::child<QLineEdit>(editor, "nameEdit"), QStringLiteral("Борисов-2"));
            if (!choose.isEmpty())
                test::child<QComboBox>(editor, "departmentCombo")->setCurrentText(choose);
            QTest::mouseClick(test::child<QPushButton>(editor, "saveButton"), Qt::LeftButton);
        };
        fx->whileOpen[list] = [&] {
            // locate puts the dataset on this worker, so the change button edits that row; recNo
            // must be the same once the editor closes.
            select(worker);
            recNoBefore = fx->data.workers()->recNo();
            QTest::mouseClick(test::child<QPushButton>(list, "changeButton"), Qt::LeftButton);
            QCOMPARE(fx->data.workers()->recNo(), recNoBefore); // the same row number after reopening
            list->reject();
        };
        list->openForMaintenance();
        QVERIFY(fx->messages.boxes.isEmpty());
        QCOMPARE(row(QStringLiteral("id = %1").arg(id)), stored);
        QCOMPARE(workers(), 4);
    }

    void deleteWorker_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("worker");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("No") << false << QStringLiteral("Борисов Б.Б.") << 2;
        QTest::newRow("Yes") << true << QStringLiteral("Борисов Б.Б.") << 2;
        QTest::newRow("Yes, the last row") << true << QStringLiteral("О'Нил Ш.") << 3;
    }

    void deleteWorker()
    {
        QFETCH(bool, yes);
        QFETCH(QString, worker);
        QFETCH(int, currentAfter);
        // The single delete question is answered with this row's value.
        fx->messages.answers = {yes};
        fx->whileOpen[list] = [&] {
            select(worker);
            QTest::mouseClick(test::child<QPushButton>(list, "deleteButton"), Qt::LeftButton);
            // Борисов is row 2 of 4, so row 2 is current again after a delete or a refusal. О'Нил
            // is the last row, so deleting it leaves row 3 current.
            QCOMPARE(fx->data.workers()->recNo(), currentAfter);
            list->reject();
        };
        list->openForMaintenance();
        QCOMPARE(fx->messages.boxes.size(), 1);
        QCOMPARE(fx->messages.boxes.first().caption, QStringLiteral("Удаление"));
        QCOMPARE(fx->messages.boxes.first().text, QStringLiteral("Удалить работника?"));
        QCOMPARE(workers(), yes ? 3 : 4);
        // The enterprise person stays, so the history still prints under the name.
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from cmn_contractor.person where s_caption = ") +
                            quoted(worker))
                     .toInt(),
                 1);
    }

    void pickWorker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("chosen"); // empty: nothing handed back
        // "бор" checks that the search ignores case. "Я'" matches nothing, so Return hands back
        // nothing. The apostrophe rows check quotes in the search text.
        QTest::newRow("first") << QString() << 0 << QStringLiteral("Антонов А.А.");
        QTest::newRow("Down") << QString() << 1 << QStringLiteral("Борисов Б.Б.");
        QTest::newRow("search") << QStringLiteral("В") << 0 << QStringLiteral("Васильев В.В.");
        QTest::newRow("search in small letters")
            << QStringLiteral("бор") << 0 << QStringLiteral("Борисов Б.Б.");
        QTest::newRow("search finds nothing") << QStringLiteral("Я'") << 0 << QString();
        QTest::newRow("search with an apostrophe")
            << QStringLiteral("О'Н") << 0 << QStringLiteral("О'Нил Ш.");
    }

    void pickWorker()
    {
        QFETCH(QString, typed);
        QFETCH(int, downs);
        QFETCH(QString, chosen);
        fx->whileOpen[list] = [&] {
            auto *search = test::child<QLineEdit>(list, "searchEdit");
            // In pick mode focus starts in the search box, the change button is the default one
            // and is labelled for choosing, and the add button is hidden.
            QCOMPARE(list->focusWidget(), search);
            QVERIFY(test::child<QPushButton>(list, "changeButton")->isDefault());
            QCOMPARE(test::child<QPushButton>(list, "changeButton")->text(), QStringLiteral("Выбрать"));
            QVERIFY(!test::child<QPushButton>(list, "addButton")->isVisible());
            test::type(search, typed);
            // Down moves the current row while focus stays in the search box; Return then picks
            // the current row.
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(search, Qt::Key_Down);
            QTest::keyClick(search, Qt::Key_Return);
        };
        const auto choice = list->pickWorker();
        QCOMPARE(choice.has_value(), !chosen.isEmpty());
        if (choice) {
            QCOMPARE(choice->name, chosen);
            // The choice must carry the database id of the same worker, not only the name.
            QCOMPARE(
                choice->id,
                db->scalar(QStringLiteral("select id from accounts_dep.person where fio = ") + quoted(chosen))
                    .toInt());
        }
    }

    // Maintenance keeps the search text (and its filter) from one opening to the next; a pick starts
    // afresh.
    void searchSurvivesMaintenanceOnly()
    {
        fx->whileOpen[list] = [&] {
            // Typing "Б" filters the grid down to Борисов alone.
            test::type(test::child<QLineEdit>(list, "searchEdit"), QStringLiteral("Б"));
            QCOMPARE(gridNames(), QStringList{QStringLiteral("Борисов Б.Б.")});
            list->reject();
        };
        list->openForMaintenance();
        fx->whileOpen[list] = [&] {
            // The second maintenance opening finds "Б" still typed and the grid still filtered.
            QCOMPARE(test::child<QLineEdit>(list, "searchEdit")->text(), QStringLiteral("Б"));
            QCOMPARE(gridNames(), QStringList{QStringLiteral("Борисов Б.Б.")});
            list->reject();
        };
        list->openForMaintenance();
        fx->whileOpen[list] = [&] {
            // A pick starts with an empty search and all four rows, and rejecting it returns no
            // value.
            QVERIFY(test::child<QLineEdit>(list, "searchEdit")->text().isEmpty());
            QCOMPARE(gridNames().size(), 4);
            list->reject();
        };
        QVERIFY(!list->pickWorker().has_value());
    }

    void emptyListActionsDoNothing()
    {
        fx->whileOpen[list] = [&] {
            // "Я" leaves the grid empty, so change and delete have no current row; the clicks must
            // show neither the editor nor a question.
            test::type(test::child<QLineEdit>(list, "searchEdit"),
                       QStringLiteral("Я")); // filtered to nothing
            QTest::mouseClick(test::child<QPushButton>(list, "changeButton"), Qt::LeftButton);
            QTest::mouseClick(test::child<QPushButton>(list, "deleteButton"), Qt::LeftButton);
            test::child<QLineEdit>(list, "searchEdit")->clear();
            list->reject();
        };
        list->openForMaintenance();
        // shown lists only the list dialog, proving the editor never opened.
        QCOMPARE(fx->shown, QList<QDialog *>{list}); // no editor
        QVERIFY(fx->messages.boxes.isEmpty());       // no question
        QCOMPARE(workers(), 4);
    }

    void wheelActsOnTheFocusedLookupOnly()
    {
        fx->whileOpen[editor] = [&] {
            auto *department = test::child<QComboBox>(editor, "departmentCombo");
            auto *position = test::child<QComboBox>(editor, "positionCombo");
            department->setCurrentIndex(0);
            position->setCurrentIndex(0);
            // Builds a wheel event at local point (5,5) with an angle delta of (0, delta). -120 is
            // one notch down and moves the look-up one entry forward, e.g. department index 0 to
            // 1; +120 moves it back.
            auto wheel = [](QWidget *w, int delta) {
                QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(w, &e);
            };
            // The position look-up has no focus, so the wheel must leave it on index 0.
            wheel(position, -120); // not focused: nothing
            QCOMPARE(position->currentIndex(), 0);
            department->setFocus();
            if (QApplication::focusWidget() == department) { // only where the platform gives focus
                wheel(department, -120);
                QCOMPARE(department->currentIndex(), 1);
                wheel(department, 120);
                QCOMPARE(department->currentIndex(), 0);
            }
            // Rejecting the editor saves nothing, so the count below stays 4.
            editor->reject();
        };
        fx->whileOpen[list] = [&] {
            QTest::mouseClick(test::child<QPushButton>(list, "addButton"), Qt::LeftButton);
            list->reject();
        };
        list->openForMaintenance();
        QCOMPARE(workers(), 4);
    }
};

// QTEST_MAIN builds the QApplication the widgets need and runs the slots; the moc include is
// required because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestWorkers)
#include "tst_workers.moc"

/*
 * Maps a typed password to a role and, for that role, disables named controls in the application's
 * windows. restrictions() gives each role a table of entries keyed by window object name. An entry
 * names a child widget, a menu or action, or a bool property of the window, and may add ":" and a
 * button to check first. restrictionProblems() checks every role's table against the windows
 * without changing anything. applyRole() applies one role's table and throws DataError on an entry
 * it cannot resolve.
 */
#include "app/roles.h"

#include "data/dataerror.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMetaProperty>
#include <QVariant>
#include <QWidget>

namespace tabel {

// Strips leading and trailing characters with code 32 or below (space, tab, newline and other
// control characters) and keeps inner ones, so "\t ab c\n" gives "ab c". Text made only of such
// characters gives an empty string.
QString trimPassword(const QString &typed)
{
    qsizetype b = 0, e = typed.size();
    while (b < e && typed.at(b).unicode() <= 32)
        ++b;
    while (e > b && typed.at(e - 1).unicode() <= 32)
        --e;
    return typed.mid(b, e - b);
}

// The comparison is exact and case-sensitive on already-trimmed text. Anything unmatched,
// including an empty string, gives Role::None.
Role roleForPassword(const QString &trimmed)
{
    if (trimmed == QLatin1String("qizfup"))
        return Role::Reporting;
    if (trimmed == QLatin1String("lobvedu"))
        return Role::Entry;
    if (trimmed == QLatin1String("tumro"))
        return Role::Acceptance;
    if (trimmed == QLatin1String("61370482") || trimmed == QLatin1String("9926"))
        return Role::Full;
    return Role::None;
}

QVector<Restriction> restrictions(Role role)
{
    const QString reg = QStringLiteral("RegisterWindow");
    const QString rep = QStringLiteral("ReportDialog");
    const QString history = QStringLiteral("HistoryPeriodWindow"); // entries' changes only
    const QStringList reportButtons = {
        QStringLiteral("productsReportButton"), QStringLiteral("workersReportButton"),
        QStringLiteral("workersDetailReportButton"), QStringLiteral("excelButton"),
        // pay statements show what the report by workers shows
        QStringLiteral("payStatementsButton"), QStringLiteral("saveStatementsButton")};
    // the output chart shows the report by workers' sums
    const QString outputChart = QStringLiteral("outputChartAction");
    switch (role) {
    case Role::Reporting:
        return {
            {reg,
             {QStringLiteral("addButton"), QStringLiteral("changeButton"), QStringLiteral("deleteButton"),
              QStringLiteral("refreshButton"), QStringLiteral("shift1Button"), QStringLiteral("shift2Button"),
              QStringLiteral("shift3Button"), QStringLiteral("shift4Button"), QStringLiteral("dayOffCheck"),
              QStringLiteral("grid"), QStringLiteral("datePicker"), QStringLiteral("referencesMenu"),
              QStringLiteral("timesheetAction")}}};
    case Role::Entry:
        return {{reg,
                 {QStringLiteral("changeButton"), QStringLiteral("deleteButton"),
                  QStringLiteral("referencesMenu"), QStringLiteral("timesheetAction"),
                  QStringLiteral("acceptanceAllowed"), outputChart}},
                {rep, reportButtons},
                {history, {QStringLiteral("allKindsAllowed")}}};
    case Role::Acceptance:
        return {{reg,
                 {QStringLiteral("addButton"), QStringLiteral("changeButton"), QStringLiteral("deleteButton"),
                  QStringLiteral("referencesMenu"), QStringLiteral("timesheetAction"), outputChart}},
                {rep, reportButtons + QStringList{QStringLiteral("productKindGroup:finishedRadio")}},
                {history, {QStringLiteral("allKindsAllowed")}}};
    // Both roles fall through to an empty table, so applyRole disables nothing for them.
    case Role::Full:
    case Role::None:
        break;
    }
    return {};
}

namespace {
// A QMenu found by this name stands for its menuAction, so disabling it greys the menu's entry in
// its parent. Otherwise the result is a QAction of that name, or null.
QAction *actionOf(QWidget *window, const QString &name)
{
    if (auto *menu = window->findChild<QMenu *>(name))
        return menu->menuAction();
    return window->findChild<QAction *>(name);
}

// Only a property declared on the window's meta-object counts, and only if its type is bool.
bool isPermission(QWidget *window, const QString &name)
{
    const QMetaObject *meta = window->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    return index >= 0 && meta->property(index).typeId() == QMetaType::Bool;
}

// What is wrong with one entry of the table for this window; empty when nothing.
QString problem(QWidget *window, const QString &entry)
{
    const QString name = entry.section(QLatin1Char(':'), 0, 0);
    const QString choice = entry.section(QLatin1Char(':'), 1, 1);
    // The button after ":" must exist whatever the name resolves to, and a missing button is
    // reported before the name.
    if (!choice.isEmpty() && !window->findChild<QAbstractButton *>(choice))
        return choice;
    if (window->findChild<QWidget *>(name) || actionOf(window, name) || isPermission(window, name))
        return QString();
    return name;
}

void disableControl(QWidget *window, const QString &entry)
{
    const QString missing = problem(window, entry);
    if (!missing.isEmpty())
        throw DataError(
            QStringLiteral("Ограничение роли: в окне %1 нет элемента %2").arg(window->objectName(), missing));
    const QString name = entry.section(QLatin1Char(':'), 0, 0);
    const QString choice = entry.section(QLatin1Char(':'), 1, 1);
    if (!choice.isEmpty())
        window->findChild<QAbstractButton *>(choice)->setChecked(true);
    // The action is tried before the widget because a QMenu is also a QWidget. This order disables
    // the menu's action rather than the menu widget.
    if (QAction *a = actionOf(window, name)) {
        a->setEnabled(false);
        return;
    }
    if (auto *w = window->findChild<QWidget *>(name)) {
        w->setEnabled(false);
        return;
    }
    // This is reached only for a declared bool property, since problem() passed. Setting it to
    // false withdraws that permission from the window.
    window->setProperty(name.toLatin1().constData(), false);
}
} // namespace

QStringList restrictionProblems(const QList<QWidget *> &windows)
{
    QStringList out;
    // Every role is checked, not only the one logged in, so a bad entry surfaces at startup
    // whatever login follows.
    for (Role role : {Role::Reporting, Role::Entry, Role::Acceptance, Role::Full}) {
        for (const Restriction &r : restrictions(role)) {
            for (QWidget *w : windows) {
                if (!w || w->objectName() != r.window)
                    continue;
                for (const QString &control : r.controls) {
                    const QString missing = problem(w, control);
                    if (!missing.isEmpty())
                        out << r.window + QStringLiteral(": ") + missing;
                }
            }
        }
    }
    // A control missing for several roles is listed once, e.g. "RegisterWindow: referencesMenu",
    // which three roles name.
    out.removeDuplicates();
    return out;
}

void applyRole(Role role, const QList<QWidget *> &windows)
{
    const QVector<Restriction> list = restrictions(role);
    for (const Restriction &r : list) {
        for (QWidget *w : windows) {
            // Windows are matched by objectName and null entries are skipped. A window named in no
            // restriction is left untouched.
            if (w && w->objectName() == r.window) {
                for (const QString &control : r.controls)
                    disableControl(w, control);
            }
        }
    }
}

} // namespace tabel

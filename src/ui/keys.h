#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace tabel {

// Keys as in any desktop program. Enter (and keypad Enter) on a focused push button presses it in
// every window; where no button has the focus, a window's default button keeps Enter. Grids are one
// stop of Tab and Shift+Tab: the arrows, Home, End and the page keys move inside them. Installed by
// setUpWindow for the window's grids, and once for the application's buttons.
void useDesktopKeys(QWidget *window);

// Presses the button on each of the keys, when a key reaches its window (or only `only` when given).
// A button that is hidden or disabled (a role may not use it) is not pressed by its key either. The
// keys are added to the button's tooltip ("Добавить (Insert, Ctrl+N)").
void bindKeys(QPushButton *button, const QList<QKeySequence> &keys, QWidget *only = nullptr);
// The same for an action without a button of its own, done when `allowed` says so.
void bindKey(QWidget *window, const QKeySequence &key, std::function<bool()> allowed,
             std::function<void()> act);

// "Insert, Ctrl+N": keys as the tooltips and the key list name them.
QString keysText(const QList<QKeySequence> &keys);

} // namespace tabel

/*
 * Routes key presses for every window through one application-wide event filter, created on first
 * use. bindKey and bindKeys append bindings, each tied to a window and optionally to one widget.
 * The filter runs act for the first binding that matches the key, its modifiers, the window and
 * the widget, once allowed agrees. Before any of that, Enter on a focused, enabled push button
 * clicks that button.
 */
#include "ui/keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <vector>

namespace tabel {

namespace {
// The keys of every window, looked at where a key reaches a widget: a window's key is its own, not
// that of whatever window has the focus, and a widget's own keys (a text box's Delete) keep theirs
// only where the binding names no widget.
class DesktopKeys : public QObject
{
public:
    struct Binding
    {
        QPointer<QWidget> window;
        QPointer<QWidget> only;
        QKeyCombination key;
        std::function<bool()> allowed;
        std::function<void()> act;
    };

    static DesktopKeys *instance()
    {
        // Before a QApplication exists nothing is installed and null is returned, which bindKey
        // and bindKeys both check.
        static QPointer<DesktopKeys> keys;
        if (!keys && qApp) {
            keys = new DesktopKeys(qApp);
            qApp->installEventFilter(keys);
        }
        return keys;
    }

    void add(Binding b) { m_bindings.push_back(std::move(b)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        // The keypad flag is dropped so that keypad keys match bindings made with the main keys.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (auto *button = qobject_cast<QPushButton *>(widget);
            button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            modifiers == Qt::NoModifier && button->hasFocus() && button->isEnabled() && button->isVisible()) {
            // Held keys are consumed but not repeated, here and for bindings.
            if (!key->isAutoRepeat())
                button->click(); // a focused button, whatever its window's default
            return true;
        }
        QWidget *window = widget->window();
        for (const Binding &b : m_bindings) {
            // The first match wins. Bindings are never removed, but QPointer turns a closed
            // window's entry to null, and null matches no widget's window.
            if (b.window != window || (b.only && b.only != widget) || b.key.key() != key->key() ||
                b.key.keyboardModifiers() != modifiers)
                continue;
            // A refused binding returns false, so the key reaches the widget as usual and no later
            // binding is tried.
            if (!b.allowed())
                return false;
            if (!key->isAutoRepeat())
                b.act();
            return true;
        }
        return false;
    }

private:
    using QObject::QObject;
    std::vector<Binding> m_bindings;
};
} // namespace

void useDesktopKeys(QWidget *window)
{
    DesktopKeys::instance();
    for (QAbstractItemView *grid : window->findChildren<QAbstractItemView *>())
        grid->setTabKeyNavigation(false);
}

QString keysText(const QList<QKeySequence> &keys)
{
    QStringList names;
    for (const QKeySequence &k : keys)
        names << k.toString(QKeySequence::NativeText);
    return names.join(QStringLiteral(", "));
}

void bindKey(QWidget *window, const QKeySequence &key, std::function<bool()> allowed,
             std::function<void()> act)
{
    // Only the first key of a multi-key sequence is bound, here and in bindKeys.
    if (DesktopKeys *keys = DesktopKeys::instance())
        keys->add({window, nullptr, key[0], std::move(allowed), std::move(act)});
}

void bindKeys(QPushButton *button, const QList<QKeySequence> &keys, QWidget *only)
{
    DesktopKeys *all = DesktopKeys::instance();
    // Held through QPointer, so once the button is deleted, allowed returns false and act is never
    // reached.
    QPointer<QPushButton> b(button);
    for (const QKeySequence &k : keys)
        if (all)
            all->add({button->window(), only, k[0], [b] { return b && b->isVisible() && b->isEnabled(); },
                      [b] { b->click(); }});
    // Mnemonic ampersands are stripped, so "&Добавить" with Insert and Ctrl+N gives "Добавить
    // (Insert, Ctrl+N)".
    const QString text = button->text().remove(QLatin1Char('&'));
    button->setToolTip(QStringLiteral("%1 (%2)").arg(text.trimmed(), keysText(keys)));
}

} // namespace tabel

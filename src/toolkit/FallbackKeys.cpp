#include "toolkit/FallbackKeys.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Line edits and memos: the controls in which keys move a text cursor or scroll text.
bool isTextControl(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget);
}

} // namespace

FallbackKeys::FallbackKeys(QWidget* window) : QObject(window), m_window(window) {
    // A key press that the focused control ignores travels up to the window, where this filter sees it.
    window->installEventFilter(this);
}

void FallbackKeys::add(QKeyCombination key, std::function<void()> action, InText inText) {
    m_keys.push_back({key, std::move(action), inText});
}

bool FallbackKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    const QKeyCombination pressed(press->modifiers() & ~Qt::KeypadModifier, Qt::Key(press->key()));
    for (const Key& key : m_keys) {
        if (key.key != pressed)
            continue;
        if (key.inText == InText::Kept && isTextControl(QApplication::focusWidget()))
            return false;
        key.action();
        return true;
    }
    return false;
}

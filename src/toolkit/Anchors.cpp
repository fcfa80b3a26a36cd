/*
 * Lays out a form's controls again after each resize, always from their recorded geometry, so
 * repeated resizing adds up no drift.
 */
#include "toolkit/Anchors.h"

#include <QEvent>
#include <QWidget>

Anchors::Anchors(QWidget* form) : QObject(form), m_form(form), m_designedSize(form->size()) {
    form->installEventFilter(this);
}

// Call while the form still has its constructor-time size, since both serve as the baseline for
// later offsets.
void Anchors::set(QWidget* control, int edges) {
    m_entries.push_back({control, edges, control->geometry()});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

void Anchors::apply() {
    // Designed 400 wide, now 500: dx is 100, so a Right-only control at left 300 moves to 400.
    const int dx = m_form->width() - m_designedSize.width();
    const int dy = m_form->height() - m_designedSize.height();
    for (const Entry& e : m_entries) {
        QRect r = e.designed;
        if ((e.edges & Right) && (e.edges & Left))
            r.setWidth(e.designed.width() + dx);
        else if (e.edges & Right)
            r.moveLeft(e.designed.left() + dx);
        if ((e.edges & Bottom) && (e.edges & Top))
            r.setHeight(e.designed.height() + dy);
        else if (e.edges & Bottom)
            r.moveTop(e.designed.top() + dy);
        e.control->setGeometry(r);
    }
}

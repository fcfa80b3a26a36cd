/*
 * Both guards push a cursor onto Qt's override stack and pop it on destruction, NormalCursor only
 * when one was already set at its construction.
 */
#include "toolkit/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

WaitCursor::WaitCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QGuiApplication::restoreOverrideCursor();
}

NormalCursor::NormalCursor() : m_set(QGuiApplication::overrideCursor() != nullptr) {
    if (m_set)
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

NormalCursor::~NormalCursor() {
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

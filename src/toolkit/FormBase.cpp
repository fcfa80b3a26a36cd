#include "toolkit/FormBase.h"

#include <QKeyEvent>
#include <QShowEvent>

FormBase::FormBase(QWidget* parent) : QDialog(parent) {
    setBorder(Border::Sizeable);
}

void FormBase::showNonModal() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    show();
}

int FormBase::showModal() {
    return exec();
}

void FormBase::setBorder(Border border) {
    if (border == Border::Sizeable) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
        setSizeGripEnabled(false);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setFixedSize(size());
    }
}

void FormBase::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // QDialog would close or press its default button; our windows do neither.
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void FormBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system after the window is already visible to Qt; only
    // the show that Qt sends from show() marks the change from hidden to shown.
    if (!event->spontaneous())
        emit formShow();
}

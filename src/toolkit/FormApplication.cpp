#include "toolkit/FormApplication.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QStyle>

namespace {

QPointer<QWidget> theMainForm;

} // namespace

void FormApplication::setMainForm(QWidget* form) {
    theMainForm = form;
    // Closing a dialog-based form emits finished(); for the main form that ends the program. Without this,
    // Qt would keep running while the sample-query window is still open.
    if (auto* dialog = qobject_cast<QDialog*>(form))
        QObject::connect(dialog, &QDialog::finished, qApp, &QCoreApplication::quit);
}

QWidget* FormApplication::mainForm() {
    return theMainForm.data();
}

void FormApplication::centerOnScreen(QWidget* form) {
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    form->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form->size(), screen->availableGeometry()));
}

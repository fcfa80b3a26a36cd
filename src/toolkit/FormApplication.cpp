#include "toolkit/FormApplication.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTranslator>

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

void FormApplication::loadQtTranslations() {
    // The application owns it; a locale without a catalogue (or C) leaves Qt's English texts.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void FormApplication::centerOnScreen(QWidget* form) {
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    form->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form->size(), screen->availableGeometry()));
}

#include "toolkit/Dialogs.h"

#include "toolkit/WaitCursor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

std::optional<QString> runFileDialog(QWidget* parent, const Dialogs::FileRequest& request, bool save) {
    const NormalCursor normal;
    QFileDialog dialog(parent, request.title, request.initialDir, request.filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Open: a typed name need not exist (the load then reports it). Save: an overwrite prompt only when asked
    // for, and the folder must exist when asked for.
    dialog.setFileMode(save || !request.pathMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString name = dialog.selectedFiles().constFirst();
    if (request.pathMustExist && !QFileInfo(name).absoluteDir().exists())
        return std::nullopt;
    return name;
}

} // namespace

QString applicationTitle() {
    return QCoreApplication::applicationName();
}

void QtDialogs::showMessage(QWidget* parent, const QString& text) {
    messageDlg(parent, applicationTitle(), text, MessageIcon::None);
}

void QtDialogs::messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) {
    const NormalCursor normal; // a box in the middle of an action waits for the user, not for the server
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, parent);
    // Texts carry server errors and file names: never let them be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> QtDialogs::openFileName(QWidget* parent, const FileRequest& request) {
    return runFileDialog(parent, request, false);
}

std::optional<QString> QtDialogs::saveFileName(QWidget* parent, const FileRequest& request) {
    return runFileDialog(parent, request, true);
}

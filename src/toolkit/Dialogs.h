#pragma once

#include <QString>

#include <optional>

class QWidget;

enum class MessageIcon { None, Information, Warning, Error };

// The one way windows show message boxes and file prompts, so that tests can read every (caption, text,
// icon) and answer file prompts. Nothing else calls QMessageBox or QFileDialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    struct FileRequest {
        QString title;      // empty: the platform's own title
        QString initialDir; // "." is the process's current folder at the moment of the prompt
        QString filter;     // ";;"-separated filter list, first entry selected
        bool pathMustExist = false;
        bool confirmOverwrite = false; // save: ask before a file of the chosen name is replaced
    };

    // Plain message box with one OK button; the caption is the application's title.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // Message box with the given caption, text and icon and one OK button.
    virtual void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) = 0;
    // The chosen file name, or nothing when the user cancels.
    virtual std::optional<QString> openFileName(QWidget* parent, const FileRequest& request) = 0;
    virtual std::optional<QString> saveFileName(QWidget* parent, const FileRequest& request) = 0;
};

// The real dialogs, on QMessageBox and QFileDialog.
class QtDialogs final : public Dialogs {
public:
    void showMessage(QWidget* parent, const QString& text) override;
    void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) override;
    std::optional<QString> openFileName(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> saveFileName(QWidget* parent, const FileRequest& request) override;
};

// The caption of plain message boxes and of the default error report.
[[nodiscard]] QString applicationTitle();

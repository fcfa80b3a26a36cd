#pragma once

#include "toolkit/Dialogs.h"

#include <QList>
#include <QStringList>

// Dialogs for tests: records every message box and answers file prompts from a queue (an empty queue, or
// an empty entry, answers "cancel").
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString caption;
        QString text;
        MessageIcon icon;
    };
    struct FilePrompt {
        bool save;
        FileRequest request;
    };

    QList<Message> messages;
    QList<FilePrompt> filePrompts;
    QStringList fileAnswers;

    // The texts of the messages shown so far, in order.
    QStringList texts() const {
        QStringList out;
        for (const Message& m : messages)
            out << m.text;
        return out;
    }

    void clear() {
        messages.clear();
        filePrompts.clear();
        fileAnswers.clear();
    }

    void showMessage(QWidget*, const QString& text) override {
        messages.push_back({applicationTitle(), text, MessageIcon::None});
    }
    void messageDlg(QWidget*, const QString& caption, const QString& text, MessageIcon icon) override {
        messages.push_back({caption, text, icon});
    }
    std::optional<QString> openFileName(QWidget*, const FileRequest& request) override {
        return answer(false, request);
    }
    std::optional<QString> saveFileName(QWidget*, const FileRequest& request) override { return answer(true, request); }

private:
    std::optional<QString> answer(bool save, const FileRequest& request) {
        filePrompts.push_back({save, request});
        if (fileAnswers.isEmpty())
            return std::nullopt;
        const QString name = fileAnswers.takeFirst();
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
};

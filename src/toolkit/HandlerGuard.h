#pragma once

#include <QString>

#include <exception>
#include <functional>

class Dialogs;
class QWidget;

// An error raised inside an event handler that the handler does not catch itself.
class HandlerError : public std::exception {
public:
    explicit HandlerError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The default error report: runs one handler; an error that escapes it ends the handler and is shown in an
// error box, and the program goes on. Exceptions never cross Qt's event loop.
void runHandler(QWidget* window, Dialogs& dialogs, const std::function<void()>& handler);

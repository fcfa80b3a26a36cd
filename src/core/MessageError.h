#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error that carries a message for the user; what() gives the same message in UTF-8, so a handler that
// catches any std::exception can still show it.
class MessageError : public std::exception {
public:
    explicit MessageError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

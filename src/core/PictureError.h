#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of picture work (loading, decoding, encoding, writing), raised to the handler that started it.
class PictureError : public std::exception {
public:
    explicit PictureError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#pragma once

#include <QByteArray>
#include <QString>

// A SQL file opened for a run: read in pieces, never whole, its bytes as they are.
class SqlFile {
public:
    // Opens the file for reading without waiting on it; errorText() says why it cannot be read (missing, no
    // permission, a folder, not a regular file: a named pipe, a device).
    explicit SqlFile(const QString& path);
    ~SqlFile();
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] qint64 size() const { return m_size; }
    [[nodiscard]] QByteArray errorText() const { return m_error; }
    [[nodiscard]] int descriptor() const { return m_fd; }
    // Reads up to max bytes; 0 at the end, -1 on a read error (errorText()).
    qint64 read(char* into, qint64 max);

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_error;
};

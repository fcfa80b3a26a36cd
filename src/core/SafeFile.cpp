#include "core/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OpenedFile openRegularFile(const QString& name, int flags, Links links, mode_t mode) {
    // O_NONBLOCK: a named pipe would otherwise hold the open until a program comes to its other end.
    const int extra = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int fd;
    do
        fd = ::open(QFile::encodeName(name).constData(), flags | extra, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // What O_NOFOLLOW refuses has a plainer name than "Too many levels of symbolic links".
        if (error == ELOOP && links == Links::Refuse)
            return {-1, QStringLiteral("это символическая ссылка"), error};
        return {-1, systemErrorText(error), error};
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            return {-1, systemErrorText(EISDIR), EISDIR};
        return {-1, notRegularFileText(), 0};
    }
    // Reads and writes of a regular file never wait for another program; the flag goes for clarity.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, QString()};
}

bool isSpecialFile(const QString& name) {
    struct stat info {};
    return ::stat(QFile::encodeName(name).constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

QString notRegularFileText() {
    return QStringLiteral("это не обычный файл");
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeWhole(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size_t(size));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return false;
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

void keepFileSizeLimitAnError() {
    std::signal(SIGXFSZ, SIG_IGN);
}

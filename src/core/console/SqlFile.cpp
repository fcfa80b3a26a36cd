/*
 * Holds one descriptor from construction to destruction and hands out its bytes piece by piece; a
 * failed open or read leaves its reason in m_error.
 */
#include "core/console/SqlFile.h"

#include "core/SafeFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SqlFile::SqlFile(const QString& path) : m_path(path) {
    // Opened on the GUI thread, so without waiting: a named pipe is refused at once.
    const OpenedFile file = openRegularFile(path, O_RDONLY);
    m_fd = file.fd;
    if (m_fd < 0) {
        m_error = file.error.toUtf8();
        return;
    }
    struct stat info {};
    fstat(m_fd, &info);
    m_size = info.st_size;
}

SqlFile::~SqlFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 SqlFile::read(char* into, qint64 max) {
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size_t(max));
        if (got >= 0)
            return got;
        // A signal can interrupt the call before it has read anything; that is no failure, so the
        // loop tries again.
        if (errno != EINTR) {
            m_error = std::strerror(errno);
            return -1;
        }
    }
}

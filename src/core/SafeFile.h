#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Files the program opens by name: never waited on, and only regular files taken.

// A descriptor, or -1 and the reason in words.
struct OpenedFile {
    int fd = -1;
    QString error;
    int code = 0; // errno of an open that failed; 0 when it was refused as no regular file
};

enum class Links {
    Follow, // a symbolic link counts as what it points to
    Refuse  // a symbolic link as the name's last part is refused
};

// Opens the file with the given flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, …; O_CLOEXEC is added)
// without ever waiting on it: the open itself does not block, so a named pipe with nobody at its other end
// or a device comes back at once, and is then refused as not a regular file. The descriptor handed back
// blocks as usual.
[[nodiscard]] OpenedFile openRegularFile(const QString& name, int flags, Links links = Links::Follow,
                                         mode_t mode = 0600);

// Whether the name is there as neither a regular file nor a folder (a named pipe, a device, a socket), a
// symbolic link counting as what it points to; looked at without opening it.
[[nodiscard]] bool isSpecialFile(const QString& name);

// The reason given for an entry that is there but is no regular file (a named pipe, a device, a socket).
[[nodiscard]] QString notRegularFileText();

// The system's text for an errno value ("No space left on device").
[[nodiscard]] QString systemErrorText(int error);

// Writes all the bytes, going on after a short write; false with errno set when the system refused the rest.
[[nodiscard]] bool writeWhole(int fd, const char* data, qsizetype size);

// A file over the process's size limit then fails its write with EFBIG rather than ending the program
// (SIGXFSZ). Called by each writer before it writes: the setting is the whole process's.
void keepFileSizeLimitAnError();

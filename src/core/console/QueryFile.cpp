#include "core/console/QueryFile.h"
#include "core/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

bool queryFileExists(const QString& name) {
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

QueryFileText readQueryFile(const QString& name) {
    // Opened without waiting: a named pipe of that name would otherwise hold the window until a writer came.
    const OpenedFile opened = openRegularFile(name, O_RDONLY);
    if (opened.fd < 0)
        return {std::nullopt, opened.error};
    QFile file;
    // No QIODevice::Text: line breaks reach the memo as the file has them.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return {std::nullopt, file.errorString()};
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure; only the error state tells a short read from the end.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    // QString::fromUtf8 drops a leading byte-order mark; the text must keep it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return {QString(decoder.decode(bytes)), QString()};
}

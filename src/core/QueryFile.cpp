#include "core/QueryFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

bool queryFileExists(const QString& name) {
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

QueryFileText readQueryFile(const QString& name) {
    QFile file(name);
    // No QIODevice::Text: line breaks reach the memo as the file has them.
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure; only the error state tells a short read from the end.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    // QString::fromUtf8 drops a leading byte-order mark; the text must keep it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return {QString(decoder.decode(bytes)), QString()};
}

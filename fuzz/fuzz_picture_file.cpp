// A picture file loaded by its extension. The first input byte picks the name's extension, from the format
// table's and a few that it must refuse; the rest is the file's content, written to one fixed file per
// extension in a private folder.
#include "core/picture/Picture.h"
#include "core/picture/PictureError.h"

#include "FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <iterator>

namespace {

const char* const Extensions[] = {"bmp", "xpm", "png",  "pbm", "pgm",  "ppm", "ico", "icns",
                                  "cur", "jpg", "jpeg", "jpe", "jfif", "gif", "",    "JPG"};

QTemporaryDir* folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzInitialiseQt();
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dbc-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        std::abort();
    }
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QString extension = QString::fromLatin1(Extensions[data[0] % std::size(Extensions)]);
    const QString path =
        folder->filePath(extension.isEmpty() ? QStringLiteral("input") : QStringLiteral("input.") + extension);
    {
        // A new file each time: truncating one that holds data makes ext4 flush it first, which costs
        // more than the decode.
        QFile::remove(path);
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) == qint64(size - 1));
    }
    const PictureFormat* format = pictureFormatForExtension(extension);
    try {
        const Picture picture = Picture::fromFile(path);
        FUZZ_CHECK(format != nullptr);
        FUZZ_CHECK(!picture.isNull());
        FUZZ_CHECK(picture.hasJpegData() == (format->readerFormat == "jpeg"));
    } catch (const PictureError& error) {
        FUZZ_CHECK(!error.message().isEmpty());
        if (format == nullptr)
            FUZZ_CHECK(error.message() == QStringLiteral("Unknown picture extension"));
    }
    return 0;
}

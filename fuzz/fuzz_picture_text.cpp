// A fetched Foto value read as a picture: the tolerant Base64 reader, then the JPEG decoder. An unreadable
// picture is an ordinary PictureError; a picture that reads keeps exactly the decoded bytes and writes the
// same text back.
#include "core/picture/Base64.h"
#include "core/picture/PictureError.h"
#include "core/picture/PictureText.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzInitialiseQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The client library hands values over NUL-terminated; the value ends at its first NUL.
    std::vector<char> value(data, data + size);
    value.push_back('\0');
    try {
        const std::optional<Picture> picture = PictureFromText(value.data());
        if (!picture)
            return 0;
        FUZZ_CHECK(!picture->isNull());
        const QByteArray jpeg =
            Base64::decodeTolerant(QByteArrayView(value.data(), qsizetype(std::strlen(value.data()))));
        FUZZ_CHECK(picture->jpegData() == jpeg);
        FUZZ_CHECK(PictureToText(*picture) == jpeg.toBase64() + "\r\n");
    } catch (const PictureError& error) {
        FUZZ_CHECK(!error.message().isEmpty());
    }
    return 0;
}

// The Base64 codec alone, against a plain reference: the tolerant reader on any bytes, and the writer's
// output read back. Both work in caller-sized buffers, so every buffer here is exactly the size the
// header promises, and AddressSanitizer sees a byte written past it.
#include "core/picture/Base64.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <vector>

namespace {

int value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// One character at a time: other bytes are skipped, the first "=" ends the data; a final group of two or
// three characters counts only when that "=" follows it.
std::vector<char> referenceDecode(const unsigned char* data, size_t size) {
    std::vector<char> out;
    std::uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '=') {
            if (count == 2)
                out.push_back(char(group >> 4));
            if (count == 3) {
                out.push_back(char(group >> 10));
                out.push_back(char(group >> 2));
            }
            return out;
        }
        const int v = value(data[i]);
        if (v < 0)
            continue;
        group = group << 6 | std::uint32_t(v);
        if (++count == 4) {
            out.push_back(char(group >> 16));
            out.push_back(char(group >> 8));
            out.push_back(char(group));
            group = 0;
            count = 0;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const auto n = qsizetype(size);

    std::vector<char> decoded(size_t(Base64::maxDecodedSize(n)));
    const qsizetype written = Base64::decodeTolerant(text, n, decoded.data());
    FUZZ_CHECK(written >= 0 && written <= Base64::maxDecodedSize(n));
    decoded.resize(size_t(written));
    FUZZ_CHECK(decoded == referenceDecode(data, size));

    // The input as bytes: the complete encoding is Qt's, and it reads back to the same bytes.
    std::vector<char> encoded(size_t(Base64::encodedSize(n)));
    Base64::encode(text, n, encoded.data());
    const QByteArray qt = QByteArray::fromRawData(text, n).toBase64();
    FUZZ_CHECK(QByteArrayView(encoded.data(), qsizetype(encoded.size())) == QByteArrayView(qt));
    std::vector<char> back(size_t(Base64::maxDecodedSize(qsizetype(encoded.size()))));
    back.resize(size_t(Base64::decodeTolerant(encoded.data(), qsizetype(encoded.size()), back.data())));
    FUZZ_CHECK(back == std::vector<char>(text, text + size));
    return 0;
}

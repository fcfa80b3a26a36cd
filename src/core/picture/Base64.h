#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Base64 with the standard alphabet and "=" padding, written for whole pictures held in memory: plain
// table-driven loops that need no SIMD and keep up with memcpy-class speeds.
namespace Base64 {

// Characters of the complete encoding of n bytes: every group of up to three bytes gives four.
[[nodiscard]] constexpr qsizetype encodedSize(qsizetype n) {
    return (n + 2) / 3 * 4;
}

// Writes exactly encodedSize(n) characters to out, padding included, no line breaks.
void encode(const char* in, qsizetype n, char* out);
[[nodiscard]] QByteArray encode(QByteArrayView bytes);

// The most bytes that decodeTolerant can give for n characters.
[[nodiscard]] constexpr qsizetype maxDecodedSize(qsizetype n) {
    return n / 4 * 3 + 2;
}

// Tolerant decoding, which never fails: bytes outside the alphabet are skipped wherever they stand, the
// first "=" ends the data, whole groups of four give three bytes; at the end two data characters followed
// by "=" give one byte and three give two, and any other unfinished group gives nothing. Writes to out
// (room for maxDecodedSize(n)) and returns the number of bytes written.
qsizetype decodeTolerant(const char* in, qsizetype n, char* out);
[[nodiscard]] QByteArray decodeTolerant(QByteArrayView text);

} // namespace Base64

/*
 * Turns bytes into Base64 text and back with two lookup tables that are built at compile time from
 * one alphabet. Encoding takes six bytes a step, then three, then pads a rest of one or two.
 * Decoding switches between a fast loop over eight data characters and a bytewise loop that
 * gathers one group across skipped bytes. The pointer versions rely on the caller for enough room;
 * the QByteArray versions allocate it and call them.
 */
#include "core/picture/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup and one 16-bit store instead of two of each.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        // The index is two six-bit values, the upper one for the first character: index 1 is 0 and
        // 1, so "AB", kept as 0x4241.
        for (unsigned i = 0; i < 4096; ++i) {
            // Stored in memory order (first character at the lower address) on a little-endian machine.
            pairs[i] = std::uint16_t(std::uint8_t(Alphabet[i >> 6]) | std::uint8_t(Alphabet[i & 63]) << 8);
        }
    }
};

// Both marks have bit 7 set while data values stay below 64, so one test of that bit finds either.
constexpr std::uint8_t Skip = 0x80;
constexpr std::uint8_t Pad = 0xC0;

struct DecodeTable {
    std::array<std::uint8_t, 256> values{};
    constexpr DecodeTable() {
        // Everything starts as skipped; the alphabet and "=" then overwrite their own entries.
        for (auto& v : values)
            v = Skip;
        for (unsigned i = 0; i < 64; ++i)
            values[std::uint8_t(Alphabet[i])] = std::uint8_t(i);
        values[std::uint8_t('=')] = Pad;
    }
};

constexpr PairTable EncodePairs;
constexpr DecodeTable Decode;

inline void storePair(char* out, std::uint16_t pair) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(out, &pair, 2);
    } else {
        // The low byte holds the first character, so writing it first gives the same text on a
        // big-endian machine.
        out[0] = char(pair & 0xFF);
        out[1] = char(pair >> 8);
    }
}

} // namespace

namespace Base64 {

void encode(const char* in, qsizetype n, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const auto* const end = p + n;
    // Six bytes (eight characters) per step.
    while (end - p >= 6) {
        const std::uint32_t a = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        const std::uint32_t b = std::uint32_t(p[3]) << 16 | std::uint32_t(p[4]) << 8 | p[5];
        storePair(out, EncodePairs.pairs[a >> 12]);
        storePair(out + 2, EncodePairs.pairs[a & 0xFFF]);
        storePair(out + 4, EncodePairs.pairs[b >> 12]);
        storePair(out + 6, EncodePairs.pairs[b & 0xFFF]);
        p += 6;
        out += 8;
    }
    while (end - p >= 3) {
        // "Man" is 0x4D616E: the upper half 0x4D6 gives "TW", the lower 0x16E gives "Fu".
        const std::uint32_t a = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        storePair(out, EncodePairs.pairs[a >> 12]);
        storePair(out + 2, EncodePairs.pairs[a & 0xFFF]);
        p += 3;
        out += 4;
    }
    const qsizetype rest = end - p;
    // The missing low bits are filled with zeros: the single byte "M" (0x4D) gives 19 and 16, so
    // "TQ==". With no rest, nothing more is written.
    if (rest == 1) {
        out[0] = Alphabet[p[0] >> 2];
        out[1] = Alphabet[(p[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    } else if (rest == 2) {
        out[0] = Alphabet[p[0] >> 2];
        out[1] = Alphabet[(p[0] & 3) << 4 | p[1] >> 4];
        out[2] = Alphabet[(p[1] & 15) << 2];
        out[3] = '=';
    }
}

QByteArray encode(QByteArrayView bytes) {
    QByteArray text(encodedSize(bytes.size()), Qt::Uninitialized);
    encode(bytes.data(), bytes.size(), text.data());
    return text;
}

qsizetype decodeTolerant(const char* in, qsizetype n, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const auto* const end = p + n;
    char* const start = out;
    std::uint32_t group = 0; // data characters of the unfinished group, 6 bits each
    int count = 0;           // how many of them
    bool padded = false;
    while (p < end) {
        // Fast path: whole groups of four data characters, as in any unbroken run of the text.
        if (count == 0) {
            while (end - p >= 8) {
                const std::uint32_t v0 = Decode.values[p[0]], v1 = Decode.values[p[1]];
                const std::uint32_t v2 = Decode.values[p[2]], v3 = Decode.values[p[3]];
                const std::uint32_t v4 = Decode.values[p[4]], v5 = Decode.values[p[5]];
                const std::uint32_t v6 = Decode.values[p[6]], v7 = Decode.values[p[7]];
                // A skipped byte or "=" among them: leave it to the slow path.
                if (((v0 | v1 | v2 | v3 | v4 | v5 | v6 | v7) & 0x80) != 0)
                    break;
                const std::uint32_t a = v0 << 18 | v1 << 12 | v2 << 6 | v3;
                const std::uint32_t b = v4 << 18 | v5 << 12 | v6 << 6 | v7;
                out[0] = char(a >> 16);
                out[1] = char(a >> 8);
                out[2] = char(a);
                out[3] = char(b >> 16);
                out[4] = char(b >> 8);
                out[5] = char(b);
                out += 6;
                p += 8;
            }
            // The fast loop may have taken the last character, and the slow path reads a byte
            // without checking again.
            if (p == end)
                break;
        }
        // Slow path: one byte at a time until the group in hand is whole again.
        const std::uint8_t v = Decode.values[*p++];
        // Must come before the Skip test, which Pad would pass too, since it contains that bit.
        if (v == Pad) {
            padded = true;
            break;
        }
        if (v & Skip)
            continue;
        group = group << 6 | v;
        if (++count == 4) {
            out[0] = char(group >> 16);
            out[1] = char(group >> 8);
            out[2] = char(group);
            out += 3;
            group = 0;
            count = 0;
        }
    }
    if (padded) {
        // Two characters hold 12 bits, of which the low four are filler: "TQ==" gives 1232, and
        // 1232 >> 4 is 77, "M". Three hold 18 bits with two of filler.
        if (count == 2) {
            *out++ = char(group >> 4);
        } else if (count == 3) {
            *out++ = char(group >> 10);
            *out++ = char(group >> 2);
        }
    }
    return out - start;
}

QByteArray decodeTolerant(QByteArrayView text) {
    QByteArray bytes(maxDecodedSize(text.size()), Qt::Uninitialized);
    // The allocation is an upper bound; skipped bytes and padding make the result shorter, so it
    // is cut to the count written.
    bytes.truncate(decodeTolerant(text.data(), text.size(), bytes.data()));
    return bytes;
}

} // namespace Base64

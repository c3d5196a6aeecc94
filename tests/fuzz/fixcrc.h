// Checksums made right: a copy of a fuzz input in which every frame of the
// stream format that fits the input gets the checksum its header and body
// call for. A mutated frame would otherwise fail its checksum and never
// reach the message decoders; with this the fuzzer reaches them with any
// body. Frames are found as the decoders find them (start bytes, length
// field); a frame that runs past the end of the input is left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bits.h"
#include "receivers/befield.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"

namespace fuzz {

namespace fix {

// RTCM 3: 0xD3, 10-bit length, body, CRC-24Q (big-endian).
inline size_t rtcm3(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0xD3 || i + 3 > n) return 0;
    const size_t len = 3 + (((d[i + 1] & 3u) << 8) | d[i + 2]);
    if (i + len + 3 > n) return 0;
    const uint32_t crc = rtk_crc24q(d + i, static_cast<int>(len));
    d[i + len] = static_cast<uint8_t>(crc >> 16);
    d[i + len + 1] = static_cast<uint8_t>(crc >> 8);
    d[i + len + 2] = static_cast<uint8_t>(crc);
    return len + 3;
}

// u-blox: B5 62, class, id, length (LE), body, Fletcher-8 over class..body.
inline size_t ubx(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0xB5 || i + 6 > n || d[i + 1] != 0x62) return 0;
    const size_t len = 6 + le_u2(d + i + 4);
    if (i + len + 2 > n) return 0;
    uint8_t a = 0, b = 0;
    for (size_t k = i + 2; k < i + len; k++) {
        a = static_cast<uint8_t>(a + d[k]);
        b = static_cast<uint8_t>(b + a);
    }
    d[i + len] = a;
    d[i + len + 1] = b;
    return len + 2;
}

// NovAtel OEM4 (AA 44 12, 28-byte header, body length at 8) and Unicore
// (AA 44 B5, 24-byte header, body length at 6): CRC-32 (LE) over header and
// body.
inline size_t oem4(uint8_t* d, size_t i, size_t n, uint8_t sync3, size_t hlen, size_t at) {
    if (d[i] != 0xAA || i + 10 > n || d[i + 1] != 0x44 || d[i + 2] != sync3) return 0;
    const size_t len = hlen + le_u2(d + i + at);
    if (i + len + 4 > n) return 0;
    le_set_u4(d + i + len, rtk_crc32(d + i, static_cast<int>(len)));
    return len + 4;
}

// Swift SBP: 0x55, type, sender, length byte, body, CRC-16 (LE) over
// type..body.
inline size_t sbp(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0x55 || i + 6 > n) return 0;
    const size_t len = 6 + d[i + 5];
    if (i + len + 2 > n) return 0;
    le_set_u2(d + i + len, rtk_crc16(d + i + 1, static_cast<int>(len - 1)));
    return len + 2;
}

// Septentrio SBF: "$@", CRC-16 (LE) of the block from the identifier on,
// identifier, block length (LE, from the sync on).
inline size_t sbf(uint8_t* d, size_t i, size_t n) {
    if (d[i] != '$' || i + 8 > n || d[i + 1] != '@') return 0;
    const size_t len = le_u2(d + i + 6);
    if (len < 8 || i + len > n) return 0;
    le_set_u2(d + i + 2, rtk_crc16(d + i + 4, static_cast<int>(len - 4)));
    return len;
}

// SkyTraq: A0 A1, payload length (BE), payload, XOR of the payload, CR LF.
inline size_t skytraq(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0xA0 || i + 4 > n || d[i + 1] != 0xA1) return 0;
    const size_t m = be_u2(d + i + 2);
    if (i + m + 7 > n) return 0;
    uint8_t cs = 0;
    for (size_t k = i + 4; k < i + 4 + m; k++) cs ^= d[k];
    d[i + 4 + m] = cs;
    d[i + 5 + m] = 0x0D;
    d[i + 6 + m] = 0x0A;
    return m + 7;
}

// Hemisphere: "$BIN", block id, data length (LE), data, 16-bit sum of the
// data (LE), CR LF.
inline size_t hemis(uint8_t* d, size_t i, size_t n) {
    if (d[i] != '$' || i + 8 > n || d[i + 1] != 'B' || d[i + 2] != 'I' || d[i + 3] != 'N') {
        return 0;
    }
    const size_t m = le_u2(d + i + 6);
    if (i + m + 12 > n) return 0;
    unsigned sum = 0;
    for (size_t k = i + 8; k < i + 8 + m; k++) sum += d[k];
    le_set_u2(d + i + 8 + m, static_cast<uint16_t>(sum));
    d[i + 10 + m] = 0x0D;
    d[i + 11 + m] = 0x0A;
    return m + 12;
}

// Javad GREIS: two identifier characters, three upper-case hexadecimal
// length characters, body whose last byte is the checksum of all before it
// (c = rotl2(c) ^ byte, then rotl2 once more).
inline size_t javad(uint8_t* d, size_t i, size_t n) {
    auto txt = [](uint8_t c) { return '0' <= c && c <= '~'; };
    auto hex = [](uint8_t c) { return ('0' <= c && c <= '9') || ('A' <= c && c <= 'F'); };
    if (i + 5 > n || !txt(d[i]) || !txt(d[i + 1]) || !hex(d[i + 2]) || !hex(d[i + 3]) ||
        !hex(d[i + 4])) {
        return 0;
    }
    size_t len = 0;
    for (int k = 2; k < 5; k++) len = len * 16 + (d[i + k] <= '9' ? d[i + k] - '0' : d[i + k] - 'A' + 10);
    if (len < 1 || i + 5 + len > n) return 0;
    auto rot = [](unsigned c) { return ((c << 2) | (c >> 6)) & 0xFFu; };
    unsigned c = 0;
    for (size_t k = i; k < i + 4 + len; k++) c = rot(c) ^ d[k];
    d[i + 4 + len] = static_cast<uint8_t>(rot(c));
    return 5 + len;
}

// Trimble RT17: STX, status, type (0x40, 0x55, 0x57), length n, n data
// bytes, checksum (sum of status to the end of the data, modulo 256), ETX.
inline size_t rt17(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0x02 || i + 4 > n) return 0;
    const uint8_t type = d[i + 2];
    if ((type != 0x40 && type != 0x55 && type != 0x57) || d[i + 3] == 0) return 0;
    const size_t len = d[i + 3] + 6u;
    if (i + len > n) return 0;
    unsigned sum = 0;
    for (size_t j = i + 1; j < i + len - 2; j++) sum += d[j];
    d[i + len - 2] = static_cast<uint8_t>(sum);
    d[i + len - 1] = 0x03;
    return len;
}

// BINEX (forward, big-endian, regular checksum): E2, record id, message
// length as an unsigned BINEX integer, message, XOR (frames up to 128
// bytes) or CRC-16 (BE) from the record id on.
inline size_t binex(uint8_t* d, size_t i, size_t n) {
    if (d[i] != 0xE2 || i + 3 > n) return 0;
    const uint8_t id = d[i + 1];
    if (!(id <= 0x03 || (id >= 0x7D && id <= 0x7F))) return 0;
    uint32_t mlen = 0;
    int k = 0;
    for (; k < 4 && i + 2 + k < n; k++) {
        const uint8_t b = d[i + 2 + k];
        if (k == 3) {
            mlen = (mlen << 8) | b;
            break;
        }
        mlen = (mlen << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) break;
    }
    if (k == 4 || i + 2 + k >= n) return 0;
    const size_t len = 2 + static_cast<size_t>(k + 1) + mlen;
    if (mlen > MAXRAWLEN || i + len + (len <= 128 ? 1 : 2) > n) return 0;
    if (len <= 128) {
        uint8_t x = 0;
        for (size_t j = i + 1; j < i + len; j++) x ^= d[j];
        d[i + len] = x;
        return len + 1;
    }
    be_set_u2(d + i + len, rtk_crc16(d + i + 1, static_cast<int>(len - 1)));
    return len + 2;
}

}  // namespace fix

// RTCM 2 as sent: the input taken as 24-bit data words (3 bytes each, a
// shorter tail dropped) and sent as 30-bit words with their parity (data
// inverted after a word whose last parity bit is set), six bits per byte
// with the first bit in bit 0 and 01 in the top bits.
inline std::vector<uint8_t> rtcm2_words(const uint8_t* data, size_t size) {
    static const uint32_t hamming[] = {0xBB1F3480u, 0x5D8F9A40u, 0xAEC7CD00u,
                                       0x5763E680u, 0x6BB1F340u, 0x8B7A89C0u};
    std::vector<uint8_t> out;
    uint32_t prev = 0;  // last two bits sent (D29*, D30*)
    uint8_t byte = 0;
    int nbit = 0;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        uint32_t w = (prev << 30) | (static_cast<uint32_t>(data[i]) << 22) |
                     (static_cast<uint32_t>(data[i + 1]) << 14) | (static_cast<uint32_t>(data[i + 2]) << 6);
        uint32_t parity = 0;
        for (uint32_t mask : hamming) parity = (parity << 1) | (__builtin_popcount(w & mask) & 1u);
        w |= parity;
        if (prev & 1u) w ^= 0x3FFFFFC0u;
        for (int b = 29; b >= 0; b--) {
            byte |= static_cast<uint8_t>(((w >> b) & 1u) << nbit);
            if (++nbit == 6) {
                out.push_back(static_cast<uint8_t>(0x40 | byte));
                byte = 0;
                nbit = 0;
            }
        }
        prev = w & 3u;
    }
    return out;
}

// The input with the checksums of format's frames made right (RTCM 2: the
// input as data words sent with their parity; formats without a fixer:
// unchanged).
inline std::vector<uint8_t> fixcrc(int format, const uint8_t* data, size_t size) {
    if (format == STRFMT_RTCM2) return rtcm2_words(data, size);
    std::vector<uint8_t> v(data, data + size);
    uint8_t* d = v.data();
    for (size_t i = 0; i < size;) {
        size_t step = 0;
        switch (format) {
            case STRFMT_RTCM3: step = fix::rtcm3(d, i, size); break;
            case STRFMT_UBX: step = fix::ubx(d, i, size); break;
            case STRFMT_OEM4: step = fix::oem4(d, i, size, 0x12, 28, 8); break;
            case STRFMT_UNICORE: step = fix::oem4(d, i, size, 0xB5, 24, 6); break;
            case STRFMT_SBP: step = fix::sbp(d, i, size); break;
            case STRFMT_SEPT: step = fix::sbf(d, i, size); break;
            case STRFMT_STQ: step = fix::skytraq(d, i, size); break;
            case STRFMT_CRES: step = fix::hemis(d, i, size); break;
            case STRFMT_JAVAD: step = fix::javad(d, i, size); break;
            case STRFMT_BINEX: step = fix::binex(d, i, size); break;
            case STRFMT_RT17: step = fix::rt17(d, i, size); break;
            default: return v;
        }
        i += step ? step : 1;
    }
    return v;
}

}  // namespace fuzz

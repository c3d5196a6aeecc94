// Bit fields, CRCs and GPS word parity.
#include "core/bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The example message 1005 of the RTCM 3 standard (station 2003), whole frame
// with its CRC-24Q in the last three bytes.
const uint8_t kMsg1005[] = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98,
                            0x0E, 0xDE, 0xEF, 0x34, 0xB4, 0xBD, 0x62, 0xAC, 0x09,
                            0x41, 0x98, 0x6F, 0x33, 0x36, 0x0B, 0x98};

}  // namespace

TEST(Bits, GetFields) {
    const uint8_t b[] = {0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(getbitu(b, 4, 8), 0xF0u);
    EXPECT_EQ(getbits(b, 4, 8), -16);
    EXPECT_EQ(getbits(b, 0, 1), -1);
    EXPECT_EQ(getbits(b, 8, 1), 0);
    EXPECT_EQ(getbits(b, 3, 4), -1);          // 1111
    EXPECT_EQ(getbits(b, 6, 4), -4);          // 1100
    EXPECT_EQ(getbits(b, 20, 4), 2);          // positive field stays positive
    EXPECT_EQ(getbitu(b, 16, 32), 0x12345678u);
    EXPECT_EQ(getbitu(b, 20, 32), 0x23456789u);  // unaligned, five bytes
    EXPECT_EQ(getbits(b, 0, 32), static_cast<int32_t>(0xFF001234u));
    EXPECT_EQ(getbitu(b, 4, 0), 0u);
    EXPECT_EQ(getbits(b, 4, -3), 0);
}

// The byte-wise readers (and the 8-byte ones for 1-32 bits) against a
// plain bit-by-bit reading of the same field, for every length 0-40 at random positions in random data (also
// fields ending on the buffer's last byte, which must not be read past).
TEST(Bits, GetFieldsMatchBitByBit) {
    auto ref_u = [](const uint8_t* b, int pos, int len) {
        uint32_t v = 0;
        for (int i = pos; i < pos + len; i++) v = (v << 1) | ((b[i / 8] >> (7 - i % 8)) & 1u);
        return v;
    };
    auto ref_s = [&](const uint8_t* b, int pos, int len) {
        uint32_t v = ref_u(b, pos, len);
        if (len > 0 && len < 32 && (v >> (len - 1)) & 1u) v |= ~0u << len;
        return static_cast<int32_t>(v);
    };
    uint32_t x = 987654321u;
    auto rnd = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::vector<uint8_t> d(64);
    for (int trial = 0; trial < 2000; trial++) {
        for (uint8_t& b : d) b = static_cast<uint8_t>(rnd());
        for (int len = 0; len <= 40; len++) {
            int span = static_cast<int>(d.size()) * 8 - len;
            int pos = trial % 4 == 0 ? span : static_cast<int>(rnd() % (span + 1));
            // a copy of exactly the bytes up to the field's end
            std::vector<uint8_t> b(d.begin(), d.begin() + (pos + len + 7) / 8);
            ASSERT_EQ(getbitu(b.data(), pos, len), ref_u(d.data(), pos, len))
                << "pos=" << pos << " len=" << len;
            ASSERT_EQ(getbits(b.data(), pos, len), ref_s(d.data(), pos, len))
                << "pos=" << pos << " len=" << len;
            // the 8-byte reads, given 8 bytes from the field's first byte
            if (len >= 1 && len <= 32) {
                std::vector<uint8_t> w(d.begin(), d.end());
                w.resize(pos / 8 + 8 > static_cast<int>(w.size()) ? pos / 8 + 8 : w.size());
                ASSERT_EQ(getbitu8(w.data(), pos, len), ref_u(d.data(), pos, len))
                    << "pos=" << pos << " len=" << len;
                ASSERT_EQ(getbits8(w.data(), pos, len), ref_s(d.data(), pos, len))
                    << "pos=" << pos << " len=" << len;
            }
        }
    }
}

TEST(Bits, SetFieldsKeepNeighbours) {
    uint8_t b[4];
    memset(b, 0xA5, sizeof(b));
    setbitu(b, 5, 7, 0x55);  // 1010101 into bits 5..11
    // 10100101 10100101: bits 5-7 get 101 (unchanged), bits 8-11 get 0101
    EXPECT_EQ(b[0], 0xA5);
    EXPECT_EQ(b[1], 0x55);
    EXPECT_EQ(getbitu(b, 5, 7), 0x55u);

    uint8_t c[1] = {0x00};
    setbits(c, 2, 3, -1);
    EXPECT_EQ(c[0], 0x38);  // 00111000
    c[0] = 0xFF;
    setbits(c, 2, 3, 5);    // 5 does not fit: low 2 bits with sign 0 -> 001
    EXPECT_EQ(c[0], 0xCF);  // 11 001 111
    setbits(c, 0, 8, -100);
    EXPECT_EQ(getbits(c, 0, 8), -100);

    // Out of range lengths touch nothing.
    uint8_t d[8] = {};
    setbitu(d, 0, 0, 0xFFFFFFFFu);
    setbitu(d, 0, 33, 0xFFFFFFFFu);
    setbits(d, 0, 0, -1);
    for (uint8_t x : d) EXPECT_EQ(x, 0);

    // Round trip of signed values over every length and an odd position.
    for (int len = 2; len <= 32; len++) {
        int64_t lo = -(int64_t{1} << (len - 1)), hi = (int64_t{1} << (len - 1)) - 1;
        for (int64_t v : {lo, lo + 1, int64_t{-1}, int64_t{0}, int64_t{1}, hi}) {
            uint8_t e[8] = {};
            setbits(e, 3, len, static_cast<int32_t>(v));
            EXPECT_EQ(getbits(e, 3, len), v) << "len=" << len;
        }
    }
}

TEST(Bits, CrcCheckValues) {
    EXPECT_EQ(rtk_crc24q(kCheck, 9), 0xCDE703u);
    EXPECT_EQ(rtk_crc16(kCheck, 9), 0x31C3u);  // XMODEM check value
    // With register start 0 and no final XOR this is the standard CRC-32
    // (check value 0xCBF43926) XORed with the standard CRC-32 of nine zero
    // bytes.
    EXPECT_EQ(rtk_crc32(kCheck, 9), 0x2DFD2D88u);
    // A reflected CRC without final XOR leaves 0 over data + CRC (LSB first).
    uint8_t ext[13];
    memcpy(ext, kCheck, 9);
    uint32_t c = rtk_crc32(kCheck, 9);
    for (int i = 0; i < 4; i++) ext[9 + i] = static_cast<uint8_t>(c >> (8 * i));
    EXPECT_EQ(rtk_crc32(ext, 13), 0u);
    for (int len : {0, -1}) {
        EXPECT_EQ(rtk_crc32(kCheck, len), 0u);
        EXPECT_EQ(rtk_crc24q(kCheck, len), 0u);
        EXPECT_EQ(rtk_crc16(kCheck, len), 0u);
    }
}

// The multi-byte steps of the CRC-16 (16, 8, 4, 2 bytes, and from 128 bytes
// on, where the processor has it, carry-less multiplication), CRC-24Q (16
// and 8) and CRC-32 (16 and 8) give the bit-by-bit register for every length
// (whole steps and every tail) from 0 to 1100, past the longest RTCM 3 frame,
// at two alignments, over data with all bits.
TEST(Bits, CrcLongBuffersMatchBitByBit) {
    uint8_t buf[1101];
    uint32_t x = 12345;
    for (uint8_t& b : buf) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (int len = 0; len <= 1100; len++) {
        for (const uint8_t* d : {buf, buf + 1}) {
            uint32_t c32 = 0, c24 = 0;
            uint16_t c16 = 0;
            for (int i = 0; i < len; i++) {
                c24 ^= static_cast<uint32_t>(d[i]) << 16;
                for (int j = 0; j < 8; j++) {
                    c24 = (c24 & 0x800000u) ? ((c24 << 1) ^ 0x864CFBu) & 0xFFFFFFu : c24 << 1;
                }
                c32 ^= d[i];
                for (int j = 0; j < 8; j++) c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
                c16 ^= static_cast<uint16_t>(d[i] << 8);
                for (int j = 0; j < 8; j++) {
                    c16 = static_cast<uint16_t>((c16 & 0x8000u) ? (c16 << 1) ^ 0x1021u : c16 << 1);
                }
            }
            EXPECT_EQ(rtk_crc32(d, len), c32) << len;
            EXPECT_EQ(rtk_crc16(d, len), c16) << len;
            EXPECT_EQ(rtk_crc24q(d, len), c24) << len;
        }
    }
}

TEST(Bits, CrcTables) {
    EXPECT_EQ(tbl_CRC24Q[1], 0x864CFBu);
    EXPECT_EQ(tbl_CRC24Q[2], 0x8AD50Du);
    EXPECT_EQ(tbl_CRC24Q[3], 0x0C99F6u);
    EXPECT_EQ(tbl_CRC24Q[255], 0xDD8538u);
    EXPECT_EQ(tbl_CRC16[1], 0x1021u);
    EXPECT_EQ(tbl_CRC16[3], 0x3063u);
    EXPECT_EQ(tbl_CRC16[255], 0x1EF0u);
    // Every entry against polynomial long division.
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r24 = i << 16, r16 = i << 8;
        for (int k = 0; k < 8; k++) {
            r24 = (r24 & 0x800000u) ? ((r24 << 1) ^ 0x864CFBu) & 0xFFFFFFu : (r24 << 1) & 0xFFFFFFu;
            r16 = (r16 & 0x8000u) ? ((r16 << 1) ^ 0x1021u) & 0xFFFFu : (r16 << 1) & 0xFFFFu;
        }
        EXPECT_EQ(tbl_CRC24Q[i], r24) << i;
        EXPECT_EQ(tbl_CRC16[i], r16) << i;
    }
}

TEST(Bits, Rtcm3Message1005) {
    const int n = sizeof(kMsg1005);
    ASSERT_EQ(getbitu(kMsg1005, 0, 8), 0xD3u);
    int len = static_cast<int>(getbitu(kMsg1005, 14, 10));
    ASSERT_EQ(len + 6, n);
    EXPECT_EQ(rtk_crc24q(kMsg1005, len + 3), getbitu(kMsg1005, (len + 3) * 8, 24));
    EXPECT_EQ(rtk_crc24q(kMsg1005, n), 0u);  // frame with its CRC divides evenly

    // The published contents: message 1005, station 2003, GPS, ECEF position.
    EXPECT_EQ(getbitu(kMsg1005, 24, 12), 1005u);
    EXPECT_EQ(getbitu(kMsg1005, 36, 12), 2003u);
    EXPECT_EQ(getbitu(kMsg1005, 54, 1), 1u);
    auto get38 = [](int pos) {  // 38-bit signed field, 0.0001 m
        return (getbits(kMsg1005, pos, 32) * 64.0 + getbitu(kMsg1005, pos + 32, 6)) * 1e-4;
    };
    EXPECT_NEAR(get38(58), 1114104.5999, 1e-6);
    EXPECT_NEAR(get38(98), -4850729.7108, 1e-6);
    EXPECT_NEAR(get38(138), 3975521.4643, 1e-6);

    // Any single flipped bit breaks the CRC.
    std::vector<uint8_t> m(kMsg1005, kMsg1005 + n);
    for (int bit = 0; bit < n * 8; bit++) {
        m[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        EXPECT_NE(rtk_crc24q(m.data(), n), 0u) << bit;
        m[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
}

namespace {

// Encodes a GPS word from its 24 source data bits and the last two parity
// bits of the previous word by the parity equations of IS-GPS-200 (bit d1 is
// the most significant of the 24).
uint32_t gps_word(uint32_t d24, int d29s, int d30s) {
    auto d = [&](int i) { return static_cast<int>((d24 >> (24 - i)) & 1u); };
    auto x = [&](int star, std::initializer_list<int> idx) {
        int p = star;
        for (int i : idx) p ^= d(i);
        return static_cast<uint32_t>(p);
    };
    uint32_t p[6] = {
        x(d29s, {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23}),
        x(d30s, {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24}),
        x(d29s, {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22}),
        x(d30s, {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23}),
        x(d30s, {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24}),
        x(d29s, {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24}),
    };
    uint32_t data = d30s ? (~d24 & 0xFFFFFFu) : d24;  // transmitted bits
    uint32_t w = (static_cast<uint32_t>(d29s) << 31) | (static_cast<uint32_t>(d30s) << 30) |
                 (data << 6);
    for (int i = 0; i < 6; i++) w |= p[i] << (5 - i);
    return w;
}

}  // namespace

TEST(Bits, GpsWordParity) {
    for (uint32_t d24 : {0x000000u, 0xFFFFFFu, 0x8B0000u, 0x123456u, 0xA5C3E1u}) {
        for (int star = 0; star < 4; star++) {
            uint32_t w = gps_word(d24, star >> 1, star & 1);
            uint8_t data[3] = {};
            ASSERT_EQ(decode_word(w, data), 1) << std::hex << w;
            EXPECT_EQ((data[0] << 16) | (data[1] << 8) | data[2], static_cast<int>(d24));
            for (int bit = 0; bit < 30; bit++) {
                uint8_t keep[3] = {1, 2, 3};
                EXPECT_EQ(decode_word(w ^ (1u << bit), keep), 0) << std::hex << w << " " << bit;
                EXPECT_EQ(keep[0], 1);
                EXPECT_EQ(keep[2], 3);
            }
        }
    }
}

// Bit fields of binary messages, the CRCs of their frames and the parity of
// GPS navigation words.
//
// Bit numbering: bit 0 of a buffer is the most significant bit of byte 0,
// bit 8 the most significant bit of byte 1, and so on. A field of len bits at
// pos occupies bits pos .. pos+len-1, most significant bit first.
#pragma once

#include <cstdint>
#include <cstring>

// Byte-wise tables of the non-reflected CRC-24Q (polynomial 0x864CFB) and
// CRC-16 (polynomial 0x1021): entry i is the remainder of i placed at the top
// of the register.
extern const uint32_t tbl_CRC24Q[256];
extern const uint16_t tbl_CRC16[256];

// Unsigned value of a field of up to 32 bits (of a longer field its last 32
// bits); 0 when len <= 0. Reads only the bytes that hold the field.
uint32_t getbitu(const uint8_t* buff, int pos, int len);
// Field read as a two's-complement number (len 32: the unsigned value
// reinterpreted); 0 when len <= 0.
int32_t getbits(const uint8_t* buff, int pos, int len);
// The same fields read with one 8-byte load, for message decoders whose
// frame buffer is known to hold at least 8 bytes from the field's first byte
// (pos / 8 + 8 <= the buffer's size): 1 <= len <= 32 only. The results equal
// getbitu and getbits.
// (The 8 bytes from the field's first byte, most significant first, shifted
// so that the field's first bit is the top bit.)
inline uint64_t getbits8_load(const uint8_t* buff, int pos) {
    uint64_t v;
    std::memcpy(&v, buff + (pos >> 3), 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v << (pos & 7);
}
inline uint32_t getbitu8(const uint8_t* buff, int pos, int len) {
    return static_cast<uint32_t>(getbits8_load(buff, pos) >> (64 - len));
}
inline int32_t getbits8(const uint8_t* buff, int pos, int len) {
    return static_cast<int32_t>(static_cast<int64_t>(getbits8_load(buff, pos)) >> (64 - len));
}
// Writes the low len bits of data into the field; other bits are kept.
// Nothing happens unless 1 <= len <= 32.
void setbitu(uint8_t* buff, int pos, int len, uint32_t data);
// Writes data in two's complement: bit len-1 is set to the sign of data, then
// the low len bits are written as by setbitu.
void setbits(uint8_t* buff, int pos, int len, int32_t data);

// CRC-32, reflected polynomial 0xEDB88320, register starting at 0, no final
// XOR; the values of the bit-by-bit definition, folded in eight bytes at a
// time from tables like the two CRCs below. 0 when len <= 0.
uint32_t rtk_crc32(const uint8_t* buff, int len);
// The same CRC-32 continued from the register value crc over len more bytes
// (rtk_crc32 is rtk_crc32_update(0, ...)). The gzip check value of data is
// ~rtk_crc32_update(~0u, data, len), continued the same way by complementing.
uint32_t rtk_crc32_update(uint32_t crc, const uint8_t* buff, size_t len);
// CRC-24Q (RTCM 3, SBAS): register starting at 0, no reflection, no final
// XOR. 0 when len <= 0.
uint32_t rtk_crc24q(const uint8_t* buff, int len);
// CRC-16 polynomial 0x1021, register starting at 0, no reflection, no final
// XOR. 0 when len <= 0.
uint16_t rtk_crc16(const uint8_t* buff, int len);

// Checks the parity of a GPS navigation word: bits 31-30 hold D29* and D30*
// of the previous word, bits 29-6 the data bits d1..d24, bits 5-0 the parity
// D25..D30. On success writes the 24 data bits (inverted back when D30* is
// set) to data[0..2] and returns 1; returns 0 on a parity failure with data
// untouched.
int decode_word(uint32_t word, uint8_t* data);

// Bit fields, CRCs and GPS word parity.
#include "core/bits.h"

#include "core/trace.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

const uint32_t tbl_CRC24Q[256] = {
    0x000000, 0x864CFB, 0x8AD50D, 0x0C99F6, 0x93E6E1, 0x15AA1A, 0x1933EC, 0x9F7F17,
    0xA18139, 0x27CDC2, 0x2B5434, 0xAD18CF, 0x3267D8, 0xB42B23, 0xB8B2D5, 0x3EFE2E,
    0xC54E89, 0x430272, 0x4F9B84, 0xC9D77F, 0x56A868, 0xD0E493, 0xDC7D65, 0x5A319E,
    0x64CFB0, 0xE2834B, 0xEE1ABD, 0x685646, 0xF72951, 0x7165AA, 0x7DFC5C, 0xFBB0A7,
    0x0CD1E9, 0x8A9D12, 0x8604E4, 0x00481F, 0x9F3708, 0x197BF3, 0x15E205, 0x93AEFE,
    0xAD50D0, 0x2B1C2B, 0x2785DD, 0xA1C926, 0x3EB631, 0xB8FACA, 0xB4633C, 0x322FC7,
    0xC99F60, 0x4FD39B, 0x434A6D, 0xC50696, 0x5A7981, 0xDC357A, 0xD0AC8C, 0x56E077,
    0x681E59, 0xEE52A2, 0xE2CB54, 0x6487AF, 0xFBF8B8, 0x7DB443, 0x712DB5, 0xF7614E,
    0x19A3D2, 0x9FEF29, 0x9376DF, 0x153A24, 0x8A4533, 0x0C09C8, 0x00903E, 0x86DCC5,
    0xB822EB, 0x3E6E10, 0x32F7E6, 0xB4BB1D, 0x2BC40A, 0xAD88F1, 0xA11107, 0x275DFC,
    0xDCED5B, 0x5AA1A0, 0x563856, 0xD074AD, 0x4F0BBA, 0xC94741, 0xC5DEB7, 0x43924C,
    0x7D6C62, 0xFB2099, 0xF7B96F, 0x71F594, 0xEE8A83, 0x68C678, 0x645F8E, 0xE21375,
    0x15723B, 0x933EC0, 0x9FA736, 0x19EBCD, 0x8694DA, 0x00D821, 0x0C41D7, 0x8A0D2C,
    0xB4F302, 0x32BFF9, 0x3E260F, 0xB86AF4, 0x2715E3, 0xA15918, 0xADC0EE, 0x2B8C15,
    0xD03CB2, 0x567049, 0x5AE9BF, 0xDCA544, 0x43DA53, 0xC596A8, 0xC90F5E, 0x4F43A5,
    0x71BD8B, 0xF7F170, 0xFB6886, 0x7D247D, 0xE25B6A, 0x641791, 0x688E67, 0xEEC29C,
    0x3347A4, 0xB50B5F, 0xB992A9, 0x3FDE52, 0xA0A145, 0x26EDBE, 0x2A7448, 0xAC38B3,
    0x92C69D, 0x148A66, 0x181390, 0x9E5F6B, 0x01207C, 0x876C87, 0x8BF571, 0x0DB98A,
    0xF6092D, 0x7045D6, 0x7CDC20, 0xFA90DB, 0x65EFCC, 0xE3A337, 0xEF3AC1, 0x69763A,
    0x578814, 0xD1C4EF, 0xDD5D19, 0x5B11E2, 0xC46EF5, 0x42220E, 0x4EBBF8, 0xC8F703,
    0x3F964D, 0xB9DAB6, 0xB54340, 0x330FBB, 0xAC70AC, 0x2A3C57, 0x26A5A1, 0xA0E95A,
    0x9E1774, 0x185B8F, 0x14C279, 0x928E82, 0x0DF195, 0x8BBD6E, 0x872498, 0x016863,
    0xFAD8C4, 0x7C943F, 0x700DC9, 0xF64132, 0x693E25, 0xEF72DE, 0xE3EB28, 0x65A7D3,
    0x5B59FD, 0xDD1506, 0xD18CF0, 0x57C00B, 0xC8BF1C, 0x4EF3E7, 0x426A11, 0xC426EA,
    0x2AE476, 0xACA88D, 0xA0317B, 0x267D80, 0xB90297, 0x3F4E6C, 0x33D79A, 0xB59B61,
    0x8B654F, 0x0D29B4, 0x01B042, 0x87FCB9, 0x1883AE, 0x9ECF55, 0x9256A3, 0x141A58,
    0xEFAAFF, 0x69E604, 0x657FF2, 0xE33309, 0x7C4C1E, 0xFA00E5, 0xF69913, 0x70D5E8,
    0x4E2BC6, 0xC8673D, 0xC4FECB, 0x42B230, 0xDDCD27, 0x5B81DC, 0x57182A, 0xD154D1,
    0x26359F, 0xA07964, 0xACE092, 0x2AAC69, 0xB5D37E, 0x339F85, 0x3F0673, 0xB94A88,
    0x87B4A6, 0x01F85D, 0x0D61AB, 0x8B2D50, 0x145247, 0x921EBC, 0x9E874A, 0x18CBB1,
    0xE37B16, 0x6537ED, 0x69AE1B, 0xEFE2E0, 0x709DF7, 0xF6D10C, 0xFA48FA, 0x7C0401,
    0x42FA2F, 0xC4B6D4, 0xC82F22, 0x4E63D9, 0xD11CCE, 0x575035, 0x5BC9C3, 0xDD8538,
};
const uint16_t tbl_CRC16[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
    0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE,
    0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485,
    0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4,
    0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC,
    0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B,
    0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12,
    0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49,
    0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78,
    0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F,
    0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E,
    0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256,
    0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405,
    0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C,
    0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB,
    0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92,
    0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9,
    0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8,
    0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};

uint32_t getbitu(const uint8_t* buff, int pos, int len) {
    if (len <= 0) return 0;
    if (len > 32) {  // only the last 32 bits of a longer field are kept
        pos += len - 32;
        len = 32;
    }
    // the (at most five) bytes holding the field, most significant first
    const uint8_t* p = buff + (pos >> 3);
    const int off = pos & 7, nbyte = (off + len + 7) >> 3;
    uint64_t v;
    switch (nbyte) {
        case 1: v = p[0]; break;
        case 2: v = static_cast<uint64_t>(p[0]) << 8 | p[1]; break;
        case 3: v = static_cast<uint64_t>(p[0]) << 16 | static_cast<uint64_t>(p[1]) << 8 | p[2]; break;
        case 4:
            v = static_cast<uint64_t>(p[0]) << 24 | static_cast<uint64_t>(p[1]) << 16 |
                static_cast<uint64_t>(p[2]) << 8 | p[3];
            break;
        default:
            v = static_cast<uint64_t>(p[0]) << 32 | static_cast<uint64_t>(p[1]) << 24 |
                static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 8 | p[4];
            break;
    }
    v >>= nbyte * 8 - off - len;
    return static_cast<uint32_t>(v & (~0ull >> (64 - len)));
}

int32_t getbits(const uint8_t* buff, int pos, int len) {
    uint32_t bits = getbitu(buff, pos, len);
    if (len <= 0 || len >= 32) return static_cast<int32_t>(bits);
    if (!(bits & (1u << (len - 1)))) return static_cast<int32_t>(bits);
    return static_cast<int32_t>(bits | (~0u << len));  // extend the sign
}

void setbitu(uint8_t* buff, int pos, int len, uint32_t data) {
    if (len <= 0 || len > 32) return;
    uint32_t mask = 1u << (len - 1);
    for (int i = pos; i < pos + len; i++, mask >>= 1) {
        uint8_t bit = static_cast<uint8_t>(1u << (7 - i % 8));
        if (data & mask) {
            buff[i / 8] |= bit;
        } else {
            buff[i / 8] &= static_cast<uint8_t>(~bit);
        }
    }
}

void setbits(uint8_t* buff, int pos, int len, int32_t data) {
    if (len <= 0 || len > 32) return;
    uint32_t u = static_cast<uint32_t>(data);
    uint32_t sign = 1u << (len - 1);
    if (data < 0) {
        u |= sign;
    } else {
        u &= ~sign;
    }
    setbitu(buff, pos, len, u);
}

// Slicing-by-8 tables of the three CRCs below: entry [k][i] is the register
// after byte i followed by k zero bytes, so eight bytes are folded in with
// eight independent look-ups (the same values as one byte at a time). The
// CRC-16 (short, frequent SBP and BINEX frames) and the CRC-32 (long NovAtel
// and Unicore logs) have sixteen tables and fold in sixteen bytes a step:
// half the chains of dependent look-ups per byte.
namespace {

constexpr int CRC32_SLICES = 16;

struct crc16_tables {
    uint16_t t[16][256];
};
struct crc32_tables {
    uint32_t t[CRC32_SLICES][256];
};
// CRC-24Q with its register kept in the top 24 bits of 32 (a CRC-32 with the
// polynomial 0x864CFB00): entry [0][i] is tbl_CRC24Q[i] << 8.
constexpr int CRC24_SLICES = 16;     // bytes per step of the CRC-24Q tables
struct crc24_tables {
    uint32_t t[CRC24_SLICES][256];
};

constexpr crc16_tables make_crc16_tables() {
    crc16_tables c{};
    for (int i = 0; i < 256; i++) {
        uint16_t v = static_cast<uint16_t>(i << 8);
        for (int j = 0; j < 8; j++) {
            v = static_cast<uint16_t>((v & 0x8000u) ? (v << 1) ^ 0x1021u : v << 1);
        }
        c.t[0][i] = v;
    }
    for (int k = 1; k < 16; k++) {
        for (int i = 0; i < 256; i++) {
            uint16_t v = c.t[k - 1][i];
            c.t[k][i] = static_cast<uint16_t>((v << 8) ^ c.t[0][v >> 8]);
        }
    }
    return c;
}

constexpr crc32_tables make_crc32_tables() {
    crc32_tables c{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v = i;
        for (int j = 0; j < 8; j++) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        c.t[0][i] = v;
    }
    for (int k = 1; k < CRC32_SLICES; k++) {
        for (int i = 0; i < 256; i++) {
            uint32_t v = c.t[k - 1][i];
            c.t[k][i] = (v >> 8) ^ c.t[0][v & 0xFFu];
        }
    }
    return c;
}

constexpr crc24_tables make_crc24_tables() {
    crc24_tables c{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v = i << 24;
        for (int j = 0; j < 8; j++) v = (v & 0x80000000u) ? (v << 1) ^ 0x864CFB00u : v << 1;
        c.t[0][i] = v;
    }
    for (int k = 1; k < CRC24_SLICES; k++) {
        for (int i = 0; i < 256; i++) {
            uint32_t v = c.t[k - 1][i];
            c.t[k][i] = (v << 8) ^ c.t[0][v >> 24];
        }
    }
    return c;
}

constexpr crc16_tables CRC16_T = make_crc16_tables();
constexpr crc24_tables CRC24_T = make_crc24_tables();
constexpr crc32_tables CRC32_T = make_crc32_tables();

}  // namespace

uint32_t rtk_crc32(const uint8_t* buff, int len) {
    TRACE(4, "rtk_crc32: len=%d\n", len);
    return len > 0 ? rtk_crc32_update(0, buff, (size_t)len) : 0;
}

uint32_t rtk_crc32_update(uint32_t crc, const uint8_t* buff, size_t len) {
    size_t i = 0;
    const auto& t = CRC32_T.t;
    auto le32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    };
    for (; i + 16 <= len; i += 16) {
        const uint8_t* p = buff + i;
        crc ^= le32(p);
        crc = t[15][crc & 0xFFu] ^ t[14][(crc >> 8) & 0xFFu] ^ t[13][(crc >> 16) & 0xFFu] ^
              t[12][crc >> 24] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
              t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^
              t[1][p[14]] ^ t[0][p[15]];
    }
    for (; i + 8 <= len; i += 8) {
        const uint8_t* p = buff + i;
        crc ^= le32(p);
        crc = t[7][crc & 0xFFu] ^ t[6][(crc >> 8) & 0xFFu] ^ t[5][(crc >> 16) & 0xFFu] ^
              t[4][crc >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < len; i++) crc = (crc >> 8) ^ t[0][(crc ^ buff[i]) & 0xFFu];
    return crc;
}

namespace {

// The table steps of the CRC-24Q over len bytes from the register r (kept in
// the top 24 bits of 32).
uint32_t crc24_steps(uint32_t r, const uint8_t* buff, int len) {
    int i = 0;
    const auto& t = CRC24_T.t;
    auto be32 = [](const uint8_t* p) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    };
    // 16 bytes a step: the register's four lookups, on the step's chain, and
    // twelve of the data alone beside them
    for (; i + 16 <= len; i += 16) {
        const uint8_t* p = buff + i;
        const uint32_t d = t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^
                           t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                           t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        r ^= be32(p);
        r = t[15][r >> 24] ^ t[14][(r >> 16) & 0xFFu] ^ t[13][(r >> 8) & 0xFFu] ^
            t[12][r & 0xFFu] ^ d;
    }
    for (; i + 8 <= len; i += 8) {
        const uint8_t* p = buff + i;
        r ^= be32(p);
        r = t[7][r >> 24] ^ t[6][(r >> 16) & 0xFFu] ^ t[5][(r >> 8) & 0xFFu] ^ t[4][r & 0xFFu] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < len; i++) r = (r << 8) ^ t[0][(r >> 24) ^ buff[i]];
    return r;
}

// The table steps of the CRC-16 over len bytes from the register crc.
uint32_t crc16_steps(uint32_t crc, const uint8_t* buff, int len) {
    int i = 0;
    const auto& t = CRC16_T.t;
    for (; i + 16 <= len; i += 16) {
        const uint8_t* p = buff + i;
        crc = static_cast<uint32_t>(t[15][(crc >> 8) ^ p[0]] ^ t[14][(crc & 0xFFu) ^ p[1]] ^
                                    t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^
                                    t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
                                    t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^
                                    t[1][p[14]] ^ t[0][p[15]]);
    }
    // the rest (under 16 bytes) in steps of 8, 4, 2 and 1
    if (i + 8 <= len) {
        const uint8_t* p = buff + i;
        crc = static_cast<uint32_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFFu) ^ p[1]] ^
                                    t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                    t[1][p[6]] ^ t[0][p[7]]);
        i += 8;
    }
    if (i + 4 <= len) {
        const uint8_t* p = buff + i;
        crc = static_cast<uint32_t>(t[3][(crc >> 8) ^ p[0]] ^ t[2][(crc & 0xFFu) ^ p[1]] ^
                                    t[1][p[2]] ^ t[0][p[3]]);
        i += 4;
    }
    if (i + 2 <= len) {
        const uint8_t* p = buff + i;
        crc = static_cast<uint32_t>(t[1][(crc >> 8) ^ p[0]] ^ t[0][(crc & 0xFFu) ^ p[1]]);
        i += 2;
    }
    if (i < len) crc = ((crc << 8) & 0xFFFFu) ^ t[0][((crc >> 8) ^ buff[i]) & 0xFFu];
    return crc;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CRC_CLMUL 1

// x^n modulo a CRC polynomial of degree w (poly with its x^w term).
constexpr uint64_t crc_xpow(int n, int w, uint32_t poly) {
    uint32_t r = 1;
    for (int i = 0; i < n; i++) {
        r <<= 1;
        if ((r >> w) & 1u) r ^= poly;
    }
    return r;
}

// Byte shuffles of a first block of h = 1..16 bytes: its bytes reversed
// into the low h bytes (most significant first), zeros above.
struct crc_headmasks {
    alignas(16) uint8_t m[17][16];
};
constexpr crc_headmasks make_crc_headmasks() {
    crc_headmasks c{};
    for (int h = 1; h <= 16; h++) {
        for (int k = 0; k < 16; k++) c.m[h][k] = static_cast<uint8_t>(k < h ? h - 1 - k : 0x80);
    }
    return c;
}
constexpr crc_headmasks CRC_HEADMASKS = make_crc_headmasks();

// Long buffers on processors with carry-less multiplication: 16-byte
// blocks, most significant byte first, folded into a 128-bit value of the
// same remainder modulo the polynomial (its high and low halves times k192
// = x^192 and k128 = x^128 modulo the polynomial, of degree under 64, plus
// the next block). The first block is the first len % 16 bytes (16 when
// that is 0) with zeros in front, which leave a CRC from register 0 as it
// is; so every byte is folded. The value's 16 bytes go to v, which then
// goes through the table steps from register 0. len >= 16.
__attribute__((target("pclmul,ssse3"))) void crc_clmul_fold(const uint8_t* buff, int len,
                                                            uint64_t k192, uint64_t k128,
                                                            uint8_t* v) {
    const __m128i rev = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(k192), static_cast<long long>(k128));
    const int h = len % 16 ? len % 16 : 16;
    const __m128i head = _mm_load_si128(reinterpret_cast<const __m128i*>(CRC_HEADMASKS.m[h]));
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buff)), head);
    for (int i = h; i < len; i += 16) {
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buff + i)), rev);
        a = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11),
                                        _mm_clmulepi64_si128(a, k, 0x00)),
                          b);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_shuffle_epi8(a, rev));
}

constexpr int CRC24_CLMUL_MIN = 17;  // shortest CRC-24Q input folded by multiplication

// Whether this processor has the instructions (asked once).
bool crc_has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

uint16_t rtk_crc16(const uint8_t* buff, int len) {
    TRACE(4, "rtk_crc16: len=%d\n", len);
#ifdef CRC_CLMUL
    // from about 128 bytes on the multiplications are the quicker
    if (len >= 128 && crc_has_clmul()) {
        constexpr uint64_t k192 = crc_xpow(192, 16, 0x11021u), k128 = crc_xpow(128, 16, 0x11021u);
        uint8_t v[16];
        crc_clmul_fold(buff, len, k192, k128, v);
        return static_cast<uint16_t>(crc16_steps(0, v, 16));
    }
#endif
    return static_cast<uint16_t>(crc16_steps(0, buff, len));
}

uint32_t rtk_crc24q(const uint8_t* buff, int len) {
    TRACE(4, "rtk_crc24q: len=%d\n", len);
#ifdef CRC_CLMUL
    // the fold's end (16 bytes through the tables) pays from two blocks on
    if (len >= CRC24_CLMUL_MIN && crc_has_clmul()) {
        constexpr uint64_t k192 = crc_xpow(192, 24, 0x1864CFBu);
        constexpr uint64_t k128 = crc_xpow(128, 24, 0x1864CFBu);
        uint8_t v[16];
        crc_clmul_fold(buff, len, k192, k128, v);
        return crc24_steps(0, v, 16) >> 8;
    }
#endif
    return crc24_steps(0, buff, len) >> 8;
}

// Parity (XOR of all bits) of a 32-bit value.
static uint32_t parity32(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

int decode_word(uint32_t word, uint8_t* data) {
    static const uint32_t hamming[] = {0xBB1F3480u, 0x5D8F9A40u, 0xAEC7CD00u,
                                       0x5763E680u, 0x6BB1F340u, 0x8B7A89C0u};
    TRACE(5, "decodeword: word=%08x\n", word);
    if (word & 0x40000000u) word ^= 0x3FFFFFC0u;  // D30* set: data inverted
    uint32_t parity = 0;
    for (uint32_t mask : hamming) parity = (parity << 1) | parity32(word & mask);
    if (parity != (word & 0x3Fu)) return 0;
    for (int i = 0; i < 3; i++) data[i] = static_cast<uint8_t>(word >> (22 - i * 8));
    return 1;
}

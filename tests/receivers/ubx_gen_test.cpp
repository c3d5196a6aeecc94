// u-blox command generator: configuration messages built from text lines,
// checked against the message layouts of the receiver interface
// description (bytes written out by hand) and its Fletcher checksum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "receivers/raw.h"
#include "receivers/ubx.h"
#include "ubx_testutil.h"

using namespace ubxtest;

namespace {

bytes gen(const char* text)
{
    bytes buff(MAXRAWLEN, 0);
    int n = gen_ubx(text, buff.data());
    buff.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buff;
}

TEST(UbxGen, RateMessage)
{
    // CFG-RATE: measRate 1000 ms, navRate 1, timeRef 1
    bytes want = frame(0x06, 0x08, {0xE8, 0x03, 0x01, 0x00, 0x01, 0x00});
    ASSERT_EQ(want.size(), 14u);
    EXPECT_EQ(gen("CFG-RATE 1000 1 1"), want);
    bytes hex = gen("CFG-RATE 0x3E8 1 1");
    EXPECT_EQ(hex, want);
    // missing fields are zero
    EXPECT_EQ(gen("CFG-RATE 1000"), frame(0x06, 0x08, {0xE8, 0x03, 0, 0, 0, 0}));
}

TEST(UbxGen, FieldTypesAndDefaults)
{
    EXPECT_EQ(gen("CFG-MSG"), frame(0x06, 0x01, bytes(8, 0)));
    // CFG-MSG class 2 id 0x15 rates on six ports
    EXPECT_EQ(gen("CFG-MSG 2 0x15 0 1 0 1 0 0"),
              frame(0x06, 0x01, {0x02, 0x15, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}));
    // CFG-TP: U4 U4 I1 U1 U2 I2 I2 I4 with negative values
    EXPECT_EQ(gen("CFG-TP 1000000 100000 -1 1 0 -50 0 -2"),
              frame(0x06, 0x07, {0x40, 0x42, 0x0F, 0x00, 0xA0, 0x86, 0x01, 0x00, 0xFF, 0x01,
                                 0x00, 0x00, 0xCE, 0xFF, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    // CFG-DAT: R8 R8 then seven R4
    bytes dat(2 * 8 + 7 * 4, 0);
    put_r8(dat, 0, 6378137.0);
    put_r8(dat, 8, 298.257223563);
    put_r4(dat, 16, 1.5f);
    EXPECT_EQ(gen("CFG-DAT 6378137.0 298.257223563 1.5"), frame(0x06, 0x06, dat));
    // CFG-USB: six U2 then three S32 texts, blank filled
    bytes usb(12 + 96, ' ');
    for (int i = 0; i < 12; i++) usb[i] = 0;
    usb[0] = 0x46;
    usb[1] = 0x15;
    std::memcpy(&usb[12], "u-blox", 6);
    std::memcpy(&usb[44], "0123456789012345678901234567890123456789", 32);
    EXPECT_EQ(gen("CFG-USB 0x1546 0 0 0 0 0 u-blox 0123456789012345678901234567890123456789"),
              frame(0x06, 0x1B, usb));
    // tokens beyond the field list are single bytes
    EXPECT_EQ(gen("CFG-RXM 1 2 3 4"), frame(0x06, 0x11, {1, 2, 3, 4}));
}

TEST(UbxGen, Valset)
{
    EXPECT_EQ(gen("CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 100"),
              frame(0x06, 0x8A, {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x21, 0x30, 0x64, 0x00}));
    // key identifiers and value sizes of the interface description
    struct row {
        const char* key;
        const char* value;
        uint32_t id;
        bytes val;
    };
    const row rows[] = {
        {"GEOFENCE-CONFLVL", "3", 0x20240011, {3}},
        {"GEOFENCE-FENCE1_LAT", "-1", 0x40240021, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"GEOFENCE-FENCE1_RAD", "70000", 0x40240023, {0x70, 0x11, 0x01, 0x00}},
        {"NAVSPG-WKNROLLOVER", "2099", 0x30110017, {0x33, 0x08}},
        {"NAVSPG-INFIL_MINELEV", "-5", 0x201100A4, {0xFB}},
        {"TP-ANT_CABLEDELAY", "-50", 0x30050001, {0xCE, 0xFF}},
        {"RINV-CHUNK0", "4294967297", 0x50C70004, {1, 0, 0, 0, 1, 0, 0, 0}},
        {"MSGOUT-UBX_RXM_RAWX_UART1", "1", 0x209102A5, {1}},
        {"MSGOUT-UBX_RXM_SFRBX_UART1", "1", 0x20910232, {1}},
        {"SIGNAL-GPS_L2C_ENA", "1", 0x10310003, {1}},
        {"USBOUTPROT-RTCM3X", "0", 0x10780004, {0}},
    };
    for (const row& r : rows) {
        std::string line = std::string("CFG-VALSET 0 1 0 0 CFG-") + r.key + " " + r.value;
        bytes p = {0x00, 0x01, 0x00, 0x00, static_cast<uint8_t>(r.id), static_cast<uint8_t>(r.id >> 8),
                   static_cast<uint8_t>(r.id >> 16), static_cast<uint8_t>(r.id >> 24)};
        p.insert(p.end(), r.val.begin(), r.val.end());
        EXPECT_EQ(gen(line.c_str()), frame(0x06, 0x8A, p)) << r.key;
    }
    // R8 and R4 values
    bytes maja = {0, 1, 0, 0, 0x62, 0x00, 0x11, 0x50, 0, 0, 0, 0, 0, 0, 0, 0};
    put_r8(maja, 8, 6378137.0);
    EXPECT_EQ(gen("CFG-VALSET 0 1 0 0 CFG-NAVSPG-USRDAT_MAJA 6378137.0"), frame(0x06, 0x8A, maja));
    bytes dx = {0, 1, 0, 0, 0x64, 0x00, 0x11, 0x40, 0, 0, 0, 0};
    put_r4(dx, 8, -1.25f);
    EXPECT_EQ(gen("CFG-VALSET 0 1 0 0 CFG-NAVSPG-USRDAT_DX -1.25"), frame(0x06, 0x8A, dx));
}

TEST(UbxGen, RefusedLines)
{
    const char* bad[] = {
        "",
        "MON-VER",
        "CFG-NOSUCH 1 2",
        "CFG-VALSET 0 1 0 0 CFG-RATE-NOSUCH 100",
        "CFG-VALSET 0 1 0 0 RATE-MEAS 100",
        "CFG-VALSET 0 1 0 0 CFG-RATE-MEAS",
        "CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 100 7",
    };
    for (const char* b : bad) EXPECT_TRUE(gen(b).empty()) << b;
    std::string longline = "CFG-RATE " + std::string(1100, '1');
    EXPECT_TRUE(gen(longline.c_str()).empty());
}

TEST(UbxGen, PublishedLayouts)
{
    // CFG-TMODE3 (40 bytes): version, reserved, flags, three I4
    // coordinates in cm, three I1 high-precision parts in 0.1 mm, a
    // reserved byte, fixedPosAcc, svinMinDur, svinAccLimit, 8 reserved
    bytes tm(40, 0);
    tm[2] = 2;  // fixed mode
    put_u4(tm, 4, static_cast<uint32_t>(-274567800));
    put_u4(tm, 8, static_cast<uint32_t>(-312345670));
    put_u4(tm, 12, 456789120);
    tm[16] = 12;
    tm[17] = static_cast<uint8_t>(-34);
    tm[18] = 56;
    put_u4(tm, 20, 100);
    put_u4(tm, 24, 60);
    put_u4(tm, 28, 30000);
    EXPECT_EQ(gen("CFG-TMODE3 0 0 2 -274567800 -312345670 456789120 12 -34 56 0 100 60 30000"),
              frame(0x06, 0x71, tm));
    // survey-in: 60 s and 2 m (20000 x 0.1 mm) land in svinMinDur and
    // svinAccLimit
    bytes svin(40, 0);
    svin[2] = 1;
    put_u4(svin, 24, 60);
    put_u4(svin, 28, 20000);
    EXPECT_EQ(gen("CFG-TMODE3 0 0 1 0 0 0 0 0 0 0 0 60 20000"), frame(0x06, 0x71, svin));
    // CFG-NAVX5 is 40 bytes with useAdr last, CFG-ODO 20 bytes
    bytes nx(40, 0);
    put_u2(nx, 0, 2);
    put_u2(nx, 18, 2099);  // wknRollover
    put_u2(nx, 30, 100);   // aopOrbMaxErr
    nx[39] = 1;            // useAdr
    EXPECT_EQ(gen("CFG-NAVX5 2 0 0 0 0 0 0 0 0 0 0 0 0 2099 0 0 0 0 0 0 0 0 0 0 100 0 0 0 0 1"),
              frame(0x06, 0x23, nx));
    EXPECT_EQ(gen("CFG-NAVX5"), frame(0x06, 0x23, bytes(40, 0)));
    bytes odo(20, 0);
    odo[4] = 1;    // flags: useODO
    odo[12] = 10;  // cogMaxSpeed
    odo[17] = 76;  // cogLpGain
    EXPECT_EQ(gen("CFG-ODO 0 0 0 0 1 0 0 0 0 0 0 0 10 0 0 0 0 76"), frame(0x06, 0x1E, odo));
    // CFG-TMODE2 is message 0x3D (28 bytes): survey-in of 60 s and 2 m
    bytes tm2(28, 0);
    tm2[0] = 1;
    put_u4(tm2, 20, 60);
    put_u4(tm2, 24, 2000);
    EXPECT_EQ(gen("CFG-TMODE2 1 0 0 0 0 0 0 60 2000"), frame(0x06, 0x3D, tm2));
    // CFG-FXN: nine U4 (36 bytes), baseTow last; CFG-PM2 44 bytes
    bytes fxn(36, 0);
    put_u4(fxn, 32, 3600);
    EXPECT_EQ(gen("CFG-FXN 0 0 0 0 0 0 0 0 3600"), frame(0x06, 0x0E, fxn));
    bytes pm2(44, 0);
    pm2[0] = 1;
    put_u4(pm2, 8, 1000);   // updatePeriod
    put_u4(pm2, 12, 10000); // searchPeriod
    EXPECT_EQ(gen("CFG-PM2 1 0 0 0 0 1000 10000"), frame(0x06, 0x3B, pm2));
    // CFG-TXSLOT (16 bytes): version, enable, refTp, reserved, then the
    // end times of the three slots as U4; a receiver refuses any other length
    bytes slot(16, 0);
    slot[1] = 0x08;  // enable on USB
    put_u4(slot, 4, 100000);
    put_u4(slot, 8, 200000);
    put_u4(slot, 12, 300000);
    EXPECT_EQ(gen("CFG-TXSLOT 0 0x08 0 0 100000 200000 300000"), frame(0x06, 0x53, slot));
    EXPECT_EQ(gen("CFG-TXSLOT"), frame(0x06, 0x53, bytes(16, 0)));
}

TEST(UbxGen, FieldValuesAtTheirLimits)
{
    // every integer field takes its whole unsigned range, two's complement
    // down to the signed minimum, and hexadecimal bit patterns
    EXPECT_EQ(gen("CFG-RATE 65535 -1 +1"), frame(0x06, 0x08, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
    EXPECT_EQ(gen("CFG-RATE -32768 0xFFFF 0"), frame(0x06, 0x08, {0x00, 0x80, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(gen("CFG-TP 4294967295 -2147483648 -128 255"),
              frame(0x06, 0x07, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x80, 0xFF,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // VALSET values: hexadecimal as in every other field, the U8 range whole
    bytes meas = {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x21, 0x30, 0x64, 0x00};
    EXPECT_EQ(gen("CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 0x64"), frame(0x06, 0x8A, meas));
    bytes chunk(16, 0xFF);
    const uint8_t head[] = {0, 1, 0, 0, 0x04, 0x00, 0xC7, 0x50};
    std::memcpy(chunk.data(), head, sizeof(head));
    EXPECT_EQ(gen("CFG-VALSET 0 1 0 0 CFG-RINV-CHUNK0 18446744073709551615"),
              frame(0x06, 0x8A, chunk));
}

TEST(UbxGen, BadArgumentsBuildNothing)
{
    // a field that is no number of its type, or does not fit its bytes,
    // would otherwise reach the receiver as some other value (70000 as
    // 4464, "100ms" as 100, "0x64" in a VALSET value as 0)
    const char* bad[] = {
        "CFG-RATE 70000 1 1",
        "CFG-RATE 1OOO 1 1",
        "CFG-RATE abc",
        "CFG-RATE 1000 1 1 256",
        "CFG-RATE -32769",
        "CFG-MSG 2 0x1G",
        "CFG-MSG 2 0x",
        "CFG-MSG 2 -0x15",
        "CFG-TP 1000000 100000 -129",
        "CFG-TP 4294967296",
        "CFG-DAT 6378137.0 x",
        "CFG-DAT 6378137.0 298.257223563 1e40",
        "CFG-DAT nan",
        "CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 100ms",
        "CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 65536",
        "CFG-VALSET 0 1 0 0 CFG-RATE-MEAS 1.5",
        "CFG-VALSET 0 1 0 0 CFG-SIGNAL-GPS_L2C_ENA 2",
        "CFG-VALSET 0 1 0 0 CFG-NAVSPG-INFIL_MINELEV -129",
        "CFG-VALSET 0 1 0 0 CFG-RINV-CHUNK0 18446744073709551616",
        "CFG-VALSET 0 1 0 0 CFG-NAVSPG-USRDAT_DX 1m",
        "CFG-VALSET 0 256 0 0 CFG-RATE-MEAS 100",
        "CFG-VALSET x 1 0 0 CFG-RATE-MEAS 100",
    };
    for (const char* b : bad) EXPECT_TRUE(gen(b).empty()) << b;
}

TEST(UbxGen, MessagesDecodeAsUbxFrames)
{
    // what the generator builds passes the decoder's framing (unknown type: 0)
    ubxraw raw;
    for (const char* l : {"CFG-PRT 1 0 0 2240 115200 1 1 0 0", "CFG-NAV5 0xFFFF 8 3",
                          "CFG-VALSET 0 7 0 0 CFG-MSGOUT-UBX_RXM_RAWX_USB 1"}) {
        bytes m = gen(l);
        ASSERT_FALSE(m.empty()) << l;
        EXPECT_TRUE(feed(raw.get(), m).empty()) << l;
    }
}

} // namespace

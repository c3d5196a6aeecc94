// gzip decompression against the gzip program: the shared recordings and
// products, files the program made from known bytes (stored, fixed and
// dynamic blocks), and hand-made members for the choices the format leaves
// (made with a deflate bit writer of our own, their results as that program
// gives them).
#include "core/gzip.h"

#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"
#include "core/platform.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace {

using testutil::slurp;

// The program's result for file: its output when it succeeds.
bool program_gunzip(const std::string& file, const std::string& out) {
    const char* argv[] = {"gzip", "-f", "-d", "-c", "--", file.c_str(), nullptr};
    return plat_run("gzip", argv, nullptr, out.c_str()) == 0;
}

int decompress(const std::string& in, std::string& out, std::string& msg) {
    out.clear();
    return gzip_decompress(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out, msg,
                           "f.gz");
}

// The type of the first block of a member without optional header fields.
int first_block_type(const std::string& gz) { return ((uint8_t)gz[10] >> 1) & 3; }

const std::string EOF_MSG = "\ngzip: f.gz: unexpected end of file\n";
const std::string CRC_MSG = "\ngzip: f.gz: invalid compressed data--crc error\n";
const std::string LEN_MSG = "\ngzip: f.gz: invalid compressed data--length error\n";
const std::string FMT_MSG = "\ngzip: f.gz: invalid compressed data--format violated\n";

// An empty member, as the program writes it for no input.
const std::string EMPTY("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);

}  // namespace

class GzipTest : public TmpDirTest {};

// Every gzip file of the shared data decompresses to the program's bytes,
// through rtk_uncompress as the readers see it.
TEST_F(GzipTest, SharedFilesEqualTheProgramsOutput) {
    static const char* const files[] = {
        "aux/CKMG0020.22I.gz",
        "aux/CKMG0080.09I.gz",
        "aux/CKMG0090.21I.gz",
        "aux/eop/eopc04_14_IAU2000.62-now.gz",
        "aux/igs05_1568.atx.gz",
        "aux/igs14_small.atx.gz",
        "aux/jplg0010.17i.gz",
        "precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
        "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
        "precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz",
        "precise/2021-118/GBM0MGXRAP_20211180000_01D_05M_ORB.SP3.gz",
        "precise/2021-118/grg21553_fullday.sp3.gz",
        "precise/2023-008/COD0OPSFIN_20230080000_01D_05M_ORB.SP3.gz",
        "precise/2023-008/GFZ0MGXRAP_20230080000_01D_05M_ORB.SP3.gz",
        "precise/misc/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz",
        "precise/misc/ESA0OPSRAP_20232390000_01D_15M_ORB.SP3.gz",
        "raw/novatel/gavlab/test1_rcvr1.ASC.gz",
        "raw/novatel/gavlab/test1_rcvr2.ASC.gz",
        "raw/novatel/gavlab/test2_rcvr1.ASC.gz",
        "raw/novatel/gavlab/test2_rcvr1_decompressed.ASC.gz",
        "raw/novatel/gavlab/test2_rcvr2.ASC.gz",
        "raw/ubx/2018-277_galway/base-20181004-1236.ubx.gz",
        "raw/ubx/2018-277_galway/base-20181004-1452.ubx.gz",
        "raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz",
        "raw/ubx/2018-277_galway/rover-20181004-1532.ubx.gz",
        "rinex/2005-224_onsa/onsa2240.05o.gz",
        "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz",
        "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
        "rinex/2020-177_esbc/MOJN00DNK_R_20201770000_01D_MN.rnx.gz",
        "rinex/2021-001_nl/BRDC00GOP_R_20210010000_01D_MN.rnx.gz",
        "rinex/2021-001_nl/cbw10010.21n.gz",
        "rinex/2023-008_sim_rtk/Rover-dynamic_motion_Spirent.csv.gz",
        "rinex/2023-008_sim_rtk/iono-Klob_tropo-Saast/Base-static_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_rtk/iono-Klob_tropo-Saast/Rover-dynamic_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_rtk/iono-Klob_tropo-Saast/Rover-static-2km-east_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_rtk/iono-none_tropo-none/Base-static_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_rtk/iono-none_tropo-none/Rover-dynamic_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_rtk/iono-none_tropo-none/Rover-static-2km-east_MO_Spirent.obs.gz",
        "rinex/2023-008_sim_static/spirent/Iono-Klob_tropo-Saast/Spirent_RINEX_MO.obs.gz",
        "rinex/2023-008_sim_static/spirent/Iono-Klob_tropo-Saast/sat_data_V1A1.csv.gz",
        "rinex/2023-008_sim_static/spirent/Iono-none_tropo-none/Spirent_RINEX_MO.obs.gz",
        "rinex/2023-008_sim_static/spirent/Iono-none_tropo-none/sat_data_V1A1.csv.gz",
        "rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz",
        "rinex/misc/BRD400DLR_S_20230710000_01D_MN.rnx.gz",
        "rinex/misc/BRUX00BEL_R_20240920000_01D_EN.rnx.gz",
        "rinex/misc/GEOP092I.24o.gz",
        "rinex/misc/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz",
        "rinex/misc/HERT00GBR_R_20240920000_01D_GN.rnx.gz",
        "rinex/misc/KMS300DNK_R_20221591000_01H_MN.rnx.gz",
        "rinex/misc/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz",
        "rinex/misc/NYA100NOR_S_20241240000_01D_CN.rnx.gz",
        "rinex/misc/NYA100NOR_S_20241240000_01D_EN.rnx.gz",
        "rinex/misc/NYA100NOR_S_20241240000_01D_GN.rnx.gz",
        "rinex/misc/OB712480.23O.gz",
    };
    int n = 0;
    for (const char* rel : files) {
        const std::string f = testutil::shared_data(rel);
        if (!testutil::exists(f)) continue;
        n++;
        const std::string want = path("want");
        ASSERT_TRUE(program_gunzip(f, want)) << rel;
        const std::string got = path("got");
        ASSERT_EQ(gzip_decompress_file(f.c_str(), got.c_str()), GZ_OK) << rel;
        EXPECT_TRUE(slurp(got) == slurp(want)) << rel;
        plat_remove(got.c_str());
        plat_remove(want.c_str());
    }
    if (n == 0) GTEST_SKIP() << "no shared data";
    // one of them through the decompression the readers use
    const std::string f = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz");
    if (!testutil::exists(f)) return;
    char unc[MAXPATH];
    ASSERT_EQ(rtk_uncompress(f.c_str(), unc), 1);
    const std::string want = path("want");
    ASSERT_TRUE(program_gunzip(f, want));
    EXPECT_TRUE(slurp(unc) == slurp(want));
    EXPECT_EQ(rtk_uncompress_remove(unc), 1);
}

// Stored, fixed and dynamic blocks, several of each in one file, single and
// joined members: the program's files of known bytes.
TEST_F(GzipTest, BlocksOfEveryTypeFromTheProgram) {
    testutil::xorshift r{0x9E3779B97F4A7C15ull};
    std::string noise(200000, '\0');  // incompressible: stored blocks
    for (char& c : noise) c = (char)(r() >> 56);
    std::string text;  // long enough for several dynamic blocks
    for (int i = 0; i < 40000; i++)
        text += "G" + std::to_string(i % 32) + " " + std::to_string(r() % 100000000) + "\n";
    const std::string small = "hello world\n";  // a fixed block
    struct kase {
        const std::string* data;
        const char* level;
        int type;
    } cases[] = {{&noise, "-6", 0}, {&small, "-6", 1}, {&text, "-1", 2}, {&text, "-9", 2}};
    std::string joined_gz, joined;
    for (const kase& c : cases) {
        const std::string src = write("src", *c.data), gz = path("src.gz");
        const char* argv[] = {"gzip", c.level, "-n", "-c", nullptr};
        ASSERT_EQ(plat_run("gzip", argv, src.c_str(), gz.c_str()), 0);
        const std::string bytes = slurp(gz);
        ASSERT_EQ(first_block_type(bytes), c.type) << c.level;
        std::string out, msg;
        EXPECT_EQ(decompress(bytes, out, msg), GZ_OK) << msg;
        EXPECT_TRUE(out == *c.data) << c.type << c.level;
        joined_gz += bytes;
        joined += *c.data;
    }
    std::string out, msg;
    EXPECT_EQ(decompress(EMPTY + joined_gz + EMPTY, out, msg), GZ_OK) << msg;
    EXPECT_TRUE(out == joined);
    // and the same file on disk
    const std::string in = write("all.gz", joined_gz), got = path("all");
    ASSERT_EQ(gzip_decompress_file(in.c_str(), got.c_str()), GZ_OK);
    EXPECT_TRUE(slurp(got) == joined);
}

// Hand-made members: result, output and message as the program gives them.
TEST_F(GzipTest, HandMadeMembers) {
    const std::string hello("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00"
                            "\x20\x30\x3a\x36\x06\x00\x00\x00",
                            26);
    std::string bad_crc = hello, bad_len = hello, both = hello;
    bad_crc[18] ^= 1;
    bad_len[22] ^= 1;
    both[18] ^= 1;
    both[22] ^= 1;
    auto flagged = [&](int flags) {
        std::string s = hello;
        s[3] = (char)flags;
        return s;
    };
    std::string method = hello;
    method[2] = 7;
    // a stored block of "hello" whose length complement is wrong
    const std::string stored_bad("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x05\x00\xfa\xfe"
                                 "hello\x86\xa6\x10\x36\x05\x00\x00\x00",
                                 28);
    // block type 3
    const std::string type3("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07\0\0\0\0\0\0\0\0", 19);
    // an extra field and a header check value (right, then wrong)
    const std::string hcrc("\x1f\x8b\x08\x06\x00\x00\x00\x00\x00\x03\x03\x00\x61\x62\x63\x19\x6d"
                           "\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00",
                           33);
    std::string hcrc_bad = hcrc;
    hcrc_bad[15] ^= 1;
    // a dynamic block whose first code length is a repeat (16) at the very
    // start, taken as a repeat of 0, then "AAAAA"
    const std::string rep0("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x05\xc0\x05\x09\x00\x00\x00\x00"
                           "\xa0\x78\xe6\xf4\x69\x02\x02\x09\x51\xf8\x19\x05\x00\x00\x00",
                           33);
    // "XYZW", then a member "A" with a copy of 3 from 4 back: before that
    // member's start, where the program's window holds zeros at that place
    const std::string far("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x8b\x88\x8c\x0a\x07\x00\xe7\x9c"
                          "\xcb\xf9\x04\x00\x00\x00\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x0d\xc3"
                          "\x01\x09\x00\x00\x00\x80\xa0\x6d\x4d\x9f\x96\x80\x31\x44\xe0\xec\x02\x04"
                          "\x00\x00\x00",
                          57);
    struct kase {
        const char* what;
        std::string in;
        int stat;
        std::string out, msg;
    } cases[] = {
        {"empty member", EMPTY, GZ_OK, "", ""},
        {"two empty members", EMPTY + EMPTY, GZ_OK, "", ""},
        {"two members", hello + hello, GZ_OK, "hello\nhello\n", ""},
        {"old magic second", hello + "\x1f\x9e" + hello.substr(2), GZ_OK, "hello\nhello\n", ""},
        {"trailing garbage", hello + "GARBAGE", GZ_OK, "hello\nGARBAGE", ""},
        {"trailing zeros", hello + std::string(3, '\0'), GZ_OK, "hello\n" + std::string(3, '\0'), ""},
        {"one byte after", hello + "\x1f", GZ_OK, "hello\n\x1f", ""},
        {"bad crc", bad_crc, GZ_FAILED, "", CRC_MSG},
        {"bad length", bad_len, GZ_FAILED, "", LEN_MSG},
        {"bad crc and length", both, GZ_FAILED, "", CRC_MSG + LEN_MSG},
        {"bad crc second", hello + bad_crc, GZ_FAILED, "", CRC_MSG},
        {"method 7", method, GZ_FAILED, "", "gzip: f.gz: unknown method 7 -- not supported\n"},
        {"encrypted", flagged(0x20), GZ_FAILED, "", "gzip: f.gz is encrypted -- not supported\n"},
        {"reserved", flagged(0x48), GZ_FAILED, "", "gzip: f.gz has flags 0x48 -- not supported\n"},
        {"stored length", stored_bad, GZ_FAILED, "", FMT_MSG},
        {"block type 3", type3, GZ_FAILED, "", FMT_MSG},
        {"header check", hcrc, GZ_OK, "hello\n", ""},
        {"header check wrong", hcrc_bad, GZ_FAILED, "",
         "gzip: f.gz: header checksum 0x6d18 != computed checksum 0x6d19\n"},
        {"repeat at start", rep0, GZ_OK, "AAAAA", ""},
        {"before the start", far, GZ_OK, std::string("XYZWA\0\0\0", 8), ""},
        {"not gzip", "hello", GZ_FOREIGN, "", ""},
        {"lzw second", EMPTY + "\x1f\x9d\x90" + "abc", GZ_FOREIGN, "", ""},
        {"lzw after output", hello + "\x1f\x9d\x90" + "abc", GZ_FOREIGN, "", ""},
    };
    for (const kase& c : cases) {
        std::string out, msg;
        EXPECT_EQ(decompress(c.in, out, msg), c.stat) << c.what;
        EXPECT_EQ(msg, c.msg) << c.what;
        if (c.stat != GZ_FAILED) {
            EXPECT_EQ(out, c.out) << c.what;  // foreign: nothing, the program gives it all
        }
        // the program agrees
        const std::string f = write("case.gz", c.in), o = path("case");
        if (c.stat != GZ_FOREIGN) {
            EXPECT_EQ(program_gunzip(f, o), c.stat == GZ_OK) << c.what;
            if (c.stat == GZ_OK) {
                EXPECT_EQ(slurp(o), c.out) << c.what;
            }
        }
    }
}

// A code that is not in its set, in the last byte of a member cut after it,
// is a format violation where the program's look-up finds its bits, those
// of the set's longest code (at least one); cut one byte earlier, the input
// ended first. Made with a bit writer, the messages the program's.
TEST_F(GzipTest, CodeNotInTheSetAtTheEnd) {
    auto bytes = [](const char* hex) {
        std::string s;
        for (const char* h = hex; h[0] && h[1]; h += 2)
            s += (char)std::stoi(std::string(h, 2), nullptr, 16);
        return s;
    };
    const struct {
        const char* what;
        const char* whole;  // the code's bits all in the last byte(s)
    } cases[] = {
        // fixed block: "GNSS", a length of 3 and the distance code 30 (5 bits)
        {"fixed distance 30", "1f8b080000000000000373f70b0e063e"},
        // "GN" and two 9-bit literals put the distance code 31 across the
        // last two bytes
        {"fixed distance 31 across bytes", "1f8b080000000000000373f77bf912f801"},
        // dynamic block, distances a single code of one bit, the other met
        {"single one-bit code", "1f8b08000000000000030de0010900000080206cf3ffa9f2"},
        // dynamic block with no distance codes, a length met, one bit left
        {"no distance codes", "1f8b08000000000000030de0010900000080206cf3ffa962"},
    };
    for (const auto& c : cases) {
        const std::string whole = bytes(c.whole), cut = whole.substr(0, whole.size() - 1);
        std::string out, msg;
        EXPECT_EQ(decompress(whole, out, msg), GZ_FAILED) << c.what;
        EXPECT_EQ(msg, FMT_MSG) << c.what;
        EXPECT_EQ(decompress(cut, out, msg), GZ_FAILED) << c.what;
        EXPECT_EQ(msg, EOF_MSG) << c.what;
        // the same with input after it (decoded by the loop for the inside
        // of the input), and the program fails on each
        EXPECT_EQ(decompress(whole + std::string(16, '\0'), out, msg), GZ_FAILED) << c.what;
        EXPECT_EQ(msg, FMT_MSG) << c.what;
        EXPECT_FALSE(program_gunzip(write("case.gz", whole), path("case"))) << c.what;
    }
}

// A file cut at every position fails as the program's read of it does:
// "unexpected end of file", except where the cut falls between members (the
// members before are the output) or leaves one byte of the next (passed on)
// or of the first (not a gzip file).
TEST_F(GzipTest, TruncatedAtEveryPosition) {
    const std::string text = "G01 20 123.456\nR05 21 99.5\nE11 22 7.25\n";
    const std::string src = write("src", text + text + text), gz = path("src.gz");
    const char* argv[] = {"gzip", "-9", "-c", nullptr};  // with the name field
    ASSERT_EQ(plat_run("gzip", argv, src.c_str(), gz.c_str()), 0);
    const std::string one = slurp(gz), two = one + EMPTY + one;
    for (size_t cut = 1; cut < two.size(); cut++) {
        std::string out, msg;
        const int stat = decompress(two.substr(0, cut), out, msg);
        if (cut == 1) {
            EXPECT_EQ(stat, GZ_FOREIGN);  // no magic: the program's (pass-through)
        } else if (cut == one.size() || cut == one.size() + EMPTY.size()) {
            EXPECT_EQ(stat, GZ_OK) << cut;
            EXPECT_EQ(out, text + text + text) << cut;
        } else if (cut == one.size() + 1 || cut == one.size() + EMPTY.size() + 1) {
            EXPECT_EQ(stat, GZ_OK) << cut;
            EXPECT_EQ(out, text + text + text + "\x1f") << cut;
        } else {
            EXPECT_EQ(stat, GZ_FAILED) << cut;
            EXPECT_EQ(msg, EOF_MSG) << cut;
        }
    }
}

// The file form: the message names the file as given and goes to the
// caller; nothing is made for a file that is not gzip's; a failed file
// fails rtk_uncompress, leaving nothing behind.
TEST_F(GzipTest, FilesAndTheirMessages) {
    const std::string plain = write("plain.gz", "not compressed\n"), out = path("out");
    EXPECT_EQ(gzip_decompress_file(plain.c_str(), out.c_str()), GZ_FOREIGN);
    EXPECT_FALSE(plat_exists(out.c_str()));
    EXPECT_EQ(gzip_decompress_file(path("missing.gz").c_str(), out.c_str()), GZ_FOREIGN);
    const std::string cut = write("cut.gz", std::string("\x1f\x8b\x08\x00\x00\x00", 6));
    std::string msg;
    EXPECT_EQ(gzip_decompress_file(cut.c_str(), out.c_str(), nullptr, &msg), GZ_FAILED);
    EXPECT_EQ(msg, "\ngzip: " + cut + ": unexpected end of file\n");
    EXPECT_EQ(gzip_decompress_file(cut.c_str(), out.c_str(), "shown.gz", &msg), GZ_FAILED);
    EXPECT_EQ(msg, "\ngzip: shown.gz: unexpected end of file\n");
    // the program passes a file without the magic through unchanged
    char unc[MAXPATH];
    ASSERT_EQ(rtk_uncompress(plain.c_str(), unc), 1);
    EXPECT_EQ(slurp(unc), "not compressed\n");
    EXPECT_EQ(rtk_uncompress_remove(unc), 1);
}

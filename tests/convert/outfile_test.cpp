// Output files: the final header replaces the first one in place when their
// lengths agree, and the file is rebuilt behind a final header of another
// length; records are kept byte for byte either way, failures are reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "convert/outfile.h"
#include "core/platform.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A header writer putting a fixed text.
std::function<int(FILE*)> text(const std::string& t) {
    return [t](FILE* fp) { return fputs(t.c_str(), fp) >= 0 ? 1 : 0; };
}

int nfiles(const std::string& dir) {
    std::vector<std::string> names;
    plat_listdir(dir.c_str(), names);
    return static_cast<int>(names.size());
}

}  // namespace

class OutFile : public TmpDirTest {};

TEST_F(OutFile, FinalHeaderOfEveryLength) {
    const std::string first = "HEADER 1\nEND\n", body = "record 1\nrecord 2\n";
    // same length (in place), shorter and longer (rebuilt)
    for (const std::string final : {"HEADER 2\nEND\n", "H2\nEND\n", "A MUCH LONGER HEADER\nEND\n"}) {
        std::string p = path("f.obs");
        outfile o;
        ASSERT_EQ(outfile_open(&o, p.c_str()), 1);
        ASSERT_EQ(outfile_header(&o, text(first)), 1);
        EXPECT_EQ(o.hlen, static_cast<long>(first.size()));
        ASSERT_EQ(fputs(body.c_str(), o.fp) >= 0, true);
        ASSERT_EQ(outfile_final(&o, text(final)), 1) << final;
        EXPECT_EQ(o.fp, nullptr);
        EXPECT_EQ(slurp(p), final + body);
        EXPECT_EQ(nfiles(dir), 1) << "temporary file left behind";
    }
}

// A body larger than the copy buffer survives a rebuild.
TEST_F(OutFile, LargeBodyRebuilt) {
    std::string p = path("big.obs"), body;
    for (int i = 0; i < 100000; i++) body += "line " + std::to_string(i) + "\n";
    outfile o;
    ASSERT_EQ(outfile_open(&o, p.c_str()), 1);
    ASSERT_EQ(outfile_header(&o, text("H\n")), 1);
    fwrite(body.data(), 1, body.size(), o.fp);
    ASSERT_EQ(outfile_final(&o, text("LONGER H\n")), 1);
    EXPECT_EQ(slurp(p), "LONGER H\n" + body);
}

TEST_F(OutFile, FailuresReported) {
    outfile o;
    EXPECT_EQ(outfile_open(&o, (dir + "/no/such/dir/f").c_str()), 0);
    EXPECT_EQ(o.fp, nullptr);
    // a header writer that fails
    std::string p = path("g.obs");
    ASSERT_EQ(outfile_open(&o, p.c_str()), 1);
    ASSERT_EQ(outfile_header(&o, text("H\n")), 1);
    EXPECT_EQ(outfile_final(&o, [](FILE*) { return 0; }), 0);
    EXPECT_EQ(o.fp, nullptr);
    EXPECT_EQ(slurp(p), "H\n");  // the file is left as it was
    EXPECT_EQ(nfiles(dir), 1);
    // a device whose writes fail
    if (testutil::exists("/dev/full")) {
        outfile f;
        ASSERT_EQ(outfile_open(&f, "/dev/full"), 1);
        fputs("x", f.fp);
        EXPECT_EQ(outfile_close(&f), 0);
    }
}

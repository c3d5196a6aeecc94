// Tests of path keywords, wild cards, directory creation and decompression.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/platform.h"
#include "core/strutil.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

gnsstime ep2t(double y, double m, double d, double h, double mi, double s) {
    double ep[6] = {y, m, d, h, mi, s};
    return epoch2time(ep);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string dirname_of(const std::string& p) {
    return p.substr(0, p.rfind('/'));
}

std::string basename_of(const std::string& p) {
    return p.substr(p.rfind('/') + 1);
}

// Names, sizes and modification times of a directory's entries.
std::map<std::string, std::string> listing(const std::string& dir) {
    std::map<std::string, std::string> m;
    std::vector<std::string> names;
    plat_listdir(dir.c_str(), names);
    for (auto& n : names) {
        struct stat st;
        if (lstat((dir + "/" + n).c_str(), &st) != 0) continue;
        std::ostringstream os;
#ifdef __APPLE__
        const struct timespec& mt = st.st_mtimespec;
#else
        const struct timespec& mt = st.st_mtim;
#endif
        os << st.st_size << ' ' << mt.tv_sec << '.' << mt.tv_nsec << ' ' << st.st_mode << ' '
           << st.st_ino;
        m[n] = os.str();
    }
    return m;
}

bool on_path(const char* prog) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty() && access((d + "/" + prog).c_str(), X_OK) == 0) return true;
    return false;
}

int gzip_to(const std::string& src, const std::string& dst) {
    const char* argv[] = {"gzip", "-c", nullptr};
    return plat_run("gzip", argv, src.c_str(), dst.c_str());
}

// A scratch area: work/ for the inputs, tmp/ as $TMPDIR, so that every file
// the decompression leaves behind is seen.
class Scratch : public ::testing::Test {
protected:
    std::string root, work, tmp, saved_tmpdir;
    bool had_tmpdir = false;

    void SetUp() override {
        ASSERT_EQ(plat_mkdtemp(root, "pathstest."), 0);
        work = root + "/work";
        tmp = root + "/tmp";
        ASSERT_EQ(plat_mkdir(work.c_str()), 0);
        ASSERT_EQ(plat_mkdir(tmp.c_str()), 0);
        const char* t = std::getenv("TMPDIR");
        had_tmpdir = t != nullptr;
        if (t) saved_tmpdir = t;
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        const char* argv[] = {"rm", "-rf", "--", root.c_str(), nullptr};
        plat_run("rm", argv, nullptr, nullptr);
    }
    bool tmp_empty() {
        std::vector<std::string> names;
        return plat_listdir(tmp.c_str(), names) == 0 && names.empty();
    }
    // Runs rtk_uncompress on file and checks what it promises either way.
    int uncompress(const std::string& file, std::string& out) {
        char buf[MAXPATH];
        int stat = rtk_uncompress(file.c_str(), buf);
        out = buf;
        if (stat == 1) {
            EXPECT_EQ(dirname_of(dirname_of(out)), tmp) << out;
            EXPECT_TRUE(plat_isfile(out.c_str())) << out;
        } else {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(tmp_empty()) << file;
        }
        return stat;
    }
};

}  // namespace

// ---- keywords ----

TEST(Reppath, Keywords) {
    const gnsstime unset = {0, 0};
    struct Case {
        const char* path;
        gnsstime t;
        const char* rov;
        const char* base;
        const char* expect;
        int stat;
    } cases[] = {
        {"obs/%Y/%n/rov%n0.%yo", ep2t(2024, 3, 1, 12, 0, 0), "", "", "obs/2024/061/rov0610.24o", 1},
        // 2024-03-03 is a Sunday of GPS week 2304 (day of year 63).
        {"%ha %hb %hc %h %H %t %M %S %D %W %m %d %n", ep2t(2024, 3, 3, 17, 40, 27), "", "",
         "15 12 12 17 r 30 40 27 0 2304 03 03 063", 1},
        // Seconds are rounded down, never up to 60.
        {"%h%M%S %D", {ep2t(2024, 3, 2, 23, 59, 59).time, 0.7}, "", "", "235959 6", 1},
        // A fraction just short of midnight stays on the date's day: the
        // day of year and of the week went on to the next day (063, 7).
        {"%m%d %h%M%S %n %D %W", {ep2t(2024, 3, 2, 23, 59, 59).time, 1.0 - 5e-11}, "", "",
         "0302 235959 062 6 2303", 1},
        {"%n %D", {ep2t(2024, 12, 31, 23, 59, 59).time, 1.0 - 5e-11}, "", "", "366 2", 1},
        {"%r-%b.obs", ep2t(2024, 3, 1, 0, 0, 0), "ROVR", "", "ROVR-%b.obs", 1},
        // Station names go in first, so a keyword inside one is expanded.
        {"%r", ep2t(2024, 3, 1, 0, 0, 0), "s%Y", "", "s2024", 1},
        {"plain/path.obs", ep2t(2024, 3, 1, 0, 0, 0), "ROVR", "BASE", "plain/path.obs", 0},
        {"odd%x", ep2t(2024, 3, 1, 0, 0, 0), "", "", "odd%x", 0},
        {"%r/%b/%Y.obs", unset, "ROVR", "BASE", "ROVR/BASE/%Y.obs", -1},
        {"%r.obs", unset, "ROVR", "", "ROVR.obs", 1},
    };
    for (const Case& c : cases) {
        char out[MAXPATH];
        EXPECT_EQ(reppath(c.path, out, c.t, c.rov, c.base), c.stat) << c.path;
        EXPECT_STREQ(out, c.expect) << c.path;
    }
}

TEST(Reppath, RepstrScansOnlyTheOriginalAndCuts) {
    char s[MAXPATH] = "%r_%r";
    EXPECT_EQ(repstr(s, "%r", "%r%r"), 1);
    EXPECT_STREQ(s, "%r%r_%r%r");
    EXPECT_EQ(repstr(s, "%q", "x"), 0);
    EXPECT_STREQ(s, "%r%r_%r%r");

    std::string big(1000, 'a');
    copystrn(s, sizeof(s), (big + "X").c_str());
    EXPECT_EQ(repstr(s, "X", std::string(100, 'b').c_str()), 1);
    EXPECT_EQ(std::strlen(s), 1023u);
    EXPECT_EQ(s[1022], 'b');
}

TEST(Reppath, ReppathsSpan) {
    std::vector<std::vector<char>> store(8, std::vector<char>(MAXPATH));
    char* bufs[8];
    for (int i = 0; i < 8; i++) bufs[i] = store[i].data();
    auto run = [&](const char* path, gnsstime ts, gnsstime te, int nmax) {
        int n = reppaths(path, bufs, nmax, ts, te, "", "");
        return std::vector<std::string>(bufs, bufs + std::max(n, 0));
    };
    using V = std::vector<std::string>;
    gnsstime t1020 = ep2t(2024, 3, 1, 10, 20, 0), t1200 = ep2t(2024, 3, 1, 12, 0, 0);
    EXPECT_EQ(run("%Y%m%d%h.obs", t1020, t1200, 8),
              (V{"2024030110.obs", "2024030111.obs", "2024030112.obs"}));
    EXPECT_EQ(run("%Y%m%d%h.obs", t1020, t1200, 2), (V{"2024030110.obs", "2024030111.obs"}));
    EXPECT_EQ(run("%h%t", t1020, ep2t(2024, 3, 1, 10, 50, 0), 8), (V{"1015", "1030", "1045"}));
    EXPECT_EQ(run("d%n.obs", ep2t(2024, 1, 10, 6, 0, 0), ep2t(2024, 1, 12, 6, 0, 0), 8),
              (V{"d010.obs", "d011.obs", "d012.obs"}));
    EXPECT_EQ(run("fixed.obs", t1020, t1200, 8), (V{"fixed.obs"}));
    EXPECT_EQ(run("%h", t1200, t1020, 8), V{});
    EXPECT_EQ(run("%h", gnsstime{0, 0}, t1200, 8), V{});
}

// ---- wild cards and directories ----

TEST_F(Scratch, ExpathMatchesAnchoredCaselessPatterns) {
    for (const char* n : {"abc.21o", "ABD.21O", "x.txt", ".hidden.21o", "axbxc", "axbxcd", "abc"})
        spit(work + "/" + n, "");
    std::string d = work + "/many";
    plat_mkdir(d.c_str());
    for (int i = 9; i >= 0; i--) spit(d + "/n" + std::to_string(i), "");

    std::vector<std::vector<char>> store(16, std::vector<char>(MAXPATH));
    char* bufs[16];
    for (int i = 0; i < 16; i++) bufs[i] = store[i].data();
    auto run = [&](const std::string& pat, int nmax) {
        int n = expath(pat.c_str(), bufs, nmax);
        std::vector<std::string> v(bufs, bufs + n);
        for (auto& s : v) s = s.substr(s.rfind('/') + 1);
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(run(work + "/*.21O", 16), (V{"ABD.21O", "abc.21o"}));  // byte order, no dot files
    EXPECT_EQ(run(work + "/a*b*c", 16), (V{"abc", "axbxc"}));
    EXPECT_EQ(run(work + "/A**C", 16), (V{"abc", "axbxc"}));
    EXPECT_EQ(run(work + "/X.TXT", 16), (V{"x.txt"}));
    EXPECT_EQ(run(work + "/?.txt", 16), V{});
    EXPECT_EQ(run(work + "/nothere", 16), V{});
    EXPECT_EQ(run(work + "/nodir/*", 16), V{});
    EXPECT_EQ(run(d + "/n*", 4), (V{"n0", "n1", "n2", "n3"}));

    // The directory prefix is kept as given.
    std::string given = work + "/./X.TXT";
    ASSERT_EQ(expath(given.c_str(), bufs, 16), 1);
    EXPECT_EQ(std::string(bufs[0]), work + "/./x.txt");
}

TEST_F(Scratch, ExpathOfANameAsSpelledGivesThatFileAlone) {
    // Two files whose names differ in case only are two files: naming one
    // (no wild card) read the other with it, its epochs mixed into the
    // named file's.
    for (const char* n : {"rov.obs", "ROV.OBS", "nav.21n"}) spit(work + "/" + n, "");
    std::vector<std::string> names;
    ASSERT_EQ(plat_listdir(work.c_str(), names), 0);
    if (names.size() < 3) GTEST_SKIP() << "file names here are caseless";
    std::vector<std::vector<char>> store(4, std::vector<char>(MAXPATH));
    char* bufs[4];
    for (int i = 0; i < 4; i++) bufs[i] = store[i].data();
    auto run = [&](const std::string& name) {
        int n = expath((work + "/" + name).c_str(), bufs, 4);
        std::vector<std::string> v(bufs, bufs + n);
        for (auto& s : v) s = s.substr(s.rfind('/') + 1);
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(run("rov.obs"), V{"rov.obs"});
    EXPECT_EQ(run("ROV.OBS"), V{"ROV.OBS"});
    EXPECT_EQ(expaths((work + "/rov.obs").c_str(), 4), V{work + "/rov.obs"});
    // a spelling that names neither as stored still finds them caselessly,
    // and so does a wild card
    EXPECT_EQ(run("Rov.obs"), (V{"ROV.OBS", "rov.obs"}));
    EXPECT_EQ(run("rov*"), (V{"ROV.OBS", "rov.obs"}));
    EXPECT_EQ(run("NAV.21N"), V{"nav.21n"});
}

// A backslash is a character of a file name, not a separator: a name that
// holds one in the current directory was looked for in a directory named
// by the text before it, and neither halvern nor sorvane found the file.
TEST_F(Scratch, ExpathTakesABackslashAsPartOfAName) {
    for (const char* n : {"obs\\rov.21o", "obs\\ROV2.21o", "rov.21o"}) spit(work + "/" + n, "");
    plat_mkdir((work + "/obs").c_str());
    spit(work + "/obs/rov.21o", "");
    char cwd[MAXPATH];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    using V = std::vector<std::string>;
    V one = expaths("obs\\rov.21o", 8), wild = expaths("OBS\\*.21O", 8);
    V inside = expaths("obs/rov.21o", 8);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(one, V{"obs\\rov.21o"});
    EXPECT_EQ(wild, (V{"obs\\ROV2.21o", "obs\\rov.21o"}));
    EXPECT_EQ(inside, V{"obs/rov.21o"});
    EXPECT_EQ(expaths((work + "/obs\\rov.21o").c_str(), 8), V{work + "/obs\\rov.21o"});
}

// A name beginning with '.' is matched by a pattern that begins with '.',
// as in a shell: such a file named in full (.rov.21o) was never returned,
// and halvern said "no obs data", sorvane "no input file".
TEST_F(Scratch, ExpathDotNamesOnlyForPatternsWithADot) {
    for (const char* n : {".rov.21o", "rov.21o"}) spit(work + "/" + n, "");
    auto names = [&](const std::string& pat) {
        std::vector<std::string> v = expaths((work + "/" + pat).c_str(), 8);
        for (auto& s : v) s = s.substr(s.rfind('/') + 1);
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(".rov.21o"), V{".rov.21o"});
    EXPECT_EQ(names(".ROV.21O"), V{".rov.21o"});
    EXPECT_EQ(names(".*.21o"), V{".rov.21o"});
    EXPECT_EQ(names(".*"), V{".rov.21o"});  // never "." or ".."
    EXPECT_EQ(names("*.21o"), V{"rov.21o"});
    EXPECT_EQ(names("*rov*"), V{"rov.21o"});
}

TEST_F(Scratch, ExpathSkipsMatchesTooLongForABuffer) {
    // A directory path of about 1000 characters, then two names: one fits
    // into 1023 characters, one would not.
    std::string d = work;
    while (d.size() < 990) {
        size_t len = std::min<size_t>(200, 995 - d.size());
        d += '/';
        d.append(len, 'd');
        ASSERT_EQ(plat_mkdir(d.c_str()), 0);
    }
    std::string shortn = "a" + std::string(1023 - d.size() - 2, 's');  // exactly 1023
    std::string longn = "a" + std::string(40, 'l');
    spit(d + "/" + shortn, "");
    spit(d + "/" + longn, "");
    std::vector<char> b0(MAXPATH, 'x'), b1(MAXPATH, 'x');
    char* bufs[2] = {b0.data(), b1.data()};
    ASSERT_EQ(expath((d + "/a*").c_str(), bufs, 2), 1);
    EXPECT_EQ(std::string(bufs[0]), d + "/" + shortn);
    EXPECT_EQ(std::strlen(bufs[0]), 1023u);
    EXPECT_EQ(b1[0], 'x');  // untouched
}

TEST_F(Scratch, CreatedirMakesMissingParents) {
    EXPECT_EQ(createdir("bare-name.pos"), 0);
    EXPECT_FALSE(plat_exists("bare-name.pos"));
    std::string f = work + "/a/b/c/out.pos";
    EXPECT_EQ(createdir(f.c_str()), 1);
    EXPECT_TRUE(plat_isdir((work + "/a/b/c").c_str()));
    EXPECT_EQ(createdir(f.c_str()), 1);  // exists already
    EXPECT_EQ(mkdir_r(""), 1);
    spit(work + "/file", "");
    EXPECT_EQ(createdir((work + "/file/sub/out.pos").c_str()), 0);
    EXPECT_EQ(mkdir_r((work + "/file").c_str()), 0);
}

// ---- decompression ----

TEST_F(Scratch, UncompressLeavesOtherNamesAlone) {
    for (const char* f : {"x.21o", "dir.gz/obs", "a.tar.gz/obs", "noext", "x.rnx"}) {
        std::string out;
        EXPECT_EQ(uncompress(work + "/" + f, out), 0) << f;
    }
}

// gzip output lands in a private directory, whatever the name holds, and a
// file of the output's name beside the input stays as it is.
TEST_F(Scratch, UncompressGzipHostileNames) {
    const char* names[] = {"plain.21o.gz", "a b;touch paths_inj1;$(touch paths_inj2) `touch paths_inj3`.21o.gz",
                           "-f.21o.GZ", "--x.21o.Z", "'q\".txt.z"};
    std::string src = work + "/src";
    spit(src, "line one\nline two\n");
    for (const char* n : names) {
        std::string in = work + "/" + n;
        ASSERT_EQ(gzip_to(src, in), 0) << n;
        std::string twin = in.substr(0, in.rfind('.'));
        spit(twin, "existing file\n");
        auto before = listing(work);

        std::string out;
        ASSERT_EQ(uncompress(in, out), 1) << n;
        EXPECT_EQ(basename_of(out), basename_of(twin));
        EXPECT_EQ(slurp(out), "line one\nline two\n");
        EXPECT_EQ(slurp(twin), "existing file\n");
        EXPECT_EQ(listing(work), before) << n;
        EXPECT_EQ(rtk_uncompress_remove(twin.c_str()), 0);  // not ours
        EXPECT_TRUE(plat_exists(twin.c_str()));
        EXPECT_EQ(rtk_uncompress_remove(out.c_str()), 1);
        EXPECT_TRUE(tmp_empty());
        plat_remove(twin.c_str());
    }
    for (const char* inj : {"paths_inj1", "paths_inj2", "paths_inj3"}) {
        EXPECT_FALSE(plat_exists(inj));
        EXPECT_FALSE(plat_exists((work + "/" + inj).c_str()));
    }
}

// tar extracts only the member named like the archive, into the private
// directory; a gzip'd archive's intermediate .tar is gone afterwards.
TEST_F(Scratch, UncompressTarMember) {
    std::string stage = work + "/stage";
    plat_mkdir(stage.c_str());
    spit(stage + "/obs.21o", "member text\n");
    spit(stage + "/other", "not wanted\n");
    struct Case {
        const char* archive;
        const char* member;  // as stored in the archive
        bool gz;
    } cases[] = {{"obs.21o.tar", "obs.21o", false},
                 {"obs.21o.tar.gz", "obs.21o", true},
                 {"dot/obs.21o.tar.gz", "./obs.21o", true}};
    plat_mkdir((work + "/dot").c_str());
    for (const Case& c : cases) {
        std::string tarf = work + "/" + c.archive;
        if (c.gz) tarf.resize(tarf.size() - 3);
        const char* argv[] = {"tar", "-C", stage.c_str(), "-cf", tarf.c_str(), c.member, "other",
                              nullptr};
        ASSERT_EQ(plat_run("tar", argv, nullptr, nullptr), 0);
        std::string in = tarf;
        if (c.gz) {
            in += ".gz";
            ASSERT_EQ(gzip_to(tarf, in), 0);
            plat_remove(tarf.c_str());
        }
        auto before = listing(dirname_of(in));
        std::string out;
        ASSERT_EQ(uncompress(in, out), 1) << c.archive;
        EXPECT_EQ(basename_of(out), "obs.21o");
        EXPECT_EQ(slurp(out), "member text\n");
        std::vector<std::string> inside;
        plat_listdir(dirname_of(out).c_str(), inside);
        EXPECT_EQ(inside, std::vector<std::string>{"obs.21o"}) << c.archive;
        EXPECT_EQ(listing(dirname_of(in)), before);
        EXPECT_EQ(rtk_uncompress_remove(out.c_str()), 1);
        EXPECT_TRUE(tmp_empty());
    }
}

// Every failure returns -1 and leaves nothing behind.
TEST_F(Scratch, UncompressFailuresCleanUp) {
    std::string stage = work + "/stage";
    plat_mkdir(stage.c_str());
    spit(stage + "/y", "y\n");
    plat_mkdir((stage + "/dir").c_str());
    spit(stage + "/dir/inner", "inner\n");
    ASSERT_EQ(symlink("/etc/passwd", (stage + "/lnk").c_str()), 0);
    auto make_tar = [&](const std::string& name, const char* member) {
        std::string t = work + "/" + name;
        const char* argv[] = {"tar", "-C", stage.c_str(), "-cf", t.c_str(), member, nullptr};
        EXPECT_EQ(plat_run("tar", argv, nullptr, nullptr), 0);
    };
    make_tar("x.tar", "y");      // expected member x is missing
    make_tar("lnk.tar", "lnk");  // member is a symbolic link
    make_tar("dir.tar", "dir");  // member is a directory
    spit(work + "/garbage.21o.gz", std::string("\x1f\x8b\x08\x00", 4) + "truncated");
    spit(work + "/garbage.txt", "not a Compact RINEX file\n");
    ASSERT_EQ(gzip_to(work + "/garbage.txt", work + "/bad.21d.gz"), 0);  // crx2rnx must fail
    spit(work + "/bad.21o", "existing file\n");

    auto before = listing(work);
    for (const char* f : {"x.tar", "lnk.tar", "dir.tar", "garbage.21o.gz", "bad.21d.gz",
                          "missing.21o.gz", ".gz"}) {
        std::string out;
        EXPECT_EQ(uncompress(work + "/" + f, out), -1) << f;
    }
    EXPECT_EQ(listing(work), before);
    EXPECT_EQ(slurp(work + "/bad.21o"), "existing file\n");
}

namespace {

// Lines of a file without their trailing blanks.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> v;
    std::ifstream f(path);
    std::string l;
    while (std::getline(f, l)) {
        while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
        v.push_back(l);
    }
    return v;
}

// Name of the plain twin of a Compact RINEX file, "" for other names.
std::string plain_twin(const std::string& n) {
    std::string ext = n.substr(n.rfind('.') == std::string::npos ? n.size() : n.rfind('.'));
    if (ext == ".crx") return n.substr(0, n.size() - 4) + ".rnx";
    if (ext.size() == 4 && ext[3] == 'd') return n.substr(0, n.size() - 1) + "o";
    if (ext.size() == 4 && ext[3] == 'D') return n.substr(0, n.size() - 1) + "O";
    return "";
}

}  // namespace

// Real Compact RINEX files, plain and gzip'd, against their plain twins; the
// data folder is not touched.
TEST_F(Scratch, UncompressCompactRinexPairs) {
    std::string dir = testutil::shared_data("rinex/crinex_pairs");
    REQUIRE_SHARED(dir);
    if (!on_path("crx2rnx")) GTEST_SKIP() << "crx2rnx not on PATH";

    auto before = listing(dir);
    int pairs = 0;
    for (auto& [name, info] : before) {
        std::string twin = plain_twin(name);
        if (twin.empty() || !before.count(twin)) continue;
        pairs++;
        std::string out;
        ASSERT_EQ(uncompress(dir + "/" + name, out), 1) << name;
        EXPECT_EQ(basename_of(out), twin);
        auto got = lines_of(out), want = lines_of(dir + "/" + twin);
        // The plain copy of barq071q is an excerpt: its first epoch only.
        if (name == "barq071q.19d" && got.size() > want.size()) got.resize(want.size());
        EXPECT_TRUE(got == want) << name << ": " << got.size() << " vs " << want.size() << " lines";
        EXPECT_EQ(rtk_uncompress_remove(out.c_str()), 1);
    }
    EXPECT_GE(pairs, 9);

    // gzip'd, beside existing files of the intermediate and final names.
    for (const char* name : {"AJAC3550.21D", "ACOR00ESP_R_20213550000_01D_30S_MO.crx"}) {
        std::string gz = work + "/" + name + ".gz";
        ASSERT_EQ(gzip_to(dir + "/" + name, gz), 0);
        std::string twin = plain_twin(name);
        spit(work + "/" + name, "existing file\n");
        spit(work + "/" + twin, "existing file\n");
        auto wbefore = listing(work);
        std::string out;
        ASSERT_EQ(uncompress(gz, out), 1) << name;
        EXPECT_EQ(basename_of(out), twin);
        EXPECT_TRUE(lines_of(out) == lines_of(dir + "/" + twin)) << name;
        std::vector<std::string> inside;
        plat_listdir(dirname_of(out).c_str(), inside);
        EXPECT_EQ(inside.size(), 1u);  // the intermediate file is gone
        EXPECT_EQ(listing(work), wbefore);
        EXPECT_EQ(slurp(work + "/" + twin), "existing file\n");
        EXPECT_EQ(rtk_uncompress_remove(out.c_str()), 1);
    }
    EXPECT_TRUE(tmp_empty());
    EXPECT_EQ(listing(dir), before);
}

// open_unc reads a gzipped file through a private copy that close_unc
// removes, and a plain file as it is; unc_name drops only a compression
// extension of the file name.
TEST_F(Scratch, OpenUncompressedAndNames) {
    std::string src = work + "/p.atx";
    spit(src, "antex text\n");
    std::string gz = work + "/p.atx.gz";
    ASSERT_EQ(gzip_to(src, gz), 0);
    for (const std::string& f : {src, gz}) {
        uncfile u;
        ASSERT_NE(open_unc(f.c_str(), &u), nullptr) << f;
        char line[64] = "";
        ASSERT_NE(fgets(line, sizeof(line), u.fp), nullptr);
        EXPECT_STREQ(line, "antex text\n");
        EXPECT_EQ(u.tmp[0] != '\0', f == gz);
        close_unc(&u);
        EXPECT_EQ(u.fp, nullptr);
        EXPECT_TRUE(tmp_empty());
    }
    uncfile none;
    EXPECT_EQ(open_unc((work + "/missing.atx").c_str(), &none), nullptr);
    EXPECT_TRUE(tmp_empty());

    struct Case { const char* in; const char* out; };
    const Case names[] = {{"a/x.atx.gz", "a/x.atx"}, {"x.SP3.Z", "x.SP3"}, {"x.sp3", "x.sp3"},
                          {"d.gz/x", "d.gz/x"}, {"x.blq.zip", "x.blq"}, {"x.21i", "x.21i"}};
    for (const Case& c : names) EXPECT_EQ(unc_name(c.in), c.out) << c.in;
}

// Tests of the platform layer: starting programs with redirected standard
// streams, private temporary files and directories, listing, the tick.
#include "core/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct TempDir {
    std::string dir;
    TempDir() { EXPECT_EQ(plat_mkdtemp(dir), 0); }
};

}  // namespace

TEST(Platform, RunRedirectsAndPassesArgumentsVerbatim) {
    TempDir t;
    std::string in = t.dir + "/in", out = t.dir + "/out";
    { std::ofstream(in) << "abc\n"; }
    const char* cat_argv[] = {"cat", nullptr};
    EXPECT_EQ(plat_run("cat", cat_argv, in.c_str(), out.c_str()), 0);
    EXPECT_EQ(slurp(out), "abc\n");

    // Shell metacharacters reach the program as plain text.
    const char* echo_argv[] = {"echo", "a;b", "$(touch x)", "*", nullptr};
    EXPECT_EQ(plat_run("echo", echo_argv, nullptr, out.c_str()), 0);
    EXPECT_EQ(slurp(out), "a;b $(touch x) *\n");

    const char* false_argv[] = {"false", nullptr};
    EXPECT_EQ(plat_run("false", false_argv, nullptr, nullptr), 1);
    const char* none_argv[] = {"no-such-program-xq7", nullptr};
    EXPECT_EQ(plat_run("no-such-program-xq7", none_argv, nullptr, nullptr), -1);
    EXPECT_EQ(plat_run("cat", cat_argv, (t.dir + "/missing").c_str(), out.c_str()), -1);

    std::vector<std::string> names;
    ASSERT_EQ(plat_listdir(t.dir.c_str(), names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "out"}));
    for (auto& n : names) EXPECT_EQ(plat_remove((t.dir + "/" + n).c_str()), 0);
    EXPECT_EQ(plat_rmdir(t.dir.c_str()), 0);
    EXPECT_FALSE(plat_exists(t.dir.c_str()));
}

TEST(Platform, TempFilesAndDirectoriesArePrivateAndUnique) {
    TempDir t;
    struct stat st;
    ASSERT_EQ(stat(t.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(plat_isdir(t.dir.c_str()));

    std::string a, b;
    ASSERT_EQ(plat_mkstemp(t.dir, "x.", a), 0);
    ASSERT_EQ(plat_mkstemp(t.dir, "x.", b), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(t.dir + "/x.", 0), 0u);
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(plat_exists(a.c_str()));
    EXPECT_FALSE(plat_isdir(a.c_str()));
    EXPECT_FALSE(plat_isfile(t.dir.c_str()));
    EXPECT_EQ(plat_mkstemp(t.dir + "/nodir", "x.", a), -1);
    EXPECT_TRUE(plat_isfile(a.c_str()));
    std::string lnk = t.dir + "/lnk";
    ASSERT_EQ(symlink(a.c_str(), lnk.c_str()), 0);
    EXPECT_TRUE(plat_exists(lnk.c_str()));
    EXPECT_FALSE(plat_isfile(lnk.c_str()));  // a link is no file of its own
    EXPECT_TRUE(plat_isregular(lnk.c_str()));  // but names a regular one
    EXPECT_TRUE(plat_isregular(a.c_str()));
    EXPECT_FALSE(plat_isregular(t.dir.c_str()));
    EXPECT_FALSE(plat_isregular((t.dir + "/none").c_str()));
    std::string fifo = t.dir + "/fifo";
    if (mkfifo(fifo.c_str(), 0600) == 0) {
        EXPECT_FALSE(plat_isregular(fifo.c_str()));
        EXPECT_EQ(plat_remove(fifo.c_str()), 0);
    }
    EXPECT_EQ(plat_remove(lnk.c_str()), 0);
    EXPECT_TRUE(plat_exists(a.c_str()));     // removing the link kept its target

    std::string sub = t.dir + "/sub";
    EXPECT_EQ(plat_mkdir(sub.c_str()), 0);
    EXPECT_EQ(plat_mkdir(sub.c_str()), 0);  // exists already
    EXPECT_EQ(plat_mkdir(b.c_str()), -1);   // a file stands there
    EXPECT_EQ(plat_remove(sub.c_str()), -1);  // never a directory
    EXPECT_EQ(plat_rmdir(t.dir.c_str()), -1);  // not empty
    EXPECT_EQ(plat_rmdir(sub.c_str()), 0);
    EXPECT_EQ(plat_remove(a.c_str()), 0);
    EXPECT_EQ(plat_remove(b.c_str()), 0);
    EXPECT_EQ(plat_rmdir(t.dir.c_str()), 0);
    std::vector<std::string> names;
    EXPECT_EQ(plat_listdir(t.dir.c_str(), names), -1);
}

TEST(Platform, TempDirectoryFollowsTmpdir) {
    TempDir t;
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", (t.dir + "//").c_str(), 1);
    EXPECT_EQ(plat_tmpdir(), t.dir);
    std::string d;
    ASSERT_EQ(plat_mkdtemp(d, "pre."), 0);
    EXPECT_EQ(d.rfind(t.dir + "/pre.", 0), 0u);
    EXPECT_EQ(d.size(), t.dir.size() + 1 + 4 + 6);
    EXPECT_EQ(plat_mkdtemp(d, "a/b"), -1);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(plat_rmdir((t.dir + "/" + d.substr(d.rfind('/') + 1)).c_str()), 0);
    EXPECT_EQ(plat_rmdir(t.dir.c_str()), 0);
}

TEST(Platform, TickAdvancesMonotonically) {
    uint32_t t0 = plat_tickms();
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    uint32_t dt = plat_tickms() - t0;
    EXPECT_GE(dt, 49u);
    EXPECT_LT(dt, 5000u);
}

// Same file by identity: another spelling, a hard link and a symbolic link
// name it; a copy of its bytes and a missing path do not.
TEST(Platform, SameFileByIdentity) {
    TempDir t;
    std::string a = t.dir + "/a.obs", copy = t.dir + "/b.obs";
    std::ofstream(a) << "x";
    std::ofstream(copy) << "x";
    std::string hard = t.dir + "/hard", soft = t.dir + "/soft";
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
    std::string spelt = t.dir + "/./sub/../a.obs";
    ASSERT_EQ(plat_mkdir((t.dir + "/sub").c_str()), 0);
    EXPECT_TRUE(plat_samefile(a.c_str(), spelt.c_str()));
    EXPECT_TRUE(plat_samefile(a.c_str(), hard.c_str()));
    EXPECT_TRUE(plat_samefile(soft.c_str(), a.c_str()));
    EXPECT_FALSE(plat_samefile(a.c_str(), copy.c_str()));
    EXPECT_FALSE(plat_samefile(a.c_str(), (t.dir + "/none").c_str()));
    EXPECT_FALSE(plat_samefile(nullptr, a.c_str()));
    for (const std::string& f : {a, copy, hard, soft}) plat_remove(f.c_str());
    plat_rmdir((t.dir + "/sub").c_str());
    plat_rmdir(t.dir.c_str());
}

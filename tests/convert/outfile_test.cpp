// Output files: the final header replaces the first one in place when their
// lengths agree, and the file is rebuilt behind a final header of another
// length; records are kept byte for byte either way, failures are reported.
// The final header needs no room beside the output unless the file is
// rebuilt; a rebuilt file keeps its mode and a linked one stays a link; a
// device or pipe is only closed; only files the run created are removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Writes an output with a first header, a body and a final header; 1 when
// every step succeeded.
int write_out(const std::string& p, const std::string& first, const std::string& body,
              const std::string& final, outfile* o) {
    if (!outfile_open(o, p.c_str()) || !outfile_header(o, text(first))) return 0;
    if (fputs(body.c_str(), o->fp) < 0) return 0;
    return outfile_final(o, text(final));
}

mode_t mode_of(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The final header of the same length is written in place and needs no
// file beside the output: an output whose directory takes no new entries
// (here the process's open-file directory under /proc, or a read-only
// directory) gets its final header.
TEST_F(OutFile, FinalHeaderInPlaceNeedsNoRoomBeside) {
    std::string real = path("real.obs");
    std::vector<std::string> outs;
    int fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string viaproc = "/proc/self/fd/" + std::to_string(fd);
    if (testutil::exists(viaproc)) outs.push_back(viaproc);
    // a read-only directory holds back only a process without privileges
    std::string ro = dir + "/ro";
    ASSERT_EQ(plat_mkdir(ro.c_str()), 0);
    std::string rofile = ro + "/f.obs";
    std::ofstream(rofile) << "";
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    if (geteuid() != 0) outs.push_back(rofile);
    if (outs.empty()) {
        ::close(fd);
        chmod(ro.c_str(), 0755);
        GTEST_SKIP() << "no directory that refuses new files here";
    }
    for (const std::string& p : outs) {
        SCOPED_TRACE(p);
        outfile o;
        ASSERT_EQ(write_out(p, "HEADER 1\n", "rec\n", "HEADER 2\n", &o), 1);
        EXPECT_EQ(slurp(p), "HEADER 2\nrec\n");
    }
    ::close(fd);
    ASSERT_EQ(chmod(ro.c_str(), 0755), 0);
    std::vector<std::string> names;
    plat_listdir(ro.c_str(), names);
    EXPECT_EQ(names.size(), 1u);
    plat_remove(rofile.c_str());
    plat_rmdir(ro.c_str());
}

// A rebuilt output gets the mode of a newly created file (0666 less the
// umask), and a file that existed keeps its own; a symbolic link stays a
// link and its target is rebuilt in its own directory.
TEST_F(OutFile, RebuildKeepsModeAndLinks) {
    const std::string body = "r1\nr2\n";
    mode_t old = umask(027);
    outfile o;
    std::string p = path("new.obs");
    ASSERT_EQ(write_out(p, "H\n", body, "LONGER H\n", &o), 1);
    umask(old);
    EXPECT_EQ(slurp(p), "LONGER H\n" + body);
    EXPECT_EQ(mode_of(p), 0640u);

    std::string q = path("old.obs");
    std::ofstream(q) << "x";
    ASSERT_EQ(chmod(q.c_str(), 0604), 0);
    ASSERT_EQ(write_out(q, "H\n", body, "H2\nMORE\n", &o), 1);
    EXPECT_EQ(mode_of(q), 0604u);

    std::string sub = dir + "/t";
    ASSERT_EQ(plat_mkdir(sub.c_str()), 0);
    std::string target = sub + "/target.obs", link = path("link.obs");
    std::ofstream(target) << "";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(write_out(link, "H\n", body, "A LONGER ONE\n", &o), 1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), "A LONGER ONE\n" + body);
    EXPECT_EQ(nfiles(sub), 1);
    plat_remove(target.c_str());
    plat_rmdir(sub.c_str());
}

// A pipe (like a device) holds the stream as written: the first header
// stays, nothing is rewritten, replaced or removed.
TEST_F(OutFile, PipeKeepsItsStream) {
    std::string fifo = path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    outfile o;
    ASSERT_EQ(write_out(fifo, "H\n", "rec\n", "LONGER H\n", &o), 1);
    char buf[64];
    ssize_t n = ::read(rd, buf, sizeof(buf));
    ::close(rd);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "H\nrec\n");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(nfiles(dir), 1);
    EXPECT_FALSE(o.regular);
    EXPECT_FALSE(outfile_removable(&o));
}

// Only a regular file that this run created, still at its path, is
// removed: never a device, a file that existed before, a link, or a file
// that has replaced the output under its name.
TEST_F(OutFile, RemovesOnlyWhatItCreated) {
    auto opened = [](const std::string& p, outfile* o) {
        return outfile_open(o, p.c_str()) && outfile_header(o, text("H\n"));
    };
    // created by the run: removed
    outfile a;
    std::string pa = path("a.obs");
    ASSERT_TRUE(opened(pa, &a));
    EXPECT_TRUE(a.created);
    EXPECT_TRUE(outfile_removable(&a));
    EXPECT_EQ(outfile_discard(&a), 1);
    EXPECT_FALSE(testutil::exists(pa));
    // there before: kept (truncated)
    std::string pb = write("b.obs", "old\n");
    outfile b;
    ASSERT_TRUE(opened(pb, &b));
    EXPECT_FALSE(b.created);
    EXPECT_EQ(outfile_discard(&b), 0);
    EXPECT_EQ(slurp(pb), "H\n");
    // a symbolic link to a new file: the link and the file stay
    std::string pc = path("c.lnk"), tc = path("c.obs");
    ASSERT_EQ(symlink(tc.c_str(), pc.c_str()), 0);
    outfile c;
    ASSERT_TRUE(opened(pc, &c));
    EXPECT_EQ(outfile_discard(&c), 0);
    EXPECT_TRUE(testutil::exists(tc));
    struct stat st;
    EXPECT_EQ(lstat(pc.c_str(), &st), 0);
    // replaced under its name by another file: that one stays
    outfile d;
    std::string pd = path("d.obs"), other = write("other.obs", "other\n");
    ASSERT_TRUE(opened(pd, &d));
    ASSERT_EQ(std::rename(other.c_str(), pd.c_str()), 0);
    EXPECT_FALSE(outfile_removable(&d));
    EXPECT_EQ(outfile_discard(&d), 0);
    EXPECT_EQ(slurp(pd), "other\n");
    // a device (only the decision is asked for: nothing is removed)
    outfile e;
    ASSERT_EQ(outfile_open(&e, "/dev/null"), 1);
    EXPECT_FALSE(e.regular);
    EXPECT_FALSE(outfile_removable(&e));
    EXPECT_EQ(outfile_close(&e), 1);
}

// Fixed text fields and whole-line reading.
#include "core/strutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmpdir_fixture.h"

namespace {

class Readline : public TmpDirTest {
protected:
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> v;
        FILE* fp = fopen(write("f.txt", text).c_str(), "rb");
        if (!fp) return v;
        std::string l;
        while (readline(fp, l)) v.push_back(l);
        fclose(fp);
        return v;
    }
};

}  // namespace

TEST(Copystr, CutsToTheFieldAndTerminates) {
    char f[4] = {'x', 'x', 'x', 'x'};
    copystr(f, "ABCDEF");
    EXPECT_STREQ(f, "ABC");
    copystr(f, nullptr);
    EXPECT_STREQ(f, "");
    char g[8];
    copystrn(g, 3, "ABCDEF");
    EXPECT_STREQ(g, "AB");
}

TEST_F(Readline, WholeLinesWhateverTheirLength) {
    using V = std::vector<std::string>;
    std::string longl(10000, 'a');
    longl[4094] = 'b';  // across the reader's chunks
    EXPECT_EQ(lines("one\r\n" + longl + "\n\nlast"), (V{"one\r", longl, "", "last"}));
    EXPECT_EQ(lines(""), V{});
    EXPECT_EQ(lines("\n"), V{""});
}

// A NUL byte inside a line (a damaged file) keeps the line to itself: it is
// never joined with the next one, nor is the next one lost.
TEST_F(Readline, NulBytesStayInTheirLine) {
    using V = std::vector<std::string>;
    const std::string nul(1, '\0');
    EXPECT_EQ(lines("ab" + nul + "cd\nefg\n"), (V{"ab" + nul + "cd", "efg"}));
    std::string block(5000, '\0');  // a NUL block longer than a chunk
    EXPECT_EQ(lines(block + "xyz\nnext\n"), (V{block + "xyz", "next"}));
    std::string longl = std::string(100, 'a') + nul + std::string(6000, 'b');
    EXPECT_EQ(lines(longl + "\nnext\n"), (V{longl, "next"}));
}

// A line far longer than any text format has (a file without line feeds:
// a zero-filled or erased log, a binary file given as text) keeps its first
// READLINE_MAX bytes, so memory stays bounded; the rest of it is read past,
// the next line is read whole, and the bytes taken are told.
TEST_F(Readline, OverlongLineKeepsItsStartAndReadsPastTheRest) {
    const size_t over = READLINE_MAX + 5000;
    for (char fill : {'x', '\0'}) {
        std::string big(over, fill);
        big[0] = 'S';
        FILE* fp = fopen(write("o.txt", big + "\nnext\n" + big).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        std::string l;
        size_t n = 0;
        ASSERT_TRUE(readline(fp, l, &n));
        EXPECT_EQ(l.size(), READLINE_MAX);
        EXPECT_EQ(l, big.substr(0, READLINE_MAX));
        EXPECT_EQ(n, over);
        ASSERT_TRUE(readline(fp, l, &n));
        EXPECT_EQ(l, "next");
        EXPECT_EQ(n, 4u);
        ASSERT_TRUE(readline(fp, l));  // the last line, without a line feed
        EXPECT_EQ(l.size(), READLINE_MAX);
        EXPECT_FALSE(readline(fp, l));
        fclose(fp);
    }
    // a line of exactly the limit is kept whole
    EXPECT_EQ(lines(std::string(READLINE_MAX, 'a') + "\nb\n"),
              (std::vector<std::string>{std::string(READLINE_MAX, 'a'), "b"}));
}

// A UTF-8 byte order mark at the start is passed over; other first bytes,
// a mark cut short included, are all read.
TEST_F(Readline, ByteOrderMarkSkippedAtTheStartOnly) {
    auto first = [&](const std::string& text) {
        FILE* fp = fopen(write("b.txt", text).c_str(), "rb");
        if (!fp) return std::string("(open)");
        skip_bom(fp);
        std::string l;
        if (!readline(fp, l)) l = "(end)";
        fclose(fp);
        return l;
    };
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(first(bom + "line\n"), "line");
    EXPECT_EQ(first("line\n"), "line");
    EXPECT_EQ(first(bom), "(end)");
    EXPECT_EQ(first("\xEF\xBB"), "\xEF\xBB");
    EXPECT_EQ(first("\xEF\xBBX\n"), "\xEF\xBBX");
    EXPECT_EQ(first(bom + bom + "x\n"), bom + "x");  // one mark only
    EXPECT_EQ(first(""), "(end)");
}

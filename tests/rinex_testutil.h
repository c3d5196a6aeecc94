// Helpers of the RINEX reader tests: texts as streams and header lines.
#pragma once

#include <cstdio>
#include <string>

namespace rnxtest {

// A temporary stream holding text (NUL bytes included), positioned at its
// start.
inline FILE* textfile(const std::string& text) {
    FILE* fp = tmpfile();
    if (!fp) return nullptr;
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    return fp;
}

// A header line: content padded to 60 columns, then the label.
inline std::string hl(const std::string& content, const std::string& label) {
    std::string s = content;
    if (s.size() < 60) s.resize(60, ' ');
    return s + label + "\n";
}

// Writes text (NUL bytes included) to a file; false when that fails.
inline bool writefile(const std::string& path, const std::string& text) {
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) return false;
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    return fclose(fp) == 0 && ok;
}

}  // namespace rnxtest

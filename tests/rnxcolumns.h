// Column checker of written RINEX files, from the layouts of the RINEX 2.11,
// 3.0x and 4.0x format documents: header labels in columns 61-80, header and
// RINEX 2 lines of at most 80 characters, observation types 13 to a
// "SYS / # / OBS TYPES" line and 9 to a "# / TYPES OF OBSERV" line, epoch
// flags and satellite counts in their columns, navigation values as
// D19.12 fields at their columns. Returns "" for a conforming file, else a
// description of the first fault found. Also the small text helpers of the
// writer tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rnxcheck {

// Checks that RINEX text keeps to its column layout, and cuts written text into lines for
// comparison. check_file and check_text open a stream for check_stream, which runs check_header
// first and then one body checker chosen by the file type. The stream position and the counter ln
// pass down by reference, so the body check starts right after the header and line numbers in
// messages count from the top of the file. The fileinfo filled from the header gives the body its
// version and type counts. Checking stops at the first fault.
inline std::string trimr(const std::string& s) {
    size_t n = s.find_last_not_of(' ');
    return n == std::string::npos ? "" : s.substr(0, n + 1);
}

inline std::string at(int line, const std::string& what, const std::string& text) {
    return "line " + std::to_string(line) + ": " + what + ": '" + text + "'";
}

// Reads up to n characters from the 0-based index i. A field that is blank or beyond the end of
// the line gives -1, so callers can tell a missing count from a written 0.
inline int num(const std::string& s, size_t i, size_t n) {
    if (i >= s.size()) return -1;
    std::string f = s.substr(i, n);
    if (trimr(f).empty()) return -1;
    return atoi(f.c_str());
}

// A navigation value field "  .ddddddddddddD+dd" / " -.dddd...D-dd".
inline bool navfield(const std::string& f) {
    // The size test comes first because the indexing after it relies on 19 characters: blank,
    // sign, point, 12 digits, D, exponent sign and two exponent digits.
    if (f.size() != 19 || f[0] != ' ' || (f[1] != ' ' && f[1] != '-') || f[2] != '.') return false;
    for (int i = 3; i < 15; i++) {
        if (!isdigit(static_cast<unsigned char>(f[i]))) return false;
    }
    return f[15] == 'D' && (f[16] == '+' || f[16] == '-') &&
           isdigit(static_cast<unsigned char>(f[17])) && isdigit(static_cast<unsigned char>(f[18]));
}

// Built once on the first call. header_line accepts no other label, so a label newly written by
// the writer has to be added here too.
inline const std::vector<std::string>& known_labels() {
    static const std::vector<std::string> v = {
        "RINEX VERSION / TYPE", "PGM / RUN BY / DATE",  "COMMENT",
        "MARKER NAME",          "MARKER NUMBER",        "MARKER TYPE",
        "OBSERVER / AGENCY",    "REC # / TYPE / VERS",  "ANT # / TYPE",
        "APPROX POSITION XYZ",  "ANTENNA: DELTA H/E/N", "WAVELENGTH FACT L1/2",
        "# / TYPES OF OBSERV",  "SYS / # / OBS TYPES",  "INTERVAL",
        "TIME OF FIRST OBS",    "TIME OF LAST OBS",     "SYS / PHASE SHIFT",
        "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS",  "END OF HEADER",
        "ION ALPHA",            "ION BETA",             "DELTA-UTC: A0,A1,T,W",
        "IONOSPHERIC CORR",     "TIME SYSTEM CORR",     "LEAP SECONDS"};
    return v;
}

// A header line: at most 80 characters, a known label from column 61.
inline std::string header_line(int ln, const std::string& s) {
    if (s.size() > 80) return at(ln, "header line longer than 80", s);
    // A label that starts one column late has a blank at index 60 and stops here; one that starts
    // early loses its first letters in the cut below and ends as unknown.
    if (s.size() < 61 || s[60] == ' ') return at(ln, "no label at column 61", s);
    std::string lab = trimr(s.substr(60));
    for (const auto& k : known_labels()) {
        if (lab == k) return "";
    }
    return at(ln, "unknown label", s);
}

// A non-empty error means that reading stopped early and the other fields may be incomplete.
struct fileinfo {
    double ver = 0;
    char type = ' ';
    std::map<char, int> ntypes;  // observation types per system ('*' for RINEX 2)
    std::string error;
};

// Reads and checks the header; leaves the stream after END OF HEADER.
inline fileinfo check_header(std::istream& in, int& ln) {
    fileinfo fi;
    std::string s, pending;
    char sys = 0;
    int expect = 0, seen = 0;
    // Compares the types counted so far with the declared number once a list is over. Resetting
    // sys keeps a finished list from being tested again at the following labels.
    auto close_types = [&]() {
        if (sys && seen != expect) {
            fi.error = "type count " + std::to_string(expect) + " but " + std::to_string(seen) +
                       " types for " + std::string(1, sys);
        }
        sys = 0;
    };
    while (std::getline(in, s)) {
        ln++;
        std::string e = header_line(ln, s);
        if (!e.empty()) {
            fi.error = e;
            return fi;
        }
        std::string lab = trimr(s.substr(60));
        if (lab == "RINEX VERSION / TYPE") {
            fi.ver = atof(s.substr(0, 9).c_str());
            fi.type = s[20];
        } else if (lab == "SYS / # / OBS TYPES") {
            int per = 0;
            if (s[0] != ' ') {
                // The previous system's list must be closed before sys, expect and seen are
                // overwritten, or its count would never be compared.
                close_types();
                if (!fi.error.empty()) return fi;
                sys = s[0];
                expect = num(s, 3, 3);
                seen = 0;
                fi.ntypes[sys] = expect;
            } else if (s.substr(0, 6) != "      ") {
                fi.error = at(ln, "bad continuation", s);
                return fi;
            }
            // Slot k has a blank at index 6 + 4k and its type in the three characters after it, so
            // the thirteenth type sits at 55 to 57, before the label.
            for (int k = 0; k < 13; k++) {
                std::string t = s.substr(7 + 4 * k, 3);
                if (s[6 + 4 * k] != ' ') {
                    fi.error = at(ln, "type not in its column", s);
                    return fi;
                }
                if (trimr(t).empty()) break;
                per++;
            }
            seen += per;
            // Only the last line of a list may hold fewer than 13 types. With 20 declared, 13 and
            // then 7 pass, while a first line of 12 fails because 12 is below 20.
            if (per < 13 && seen < expect) {
                fi.error = at(ln, "fewer than 13 types on a full line", s);
                return fi;
            }
        } else if (lab == "# / TYPES OF OBSERV") {
            int per = 0;
            // Only the first line of a RINEX 2 list carries the count; on a continuation the field
            // is blank, num gives -1 and the running totals stay.
            if (num(s, 0, 6) >= 0) {
                sys = '*';
                expect = num(s, 0, 6);
                seen = 0;
                fi.ntypes['*'] = expect;
            }
            for (int k = 0; k < 9; k++) {
                std::string t = s.substr(6 + 6 * k, 6);
                if (trimr(t).empty()) break;
                if (t.substr(0, 4) != "    ") {
                    fi.error = at(ln, "type not in columns 5-6 of its field", s);
                    return fi;
                }
                per++;
            }
            seen += per;
            if (per < 9 && seen < expect) {
                fi.error = at(ln, "fewer than 9 types on a full line", s);
                return fi;
            }
        } else {
            // Any other label ends the open type list, COMMENT included, so a comment between two
            // lines of one list shows up as a count fault.
            close_types();
            if (!fi.error.empty()) return fi;
            if (lab == "END OF HEADER") return fi;
        }
    }
    fi.error = "no END OF HEADER";
    return fi;
}

// Observation body: epoch lines, satellite lines, event records.
inline std::string check_obs_body(std::istream& in, int& ln, const fileinfo& fi) {
    bool v3 = fi.ver >= 3.0;
    std::string s;
    while (std::getline(in, s)) {
        ln++;
        int flag, n;
        if (v3) {
            if (s.empty() || s[0] != '>') return at(ln, "no epoch line", s);
            if (s.size() < 35 || !isdigit(static_cast<unsigned char>(s[31])) || s[30] != ' ') {
                return at(ln, "epoch flag not in column 32", s);
            }
            flag = s[31] - '0';
            n = num(s, 32, 3);
            // 56 characters hold the 35 up to the satellite count, 6 blanks and a 15-column clock
            // offset.
            if (s.size() > 56) return at(ln, "epoch line too long", s);
        } else {
            if (s.size() > 80) return at(ln, "line longer than 80", s);
            if (s.size() < 32 || !isdigit(static_cast<unsigned char>(s[28])) || s[27] != ' ') {
                return at(ln, "epoch flag not in column 29", s);
            }
            flag = s[28] - '0';
            n = num(s, 29, 3);
        }
        if (n < 0) return at(ln, "no satellite count", s);
        // For these flags n counts the header-style lines that follow, not satellites. They must
        // be consumed here so that the next line read is an epoch line again; n of 0 reads none.
        if (flag >= 2 && flag <= 5) {
            for (int i = 0; i < n; i++) {
                if (!std::getline(in, s)) return "event record cut short";
                ln++;
                std::string e = header_line(ln, s);
                if (!e.empty()) return e;
            }
            continue;
        }
        if (flag > 1) return at(ln, "unexpected epoch flag", s);
        std::vector<std::string> ids;
        if (!v3) {
            for (int i = 0; i < n; i++) {
                // A RINEX 2 line lists 12 satellites. The thirteenth starts a new line, blank up
                // to index 32, where the column count begins again.
                if (i > 0 && i % 12 == 0) {
                    if (!std::getline(in, s)) return "satellite list cut short";
                    ln++;
                    if (s.size() > 80 || s.substr(0, 32) != std::string(32, ' ')) {
                        return at(ln, "bad satellite continuation line", s);
                    }
                }
                size_t c = 32 + 3 * (i % 12);
                if (s.size() < c + 3) return at(ln, "satellite list short", s);
                ids.push_back(s.substr(c, 3));
            }
            // Nothing may follow the last identifier. For n = 14 the second line holds 2, so it
            // ends at 32 + 6 = 38 characters; n = 0 gives 32.
            if (s.size() > static_cast<size_t>(32 + 3 * ((n - 1) % 12 + 1))) return at(ln, "junk after satellites", s);
        }
        for (int i = 0; i < n; i++) {
            if (v3) {
                if (!std::getline(in, s)) return "epoch cut short";
                ln++;
                if (s.size() < 3 || !isalpha(static_cast<unsigned char>(s[0]))) {
                    return at(ln, "no satellite id", s);
                }
                auto it = fi.ntypes.find(s[0]);
                int nt = it == fi.ntypes.end() ? 0 : it->second;
                // The width must match exactly, so trailing blank observations have to be written
                // out: 2 types need 35 characters. A system without declared types counts as 0 and
                // may only have its 3-character identifier.
                if (s.size() != static_cast<size_t>(3 + 16 * nt)) {
                    return at(ln, "satellite line not of its types' width", s);
                }
            } else {
                int nt = fi.ntypes.count('*') ? fi.ntypes.at('*') : 0;
                // Five observations of 16 columns go on a line, rounded up: 7 types take 2 lines,
                // the second with at most 32 characters. Shorter lines pass, as trailing blanks
                // may be left off here.
                int lines = (nt + 4) / 5;
                for (int k = 0; k < lines; k++) {
                    if (!std::getline(in, s)) return "satellite record cut short";
                    ln++;
                    int fields = k < lines - 1 ? 5 : nt - 5 * k;
                    if (s.size() > static_cast<size_t>(16 * fields)) {
                        return at(ln, "observation line too long", s);
                    }
                }
            }
        }
    }
    return "";
}

// Navigation body: records of an id/PRN line and continuation lines of
// D19.12 fields starting in column 5 (RINEX 3) or 4 (RINEX 2).
inline std::string check_nav_body(std::istream& in, int& ln, const fileinfo& fi) {
    bool v3 = fi.ver >= 3.0;
    size_t first = v3 ? 23 : 22, cont = v3 ? 4 : 3;
    std::string s;
    while (std::getline(in, s)) {
        ln++;
        if (s.size() > 80) return at(ln, "line longer than 80", s);
        // RINEX 3 has the system letter in the first column. RINEX 2 right-aligns the PRN in two
        // columns, so a one-digit PRN leaves the first blank and the second has to decide.
        bool start = v3 ? s[0] != ' ' : s.size() > 1 && s[1] != ' ';
        size_t c = start ? first : cont;
        if (!start && s.substr(0, cont) != std::string(cont, ' ')) {
            return at(ln, "continuation not indented", s);
        }
        // When the line is no longer than c the unsigned difference wraps around, but the second
        // test then rejects the line whatever the remainder was.
        if ((s.size() - c) % 19 != 0 || s.size() <= c) return at(ln, "fields not at 19 columns", s);
        for (size_t k = c; k < s.size(); k += 19) {
            if (!navfield(s.substr(k, 19))) return at(ln, "bad number field", s);
        }
    }
    return "";
}

inline std::string check_stream(std::istream& in) {
    int ln = 0;
    fileinfo fi = check_header(in, ln);
    // A failed header ends the check, since the body layout depends on its version and type
    // counts.
    if (!fi.error.empty()) return fi.error;
    if (fi.type == 'O') return check_obs_body(in, ln, fi);
    return check_nav_body(in, ln, fi);
}

inline std::string check_file(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened also gives a non-empty text, so it never counts as conforming.
    if (!in) return "cannot open " + path;
    return check_stream(in);
}

inline std::string check_text(const std::string& text) {
    std::istringstream in(text);
    return check_stream(in);
}

// ---- helpers of the writer tests -------------------------------------------

// Runs a writer on a temporary stream and returns what it wrote.
template <class F>
std::string written(F&& f, int* status = nullptr) {
    // f gets the open stream and its return value goes to status when given. If no temporary file
    // can be made, f is not run and status stays untouched.
    FILE* fp = std::tmpfile();
    if (!fp) return "";
    int st = f(fp);
    if (status) *status = st;
    fflush(fp);
    std::string s;
    rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

// The newlines are dropped, and a final one adds no empty line: "a\nb" and "a\nb\n" both give two
// entries. Empty lines in between are kept.
inline std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    size_t p = 0;
    while (p < s.size()) {
        size_t q = s.find('\n', p);
        if (q == std::string::npos) q = s.size();
        v.push_back(s.substr(p, q - p));
        p = q + 1;
    }
    return v;
}

// A header line from its 60 columns of content and its label.
inline std::string hline(const std::string& content, const std::string& label) {
    // resize pads short content and cuts long content, so the result is 80 characters without a
    // newline, comparable with an entry of lines_of.
    std::string s = content;
    s.resize(60, ' ');
    std::string l = label;
    l.resize(20, ' ');
    return s + l;
}

// The header lines of text that carry label.
inline std::vector<std::string> with_label(const std::string& text, const std::string& label) {
    std::vector<std::string> v;
    for (const auto& l : lines_of(text)) {
        // The whole text is searched, so header lines inside event records match too. Pass label
        // without trailing blanks, as they are trimmed from the line's side.
        if (l.size() > 60 && trimr(l.substr(60)) == label) v.push_back(l);
    }
    return v;
}

}  // namespace rnxcheck

// Whole RINEX files: every shared observation, navigation and clock file,
// time systems, screening, slips, events, clock merging and bad input.
#include "rinex/rinex_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "core/platform.h"
#include "core/records.h"
#include "rinex/rinex_header.h"
#include "rinex_testutil.h"
#include "core/satellite.h"
#include "testutil.h"

namespace fs = std::filesystem;
using rnxtest::hl;
using rnxtest::writefile;

namespace {

// crx2rnx stand-in of the shared tools on the search path.
struct toolpath {
    toolpath() {
        std::string tools = std::string(GNSS_SHARED_DATA) + "/../tools";
        const char* p = getenv("PATH");
        std::string path = std::string(p ? p : "/usr/bin:/bin") + ":" + tools;
        setenv("PATH", path.c_str(), 1);
    }
} toolpath_;

// The text of a file, unpacked like the reader does it.
std::string file_text(const std::string& path) {
    char unc[MAXPATH];
    int st = rtk_uncompress(path.c_str(), unc);
    if (st < 0) return "";
    std::string name = st ? unc : path;
    FILE* fp = fopen(name.c_str(), "rb");
    std::string text;
    if (fp) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) text.append(buf, n);
        fclose(fp);
    }
    if (st) rtk_uncompress_remove(unc);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream is(text);
    std::string l;
    while (std::getline(is, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

std::string cols(const std::string& l, size_t i, size_t n) {
    return i < l.size() ? l.substr(i, n) : std::string();
}

double num(const std::string& l, size_t i, size_t n) {
    std::string f = cols(l, i, n);
    for (char& c : f) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    return atof(f.c_str());
}

int sat_of(std::string id) {
    if (id.size() < 3) id.resize(3, ' ');
    if (id[0] == ' ') id[0] = 'G';
    if (id[1] == ' ') id[1] = '0';
    return satid2no(id.c_str());
}

size_t header_end(const std::vector<std::string>& L) {
    for (size_t i = 0; i < L.size(); i++) {
        if (L[i].find("END OF HEADER") != std::string::npos) return i + 1;
    }
    return L.size();
}

// What a plain scan of an observation file's text finds: epochs with a
// known satellite, their satellite records (at most 96), and the fields of
// the first GPS satellite with an L1 C/A pseudorange.
struct obsscan {
    bool ok = false;
    int epochs = 0, records = 0;
    int sat = 0;
    double pr = 0, cp = 0, snr = -1;
    int lli = 0;
};

obsscan scan_obs(const std::string& text) {
    obsscan s;
    std::vector<std::string> L = lines_of(text);
    if (L.empty()) return s;
    double ver = num(L[0], 0, 9);
    size_t i = header_end(L);
    bool v3 = ver > 2.99;
    std::vector<std::string> gtypes;  // GPS types (RINEX 2: all)
    for (size_t k = 0; k < i; k++) {
        const std::string& l = L[k];
        std::string label = cols(l, 60, 20);
        bool sysline = label.find("SYS / # / OBS TYPES") == 0;
        bool v2line = label.find("# / TYPES OF OBSERV") == 0;
        if (v3 && sysline && l[0] == 'G') {
            int n = atoi(cols(l, 3, 3).c_str());
            for (size_t m = k; (int)gtypes.size() < n; m++) {
                for (int j = 0; j < 13 && (int)gtypes.size() < n; j++) {
                    gtypes.push_back(cols(L[m], 7 + 4 * j, 3));
                }
            }
        } else if (!v3 && v2line && gtypes.empty()) {
            int n = atoi(cols(l, 0, 6).c_str());
            for (size_t m = k; (int)gtypes.size() < n; m++) {
                for (int j = 0; j < 9 && (int)gtypes.size() < n; j++) {
                    gtypes.push_back(cols(L[m], 10 + 6 * j, 2));
                }
            }
        }
    }
    auto index = [&](const char* t) {
        for (size_t j = 0; j < gtypes.size(); j++) {
            if (gtypes[j] == t) return (int)j;
        }
        return -1;
    };
    int ic = index(v3 ? "C1C" : "C1"), il = index(v3 ? "L1C" : "L1"), is = index(v3 ? "S1C" : "S1");
    int per = v3 ? 1 : std::max(1, ((int)gtypes.size() + 4) / 5);
    bool first = true;
    // The field of type j of a satellite whose lines start at L[b].
    auto field = [&](size_t b, int j, size_t w) {
        size_t k = v3 ? b : b + j / 5;
        if (k >= L.size()) return std::string();
        return v3 ? cols(L[k], 3 + 16 * j, w) : cols(L[k], 16 * (j % 5), w);
    };
    while (i < L.size()) {
        const std::string& l = L[i++];
        int flag, n;
        std::vector<int> sats;
        if (v3) {
            if (l.empty() || l[0] != '>') continue;
            flag = atoi(cols(l, 31, 1).c_str());
            n = atoi(cols(l, 32, 3).c_str());
        } else {
            flag = atoi(cols(l, 28, 1).c_str());
            n = atoi(cols(l, 29, 3).c_str());
            if (flag <= 2 || flag == 6) {
                std::string cur = l;
                for (int j = 0; j < n; j++) {
                    if (j > 0 && j % 12 == 0) cur = i < L.size() ? L[i++] : "";
                    sats.push_back(sat_of(cols(cur, 32 + 3 * (j % 12), 3)));
                }
            }
        }
        if (flag > 2) {
            i += (size_t)((flag == 6 && !v3) ? n * per : n);
            continue;
        }
        int valid = 0;
        for (int j = 0; j < n && i < L.size(); j++, i += per) {
            if (v3 && !L[i].empty() && L[i][0] == '>') break;  // a short epoch
            int sat = v3 ? sat_of(cols(L[i], 0, 3)) : (j < 96 ? sats[j] : 0);
            if (!sat || valid >= 96) continue;
            valid++;
            if (first && satsys(sat, nullptr) == SYS_GPS && ic >= 0 && il >= 0 &&
                num(field(i, ic, 14), 0, 14) != 0.0) {
                s.sat = sat;
                s.pr = num(field(i, ic, 14), 0, 14);
                s.cp = num(field(i, il, 14), 0, 14);
                std::string d = field(i, il, 15);
                s.lli = d.size() == 15 && d[14] >= '0' && d[14] <= '9' ? (d[14] - '0') & 3 : 0;
                if (is >= 0) s.snr = num(field(i, is, 14), 0, 14);
            }
        }
        if (valid > 0) {
            s.epochs++;
            s.records += valid;
            first = false;
        }
    }
    s.ok = true;
    return s;
}

// The kind of a file from the first line of its text: 'O', 'N' (any
// navigation file), 'C' (clock) or 0.
char kind_of(const std::string& text) {
    std::string l = text.substr(0, text.find('\n'));
    if (l.find("CRINEX") != std::string::npos) return 'O';
    if (l.find("RINEX VERSION / TYPE") == std::string::npos) return 0;
    char t = l.size() > 20 ? l[20] : ' ';
    if (t == 'O') return 'O';
    if (t && strchr("NGHLJ", t)) return 'N';
    if (t == 'C' || (l.size() > 21 && l[21] == 'C')) return 'C';
    return 0;
}

// The text of a shared file when it is of kind k (else empty): the kinds
// found are kept, so each file is unpacked once to learn its kind.
bool text_of_kind(const std::string& path, char k, std::string& text) {
    static std::map<std::string, char> kinds;
    auto it = kinds.find(path);
    text.clear();
    if (it != kinds.end() && it->second != k) return false;
    text = file_text(path);
    kinds[path] = kind_of(text);
    return kinds[path] == k;
}

// The shared files under dir (tables and notes left out), sorted.
std::vector<std::string> shared_files(const char* dir) {
    std::vector<std::string> v;
    std::string root = testutil::shared_data(dir);
    if (!testutil::exists(root)) return v;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string p = e.path().string();
        if (p.find(".csv") != std::string::npos || p.find("README") != std::string::npos) continue;
        v.push_back(p);
    }
    std::sort(v.begin(), v.end());
    return v;
}

int epochs_of(const obsset& obs) {
    int n = 0;
    for (size_t i = 0; i < obs.data.size(); i++) {
        if (i == 0 || timediff(obs.data[i].time, obs.data[i - 1].time) != 0.0) n++;
    }
    return n;
}

}  // namespace

TEST(RinexFile, SharedObservationFilesReadWhole) {
    std::vector<std::string> files = shared_files("rinex");
    if (files.empty()) GTEST_SKIP() << "no shared data";
    int nfile = 0;
    for (const std::string& f : files) {
        std::string text;
        if (!text_of_kind(f, 'O', text)) continue;
        SCOPED_TRACE(f);
        nfile++;
        obsset obs{};
        stainfo sta{};
        ASSERT_EQ(readrnxt(f.c_str(), 1, {}, {}, 0.0, "", &obs, nullptr, &sta), 1);
        obsscan s = scan_obs(text);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(epochs_of(obs), s.epochs);
        EXPECT_EQ((int)obs.data.size(), s.records);
        for (const obsrec& o : obs.data) ASSERT_EQ(o.rcv, 1);
        if (!s.sat) continue;
        // the first epoch's record of that satellite
        const obsrec* r = nullptr;
        for (const obsrec& o : obs.data) {
            if (timediff(o.time, obs.data[0].time) != 0.0) break;
            if (o.sat == s.sat) r = &o;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code[0], CODE_L1C);
        EXPECT_EQ(r->pr[0], s.pr);
        EXPECT_EQ(r->cp[0], s.cp);
        EXPECT_EQ(r->lli[0] & 2, s.lli & 2);  // bit 0 may carry an earlier slip
        if (s.snr > 0) {
            EXPECT_EQ(r->snr[0], (int)(s.snr * 1000 + 0.5));
        }
    }
    EXPECT_GT(nfile, 50);
}

TEST(RinexFile, SlotsFollowThePriorityTables) {
    // RINEX 2.11 files and a RINEX 3.05 file: each frequency slot holds a
    // signal of its band, the preferred one of the header's; extra slots of
    // RINEX 2.11 hold the second pseudorange of the band.
    const char* files[] = {"rinex/2021-118_slac/slac1180.21o", "rinex/2018-277_glw1/glw1277m.18o",
                           "rinex/2021-001_nl/delf0010.21o",
                           "rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx"};
    for (const char* rel : files) {
        std::string f = testutil::shared_data(rel);
        REQUIRE_SHARED(f);
        SCOPED_TRACE(f);
        obstypetab tobs{};
        double ver;
        char type;
        int sys, tsys;
        FILE* fp = fopen(f.c_str(), "r");
        ASSERT_TRUE(fp);
        ASSERT_EQ(readrnxh(fp, &ver, &type, &sys, &tsys, &tobs, nullptr, nullptr, 0), 1);
        fclose(fp);
        obsset obs{};
        ASSERT_EQ(readrnxt(f.c_str(), 1, {}, {}, 0.0, "", &obs, nullptr, nullptr), 1);
        int checked = 0;
        for (const obsrec& o : obs.data) {
            int s = satsys(o.sat, nullptr), si = sys2idx(s);
            for (int j = 0; j < NSLOT; j++) {
                if (!o.code[j]) continue;
                int band = code2idx(s, o.code[j]);
                int pri = getcodepri(s, o.code[j], nullptr);
                if (ver <= 2.11) {
                    // the band's slot, or the second pseudorange of a band
                    EXPECT_TRUE(band == j || (j >= NFREQ && band == j - NFREQ)) << band << " " << j;
                    if (band == j - NFREQ && o.code[band] && o.pr[j] != 0.0) {
                        EXPECT_GE(getcodepri(s, o.code[j - NFREQ], nullptr), pri);
                    }
                    checked++;
                    continue;
                }
                // best code of the band among the header's types
                int best = 0;
                for (int k = 0; tobs.type[si][k][0]; k++) {
                    uint8_t c = obs2code(tobs.type[si][k] + 1);
                    if (code2idx(s, c) == band && getcodepri(s, c, nullptr) > best) {
                        best = getcodepri(s, c, nullptr);
                    }
                }
                if (j < NFREQ) {
                    EXPECT_EQ(band, j);
                    EXPECT_EQ(pri, best);
                } else if (band < NFREQ) {  // bands of index 4 and 5 have no frequency slot
                    EXPECT_LT(pri, best);
                }
                checked++;
            }
        }
        EXPECT_GT(checked, 1000);
    }
}

TEST(RinexFile, SharedNavigationFilesReadWhole) {
    std::vector<std::string> files = shared_files("rinex");
    if (files.empty()) GTEST_SKIP() << "no shared data";
    static const char* msgs[] = {"LNAV", "INAV", "FNAV", "D1", "D2", "FDMA", "SBAS"};
    int nfile = 0;
    for (const std::string& f : files) {
        std::string text;
        if (!text_of_kind(f, 'N', text)) continue;
        SCOPED_TRACE(f);
        nfile++;
        auto nav = std::make_unique<navset>();
        ASSERT_EQ(readrnxt(f.c_str(), 1, {}, {}, 0.0, "", nullptr, nav.get(), nullptr), 1);
        std::vector<std::string> L = lines_of(text);
        double ver = num(L[0], 0, 9);
        char ftype = L[0][20];
        int count = 0;
        size_t firstkep = 0;  // line of the first Keplerian record
        bool want = true;     // version 4: the last record header's message
        for (size_t i = header_end(L); i < L.size(); i++) {
            const std::string& l = L[i];
            if (l.empty()) continue;
            if (ver >= 4 && l[0] == '>') {
                want = false;
                std::string m = cols(l, 10, 4);
                m = m.substr(0, m.find(' '));
                for (const char* s : msgs) want |= l.compare(0, 5, "> EPH") == 0 && m == s;
                continue;
            }
            int sat;
            if (ver >= 3 || ftype == 'L' || ftype == 'J') {
                if (!isupper((unsigned char)l[0]) || !want) continue;
                sat = sat_of(cols(l, 0, 3));
            } else {
                if (cols(l, 0, 2) == "  ") continue;
                int prn = atoi(cols(l, 0, 2).c_str());
                sat = ftype == 'G' ? satno(SYS_GLO, prn) : satno(SYS_GPS, prn);
            }
            if (!sat) continue;
            count++;
            int s = satsys(sat, nullptr);
            if (!firstkep && s != SYS_GLO && s != SYS_SBS) firstkep = i;
        }
        EXPECT_EQ((int)(nav->eph.size() + nav->geph.size() + nav->seph.size()), count);
        if (!firstkep) continue;
        ASSERT_FALSE(nav->eph.empty());
        // The first Keplerian record: sqrt(A), e and toe as written.
        size_t c = (ver >= 3 || ftype == 'L' || ftype == 'J') ? 4 : 3;
        const ephrec& e = nav->eph[0];
        EXPECT_EQ(e.e, num(L[firstkep + 2], c + 19, 19));
        EXPECT_EQ(std::sqrt(e.a), num(L[firstkep + 2], c + 57, 19));
        EXPECT_EQ(e.toes, num(L[firstkep + 3], c, 19));
    }
    EXPECT_GT(nfile, 50);
}

// The RINEX 4 navigation files of the shared data hold their broadcast
// ionosphere in ION records only: the first of each system, as written.
TEST(RinexFile, Version4NavigationIonosphereFromRecords) {
    struct want {
        const char* file;
        double gps[8];
        double gal[4];
        double bds0;
    };
    const want files[] = {
        {"rinex/misc/KMS300DNK_R_20221591000_01H_MN.rnx.gz",
         {1.024454832077e-08, 2.235174179077e-08, -5.960464477539e-08, -1.192092895508e-07,
          9.625600000000e+04, 1.310720000000e+05, -6.553600000000e+04, -5.898240000000e+05},
         {7.850000000000e+01, 5.390625000000e-01, 2.713012695312e-02, 0.0},
         2.142041921616e-08},
        {"rinex/misc/BRD400DLR_S_20230710000_01D_MN.rnx.gz",
         {3.259629011154e-08, 7.450580596924e-09, -1.788139343262e-07, 0.0, 1.351680000000e+05,
          0.0, -2.621440000000e+05, 1.310720000000e+05},
         {1.607500000000e+02, 3.710937500000e-01, 9.063720703125e-03, 0.0},
         4.190951585770e-08},
    };
    for (const want& w : files) {
        std::string f = testutil::shared_data(w.file);
        if (!testutil::exists(f)) GTEST_SKIP() << "no shared data";
        SCOPED_TRACE(w.file);
        auto nav = std::make_unique<navset>();
        ASSERT_EQ(readrnxt(f.c_str(), 1, {}, {}, 0.0, "", nullptr, nav.get(), nullptr), 1);
        for (int i = 0; i < 8; i++) EXPECT_EQ(nav->ion_gps[i], w.gps[i]) << i;
        for (int i = 0; i < 4; i++) EXPECT_EQ(nav->ion_gal[i], w.gal[i]) << i;
        EXPECT_EQ(nav->ion_bds[0], w.bds0);
    }
}

TEST(RinexFile, SharedClockFilesRead) {
    std::vector<std::string> files = shared_files("precise");
    if (files.empty()) GTEST_SKIP() << "no shared data";
    int nfile = 0;
    for (const std::string& f : files) {
        std::string text;
        if (!text_of_kind(f, 'C', text)) continue;
        SCOPED_TRACE(f);
        nfile++;
        std::vector<std::string> L = lines_of(text);
        double ver = num(L[0], 0, 9);
        std::set<std::string> epochs;
        for (size_t i = header_end(L); i < L.size(); i++) {
            if (L[i].compare(0, 2, "AS") || !satid2no(cols(L[i], 3, 4).c_str())) continue;
            epochs.insert(cols(L[i], ver >= 3.04 ? 13 : 8, 26));
        }
        auto nav = std::make_unique<navset>();
        EXPECT_EQ(readrnxc(f.c_str(), nav.get()), (int)epochs.size());
        for (size_t i = 1; i < nav->pclk.size(); i++) {
            ASSERT_GT(timediff(nav->pclk[i].time, nav->pclk[i - 1].time), 0.0);
        }
    }
    EXPECT_GT(nfile, 10);
}

// ---- our own fixtures ------------------------------------------------------

namespace {

struct tempdir {
    std::string dir;
    tempdir() { plat_mkdtemp(dir); }
    ~tempdir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string put(const std::string& name, const std::string& text) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(writefile(p, text));
        return p;
    }
};

std::string obs_header(char sys = 'M', const char* first = "GPS") {
    char s[61];
    snprintf(s, sizeof(s), "%9s%11s%-20s%c", "3.04", "", "OBSERVATION DATA", sys);
    std::string f = "  2020     6    25    10     0    0.0000000     ";
    f += first;
    return hl(s, "RINEX VERSION / TYPE") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") +
           hl("C    2 C2I L2I", "SYS / # / OBS TYPES") + hl(f, "TIME OF FIRST OBS") +
           hl("", "END OF HEADER");
}

// An epoch of satellites with a pseudorange and a phase (loss-of-lock lli).
std::string epoch(const char* time, const std::vector<std::string>& sats, int lli = 0) {
    std::string s = std::string("> ") + time + "  0" + (sats.size() < 10 ? "  " : " ") +
                    std::to_string(sats.size()) + "\n";
    for (const auto& id : sats) {
        char f[64];
        snprintf(f, sizeof(f), "%14.3f  %14.3f%c ", 2.0e7, 1.0e8, lli ? '0' + lli : ' ');
        s += id + f + "\n";
    }
    return s;
}

std::string event(const char* time) { return std::string("> ") + time + "  5  0\n"; }

gnsstime at(double h, double m, double s, double d = 25) {
    double e[] = {2020, 6, d, h, m, s};
    return epoch2time(e);
}

std::vector<gnsstime> epoch_times(const obsset& obs) {
    std::vector<gnsstime> v;
    for (size_t i = 0; i < obs.data.size(); i++) {
        if (i == 0 || timediff(obs.data[i].time, obs.data[i - 1].time) != 0.0) {
            v.push_back(obs.data[i].time);
        }
    }
    return v;
}

}  // namespace

// Navigation files that agree on the GPS ionosphere row though written
// with other rounding are not counted as replacing it: alpha0 is 7.4510e-09
// in AMEL's RINEX 3 file, 7.4506e-09 in CBW1's and 0.7451D-08 in CBW1's
// RINEX 2 file, each 8 x 2^-30 s (7.450581e-09); the other seven agree as
// closely. A row that differs by one step of its scale (alpha0 9 x 2^-30 s,
// 8.3819e-09) is counted.
TEST(RinexFile, IonosphereRowsRoundedApartAreOneRow) {
    const std::string nl = "rinex/2021-001_nl/";
    const std::string amel = testutil::shared_data(nl + "AMEL00NLD_R_20210010000_01D_MN.rnx");
    const std::string cbw = testutil::shared_data(nl + "CBW100NLD_R_20210010000_01D_MN.rnx");
    const std::string cbw2 = testutil::shared_data(nl + "cbw10010.21n.gz");
    if (!testutil::exists(amel) || !testutil::exists(cbw) || !testutil::exists(cbw2)) {
        GTEST_SKIP() << "no shared data";
    }
    tempdir t;
    std::string text;
    {
        std::ifstream in(cbw, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    const size_t at = text.find("GPSA   7.4506e-09");
    ASSERT_NE(at, std::string::npos);
    const std::string step = t.put("step.rnx", text.replace(at + 7, 10, "8.3819e-09"));
    struct {
        std::string first, second;
        long counted;
    } cases[] = {{amel, cbw, 0}, {cbw, amel, 0}, {cbw2, cbw, 0}, {amel, cbw2, 0},
                 {cbw, step, 1}, {step, amel, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        auto nav = std::make_unique<navset>();
        const long before = rnx_ion_replaced();
        ASSERT_EQ(readrnx(c.first.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
        ASSERT_EQ(readrnx(c.second.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
        EXPECT_EQ(rnx_ion_replaced() - before, c.counted);
    }
}

TEST(RinexFile, EpochsInGpsTime) {
    // GPS time as written; BeiDou time 14 s and UTC (GLONASS) 18 s behind.
    struct {
        char sys;
        const char* first;
        double shift;
    } cases[] = {{'M', "GPS", 0}, {'C', "BDT", 14}, {'M', "BDT", 14}, {'R', "   ", 18},
                 {'M', "GLO", 18}};
    for (const auto& c : cases) {
        tempdir d;
        std::string p = d.put("x.rnx", obs_header(c.sys, c.first) +
                                           epoch("2020 06 25 10 00 00.0000000", {"C05", "G01"}) +
                                           epoch("2020 06 25 10 00 01.0000000", {"C05"}) +
                                           event("2020 06 25 10 00 01.5000000") +
                                           epoch("2020 06 25 10 00 02.0000000", {"C05"}));
        obsset obs{};
        ASSERT_EQ(readrnx(p.c_str(), 1, "", &obs, nullptr, nullptr), 1);
        ASSERT_EQ(obs.data.size(), 4u) << c.first;
        EXPECT_EQ(timediff(obs.data[0].time, at(10, 0, 0)), c.shift) << c.first;
        // the event time is moved like the epochs
        EXPECT_EQ(timediff(obs.data[3].eventime, at(10, 0, 1.5)), c.shift) << c.first;
    }
}

// A file saved by an editor that puts a UTF-8 byte order mark before the
// first line reads as the same file without it (the version line was not
// recognised: "no obs data").
TEST(RinexFile, ByteOrderMarkBeforeTheHeader) {
    tempdir d;
    std::string text = obs_header() + epoch("2020 06 25 10 00 00.0000000", {"C05", "G01"}) +
                       epoch("2020 06 25 10 00 01.0000000", {"G01"});
    for (const char* eol : {"\n", "\r\n"}) {
        std::string t = text;
        if (eol[0] == '\r') {
            for (size_t i = 0; (i = t.find('\n', i)) != std::string::npos; i += 2) t.insert(i, "\r");
        }
        std::string p = d.put("bom.rnx", "\xEF\xBB\xBF" + t);
        obsset obs{};
        ASSERT_EQ(readrnx(p.c_str(), 1, "", &obs, nullptr, nullptr), 1) << (eol[1] ? "CRLF" : "LF");
        ASSERT_EQ(obs.data.size(), 3u);
        EXPECT_EQ(timediff(obs.data[2].time, at(10, 0, 1)), 0.0);
        EXPECT_EQ(obs.data[2].pr[0], 2.0e7);
        EXPECT_EQ(obs.data[2].cp[0], 1.0e8);
    }
}

TEST(RinexFile, ScreeningCarriesSlips) {
    tempdir d;
    std::string p = d.put("x.rnx", obs_header() +
                                       epoch("2020 06 25 12 00 00.0100000", {"G01", "G02"}) +
                                       epoch("2020 06 25 12 00 15.0000000", {"G01", "G02"}, 1) +
                                       epoch("2020 06 25 12 00 30.0300000", {"G01"}) +
                                       epoch("2020 06 25 12 01 00.0000000", {"G01", "G02"}));
    obsset obs{};
    ASSERT_EQ(readrnxt(p.c_str(), 2, {}, {}, 30.0, "", &obs, nullptr, nullptr), 1);
    std::vector<gnsstime> t = epoch_times(obs);
    ASSERT_EQ(t.size(), 2u);  // 12:00:00.010 kept, 12:00:15 and 12:00:30.030 dropped
    EXPECT_EQ(timediff(t[1], at(12, 1, 0)), 0.0);
    ASSERT_EQ(obs.data.size(), 4u);
    EXPECT_EQ(obs.data[0].lli[0], 0);
    EXPECT_EQ(obs.data[2].lli[0] & 1, 1);  // the slips of the dropped epoch
    EXPECT_EQ(obs.data[3].lli[0] & 1, 1);
    EXPECT_EQ(obs.data[3].rcv, 2);

    // A time window from 12:00:15 to 12:00:59.
    obsset w{};
    ASSERT_EQ(readrnxt(p.c_str(), 1, at(12, 0, 15), at(12, 0, 59), 0.0, "", &w, nullptr, nullptr), 1);
    ASSERT_EQ(epoch_times(w).size(), 2u);
    EXPECT_EQ(timediff(epoch_times(w)[0], at(12, 0, 15)), 0.0);
}

TEST(RinexFile, EventsGoToTheirEpoch) {
    struct {
        const char* ev;     // event time
        bool extra;         // an epoch at 10:00:01.5 after the event
        int owner;          // index of the epoch that gets the event
    } cases[] = {{"2020 06 25 10 00 01.5000000", false, 2},
                 {"2020 06 25 10 00 00.5000000", false, 1},
                 {"2020 06 25 10 00 01.2000000", true, 2},   // 01.5 dropped for its spacing
                 {"2020 06 25 10 00 00.7000000", true, 1}};
    for (const auto& c : cases) {
        tempdir d;
        std::string text = obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}) +
                           epoch("2020 06 25 10 00 01.0000000", {"G01", "G02"}) + event(c.ev);
        // a slip flagged at the dropped epoch goes to the next one
        if (c.extra) text += epoch("2020 06 25 10 00 01.5000000", {"G01"}, 1);
        text += epoch("2020 06 25 10 00 02.0000000", {"G01", "G02"});
        std::string p = d.put("x.rnx", text);
        obsset obs{};
        ASSERT_EQ(readrnx(p.c_str(), 1, "", &obs, nullptr, nullptr), 1);
        std::vector<gnsstime> t = epoch_times(obs);
        ASSERT_EQ(t.size(), 3u) << c.ev;
        gnsstime ev;
        str2time(c.ev, 0, 26, &ev);
        for (const obsrec& o : obs.data) {
            int k = timediff(o.time, t[2]) == 0 ? 2 : timediff(o.time, t[1]) == 0 ? 1 : 0;
            EXPECT_EQ(o.lli[0] & 1, c.extra && k == 2 && o.sat == 1 ? 1 : 0) << c.ev << " " << k;
            if (k == c.owner) {
                EXPECT_EQ(timediff(o.eventime, ev), 0.0) << c.ev;
            } else {
                EXPECT_EQ(o.eventime.time, 0) << c.ev;
            }
        }
    }
}

// The epochs that carry a time mark: the second after 10:00 of each, its mark
// (s after 10:00, to the microsecond).
static std::vector<std::pair<int, double>> epoch_marks(const obsset& obs) {
    std::vector<std::pair<int, double>> marks;
    for (const obsrec& o : obs.data) {
        if (o.eventime.time == 0) continue;
        marks.push_back({(int)std::lround(timediff(o.time, at(10, 0, 0))),
                         std::round(timediff(o.eventime, at(10, 0, 0)) * 1e6) / 1e6});
    }
    return marks;
}

// A time mark is no observation: when the interval leaves out the epoch
// after its event record, the mark goes to the next epoch kept, which the
// solutions around it bracket (it was dropped with the epoch: a mark every
// few seconds of a 10 Hz log read at 1 s lost nine in ten). A mark outside
// the window is not carried; of a carried mark and the kept epoch's own,
// the later one is kept.
TEST(RinexFile, MarkOfAnEpochLeftOutGoesToTheNextKept) {
    tempdir d;
    std::string text = obs_header();
    for (int s = 0; s <= 6; s++) {
        char t[40];
        snprintf(t, sizeof(t), "2020 06 25 10 00 %010.7f", (double)s);
        if (s == 2) text += event("2020 06 25 10 00 01.5000000");
        if (s == 5) text += event("2020 06 25 10 00 04.2000000");
        if (s == 6) text += event("2020 06 25 10 00 05.6000000");
        text += epoch(t, {"G01"});
    }
    std::string p = d.put("x.rnx", text);
    struct {
        gnsstime ts;
        double tint;
        std::vector<std::pair<int, double>> marks;  // epoch second, its mark (s after 10:00)
    } cases[] = {
        {{}, 0.0, {{2, 1.5}, {5, 4.2}, {6, 5.6}}},
        {{}, 3.0, {{3, 1.5}, {6, 5.6}}},  // 4.2 carried to 6, which has its own
        {timeadd(at(10, 0, 2), 0.5), 0.0, {{5, 4.2}, {6, 5.6}}},  // from 10:00:02.5
    };
    for (const auto& c : cases) {
        obsset obs{};
        ASSERT_EQ(readrnxt(p.c_str(), 1, c.ts, {}, c.tint, "", &obs, nullptr, nullptr), 1);
        EXPECT_EQ(epoch_marks(obs), c.marks) << c.tint;
    }
}

// The epoch after an event record whose satellites the reader skips all
// (no record of it is kept) leaves its mark to the next epoch kept, as an
// epoch left out by the interval does.
TEST(RinexFile, MarkOfAnEpochOfSkippedSatellitesGoesToTheNextKept) {
    tempdir d;
    std::string text = obs_header();
    for (int s = 0; s <= 4; s++) {
        char t[40];
        snprintf(t, sizeof(t), "2020 06 25 10 00 %010.7f", (double)s);
        if (s == 2) text += event("2020 06 25 10 00 01.5000000");
        text += epoch(t, {s == 2 ? "C01" : "G01"});
    }
    std::string p = d.put("x.rnx", text);
    // an event record written late (after the epoch its mark precedes) is
    // that epoch's: left to the next kept when the epoch is skipped
    std::string late = obs_header();
    for (int s = 0; s <= 4; s++) {
        char t[40];
        snprintf(t, sizeof(t), "2020 06 25 10 00 %010.7f", (double)s);
        late += epoch(t, {s == 2 ? "C01" : "G01"});
        if (s == 2) late += event("2020 06 25 10 00 01.8000000");
    }
    std::string q = d.put("late.rnx", late);
    struct {
        const std::string* path;
        const char* opt;
        std::vector<std::pair<int, double>> marks;  // epoch second, its mark (s after 10:00)
    } cases[] = {{&p, "", {{2, 1.5}}},
                 {&p, "-SYS=G", {{3, 1.5}}},
                 {&q, "", {{2, 1.8}}},
                 {&q, "-SYS=G", {{3, 1.8}}}};
    for (const auto& c : cases) {
        obsset obs{};
        ASSERT_EQ(readrnxt(c.path->c_str(), 1, {}, {}, 0.0, c.opt, &obs, nullptr, nullptr), 1);
        EXPECT_EQ(epoch_marks(obs), c.marks) << *c.path << " " << c.opt;
    }
}

// Time marks every 2 s of an epoch every second (a camera on a drone):
// the epoch after each event record is a regular one. At the start of a
// file (an hourly piece of a log) its spacing was judged against no
// interval, and after a missing epoch against a doubled one: it was dropped,
// the next interval doubled again, and every epoch after an event was lost
// in turn, with time marks. Every epoch is kept now and each mark goes to
// the epoch after it; an extra epoch off the one-second grid is still
// dropped (EventsGoToTheirEpoch).
TEST(RinexFile, RegularEpochsAfterEventsAreKept) {
    auto sec = [](int s, double frac = 0.0) {
        char t[40];
        snprintf(t, sizeof(t), "2020 06 25 10 00 %010.7f", s + frac);
        return std::string(t);
    };
    struct Case {
        const char* name;
        std::vector<int> seconds;  // the epochs, in order (10:00:ss)
        std::vector<int> marks;    // an event record (at ss.3) before these epochs
    } cases[] = {
        {"event after the first epoch", {0, 1, 2, 3, 4, 5, 6}, {1, 3, 5}},
        {"missing epoch", {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, {5, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = obs_header();
        for (int t : c.seconds) {
            if (std::find(c.marks.begin(), c.marks.end(), t) != c.marks.end()) {
                text += event(sec(t - 1, 0.3).c_str());
            }
            text += epoch(sec(t).c_str(), {"G01", "G02"});
        }
        tempdir d;
        std::string p = d.put("x.rnx", text);
        obsset obs{};
        ASSERT_EQ(readrnx(p.c_str(), 1, "", &obs, nullptr, nullptr), 1);
        std::vector<gnsstime> t = epoch_times(obs);
        ASSERT_EQ(t.size(), c.seconds.size());
        for (size_t k = 0; k < t.size(); k++) {
            EXPECT_EQ(timediff(t[k], at(10, 0, c.seconds[k])), 0.0) << k;
        }
        for (const obsrec& o : obs.data) {
            int s = static_cast<int>(std::lround(timediff(o.time, at(10, 0, 0))));
            bool marked = std::find(c.marks.begin(), c.marks.end(), s) != c.marks.end();
            if (marked) {
                EXPECT_NEAR(timediff(o.eventime, at(10, 0, s - 1 + 0.3)), 0.0, 1e-6) << s;
            } else {
                EXPECT_EQ(o.eventime.time, 0) << s;
            }
        }
    }
}

// Before two epochs there is no spacing to judge an epoch by: a mark before
// the first epoch or right after it costs no epoch, and goes to the epoch
// after it in time.
TEST(RinexFile, MarkNearTheStartLosesNoEpoch) {
    struct {
        int at;          // epochs before the event record
        const char* ev;  // event time
        int owner;       // index of the epoch that gets the event
    } cases[] = {{0, "2020 06 25 09 59 59.5000000", 0},
                 {0, "2020 06 25 10 00 00.2000000", 0},
                 {1, "2020 06 25 10 00 00.5000000", 1},
                 // written after the first epoch, it is the first epoch's
                 // (as a late one is the epoch's before it later on)
                 {1, "2020 06 25 09 59 59.8000000", 0}};
    const char* times[] = {"2020 06 25 10 00 00.0000000", "2020 06 25 10 00 01.0000000",
                           "2020 06 25 10 00 02.0000000"};
    for (const auto& c : cases) {
        tempdir d;
        std::string text = obs_header();
        for (int k = 0; k < 3; k++) {
            if (k == c.at) text += event(c.ev);
            text += epoch(times[k], {"G01", "G02"});
        }
        obsset obs{};
        ASSERT_EQ(readrnx(d.put("x.rnx", text).c_str(), 1, "", &obs, nullptr, nullptr), 1);
        std::vector<gnsstime> t = epoch_times(obs);
        ASSERT_EQ(t.size(), 3u) << c.ev;
        gnsstime ev;
        str2time(c.ev, 0, 26, &ev);
        for (const obsrec& o : obs.data) {
            if (timediff(o.time, t[c.owner]) == 0) {
                EXPECT_EQ(timediff(o.eventime, ev), 0.0) << c.ev;
            } else {
                EXPECT_EQ(o.eventime.time, 0) << c.ev;
            }
        }
    }
}

// An extra epoch at a mark before the epoch interval is known (right after
// the first epoch) cannot be told from a regular one and is kept, but its
// spacings give no interval: the half second from it to the next epoch was
// taken for the interval, and a later extra epoch, half a second after a
// regular one, then passed for a regular epoch and took the mark.
TEST(RinexFile, ExtraEpochBeforeTheIntervalSetsNone) {
    const char* ev1 = "2020 06 25 10 00 00.5000000";
    const char* ev2 = "2020 06 25 10 00 03.5000000";
    std::string text = obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}) + event(ev1) +
                       epoch(ev1, {"G01"}) + epoch("2020 06 25 10 00 01.0000000", {"G01"}) +
                       epoch("2020 06 25 10 00 02.0000000", {"G01"}) +
                       epoch("2020 06 25 10 00 03.0000000", {"G01"}) + event(ev2) +
                       epoch(ev2, {"G01"}) + epoch("2020 06 25 10 00 04.0000000", {"G01"}) +
                       epoch("2020 06 25 10 00 05.0000000", {"G01"});
    tempdir d;
    obsset obs{};
    ASSERT_EQ(readrnx(d.put("x.rnx", text).c_str(), 1, "", &obs, nullptr, nullptr), 1);
    const double want[] = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0};  // 03.5 dropped
    ASSERT_EQ(obs.data.size(), std::size(want));
    for (size_t k = 0; k < obs.data.size(); k++) {
        EXPECT_EQ(timediff(obs.data[k].time, at(10, 0, want[k])), 0.0) << k;
        const double mark = want[k] == 0.5 ? 0.5 : want[k] == 4.0 ? 3.5 : -1.0;
        if (mark < 0.0) {
            EXPECT_EQ(obs.data[k].eventime.time, 0) << k;
        } else {
            EXPECT_EQ(timediff(obs.data[k].eventime, at(10, 0, mark)), 0.0) << k;
        }
    }
}

// A mark is kept for the next epoch across header blocks and further event
// records (of two marks before one epoch the later one is kept): once the
// record after the event record was taken for the epoch and the mark lost.
// The same after an extra epoch at the mark (dropped): a second event
// record and its extra epoch after it lost both marks and kept that extra
// epoch as a regular one.
TEST(RinexFile, MarkReachesTheEpochAfterHeaderBlocksAndMarks) {
    const std::string comment = ">" + std::string(30, ' ') + "4  1\n" + std::string("NOTE") +
                                std::string(56, ' ') + "COMMENT\n";
    struct {
        std::string between;  // records between the last two epochs
        const char* kept;     // the mark the last epoch gets
    } cases[] = {{event("2020 06 25 10 00 02.2000000") + comment, "2020 06 25 10 00 02.2000000"},
                 {event("2020 06 25 10 00 02.2000000") + event("2020 06 25 10 00 02.6000000"),
                  "2020 06 25 10 00 02.6000000"},
                 {event("2020 06 25 10 00 02.2000000") +
                      epoch("2020 06 25 10 00 02.2000000", {"G01"}) + comment,
                  "2020 06 25 10 00 02.2000000"},
                 {event("2020 06 25 10 00 02.2000000") +
                      epoch("2020 06 25 10 00 02.2000000", {"G01"}) +
                      event("2020 06 25 10 00 02.6000000") +
                      epoch("2020 06 25 10 00 02.6000000", {"G01"}),
                  "2020 06 25 10 00 02.6000000"}};
    for (const auto& c : cases) {
        tempdir d;
        std::string text = obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}) +
                           epoch("2020 06 25 10 00 01.0000000", {"G01"}) +
                           epoch("2020 06 25 10 00 02.0000000", {"G01"}) + c.between +
                           epoch("2020 06 25 10 00 03.0000000", {"G01"});
        obsset obs{};
        ASSERT_EQ(readrnx(d.put("x.rnx", text).c_str(), 1, "", &obs, nullptr, nullptr), 1);
        ASSERT_EQ(obs.data.size(), 4u) << c.kept;
        gnsstime ev;
        str2time(c.kept, 0, 26, &ev);
        EXPECT_EQ(timediff(obs.data[3].eventime, ev), 0.0) << c.kept;
        for (int k = 0; k < 3; k++) EXPECT_EQ(obs.data[k].eventime.time, 0) << c.kept;
    }
}

TEST(RinexFile, MarkerNameFromPathAndSecondReceiver) {
    tempdir d;
    std::string p = d.put("rover1.obs", obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}));
    stainfo sta{};
    obsset obs{};
    ASSERT_EQ(readrnx((d.dir + "/rover*.obs").c_str(), 1, "", &obs, nullptr, &sta), 1);
    EXPECT_STREQ(sta.name, "rove");
    ASSERT_EQ(readrnx(p.c_str(), 2, "", &obs, nullptr, nullptr), 1);
    ASSERT_EQ(obs.data.size(), 2u);
    EXPECT_EQ(obs.data[0].rcv, 1);
    EXPECT_EQ(obs.data[1].rcv, 2);
    EXPECT_EQ(readrnx((d.dir + "/none*.obs").c_str(), 1, "", &obs, nullptr, &sta), 0);
}

// The station record of a wild card's files is the header of the last
// observation file among them: a navigation file matched beside them (it
// sorts after them by its long name) leaves it as it was.
TEST(RinexFile, StationRecordOfTheLastObservationFile) {
    auto obsfile = [](const char* ant, const char* pos, const char* dh) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-20s%c", "3.04", "", "OBSERVATION DATA", 'M');
        return hl(s, "RINEX VERSION / TYPE") + hl("ESBC00DNK", "MARKER NAME") +
               hl(std::string("3047937             ") + ant, "ANT # / TYPE") +
               hl(pos, "APPROX POSITION XYZ") + hl(dh, "ANTENNA: DELTA H/E/N") +
               hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + hl("", "END OF HEADER");
    };
    char nv[61];
    snprintf(nv, sizeof(nv), "%9s%11s%-20s%c", "3.04", "", "N: GNSS NAV DATA", 'M');
    tempdir d;
    const std::string stem = "ESBC00DNK_R_20201770000_01H_";
    d.put(stem + "30S_MO.rnx",
          obsfile("ASH701945E_M    SCIS", "  3582105.2910   532589.7313  5232754.8054",
                  "        0.2160        0.0000        0.0000") +
              epoch("2020 06 25 10 00 00.0000000", {"G01"}));
    d.put(stem + "MN.rnx", hl(nv, "RINEX VERSION / TYPE") + hl("", "END OF HEADER"));
    stainfo sta{};
    obsset obs{};
    readrnx((d.dir + "/" + stem + "*").c_str(), 1, "", &obs, nullptr, &sta);
    EXPECT_EQ(obs.data.size(), 1u);
    EXPECT_STREQ(sta.name, "ESBC00DNK");
    EXPECT_STREQ(sta.antdes, "ASH701945E_M    SCIS");
    EXPECT_DOUBLE_EQ(sta.pos[0], 3582105.2910);
    EXPECT_DOUBLE_EQ(sta.del[2], 0.2160);

    // a second hour with another antenna and no delta line: its header wins
    d.put("ESBC00DNK_R_20201770100_01H_30S_MO.rnx",
          obsfile("TRM59800.80     NONE", "  3582105.0000   532589.0000  5232754.0000",
                  "        0.0000        0.0000        0.0000") +
              epoch("2020 06 25 10 00 00.0000000", {"G01"}));
    stainfo two{};
    readrnx((d.dir + "/ESBC00DNK_R_2020177*").c_str(), 1, "", &obs, nullptr, &two);
    EXPECT_STREQ(two.antdes, "TRM59800.80     NONE");
    EXPECT_DOUBLE_EQ(two.pos[0], 3582105.0);
    EXPECT_DOUBLE_EQ(two.del[2], 0.0);

    // a header without a marker name: the name comes from the path, also
    // when the navigation file is read last
    d.put("rover1.obs", obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}));
    d.put("rover2.nav", hl(nv, "RINEX VERSION / TYPE") + hl("", "END OF HEADER"));
    stainfo named{};
    readrnx((d.dir + "/rover*").c_str(), 1, "", &obs, nullptr, &named);
    EXPECT_STREQ(named.name, "rove");
}

TEST(RinexFile, ClockFilesMergeLaterFileWinning) {
    auto clk = [](const char* ver, const std::vector<std::string>& recs) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-20s%c", ver, "", "C", 'G');
        std::string t = hl(s, "RINEX VERSION / TYPE") + hl("", "END OF HEADER");
        for (const auto& r : recs) t += r + "\n";
        return t;
    };
    // "AS G01  2020 06 25 00 00  0.000000  2   -0.123456789012E-03  0.1E-10"
    auto as = [](const char* id, const char* sec, const char* bias) {
        char s[100];
        snprintf(s, sizeof(s), "AS %-4s 2020 06 25 00 00 %9s  2 %19s %19s", id, sec, bias,
                 "0.100000000000E-10");
        return std::string(s);
    };
    tempdir d;
    d.put("clk_a.clk", clk("3.00", {as("G01", "0.000000", "0.100000000000E-03"),
                                     as("G02", "0.000000", "0.200000000000E-03"),
                                     as("G01", "30.000000", "0.300000000000E-03")}));
    d.put("clk_b.clk", clk("3.00", {as("G02", "0.000000", "0.900000000000E-03"),
                                     as("G03", "0.000000", "0.800000000000E-03")}));
    // A bias of "nan" or beyond a double was stored as it read and gave a
    // NaN or infinite satellite clock: it is a blank (missing) bias.
    d.put("bad.clk", clk("3.00", {as("G01", "0.000000", "nan"), as("G02", "0.000000", "-1.0E+400"),
                                   as("G03", "0.000000", "0.1D-03x"), as("G04", "0.000000", "0.4E-03")}));
    auto navb = std::make_unique<navset>();
    ASSERT_EQ(readrnxc((d.dir + "/bad.clk").c_str(), navb.get()), 1);
    ASSERT_EQ(navb->pclk.size(), 1u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(navb->pclk[0].clk[i], 0.0) << i;
    EXPECT_EQ(navb->pclk[0].clk[3], 0.4e-3);

    auto nav = std::make_unique<navset>();
    ASSERT_EQ(readrnxc((d.dir + "/clk_*.clk").c_str(), nav.get()), 2);
    const pclkrec& e = nav->pclk[0];
    EXPECT_EQ(e.clk[0], 0.1e-3);  // only in the first file
    EXPECT_EQ(e.clk[1], 0.9e-3);  // in both: the later file wins
    EXPECT_EQ(e.clk[2], 0.8e-3);
    EXPECT_EQ(e.cstd[1], (float)0.1e-10);
    EXPECT_EQ(nav->pclk[1].clk[0], 0.3e-3);

    // 3.04: 9-character names, epoch from column 14, bias from column 46.
    std::string v304 = "     3.04            C                    G";
    v304.resize(60, ' ');
    d.put("new.clk", hl(v304, "RINEX VERSION / TYPE") + hl("", "END OF HEADER") +
                         "AS G05       2020 06 25 00 00  0.000000  2    0.175309377613E-08"
                         "  0.183422207046E-10\n");
    auto nav4 = std::make_unique<navset>();
    ASSERT_EQ(readrnxc((d.dir + "/new.clk").c_str(), nav4.get()), 1);
    EXPECT_EQ(nav4->pclk[0].clk[4], 0.175309377613e-8);

    // A set whose second file fails: 0, and what was read is still sorted
    // and merged.
    d.put("set_1.clk", clk("3.00", {as("G01", "30.000000", "0.1E-03"), as("G01", "0.000000", "0.2E-03"),
                                     as("G02", "30.000000", "0.3E-03")}));
    d.put("set_2.clk", "no header\n");
    auto nav2 = std::make_unique<navset>();
    EXPECT_EQ(readrnxc((d.dir + "/set_*.clk").c_str(), nav2.get()), 0);
    ASSERT_EQ(nav2->pclk.size(), 2u);
    EXPECT_EQ(timediff(nav2->pclk[0].time, at(0, 0, 0)), 0.0);
    EXPECT_EQ(nav2->pclk[0].clk[0], 0.2e-3);
    EXPECT_EQ(nav2->pclk[1].clk[0], 0.1e-3);
    EXPECT_EQ(nav2->pclk[1].clk[1], 0.3e-3);

    // A set whose first file gives no satellite clock (station clocks only,
    // or a header alone): the reading stopped there and the satellite
    // clocks of the files after it were lost (PPP fell back to the SP3
    // clocks, "no precise clocks read"). The status still says 0; the
    // later files are read.
    for (const char* first : {"AR ESBC 2020 06 25 00 00  0.000000  2   -0.100000000000E-06  0.1E-10", ""}) {
        SCOPED_TRACE(first);
        tempdir ds;
        ds.put("st_1.clk", clk("3.00", {first}));
        ds.put("st_2.clk", clk("3.00", {as("G07", "0.000000", "0.7E-03"), as("G07", "30.000000", "0.8E-03")}));
        ds.put("st_3.clk", clk("3.00", {as("G08", "30.000000", "0.6E-03")}));
        auto navs = std::make_unique<navset>();
        EXPECT_EQ(readrnxc((ds.dir + "/st_*.clk").c_str(), navs.get()), 0);
        ASSERT_EQ(navs->pclk.size(), 2u);
        EXPECT_EQ(navs->pclk[0].clk[6], 0.7e-3);
        EXPECT_EQ(navs->pclk[1].clk[6], 0.8e-3);
        EXPECT_EQ(navs->pclk[1].clk[7], 0.6e-3);
        EXPECT_EQ(navs->pclk[1].index, 1);
    }

    // A line with NUL bytes (a block of zeros over the file, in place) had
    // its bias cut short (0.123456789012E-03 read as 0.1234, 37,000 km of
    // clock): it is passed over, the satellite has no clock at that epoch.
    std::string damaged = as("G02", "0.000000", "0.123456789012E-03");
    damaged.replace(50, 6, std::string(6, '\0'));
    d.put("nul.clk", clk("3.00", {as("G01", "0.000000", "0.100000000000E-03"), damaged}));
    auto nav3 = std::make_unique<navset>();
    ASSERT_EQ(readrnxc((d.dir + "/nul.clk").c_str(), nav3.get()), 1);
    EXPECT_EQ(nav3->pclk[0].clk[0], 0.1e-3);
    EXPECT_EQ(nav3->pclk[0].clk[1], 0.0);
}

TEST(RinexFile, BadInputFixtures) {
    // Each fixture: what is read of it (0 or 1), and how many records.
    struct {
        const char* name;
        int stat;
        size_t records;
    } cases[] = {
        {"rinex_truncated.rnx", 1, 4},   // short epoch ended; the cut last one lost
        {"rinex_shortepoch.rnx", 1, 5},  // 3 announced, 2 lines; 2 and 1 follow
        {"rinex_manysats.rnx", 1, 97},   // 96 of 100, then an epoch of 1
        {"rinex_manytypes.rnx", 1, 2},   // 70 types declared, 63 kept
        {"rinex_longlines.rnx", 1, 2},   // lines of 1500 and 3000 characters
        {"rinex_noend.rnx", 0, 0},       // no END OF HEADER
    };
    for (const auto& c : cases) {
        std::string p = testutil::test_data(c.name);
        obsset obs{};
        stainfo sta{};
        EXPECT_EQ(readrnx(p.c_str(), 1, "", &obs, nullptr, &sta), c.stat) << c.name;
        EXPECT_EQ(obs.data.size(), c.records) << c.name;
    }
    obsset obs{};
    readrnx(testutil::test_data("rinex_manytypes.rnx").c_str(), 1, "", &obs, nullptr, nullptr);
    ASSERT_EQ(obs.data.size(), 2u);
    // type 1 is C1C, type 63 L2W (its value 63.0); type 64 onwards not decoded
    EXPECT_EQ(obs.data[0].pr[0], 1.0);
    EXPECT_EQ(obs.data[0].cp[1], 63.0);
    EXPECT_EQ(obs.data[0].pr[1], 0.0);  // type 64, C2W, is not read
    readrnx(testutil::test_data("rinex_longlines.rnx").c_str(), 1, "", &obs, nullptr, nullptr);
    EXPECT_EQ(obs.data.back().pr[0], 20000000.5);
}

TEST(RinexFile, ShortEpochEndsAtTheNextEpochLine) {
    // The first epoch announces 3 satellites but has 2 lines.
    obsset obs{};
    ASSERT_EQ(readrnx(testutil::test_data("rinex_shortepoch.rnx").c_str(), 1, "", &obs, nullptr,
                      nullptr),
              1);
    ASSERT_EQ(obs.data.size(), 5u);
    const double secs[] = {0, 0, 30, 30, 60};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(obs.data[i].sat, i + 1) << i;
        EXPECT_EQ(timediff(obs.data[i].time, at(10, 0, secs[i])), 0.0) << i;
        EXPECT_EQ(obs.data[i].pr[0], 20000001.0 + i) << i;
        EXPECT_EQ(obs.data[i].cp[0], 100000001.0 + i) << i;
    }
}

TEST(RinexFile, SimulatedRoversReadEveryEpoch) {
    // From 10:05 their epochs announce one satellite more than they hold.
    std::vector<std::string> files;
    for (const std::string& f : shared_files("rinex/2023-008_sim_rtk")) {
        if (f.find("Rover-") != std::string::npos) files.push_back(f);
    }
    if (files.empty()) GTEST_SKIP() << "no shared data";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        int epochs = 0;
        for (const std::string& l : lines_of(file_text(f))) epochs += !l.empty() && l[0] == '>';
        EXPECT_EQ(epochs, 601);
        obsset obs{};
        ASSERT_EQ(readrnx(f.c_str(), 1, "", &obs, nullptr, nullptr), 1);
        EXPECT_EQ(epochs_of(obs), epochs);
    }
}

// The epochs of a clock file are in the system its "TIME SYSTEM ID" line
// names; they are kept in GPS time as those of SP3 files: BDT = GPST - 14 s,
// TAI = GPST + 19 s, UTC (and GLO) = GPST - 18 s in mid-2020.
TEST(RinexFile, ClockEpochsMovedToGpsTimeFromTheirTimeSystem) {
    struct Case {
        const char* ver;
        const char* tsys;  // nullptr: no TIME SYSTEM ID line
        double offset;     // GPS time less the epoch text, s
    } cases[] = {
        {"3.00", nullptr, 0.0}, {"3.00", "GPS", 0.0}, {"3.00", "GAL", 0.0}, {"3.00", "BDT", 14.0},
        {"3.00", "TAI", -19.0}, {"3.00", "UTC", 18.0}, {"3.00", "GLO", 18.0}, {"3.04", "BDT", 14.0},
        {"3.00", "QZS", 0.0},   {"3.00", "IRN", 0.0},  {"3.00", "BDS", 14.0}, {"3.00", "XYZ", 0.0},
    };
    for (const Case& c : cases) {
        bool v304 = strcmp(c.ver, "3.04") == 0;
        // type and system letters at columns 21 and 41 (22 and 43 in 3.04)
        std::string s(60, ' ');
        s.replace(5, 4, c.ver);
        s[v304 ? 21 : 20] = 'C';
        s[v304 ? 42 : 40] = 'M';
        // 3.04 headers put their labels at column 66
        auto line = [&](const std::string& content, const char* label) {
            if (!v304) return hl(content, label);
            std::string t = content;
            t.resize(65, ' ');
            return t + label + "\n";
        };
        std::string text = line(s, "RINEX VERSION / TYPE");
        if (c.tsys) text += line(std::string("   ") + c.tsys, "TIME SYSTEM ID");
        text += line("", "END OF HEADER");
        const char* sp = v304 ? "       " : "  ";
        text += std::string("AS C06") + sp + "2020 06 25 00 00  0.000000  2   -0.123456789012E-03  0.1E-10\n";
        text += std::string("AS C06") + sp + "2020 06 25 00 00 30.000000  2   -0.123456789013E-03  0.1E-10\n";
        tempdir d;
        d.put("a.clk", text);
        auto nav = std::make_unique<navset>();
        std::string what = std::string(c.ver) + " " + (c.tsys ? c.tsys : "none");
        ASSERT_EQ(readrnxc((d.dir + "/a.clk").c_str(), nav.get()), 2) << what;
        EXPECT_EQ(timediff(nav->pclk[0].time, at(0, 0, 0)), c.offset) << what;
        EXPECT_EQ(timediff(nav->pclk[1].time, at(0, 0, 30)), c.offset) << what;
        EXPECT_EQ(nav->pclk[0].clk[satno(SYS_BDS, 6) - 1], -0.123456789012e-3) << what;
    }
}

// A header block in the body (event flag 4 here, a new site of flag 3 or
// the header of a joined file alike) that changes the antenna delta: the
// station record passed in ends with the last values, and the list of
// station records says from which epoch each holds. Epochs before the
// block stood under the header's delta, which the record alone no longer
// tells (a program applied the last delta to every epoch). A block that
// changes nothing adds no entry; every file adds one at its first epoch.
TEST(RinexFile, StationRecordChangesWithTheirEpochs) {
    tempdir d;
    const std::string block = "> 2020 06 25 10 00 01.5000000  4  2\n" +
                              hl("NEW ANTENNA HEIGHT", "COMMENT") +
                              hl("        0.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N");
    const std::string same = "> 2020 06 25 10 00 02.5000000  4  1\n" +
                             hl("        0.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N");
    std::string p = d.put("x.rnx", obs_header() + epoch("2020 06 25 10 00 00.0000000", {"G01"}) +
                                       epoch("2020 06 25 10 00 01.0000000", {"G01"}) + block +
                                       epoch("2020 06 25 10 00 02.0000000", {"G01"}) + same +
                                       epoch("2020 06 25 10 00 03.0000000", {"G01"}));
    std::string q = d.put("y.rnx", obs_header() + epoch("2020 06 25 10 00 04.0000000", {"G01"}));
    rnx_stachanges().clear();
    obsset obs{};
    stainfo sta{};
    ASSERT_EQ(readrnx(p.c_str(), 3, "", &obs, nullptr, &sta), 1);
    EXPECT_EQ(sta.del[2], 0.5);
    ASSERT_EQ(readrnx(q.c_str(), 3, "", &obs, nullptr, &sta), 1);
    const std::vector<stachange>& c = rnx_stachanges();
    ASSERT_EQ(c.size(), 3u);
    const double t[3] = {0, 2, 4}, up[3] = {0.0, 0.5, 0.0};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(c[k].rcv, 3);
        EXPECT_EQ(timediff(c[k].time, at(10, 0, t[k])), 0.0) << k;
        EXPECT_EQ(c[k].sta.del[2], up[k]) << k;
    }
    rnx_stachanges().clear();
}

// CODE DCB and Bias-SINEX code biases.
#include "orbit/codebias.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"

int8_t code_bias_ix[4][MAXCODE] = {};

namespace {

constexpr int ROW_GPS = 0, ROW_GLO = 1, ROW_GAL = 2, ROW_BDS = 3;

void reset_code_bias_ix() {
    memset(code_bias_ix, -1, sizeof(code_bias_ix));
    static const struct {
        int row;
        uint8_t code;
        int8_t slot;
    } fixed[] = {
        {ROW_GPS, CODE_L1C, 1}, {ROW_GPS, CODE_L1W, 0}, {ROW_GPS, CODE_L1L, 2},
        {ROW_GPS, CODE_L1X, 3}, {ROW_GPS, CODE_L2S, 2}, {ROW_GPS, CODE_L2L, 1},
        {ROW_GPS, CODE_L2X, 3}, {ROW_GPS, CODE_L2W, 0},
        {ROW_GLO, CODE_L1C, 1}, {ROW_GLO, CODE_L1P, 0}, {ROW_GLO, CODE_L2C, 1},
        {ROW_GLO, CODE_L2P, 0},
        {ROW_GAL, CODE_L1C, 0}, {ROW_GAL, CODE_L1X, 1}, {ROW_GAL, CODE_L5I, 1},
        {ROW_GAL, CODE_L5Q, 0}, {ROW_GAL, CODE_L5X, 2},
        {ROW_BDS, CODE_L2I, 0}, {ROW_BDS, CODE_L6I, 0},
    };
    for (const auto& f : fixed) code_bias_ix[f.row][f.code - 1] = f.slot;
}

// Opens a bias file (decompressed first when its name asks for it: the
// products are kept as .BSX.gz, .DCB.Z), tracing the kind of reader and an
// open failure. close_unc(uf) closes it.
FILE* open_bias(const char* reader, const char* file, uncfile* uf) {
    TRACE(3, "%s: file=%s\n", reader, file);
    FILE* fp = open_unc(file, uf);
    if (!fp) TRACE(2, "dcb parameters file open error: %s\n", file);
    return fp;
}

// Frequency group of a code's band character, -1 for none.
int bias_group(int sys, char band) {
    if (band == '1') return 0;
    if (band == '2' && sys != SYS_GAL) return 1;
    if (band == '5' && sys == SYS_GAL) return 1;
    return -1;
}

// A line with NUL bytes (a block of zeros over the file, in place): its
// bias cut short ("-12.3456" read as -12) is not taken.
bool damaged_line(const std::string& line, const char* reader) {
    if (line.find('\0') == std::string::npos) return false;
    TRACE(2, "%s: damaged line (NUL bytes)\n", reader);
    return true;
}

// True when a line ends before column end (0-based, its CR not counted):
// its value field, which the format right-justifies to end there, is cut
// (a file cut short in its last line: 10.2472 ns read as 1 ns).
bool value_cut(const std::string& line, size_t end, const char* reader) {
    size_t len = line.size();
    if (len > 0 && line[len - 1] == '\r') len--;
    if (len > end) return false;
    TRACE(2, "%s: line cut in its value: %s\n", reader, line.c_str());
    return true;
}

// True when the value columns (70-90) of a Bias-SINEX solution line hold a
// number: 0 is a value like any other (the OSB of a clock reference code is
// often exactly 0), a blank or cut line has none, nor has "nan" or "inf".
bool has_bias_value(const std::string& line) {
    if (line.size() <= 70) return false;
    const std::string f = line.substr(70, 21);
    bool ok;
    numfield(f.data(), f.data() + f.size(), &ok);
    return ok;
}

// Bias-SINEX: OSB and DSB code biases of satellites. An OSB gives a slot
// c x (OSB of the reference code - OSB of the slot's code) once the file has
// given both; a slot whose code, or whose reference, the file leaves out
// gets nothing from the OSB lines (either bias alone is no difference of
// the two).
int readbiaf(const char* file, navset* nav) {
    uncfile uf;
    FILE* fp = open_bias("readbiaf", file, &uf);
    if (!fp) return 0;
    // OSB values (m) of the file per satellite and group: the reference code
    // [0] and the codes of slots 1-3 [1..3]; NaN where no line gave one.
    struct osbset {
        double v[2][4];
    };
    std::vector<osbset> osb(MAXSAT);
    for (osbset& o : osb) {
        for (auto& g : o.v) std::fill(std::begin(g), std::end(g), std::nan(""));
    }
    std::string line;
    while (readline(fp, line)) {
        if (damaged_line(line, "readbiaf")) continue;
        const char* s = line.c_str();
        char type[5], svn[6], prn[5], obs1[5], obs2[5];
        if (sscanf(s, "%4s %5s %4s %4s %4s", type, svn, prn, obs1, obs2) < 5) continue;
        if (obs1[0] != 'C') continue;  // phase biases are not used
        if (value_cut(line, 90, "readbiaf")) continue;
        double ns = str2num(s, 70, 21);
        if (ns == 0.0 && !has_bias_value(line)) continue;
        int sat = satid2no(prn);
        if (sat < 1 || sat > MAXSAT) continue;  // station biases
        int sys = satsys(sat, nullptr);
        int grp = bias_group(sys, obs1[1]);
        if (grp < 0) continue;
        int l = code2bias_ix(sys, obs2code(obs1 + 1));
        double v = ns * 1e-9 * CLIGHT;
        double* b = nav->cbias[sat - 1][grp];

        if (!strcmp(type, "OSB")) {
            if (l >= 0 && l <= 3) osb[sat - 1].v[grp][l] = v;
        } else if (!strcmp(type, "DSB")) {
            if (obs2[1] != obs1[1]) continue;
            int a = code2bias_ix(sys, obs2code(obs2 + 1));
            if (l == 0 && a >= 1 && a <= 3) {
                b[a - 1] = v;
            } else if (l >= 1 && l <= 3 && a == 0) {
                b[l - 1] = -v;
            }
        }
    }
    close_unc(&uf);
    for (int sat = 0; sat < MAXSAT; sat++) {
        for (int grp = 0; grp < 2; grp++) {
            const double* o = osb[sat].v[grp];
            for (int k = 1; k <= 3; k++) {
                if (!std::isnan(o[0]) && !std::isnan(o[k])) nav->cbias[sat][grp][k - 1] = o[0] - o[k];
            }
        }
    }
    return 1;
}

// CODE DCB file: P1-C1 and P2-C2 biases of satellites and receivers.
int readdcbf(const char* file, navset* nav, const stainfo* sta) {
    uncfile uf;
    FILE* fp = open_bias("readdcbf", file, &uf);
    if (!fp) return 0;
    std::string line;
    int kind = 0;
    while (readline(fp, line)) {
        if (damaged_line(line, "readdcbf")) continue;
        const char* s = line.c_str();
        if (strstr(s, "DIFFERENTIAL (P1-C1) CODE BIASES")) {
            kind = 1;
            continue;
        }
        if (strstr(s, "DIFFERENTIAL (P2-C2) CODE BIASES")) {
            kind = 2;
            continue;
        }
        if (!kind) continue;
        char w1[32] = "", w2[32] = "";
        if (sscanf(s, "%31s %31s", w1, w2) < 1) continue;
        double ns = str2num(s, 26, 9);
        if (ns == 0.0) continue;
        if (value_cut(line, 34, "readdcbf")) continue;
        double v = ns * 1e-9 * CLIGHT;

        if (sta && (!strcmp(w1, "G") || !strcmp(w1, "R"))) {
            for (int k = 0; k < MAXRCV; k++) {
                if (strcmp(sta[k].name, w2)) continue;
                nav->rbias[k][w1[0] == 'G' ? 0 : 1][kind - 1] = v;
                break;
            }
            continue;
        }
        int sat = satid2no(w1);
        if (sat >= 1 && sat <= MAXSAT) nav->cbias[sat - 1][kind - 1][0] = v;
    }
    close_unc(&uf);
    return 1;
}

}  // namespace

int code2bias_ix(int sys, int code) {
    if (sys == SYS_QZS || sys == SYS_IRN) return 0;
    if (code < 1 || code > MAXCODE) return -1;
    int row = sys == SYS_GLO ? ROW_GLO : sys == SYS_GAL ? ROW_GAL : sys == SYS_BDS ? ROW_BDS : ROW_GPS;
    return code_bias_ix[row][code - 1];
}

int codebiasfile(const char* name) {
    if (strstr(name, ".BIA") || strstr(name, ".bia") || strstr(name, ".BSX") || strstr(name, ".bsx")) {
        return 1;
    }
    return strstr(name, ".DCB") || strstr(name, ".dcb") ? 2 : 0;
}

int readdcb(const char* path, navset* nav, const stainfo* sta) {
    TRACE(3, "readdcb : file=%s\n", path);
    reset_code_bias_ix();
    memset(nav->cbias, 0, sizeof(nav->cbias));

    int stat = 0;
    for (const std::string& name : expaths(path, MAXEXFILE)) {
        const char* f = name.c_str();
        int kind = codebiasfile(f);
        if (kind == 1) {
            stat = readbiaf(f, nav);
        } else if (kind == 2) {
            stat = readdcbf(f, nav, sta);
        }
    }
    return stat;
}

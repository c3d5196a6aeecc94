// Antenna phase-centre models: ANTEX and NGS antenna files.
#include "orbit/antenna.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/satellite.h"
#include "core/setutil.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/trace.h"

int decodef(char* text, int n, double v[]) {
    for (int i = 0; i < n; i++) v[i] = 0.0;
    int k = 0;
    char* p = text;
    while (k < n && p && *p) {
        while (*p == ' ') p++;
        if (!*p) break;
        char* q = strchr(p, ' ');
        if (q) *q = '\0';
        double x;
        if (sscanf(p, "%lf", &x) == 1 && std::isfinite(x)) v[k++] = x * 0.001;
        p = q ? q + 1 : nullptr;
    }
    return k;
}

namespace {

// Appends a record, growing a full array by its size, at least 256
// records. On an allocation failure the set is emptied and false returned.
bool addpcv(const pcvrec& pcv, pcvset* pcvs) {
    try {
        reserve_one(pcvs->pcv, 256);
        pcvs->pcv.push_back(pcv);
    } catch (const std::bad_alloc&) {
        TRACE(1, "addpcv: memory allocation error\n");
        std::vector<pcvrec>().swap(pcvs->pcv);
        return false;
    }
    return true;
}

// decodef on a copy of the text from column i (the line itself is kept).
int decodeline(const std::string& line, size_t i, int n, double* v) {
    std::string s = i < line.size() ? line.substr(i) : std::string();
    return decodef(s.data(), n, v);
}

// A receiver antenna calibrated on L1 and L2 only: the slots without a
// block of their own (the third and fourth frequencies: L5, E5a, B2a, E6,
// B3) take the L2 values, the band nearest to them, instead of leaving their
// phases without an offset while L1 and L2 have one. given: bit i set when
// slot i+1 had a block.
void fillslots(pcvrec* pcv, unsigned given) {
    if (pcv->sat || !(given & 2u)) return;
    for (int f = 2; f < NFREQ; f++) {
        if (given & (1u << f)) continue;
        TRACE(3, "pcv of L2 used for frequency slot %d: type=%s\n", f + 1, pcv->type);
        for (int i = 0; i < 3; i++) pcv->off[f][i] = pcv->off[1][i];
        for (int i = 0; i < 19; i++) pcv->var[f][i] = pcv->var[1][i];
    }
}

// A NOAZI row of variations into var[19], the model's grid of step degrees
// from 0 (1 for satellites, 5 for receivers). A row on that grid is taken
// as it is, values past its last taking the last. A row on another grid
// (Galileo and QZSS satellites calibrated every 0.5 deg: 41 values over
// 0..20 deg) is interpolated linearly onto the model's grid, the ends held;
// read as if on the model's grid, the value at 5 deg was that of 2.5 deg.
void readnoazi(const std::string& line, double step, double zen1, double dzen, double var[19]) {
    if (dzen <= 0.0 || (zen1 == 0.0 && dzen == step)) {
        int n = decodeline(line, 8, 19, var);
        for (int i = n; n >= 1 && i < 19; i++) var[i] = var[n - 1];
        return;
    }
    double row[256];
    int n = decodeline(line, 8, 256, row);
    if (n < 1) {
        for (int i = 0; i < 19; i++) var[i] = 0.0;
        return;
    }
    for (int i = 0; i < 19; i++) {
        double x = (i * step - zen1) / dzen;  // position in the row
        if (x <= 0.0) {
            var[i] = row[0];
        } else if (x >= n - 1) {
            var[i] = row[n - 1];
        } else {
            int k = static_cast<int>(x);
            double a = x - k;
            var[i] = a == 0.0 ? row[k] : row[k] * (1.0 - a) + row[k + 1] * a;
        }
    }
}

// Returns 1 read, -1 growth failure.
int readantex(FILE* fp, pcvset* pcvs) {
    pcvrec pcv{};
    std::string line;
    bool inside = false;
    int slot = 0;
    unsigned given = 0;  // slots with a block of their own
    bool damaged = false;  // a line of the antenna held NUL bytes
    double zen1 = 0.0, dzen = 0.0;  // zenith (nadir) grid of the rows (deg); dzen 0: not given
    while (readline(fp, line)) {
        // NUL bytes (a block of zeros over the file, in place) cut a value
        // short: an up offset of 134.70 mm read as 13 mm
        if (inside && line.find('\0') != std::string::npos) damaged = true;
        if (line.size() < 60) continue;
        const char* buff = line.c_str();
        const char* label = buff + 60;
        // Every label has capitals: a label part without any (the long
        // rows of values) holds none of them.
        const bool caps = std::any_of(label, buff + line.size(),
                                      [](char c) { return c >= 'A' && c <= 'Z'; });
        auto is = [&](const char* name) { return caps && strstr(label, name); };
        if (is("COMMENT")) continue;

        if (is("START OF ANTENNA")) {
            pcv = pcvrec{};
            inside = true;
            slot = 0;
            given = 0;
            damaged = false;
            zen1 = 0.0;
            dzen = 0.0;
        }
        if (is("END OF ANTENNA")) {
            // A stray end line outside an antenna appends nothing; nor does
            // a damaged antenna, whose values may be wrong.
            if (inside && damaged) {
                TRACE(2, "antex damaged antenna dropped: %s\n", pcv.type);
            } else if (inside) {
                fillslots(&pcv, given);
                if (!addpcv(pcv, pcvs)) return -1;
            }
            inside = false;
            continue;
        }
        if (!inside) continue;

        if (is("TYPE / SERIAL NO")) {
            setstr(pcv.type, buff, 20);
            setstr(pcv.code, buff + 20, 20);
            // A satellite's code is a system letter and its PRN (G01); a
            // receiver's serial number of three digits (001, 120) named a
            // satellite, and the receiver's offsets were read as x, y, z.
            if (strlen(pcv.code) == 3 && isalpha(static_cast<unsigned char>(pcv.code[0]))) {
                pcv.sat = satid2no(pcv.code);
            }
        } else if (is("VALID FROM")) {
            if (str2time(buff, 0, 43, &pcv.ts) != 0) continue;
        } else if (is("VALID UNTIL")) {
            if (str2time(buff, 0, 43, &pcv.te) != 0) continue;
        } else if (is("ZEN1 / ZEN2 / DZEN")) {
            double z1, z2, dz;
            if (sscanf(buff, "%lf %lf %lf", &z1, &z2, &dz) == 3 && std::isfinite(z1) &&
                std::isfinite(dz) && dz > 0.0) {
                zen1 = z1;
                dzen = dz;
            }
        } else if (is("START OF FREQUENCY")) {
            if (!pcv.sat && buff[3] != 'G') continue;
            int f;
            if (sscanf(buff + 4, "%d", &f) < 1) continue;
            const int sys = pcv.sat ? satsys(pcv.sat, nullptr) : SYS_NONE;
            if ((sys == SYS_BDS || sys == SYS_IRN) && f >= 1 && f <= 9) {
                // BeiDou and NavIC bands take the slots of their
                // observations (B1I C02, B2I C07, B2a C05, B3 C06; NavIC L5
                // I05, S I09, L1 I01), the slots the satellite offset pair
                // of the system is read from
                const char band[3] = {static_cast<char>('0' + f), 'X', '\0'};
                const int idx = code2idx(sys, obs2code(band));
                if (idx >= 0 && idx < NFREQ) slot = idx + 1;
            } else if (f == 1) {
                slot = 1;
            } else if (f == 2) {
                slot = 2;
            } else if (f == 5) {
                slot = 3;
            } else if (f == 7 && sys == SYS_GAL) {
                slot = 2;  // Galileo E5b takes the second slot
            }
        } else if (is("END OF FREQUENCY")) {
            slot = 0;
        } else if (is("NORTH / EAST / UP")) {
            double neu[3];
            if (slot < 1 || decodeline(line, 0, 3, neu) < 3) continue;
            given |= 1u << (slot - 1);
            double* off = pcv.off[slot - 1];
            if (pcv.sat) {  // satellite: x, y, z as given
                off[0] = neu[0];
                off[1] = neu[1];
                off[2] = neu[2];
            } else {        // receiver: east, north, up
                off[0] = neu[1];
                off[1] = neu[0];
                off[2] = neu[2];
            }
        }
        if (slot >= 1 && memchr(buff, 'N', line.size()) && strstr(buff, "NOAZI")) {
            readnoazi(line, pcv.sat ? 1.0 : 5.0, zen1, dzen, pcv.var[slot - 1]);
        }
    }
    // The file's end came before the antenna's: the file was cut short and
    // the antenna may lack its later frequencies or its variations.
    if (inside) {
        TRACE(2, "antex file ends inside an antenna: not read: %s\n", pcv.type);
        pcvs->cut = true;
    }
    return 1;
}

int readngs(FILE* fp, pcvset* pcvs) {
    pcvrec pcv{};
    std::string line;
    int n = 0;
    while (readline(fp, line)) {
        if (line.size() >= 62 && line[61] == '|') continue;
        if (line.empty() || line[0] != ' ') n = 0;
        n++;
        double neu[3];
        switch (n) {
            case 1:
                pcv = pcvrec{};
                setstr(pcv.type, line.c_str(), 61);
                break;
            case 2:
            case 5:
                if (decodeline(line, 0, 3, neu) < 3) break;
                pcv.off[n == 2 ? 0 : 1][0] = neu[1];
                pcv.off[n == 2 ? 0 : 1][1] = neu[0];
                pcv.off[n == 2 ? 0 : 1][2] = neu[2];
                break;
            case 3:
            case 6:
                decodeline(line, 0, 10, pcv.var[n == 3 ? 0 : 1]);
                break;
            case 4:
            case 7:
                decodeline(line, 0, 9, pcv.var[n == 4 ? 0 : 1] + 10);
                if (n == 7) fillslots(&pcv, 3u);
                if (n == 7 && !addpcv(pcv, pcvs)) return -1;
                break;
            default:
                break;
        }
    }
    // The file's end came inside a block that names an antenna: the file was
    // cut short and the antenna, lacking lines, is not appended.
    if (n >= 1 && n < 7 && std::any_of(pcv.type, pcv.type + strlen(pcv.type), [](char c) {
            return !isspace(static_cast<unsigned char>(c));
        })) {
        TRACE(2, "ngs antenna file ends inside an antenna: not read: %s\n", pcv.type);
        pcvs->cut = true;
    }
    return 1;
}

// Extension of a path: the text from its last '.'.
bool isantex(const char* file) {
    const char* ext = strrchr(file, '.');
    return ext && (!strcmp(ext, ".atx") || !strcmp(ext, ".ATX"));
}

// The text of a model's type after its antenna name when that name is
// word (the type begins with it, and a blank, the end, or the radome
// column 17 of an ANTEX type follows); null otherwise. Looked for anywhere
// in the type, or only as its beginning, the name of one antenna found
// another's that begins with it: LEIAT504 with the SCIT radome, which the
// file has only for LEIAT504GG, took the LEIAT504GG calibration.
const char* antennaword(const char* typ, const std::string& word) {
    if (strncmp(typ, word.c_str(), word.size()) != 0) return nullptr;
    const char* rest = typ + word.size();
    if (*rest && *rest != ' ' && word.size() < 16) return nullptr;
    while (*rest == ' ') rest++;
    return rest;
}

// True when text begins with word followed by a blank or its end.
bool isword(const char* text, const std::string& word) {
    if (strncmp(text, word.c_str(), word.size()) != 0) return false;
    const char c = text[word.size()];
    return c == '\0' || c == ' ';
}

}  // namespace

int readpcv(const char* file, pcvset* pcvs) {
    TRACE(3, "readpcv: file=%s\n", file);
    bool antex = isantex(unc_name(file).c_str());
    pcvs->cut = false;
    if (antex) TRACE(3, "readantex: file=%s\n", file);
    uncfile uf;
    FILE* fp = open_unc(file, &uf);
    if (!fp) {
        if (antex) {
            TRACE(2, "antex pcv file open error: %s\n", file);
        } else {
            TRACE(2, "ngs pcv file open error: %s\n", file);
        }
        return 0;
    }
    int stat = antex ? readantex(fp, pcvs) : readngs(fp, pcvs);
    close_unc(&uf);
    // A set that could not grow is incomplete: report the failure rather
    // than a partial set.
    if (stat < 0) return 0;
    for (const pcvrec& p : pcvs->pcv) {
        TRACE(4, "sat=%2d type=%20s code=%s off=%8.4f %8.4f %8.4f  %8.4f %8.4f %8.4f\n", p.sat,
              p.type, p.code, p.off[0][0], p.off[0][1], p.off[0][2], p.off[1][0], p.off[1][1],
              p.off[1][2]);
    }
    return 1;
}

const pcvrec* searchpcv(int sat, const char* type, gnsstime time, const pcvset* pcvs) {
    TRACE(4, "searchpcv: sat=%2d type=%s\n", sat, type ? type : "");
    if (!pcvs) return nullptr;
    if (sat) {
        for (const pcvrec& p : pcvs->pcv) {
            if (p.sat != sat) continue;
            if ((p.ts.time || p.ts.sec) && timediff(p.ts, time) > 0.0) continue;
            if ((p.te.time || p.te.sec) && timediff(p.te, time) < 0.0) continue;
            return &p;
        }
        return nullptr;
    }
    // Antenna word and optional radome word of the type.
    std::string words[2];
    int nw = 0;
    for (const char* p = type ? type : ""; *p && nw < 2;) {
        while (*p == ' ') p++;
        const char* q = p;
        while (*q && *q != ' ') q++;
        if (q > p) words[nw++].assign(p, q);
        p = q;
    }
    if (nw == 0) return nullptr;
    for (const pcvrec& p : pcvs->pcv) {
        const char* radome = antennaword(p.type, words[0]);
        if (!radome) continue;
        if (nw > 1 && !isword(radome, words[1])) continue;
        return &p;
    }
    for (const pcvrec& p : pcvs->pcv) {
        if (!antennaword(p.type, words[0])) continue;
        TRACE(2, "pcv without radome is used type=%s\n", type);
        return &p;
    }
    return nullptr;
}

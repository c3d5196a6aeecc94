// Solution status reader: "$SAT" lines of status files.
#include "post/solstatread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/paths.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

uint16_t tou16(double v) {
    if (!(v > 0.0)) return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(std::floor(v + 0.5));
}

// One "$SAT" line into stat; 1, or 0 with the reason traced.
int decode_solstat(std::string& line, solstatrec* stat) {
    TRACE(4, "decode_solstat: buff=%s\n", line.c_str());
    if (line.compare(0, 4, "$SAT")) return 0;
    std::replace(line.begin(), line.end(), ',', ' ');
    int week = 0, frq = 0, vsat = 0, fix = 0, slip = 0, lock = 0, outc = 0, slipc = 0,
        rejc = 0;
    double tow = 0, az = 0, el = 0, resp = 0, resc = 0, snr = 0;
    char id[8] = "";
    int n = sscanf(line.c_str(), "$SAT%d%lf%7s%d%lf%lf%lf%lf%d%lf%d%d%d%d%d%d", &week, &tow, id,
                   &frq, &az, &el, &resp, &resc, &vsat, &snr, &fix, &slip, &lock, &outc,
                   &slipc, &rejc);
    if (n < 15) {
        TRACE(2, "invalid format of solution status: %s\n", line.c_str());
        return 0;
    }
    int sat = satid2no(id);
    if (!sat) {
        TRACE(2, "invalid satellite in solution status: %s\n", id);
        return 0;
    }
    *stat = solstatrec{};
    stat->time = gpst2time(week, tow);
    stat->sat = static_cast<uint8_t>(sat);
    stat->frq = static_cast<uint8_t>(frq);
    stat->az = static_cast<float>(az * D2R);
    stat->el = static_cast<float>(el * D2R);
    stat->resp = static_cast<float>(resp);
    stat->resc = static_cast<float>(resc);
    stat->flag = static_cast<uint8_t>(unsigned(fix) + unsigned(slip) * 8u + unsigned(vsat) * 32u);
    stat->snr = tou16(snr / 0.001);
    stat->lock = static_cast<uint16_t>(lock);
    stat->outc = static_cast<uint16_t>(outc);
    stat->slipc = static_cast<uint16_t>(slipc);
    stat->rejc = static_cast<uint16_t>(rejc);
    return 1;
}

void addsolstat(solstatbuf* statbuf, const solstatrec* stat) {
    TRACE(4, "addsolstat:\n");
    if (statbuf->n >= statbuf->nmax) {
        try {
            if (statbuf->nmax > (1 << 29)) throw std::bad_alloc();
            int nmax = statbuf->nmax <= 0 ? 8192 : statbuf->nmax * 2;
            statbuf->data.resize(nmax);
            statbuf->nmax = nmax;
        } catch (const std::bad_alloc&) {
            TRACE(1, "addsolstat: memory allocation error\n");
            freesolstatbuf(statbuf);
            return;
        }
    }
    statbuf->data[statbuf->n++] = *stat;
}

void readsolstatdata(FILE* fp, gnsstime ts, gnsstime te, double tint, solstatbuf* statbuf) {
    TRACE(3, "readsolstatdata:\n");
    std::string line;
    while (readline(fp, line)) {
        if (line.size() > 512) line.resize(512);
        solstatrec stat;
        if (!decode_solstat(line, &stat)) continue;
        if (screent(stat.time, ts, te, tint)) addsolstat(statbuf, &stat);
    }
}

bool earlier(const solstatrec& a, const solstatrec& b) {
    return timediff(a.time, b.time) < 0.0;
}

int sort_solstat(solstatbuf* statbuf) {
    TRACE(4, "sort_solstat: n=%d\n", statbuf->n);
    if (statbuf->n <= 0) return 0;
    try {
        statbuf->data.resize(statbuf->n);
        statbuf->data.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        TRACE(1, "sort_solstat: memory allocation error\n");
        freesolstatbuf(statbuf);
        return 0;
    }
    std::sort(statbuf->data.begin(), statbuf->data.end(), earlier);
    statbuf->nmax = statbuf->n;
    return 1;
}

}  // namespace

int cmpsolstat(const solstatrec* a, const solstatrec* b) {
    double tt = timediff(a->time, b->time);
    return tt < 0.0 ? -1 : (tt > 0.0 ? 1 : 0);
}

void freesolstatbuf(solstatbuf* statbuf) {
    TRACE(3, "freesolstatbuf: n=%d\n", statbuf->n);
    statbuf->n = statbuf->nmax = 0;
    std::vector<solstatrec>().swap(statbuf->data);
}

int readsolstatt(const char* const* files, int nfile, gnsstime ts, gnsstime te, double tint,
                 solstatbuf* statbuf) {
    TRACE(3, "readsolstatt: nfile=%d\n", nfile);
    statbuf->n = statbuf->nmax = 0;
    std::vector<solstatrec>().swap(statbuf->data);
    for (int i = 0; i < nfile; i++) {
        const char* ext = strrchr(files[i], '.');
        bool stat = ext && !strcmp(ext, ".stat");
        char path[MAXPATH];
        int len = snprintf(path, sizeof(path), stat ? "%s" : "%s.stat", files[i]);
        if (len < 0 || len >= MAXPATH) {
            TRACE(2, "readsolstatt: path too long %s\n", files[i]);
            continue;
        }
        FILE* fp = fopen(path, "r");
        if (!fp) {
            TRACE(2, "readsolstatt: file open error %s\n", path);
            continue;
        }
        readsolstatdata(fp, ts, te, tint, statbuf);
        fclose(fp);
        if (statbuf->n <= 0) TRACE(2, "readsolstatt: no solution in %s\n", path);
    }
    return sort_solstat(statbuf);
}

int readsolstat(const char* const* files, int nfile, solstatbuf* statbuf) {
    TRACE(3, "readsolstat: nfile=%d\n", nfile);
    return readsolstatt(files, nfile, gnsstime{}, gnsstime{}, 0.0, statbuf);
}

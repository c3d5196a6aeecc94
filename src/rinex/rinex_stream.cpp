// RINEX stream reader.
#include "rinex/rinex_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "rinex/rinex_header.h"
#include "rinex/rinex_nav.h"
#include "rinex/rinex_obs.h"
#include "core/trace.h"

int init_rnxctr(rnxctr* rnx) {
    TRACE(3, "init_rnxctr:\n");
    try {
        rnx->obs.data.clear();
        rnx->obs.data.reserve(MAXOBS);
    } catch (const std::bad_alloc&) {
        free_rnxctr(rnx);
        return 0;
    }
    if (!init_navtable(&rnx->nav, 0)) {
        free_rnxctr(rnx);
        return 0;
    }
    rnx->time = rnx->evtime = gnsstime{};
    rnx->evvalid = 0;
    rnx->evwait.clear();
    rnx->evmore.clear();
    rnx->ver = 0.0;
    rnx->type = '\0';
    rnx->sys = rnx->tsys = 0;
    rnx->tobs = obstypetab{};
    rnx->ephsat = rnx->ephset = rnx->ionset = 0;
    rnx->opt[0] = '\0';
    return 1;
}

void free_rnxctr(rnxctr* rnx) {
    TRACE(3, "free_rnxctr:\n");
    std::vector<obsrec>().swap(rnx->obs.data);
    std::vector<rnxmark>().swap(rnx->evwait);
    std::vector<rnxmark>().swap(rnx->evmore);
    std::vector<ephrec>().swap(rnx->nav.eph);
    std::vector<gephrec>().swap(rnx->nav.geph);
    std::vector<sephrec>().swap(rnx->nav.seph);
}

int open_rnxctr(rnxctr* rnx, FILE* fp) {
    TRACE(3, "open_rnxctr:\n");
    obstypetab tobs{};
    double ver;
    char type;
    int sys, tsys;
    if (!readrnxh(fp, &ver, &type, &sys, &tsys, &tobs, &rnx->nav, &rnx->sta, 0)) {
        TRACE(2, "open_rnxctr: rinex header read error\n");
        return 0;
    }
    if (!type || !strchr("ONGLJHC", type)) {
        TRACE(2, "open_rnxctr: not supported rinex type type=%c\n", type);
        return 0;
    }
    rnx->ver = ver;
    rnx->type = type;
    rnx->sys = sys;
    rnx->tsys = tsys;
    rnx->tobs = tobs;
    rnx->ephsat = rnx->ephset = 0;
    rnx->ionset = 0;
    rnx->evtime = gnsstime{};
    rnx->evvalid = 0;
    rnx->evwait.clear();
    rnx->evmore.clear();
    return 1;
}

// Whether two station records describe another site or antenna setup.
static bool newstation(const stainfo& a, const stainfo& b) {
    return strcmp(a.name, b.name) != 0 || strcmp(a.antdes, b.antdes) != 0 ||
           a.deltype != b.deltype || !std::equal(a.del, a.del + 3, b.del) ||
           !std::equal(a.pos, a.pos + 3, b.pos);
}

static int input_obs(rnxctr* rnx, FILE* fp) {
    std::vector<obsrec>& v = rnx->obs.data;
    if (v.capacity() < (size_t)MAXOBS) return 0;  // released or never obtained
    v.resize(MAXOBS);  // within the capacity: no allocation
    int flag = 0;
    int n = readrnxobsb(fp, rnx->opt, rnx->ver, &rnx->tsys, &rnx->tobs, &flag, v.data(), &rnx->sta);
    if (n > 0) {
        // Records leave in GPS time, the time of every other source and of
        // the files the converter writes: a UTC (GLONASS) or BeiDou-time
        // file's epochs as written would be written out 18 or 14 s off.
        for (int i = 0; i < n; i++) v[(size_t)i].time = tsys2gpst(v[(size_t)i].time, rnx->tsys);
        // a time mark goes out with the epoch after its event record, valid
        // unless the record says otherwise (the marks of event records
        // before it go out beside it)
        rnx->evmore.swap(rnx->evwait);
        rnx->evwait.clear();
        if (timeisset(rnx->evtime)) {
            for (int i = 0; i < n; i++) {
                v[(size_t)i].eventime = rnx->evtime;
                v[(size_t)i].timevalid = rnx->evvalid;
            }
            rnx->obs.flag = 5;
            rnx->evtime = gnsstime{};
        }
        rnx->time = v[0].time;
        v.resize((size_t)n);
        if (rnx->staheld && newstation(rnx->stalast, rnx->sta)) rnx->staid++;
        rnx->stalast = rnx->sta;
        rnx->staheld = true;
        return 1;
    }
    if (n == 0 && flag == 5) {
        if (timeisset(rnx->evtime)) {
            try {
                rnx->evwait.push_back(rnxmark{rnx->evtime, rnx->evvalid});
            } catch (const std::bad_alloc&) {
                TRACE(2, "input_rnxctr: time mark not kept\n");
            }
        }
        rnx->evtime = tsys2gpst(v[0].eventime, rnx->tsys);
        rnx->evvalid = v[0].timevalid;
    }
    v.clear();
    return n < 0 ? -2 : 0;
}

// After a line at position pos that was no record: when it is the first
// line of a header (files joined end to end, as a GPS and a GLONASS file of
// RINEX 2), the header is read again from there and its version, type and
// system apply to what follows; the records of a GLONASS file were taken as
// GPS records. False when the header cannot be read or the joined file is
// no navigation file (as in the file reader; a clock file has no records
// here, so the stream would never end). A stream that cannot be rewound (a
// pipe) goes on.
static bool joined(rnxctr* rnx, FILE* fp, long pos) {
    const long after = ftell(fp);
    if (pos < 0 || after < 0 || fseek(fp, pos, SEEK_SET) != 0) return true;
    std::string line;
    if (!rnx_readline(fp, line) || !rnx_headerline(line)) return fseek(fp, after, SEEK_SET) == 0;
    if (fseek(fp, pos, SEEK_SET) != 0) return false;
    if (!open_rnxctr(rnx, fp)) return false;
    if (rnx_navsys(rnx->type, rnx->sys) >= 0) return true;
    TRACE(2, "rinex nav: a joined file of type %c ends the records\n", rnx->type);
    return false;
}

static int input_nav(rnxctr* rnx, FILE* fp) {
    const int sys = rnx_navsys(rnx->type, rnx->sys);
    int type = 0, prn;
    ephrec eph;
    gephrec geph;
    sephrec seph;
    const long pos = ftell(fp);
    int st = readrnxnavb(fp, rnx->opt, rnx->ver, sys, &type, &eph, &geph, &seph, &rnx->nav,
                         &rnx->ionset);
    if (st < 0) return -2;
    if (st == 0) return joined(rnx, fp, pos) ? 0 : -2;
    navset& nav = rnx->nav;
    if (type == NAVREC_EPH) {
        int set = satsys(eph.sat, nullptr) == SYS_GAL && (eph.code & 0x102) ? 1 : 0;
        size_t i = (size_t)(eph.sat - 1 + set * MAXSAT);
        if (i >= nav.eph.size()) return 0;
        nav.eph[i] = eph;
        rnx->time = eph.ttr;
        rnx->ephsat = eph.sat;
        rnx->ephset = set;
    } else if (type == NAVREC_GEPH) {
        satsys(geph.sat, &prn);
        if (prn < 1 || (size_t)prn > nav.geph.size()) return 0;
        nav.geph[(size_t)prn - 1] = geph;
        rnx->time = geph.tof;
        rnx->ephsat = geph.sat;
        rnx->ephset = 0;
    } else {
        satsys(seph.sat, &prn);
        size_t i = (size_t)(prn - MINPRNSBS);
        if (prn < MINPRNSBS || i >= nav.seph.size()) return 0;
        nav.seph[i] = seph;
        rnx->time = seph.tof;
        rnx->ephsat = seph.sat;
        rnx->ephset = 0;
    }
    return 2;
}

int input_rnxctr(rnxctr* rnx, FILE* fp) {
    TRACE(4, "input_rnxctr:\n");
    switch (rnx->type) {
        case 'O': return input_obs(rnx, fp);
        case 'N':
        case 'G':
        case 'H':
        case 'L':
        case 'J': return input_nav(rnx, fp);
        default: return 0;
    }
}

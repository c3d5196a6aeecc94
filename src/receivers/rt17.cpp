// Trimble RT17: packet assembly, page collection and reassembly of RAWDATA
// and GENOUT messages, GSOF records, RAWDATA observations and time records,
// RETSVDATA GPS ephemerides and ionosphere/UTC parameters, and the GPS week
// rules.
#include "receivers/rt17.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/befield.h"

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t GENOUT = 0x40;     // general serial output (GSOF)
constexpr uint8_t RETSVDATA = 0x55;  // satellite information
constexpr uint8_t RAWDATA = 0x57;    // position or real-time survey data

constexpr unsigned M_WEEK_OPTION = 1;  // week given by "-WEEK="
constexpr unsigned M_WEEK_EPH = 2;     // week taken from an ephemeris
constexpr unsigned M_WEEK_ASSUMED = 4; // week assumed
constexpr unsigned M_WEEK_SCAN = 8;    // "-WEEK=" looked for

constexpr int RT17_SEARCH = 4096;      // file input: bytes fed per call at most

// Names by GSOF record type, RAWDATA record type and RETSVDATA subtype.
const char* const GSOFTable[42] = {
    nullptr, "Position Time", "Latitude Longitude Height", "ECEF Position",
    "Local Datum LLH Position", "Local Zone ENU Position", "ECEF Delta", "Tangent Plane Delta",
    "Velocity Data", "DOP Information", "Clock Information", "Position VCV Information",
    "Position Sigma Information", "SV Brief Information", "SV Detailed Information",
    "Receiver Serial Number", "Current Time UTC", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "Position Time UTC", "Attitude Information", nullptr,
    nullptr, nullptr, nullptr, nullptr, "All SV Brief Information",
    "All SV Detailed Information", "Received Base Information", nullptr,
    "Battery and Memory Information", nullptr, nullptr, "L-Band Status Information",
    "Base Position and Quality Indicator"};
const char* const RawdataTable[8] = {"Real-time GPS Survey Data, type 17",
                                     "Position Record, type 11",
                                     "Event Mark",
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     "Real-time GNSS Survey Data, type 27",
                                     "Enhanced Position Record, type 29"};
const char* const RetsvdataTable[23] = {"SV Flags",
                                        "GPS Ephemeris",
                                        "GPS Almanac",
                                        "ION / UTC Data",
                                        "Disable Satellite, depreciated",
                                        "Enable Satellite, depreciated",
                                        nullptr,
                                        "Extended GPS Almanac",
                                        "GLONASS Almanac",
                                        "GLONASS Ephemeris",
                                        nullptr,
                                        "Galileo Ephemeris",
                                        "Galileo Almanac",
                                        nullptr,
                                        "QZSS Ephemeris",
                                        nullptr,
                                        "QZSS Almanac",
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        "SV Flags",
                                        "BeiDou Ephemeris",
                                        "BeiDou Almanac"};

template <size_t N>
const char* name_of(const char* const (&table)[N], unsigned i)
{
    return i < N && table[i] ? table[i] : "Unknown";
}

// the private state of a record set up for RT17 only (another format's
// record keeps its own there)
rt17ctr* state(rawctr* raw)
{
    return raw->format == STRFMT_RT17 ? static_cast<rt17ctr*>(raw->rcv_data) : nullptr;
}

void clear_packet(rt17ctr* r) { r->pbytes = r->plen = 0; }
void clear_message(rt17ctr* r)
{
    r->mbytes = r->mlen = 0;
    r->reply = 0;
    r->mbuff[0] = 0;
}

// ---- GPS ephemeris and ionosphere/UTC (RETSVDATA) -----------------------------

// Fit interval (h) of a GPS ephemeris from its fit flag and IODC.
double fit_interval(int fitflag, int iodc)
{
    if (!fitflag) return 4.0;
    if (iodc >= 240 && iodc <= 247) return 8.0;
    if ((iodc >= 248 && iodc <= 255) || iodc == 496) return 14.0;
    if (iodc >= 497 && iodc <= 503) return 26.0;
    if (iodc >= 504 && iodc <= 510) return 50.0;
    if (iodc == 511 || (iodc >= 752 && iodc <= 756)) return 74.0;
    if (iodc >= 757 && iodc <= 763) return 98.0;
    if ((iodc >= 764 && iodc <= 767) || (iodc >= 1008 && iodc <= 1010)) return 122.0;
    if (iodc >= 1011 && iodc <= 1020) return 146.0;
    return 6.0;
}

int DecodeGPSEphemeris(rawctr* raw)
{
    rt17ctr* r = state(raw);
    const uint8_t* p = r->pbuff.get();
    const unsigned len = r->plen;
    TRACET(3, "RT17: DecodeGPSEphemeris(); Length=%d\n", static_cast<int>(len));
    if (len < 182) {
        TRACET(2, "RT17: RETSVDATA packet length %d < 182 bytes. GPS ephemeris packet discarded.\n",
               static_cast<int>(len));
        return -1;
    }
    const int prn = p[5];
    ephrec eph{};
    eph.sat = satno(SYS_GPS, prn);
    if (!eph.sat) {
        TRACET(2, "RT17: GPS ephemeris satellite number error, PRN=%d.\n", prn);
        return -1;
    }
    // The ephemeris week of the ICD (subframe 1 WN) is the week of the
    // transmission time; toe and toc may lie in the next week (a data set
    // sent on Saturday evening) or the previous one.
    const int week = be_u2(p + 6);
    eph.iodc = be_u2(p + 8);
    eph.iode = p[11];
    const double tow = be_i4(p + 12);
    const double toc = be_i4(p + 16);
    const double toe = be_u4(p + 20);
    eph.tgd[0] = be_r8(p + 24);
    eph.f2 = be_r8(p + 32);
    eph.f1 = be_r8(p + 40);
    eph.f0 = be_r8(p + 48);
    eph.crs = be_r8(p + 56);
    eph.deln = be_r8(p + 64) * SC2RAD;
    eph.m0 = be_r8(p + 72) * SC2RAD;
    eph.cuc = be_r8(p + 80) * SC2RAD;
    eph.e = be_r8(p + 88);
    eph.cus = be_r8(p + 96) * SC2RAD;
    const double sqrta = be_r8(p + 104);
    eph.a = sqrta * sqrta;
    eph.cic = be_r8(p + 112) * SC2RAD;
    eph.omg0 = be_r8(p + 120) * SC2RAD;
    eph.cis = be_r8(p + 128) * SC2RAD;
    eph.i0 = be_r8(p + 136) * SC2RAD;
    eph.crc = be_r8(p + 144);
    eph.omg = be_r8(p + 152) * SC2RAD;
    eph.omgd = be_r8(p + 160) * SC2RAD;
    eph.idot = be_r8(p + 168) * SC2RAD;
    const unsigned f1 = p[178], f2 = p[179];
    eph.sva = static_cast<int>((f1 >> 3) & 0x0F);
    eph.svh = static_cast<int>(((f1 & 0x07) << 4) | (f2 >> 4));
    eph.code = static_cast<int>((f2 >> 1) & 3);
    eph.flag = static_cast<int>(f2 & 1);
    eph.fit = fit_interval((f1 >> 2) & 1, eph.iodc);
    eph.toes = toe;
    eph.ttr = gpst2time(week, tow);
    eph.toe = raw_nearweek(eph.ttr, toe);
    eph.toc = raw_nearweek(eph.ttr, toc);
    time2gpst(eph.toe, &eph.week);
    TRACET(3, "RT17: DecodeGPSEphemeris(); SAT=%d, IODC=%d, IODE=%d, WEEK=%d.\n", eph.sat, eph.iodc,
           eph.iode, week);

    if (r->week && static_cast<int>(r->week) != week) {
        TRACET(2, "RT17: Currently set or assumed GPS week does not match received ephemeris week.\n");
        TRACET(2, "RT17: Set or assumed GPS week: %d  Received ephemeris week: %d\n",
               static_cast<int>(r->week), week);
    }
    if (!(r->flag & M_WEEK_OPTION)) {
        if ((r->flag & M_WEEK_ASSUMED) || r->week == 0 || static_cast<int>(r->week) < week) {
            if (r->week == 0) {
                TRACET(2, "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for now.\n",
                       week);
            } else {
                TRACET(2, "RT17: Changing assumed week number from %d to %d.\n",
                       static_cast<int>(r->week), week);
            }
            r->flag &= ~(M_WEEK_EPH | M_WEEK_ASSUMED);
            r->flag |= M_WEEK_EPH;
            r->week = static_cast<unsigned>(week);
            r->tow = 0.0;  // the epochs after it are of this week: no drop to count
        }
    }
    ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1)];
    if (!raw_opt(raw, "-EPHALL") && eph.iode == cur.iode) return 0;
    cur = eph;
    raw->ephsat = eph.sat;
    raw->ephset = 0;
    return 2;
}

int DecodeIONAndUTCData(rawctr* raw)
{
    rt17ctr* r = state(raw);
    const uint8_t* p = r->pbuff.get();
    const unsigned len = r->plen;
    TRACET(3, "RT17: DecodeIONAndUTCData, Length=%d.\n", static_cast<int>(len));
    if (len <= 128) {
        TRACET(2, "RT17: RETSVDATA packet length %d < 129 bytes. GPS ION / UTC data packet discarded.\n",
               static_cast<int>(len));
        return -1;
    }
    const unsigned week = GetWeek(raw, NO_TOW);
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = be_r8(p + 6 + 8 * i);
    raw->nav.utc_gps[0] = be_r8(p + 70);
    raw->nav.utc_gps[1] = be_r8(p + 78);
    raw->nav.utc_gps[2] = be_r8(p + 86);
    raw->nav.utc_gps[3] = week;
    raw->nav.utc_gps[4] = be_r8(p + 94);
    return 9;
}

int DecodeRetsvdata(rawctr* raw)
{
    rt17ctr* r = state(raw);
    const unsigned subtype = r->pbuff[4];
    TRACET(3, "RT17: Trimble packet type=0x55 (RETSVDATA), Subtype=%d (%s), Length=%d.\n",
           static_cast<int>(subtype), name_of(RetsvdataTable, subtype), static_cast<int>(r->plen));
    switch (subtype) {
    case 1: return DecodeGPSEphemeris(raw);
    case 3: return DecodeIONAndUTCData(raw);
    case 9: TRACET(3, "DecodeGLONASSEphemeris(); not yet implemented.\n"); return 0;
    case 11: TRACET(3, "DecodeGalileoEphemeris(); not yet implemented.\n"); return 0;
    case 14: TRACET(3, "DecodeQZSSEphemeris(); not yet implemented.\n"); return 0;
    case 21: TRACET(3, "DecodeBeidouEphemeris(); not yet implemented.\n"); return 0;
    default: TRACET(3, "RT17: Packet not processed.\n"); return 0;
    }
}

// ---- RAWDATA observations --------------------------------------------------------

// Length of one satellite block of a type 0 record at b (n bytes left): 0
// when it does not fit, -1 for a long-form block without flags C bit 0.
int block_length(const uint8_t* b, int n, bool concise, bool extra)
{
    if (n < 4) return 0;
    const unsigned fa = b[1];
    if (!concise && !(b[3] & 1)) return -1;
    const int len = (concise ? 6 : 8) + ((fa & 0x40) ? (concise ? 21 : 40) : 0) +
                    ((fa & 0x01) ? (concise ? 13 : 24) : 0) + (extra ? (concise ? 3 : 12) : 0);
    return n < len ? 0 : len;
}

// The L1 (slot 0) and L2 (slot 1) values of a block that fits into rec.
void decode_block(const uint8_t* b, bool concise, bool extra, obsrec* rec)
{
    const unsigned fa = b[1], fb = b[2];
    const int head = concise ? 6 : 8;
    const int l1len = concise ? 21 : 40;  // long form: 32 bytes, the L2 part 8 bytes later
    const int l2len = concise ? 13 : 24;
    const uint8_t* q = b + head;
    if (fa & 0x40) {
        rec->snr[0] = raw_snr(concise ? q[0] * 0.25 : be_r8(q));
        q += concise ? 1 : 8;
        rec->pr[0] = be_r8(q);
        if (fa & 0x10) rec->cp[0] = -be_r8(q + 8);
        rec->dop[0] = static_cast<float>(concise ? be_r4(q + 16) : be_r8(q + 16));
        q = b + head + l1len;
    }
    if (fa & 0x01) {
        rec->snr[1] = raw_snr(concise ? q[0] * 0.25 : be_r8(q));
        q += concise ? 1 : 8;
        if (fa & 0x20) {
            rec->cp[1] = -be_r8(q);
            // the L2 range is given as its difference from the L1 range:
            // without an L1 range it is no range at all
            if (rec->pr[0] != 0.0) rec->pr[1] = rec->pr[0] + (concise ? be_r4(q + 8) : be_r8(q + 8));
        }
        q = b + head + ((fa & 0x40) ? l1len : 0) + l2len;
    }
    if (extra && !concise) rec->dop[1] = static_cast<float>(be_r8(q + 4));

    if (rec->pr[0] != 0.0) rec->code[0] = (fb & 0x01) ? CODE_L1P : CODE_L1C;
    // an L2 phase kept without its range (no L1 range) keeps its code too
    if (rec->pr[1] != 0.0 || rec->cp[1] != 0.0) {
        rec->code[1] = (fb & 0x04) ? CODE_L2W : (fb & 0x02) ? CODE_L2P : CODE_L2C;
    }
    if (fa & 0x02) rec->lli[0] |= 1;
    if (fa & 0x04) rec->lli[1] |= 1;
    if ((fb & 0x04) && rec->code[1]) rec->lli[1] |= 4;
}

int decode_obs(rawctr* raw, const uint8_t* rec, unsigned len, unsigned flags)
{
    if (len < 17) {
        TRACET(2, "RT17: Real-time GPS Survey Data record length %d < 17 bytes. Record discarded.\n",
               static_cast<int>(len));
        return -1;
    }
    const double t = be_r8(rec) * 0.001;
    const gnsstime time = gpst2time(static_cast<int>(GetWeek(raw, t)), t);
    const int nsat = rec[16];
    raw->obs.data.clear();
    raw->obs.flag = 0;
    if (nsat == 0) {
        raw->time = time;
        return 0;
    }
    const bool concise = flags & 1, extra = flags & 2;
    unsigned off = 17;
    if (nsat > MAXOBS) obs_overflow(nsat - MAXOBS);
    for (int k = 0; k < nsat && k < MAXOBS; k++) {
        const uint8_t* b = rec + off;
        const int n = block_length(b, static_cast<int>(len - off), concise, extra);
        if (n < 0) {
            raw->obs.data.clear();
            return 0;
        }
        if (n == 0) {
            TRACET(2, "RT17: Satellite block #%d past the end of the record. Record truncated.\n",
                   k + 1);
            break;
        }
        off += static_cast<unsigned>(n);
        const int sat = satno(SYS_GPS, b[0]);
        if (!sat) {
            TRACET(2, "RT17: Satellite number error, PRN=%d.\n", b[0]);
            continue;
        }
        if (obsrec* o = raw_addobsrec(raw, time, sat)) decode_block(b, concise, extra, o);
    }
    raw->time = time;
    if (raw->obs.data.empty()) return 0;
    TRACET(2, "RT17: Observations output:\n");
    TRACEOBS(2, raw->obs.data.data(), static_cast<int>(raw->obs.data.size()));
    return 1;
}

// The record bytes of every collected packet (skip bytes of page head each)
// moved to the front of the message buffer: the record length.
unsigned reassemble(rt17ctr* r, unsigned skip)
{
    uint8_t* m = r->mbuff.get();
    unsigned in = 0, out = 0;
    while (in + 4 <= r->mbytes) {
        const unsigned n = m[in + 3];
        const unsigned plen = n + 6;
        if (in + plen > r->mbytes || n < skip - 4) break;
        const unsigned k = n - (skip - 4);
        std::memmove(m + out, m + in + skip, k);
        out += k;
        in += plen;
    }
    r->mbytes = r->mlen = out;
    return out;
}

} // namespace

// ---- week rules ------------------------------------------------------------------

void SetWeek(rawctr* raw, int week, double tow)
{
    rt17ctr* r = state(raw);
    if (!(r->flag & M_WEEK_OPTION)) {
        if (r->week == 0) {
            TRACET(2, "RT17: GPS WEEK initially set to %d.\n", week);
        } else if (static_cast<int>(r->week) != week) {
            if (week == static_cast<int>(r->week) + 1) {
                TRACET(2, "RT17: GPS WEEK rolled over from %d to %d.\n", static_cast<int>(r->week), week);
            } else {
                TRACET(2, "RT17: GPS WEEK changed from %d to %d.\n", static_cast<int>(r->week), week);
            }
        }
        // the reference time of week goes with the week it is of: one of
        // the old week kept beside a new week would be counted again as
        // the epochs' drop past midnight
        r->week = static_cast<unsigned>(week);
        r->tow = tow;
    }
    if (week != 0) raw->time = gpst2time(week, tow);
}

unsigned GetWeek(rawctr* raw, double tow)
{
    rt17ctr* r = state(raw);
    if (!(r->flag & M_WEEK_SCAN)) {  // first time: "-WEEK=" of the options
        r->flag |= M_WEEK_SCAN;
        if (const char* p = raw_opt(raw, "-WEEK=")) {
            char* end = nullptr;
            long w = std::strtol(p + 6, &end, 10);
            if (end != p + 6 && w > 0 && w < 100000) {
                r->week = static_cast<unsigned>(w);
                r->flag |= M_WEEK_OPTION;
                TRACET(2, "RT17: Initial GPS WEEK explicitly set to %d by user.\n", static_cast<int>(w));
            } else {
                TRACET(0, "RT17: Invalid -WEEK=n receiver option value.\n");
            }
        }
    }
    if (r->flag & M_WEEK_OPTION) {
        if (tow != NO_TOW) {
            if (r->tow != 0.0 && r->tow > tow) {
                TRACET(2, "RT17: GPS WEEK rolled over from %d to %d.\n", static_cast<int>(r->week),
                       static_cast<int>(r->week) + 1);
                r->week++;
            }
            r->tow = tow;
        }
        return r->week;
    }
    if (r->week != 0) {
        // The week follows the epochs over the week's end (their time of
        // week dropping by more than half a week), whether it was assumed or
        // came from an ephemeris or a time record: the first ephemeris of
        // the new week may come two hours after midnight.
        if (tow != NO_TOW) {
            if (r->tow != 0.0 && tow < r->tow - 302400.0) {
                TRACET(2, "RT17: GPS WEEK rolled over from %d to %d.\n", static_cast<int>(r->week),
                       static_cast<int>(r->week) + 1);
                r->week++;
            }
            r->tow = tow;
        }
        return r->week;
    }
    if (r->flag & M_WEEK_EPH) return 0;

    int week = 0;
    if (raw->time.time == 0 && raw->time.sec == 0.0) raw->time = timeget();
    time2gpst(raw->time, &week);
    if (tow != NO_TOW) raw->time = gpst2time(week, tow);
    r->week = static_cast<unsigned>(week);
    r->tow = tow != NO_TOW ? tow : 0.0;
    r->flag |= M_WEEK_ASSUMED;
    TRACET(2, "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for now.\n", week);
    return r->week;
}

// ---- completed messages ----------------------------------------------------------

int DecodeRawdata(rawctr* raw)
{
    rt17ctr* r = state(raw);
    uint8_t* m = r->mbuff.get();
    const unsigned rectype = m[4];
    const unsigned flags = m[7];
    TRACET(3, "RT17: Trimble packet type=0x57 (RAWDATA), Recordtype=%d (%s), Length=%d.\n",
           static_cast<int>(rectype), name_of(RawdataTable, rectype), static_cast<int>(r->mlen));
    for (unsigned in = 0; in + 8 <= r->mbytes; in += m[in + 3] + 6u) {
        if (m[in + 7] != flags) {
            TRACET(2, "RT17: Inconsistent Record Interpretation Flags within a single RAWDATA message.\n");
            break;
        }
    }
    const unsigned len = reassemble(r, 8);
    if (rectype == 7) {
        if (len >= 7 && m[0] > 6) {
            const int week = (static_cast<int8_t>(m[1]) << 8) | m[2];
            SetWeek(raw, week, be_i4(m + 3) * 0.001);
        } else {
            TRACET(2, "RT17: Enhanced Position record block #1 length %d < 7 bytes. Record discarded.\n",
                   len ? static_cast<int>(m[0]) : 0);
        }
        return 0;
    }
    if (rectype == 0) return decode_obs(raw, m, len, flags);
    TRACET(3, "RT17: Packet not processed.\n");
    return 0;
}

int DecodeGSOF(rawctr* raw)
{
    rt17ctr* r = state(raw);
    if (r->mlen == 0) {
        r->mbytes = 0;
        return 0;
    }
    const unsigned len = reassemble(r, 7);
    const uint8_t* m = r->mbuff.get();
    int stat = 0;
    for (unsigned off = 0; off + 2 <= len;) {
        const unsigned type = m[off], rlen = m[off + 1];
        if (off + 2 + rlen > len) {
            TRACET(2, "RT17: GSOF record type=%d length %d past the end of the message. Record discarded.\n",
                   static_cast<int>(type), static_cast<int>(rlen));
            break;
        }
        const uint8_t* d = m + off + 2;
        TRACET(3, "RT17: Trimble packet type=0x40 (GENOUT), GSOF record type=%d (%s), Length=%d.\n",
               static_cast<int>(type), name_of(GSOFTable, type), static_cast<int>(rlen));
        switch (type) {
        case 1:
        case 26:
        case 41:
            if (rlen >= 6) {
                SetWeek(raw, be_u2(d + 4), be_i4(d) * 0.001);
            } else {
                TRACET(2, "RT17: GSOF %s message record length %d < 6 bytes. Record discarded.\n",
                       name_of(GSOFTable, type), static_cast<int>(rlen));
            }
            stat = 0;
            break;
        case 3:
            if (rlen >= 24) {
                for (int i = 0; i < 3; i++) {
                    raw->sta.pos[i] = be_r8(d + 8 * i);
                    raw->sta.del[i] = 0.0;
                }
                raw->sta.deltype = 0;
                raw->sta.hgt = 0.0;
                stat = 5;
            } else {
                TRACET(2, "RT17: GSOF ECEF Position record length %d < 24 bytes. Record discarded.\n",
                       static_cast<int>(rlen));
                stat = 0;
            }
            break;
        case 15:
            if (rlen >= 15) {
                std::snprintf(raw->sta.recsno, sizeof(raw->sta.recsno), "%u", be_u4(d));
            } else {
                TRACET(2, "RT17: GSOF Receiver Serial Number record length %d < 15 bytes. Record discarded.\n",
                       static_cast<int>(rlen));
            }
            stat = 0;
            break;
        case 16:
            if (rlen >= 9) {
                if (d[8] & 1) SetWeek(raw, be_u2(d + 4), be_i4(d) * 0.001);
            } else {
                TRACET(2, "RT17: GSOF Current Time message record length %d < 9 bytes. Record discarded.\n",
                       static_cast<int>(rlen));
            }
            stat = 0;
            break;
        default: TRACET(3, "RT17: GSOF message not processed.\n"); break;
        }
        off += rlen + 2;
    }
    return stat;
}

// ---- packets -----------------------------------------------------------------------

namespace {

// A completed page of a GENOUT (0x40) or RAWDATA (0x57) message: collected,
// and the message decoded when it was the last page.
int collect_page(rawctr* raw, rt17ctr* r)
{
    const uint8_t* p = r->pbuff.get();
    const bool genout = p[2] == GENOUT;
    const char* name = genout ? "GENOUT" : "RAWDATA";
    const unsigned n = p[3];
    // page head: GENOUT transmission, page, last page; RAWDATA record type,
    // page/pages, reply, flags
    if (n < (genout ? 3u : 4u)) {
        TRACET(2, "RT17: %s packet length %d < %d bytes. Packet discarded.\n", name,
               static_cast<int>(n), genout ? 3 : 4);
        clear_packet(r);
        return -1;
    }
    const unsigned page = genout ? p[5] : p[5] >> 4u;
    const unsigned last = genout ? p[6] : p[5] & 0x0Fu;
    const unsigned reply = genout ? p[4] : p[6];
    const unsigned first = genout ? 0u : 1u;
    if (r->mbytes != 0 && page == first) {
        // A first page while a message is being collected: that message
        // lost its later pages (a packet refused, a log cut inside it, the
        // scan pass ended in it); this page starts the next message, which
        // would be lost as well if it went with the unfinished one.
        TRACET(2, "RT17: %s message unfinished at a new first page. Message discarded.\n", name);
        clear_message(r);
    }
    if (r->mbytes == 0) {
        if (page != first) {
            if (genout) TRACET(3, "RT17: First GENOUT packet is not page #0. Packet discarded.\n");
            else TRACET(2, "RT17: First RAWDATA packet is not page #1. Packet discarded.\n");
            clear_packet(r);
            return 0;
        }
        r->reply = reply;
    } else if (reply != r->reply || page != r->page + 1 || p[2] != r->mbuff[2]) {
        // (nor is a page of the other packet type a page of this message)
        TRACET(2, "RT17: %s packet sequence number mismatch or page out of order. %u %s packets discarded.\n",
               name, page, name);
        clear_message(r);
        clear_packet(r);
        return 0;
    }
    if (r->mbytes + r->plen > static_cast<unsigned>(RT17_MBUFLEN)) {
        TRACET(2, "RT17: Buffer would overflow. %u %s packets discarded.\n", page, name);
        clear_message(r);
        clear_packet(r);
        return 0;
    }
    std::memcpy(r->mbuff.get() + r->mbytes, p, r->plen);
    r->mbytes += r->plen;
    r->mlen += r->plen;
    clear_packet(r);
    if (page != last) {
        r->page = page;
        return 0;
    }
    int stat = genout ? DecodeGSOF(raw) : DecodeRawdata(raw);
    clear_message(r);
    return stat;
}

// A packet start among other bytes announces a packet that may take in
// the true packets behind it: a packet refused by its ETX or checksum, or
// cut short by the end of the file, has its nbyte bytes after the STX
// searched again (fp: the file they came from, null for the byte input).
void refuse_packet(rt17ctr* r, unsigned nbyte, FILE* fp)
{
    uint8_t* p = r->pbuff.get();
    if (nbyte > 1) rawq_unget(&r->q, p + 1, static_cast<int>(nbyte) - 1, fp);
    std::memset(p, 0, 4);  // the start register begins afresh
    clear_packet(r);
}

// The packet in the packet buffer is complete: checked and decoded.
int decode_packet(rawctr* raw, rt17ctr* r, FILE* fp)
{
    const uint8_t* p = r->pbuff.get();
    const unsigned n = p[3];
    if (p[r->plen - 1] != ETX) {
        TRACET(2, "RT17: Prospective packet did not end with an ETX character. Some data lost.\n");
        refuse_packet(r, r->plen, fp);
        return 0;
    }
    unsigned sum = 0;
    for (unsigned i = 1; i < 4 + n; i++) sum += p[i];
    if ((sum & 0xFF) != p[4 + n]) {
        TRACET(2, "RT17: Packet checksum failure. Packet discarded.\n");
        refuse_packet(r, r->plen, fp);
        return 0;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "RT17 0x%02X (%4u)", p[2], r->plen);
    }
    if (p[2] == RETSVDATA) {
        int stat = DecodeRetsvdata(raw);
        clear_packet(r);
        return stat;
    }
    return collect_page(raw, r);
}

inline bool packet_type(uint8_t t) { return t == GENOUT || t == RETSVDATA || t == RAWDATA; }

inline int input_byte(rawctr* raw, rt17ctr* r, uint8_t data, FILE* fp)
{
    uint8_t* p = r->pbuff.get();
    if (r->pbytes == 0) {
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = data;
        if (data != 0 && p[0] == STX && packet_type(p[2])) {
            r->pbytes = 4;
            r->plen = data + 6u;
        }
        return 0;
    }
    p[r->pbytes++] = data;
    if (r->pbytes < r->plen) return 0;
    return decode_packet(raw, r, fp);
}

} // namespace

int init_rt17(rawctr* raw)
{
    if (raw->format != STRFMT_RT17) return 0;
    rt17ctr* r = new (std::nothrow) rt17ctr{};
    if (!r) {
        TRACET(0, "RT17: unable to allocate RT17 dependent private data structure.\n");
        return 0;
    }
    r->mbuff.reset(new (std::nothrow) uint8_t[RT17_MBUFLEN]());
    if (!r->mbuff) {
        TRACET(0, "RT17: unable to allocate RT17 message buffer.\n");
        delete r;
        return 0;
    }
    r->pbuff.reset(new (std::nothrow) uint8_t[RT17_PBUFLEN]());
    if (!r->pbuff) {
        TRACET(0, "RT17: unable to allocate RT17 packet buffer.\n");
        delete r;
        return 0;
    }
    raw->rcv_data = r;
    return 1;
}

void free_rt17(rawctr* raw)
{
    if (raw->format != STRFMT_RT17) return;
    rt17ctr* r = state(raw);
    if (r) {
        if (r->mbuff) std::memset(r->mbuff.get(), 0, RT17_MBUFLEN);
        if (r->pbuff) std::memset(r->pbuff.get(), 0, RT17_PBUFLEN);
        delete r;
    }
    raw->rcv_data = nullptr;
}

void rewind_rt17(rawctr* raw)
{
    if (rt17ctr* r = state(raw)) {
        r->week = 0;
        r->tow = 0.0;
        r->flag = 0;
    }
}

int input_rt17(rawctr* raw, uint8_t data)
{
    rt17ctr* r = state(raw);
    if (!r) return 0;
    return rawq_feed(&r->q, data, [raw, r](uint8_t d) { return input_byte(raw, r, d, nullptr); });
}

int input_rt17f(rawctr* raw, FILE* fp)
{
    rt17ctr* r = state(raw);
    if (!r) return -2;
    rawq_check(&r->q, fp);
    for (int i = 0; i < RT17_SEARCH;) {
        if (r->pbytes > 0) {
            // inside a packet: the rest of it at once, as far as the byte
            // count of this call goes
            size_t want = std::min<size_t>(r->plen - r->pbytes, static_cast<size_t>(RT17_SEARCH - i));
            size_t got = rawq_read(&r->q, fp, r->pbuff.get() + r->pbytes, want);
            r->pbytes += static_cast<unsigned>(got);
            i += static_cast<int>(got);
            if (got < want) {
                refuse_packet(r, r->pbytes, fp);  // cut short by the end of the file
                continue;
            }
            if (r->pbytes < r->plen) continue;
            const int stat = decode_packet(raw, r, fp);
            if (stat) return stat;
            continue;
        }
        const int c = rawq_getc(&r->q, fp);
        if (c == EOF) return -2;
        i++;
        const int stat = input_byte(raw, r, static_cast<uint8_t>(c), fp);
        if (stat) return stat;
    }
    return 0;
}

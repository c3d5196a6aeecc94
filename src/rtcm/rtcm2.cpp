// RTCM 2 decoding: message header (modified z-count, sequence number,
// station ID) and the handlers of types 1/9, 3, 14, 16, 17, 18, 19 and 22.
//
// The frame in rtcm->buff holds the 24 data bits of each word, 3 bytes per
// word; the two header words take bits 0-47 and the body starts at bit 48.
// Every field is read only when the frame (rtcm->len bytes, never more than
// the buffer) holds it.
#include "rtcm/rtcm2.h"

#include <cmath>
#include <cstdio>

#include "core/bits.h"
#include "core/trace.h"

namespace {

constexpr double P2_5 = 0.03125;                  // 2^-5
constexpr double P2_19 = 1.9073486328125e-06;     // 2^-19
constexpr double P2_29 = 1.862645149230957e-09;   // 2^-29
constexpr double P2_31 = 4.656612873077393e-10;   // 2^-31
constexpr double P2_33 = 1.164153218269348e-10;   // 2^-33
constexpr double P2_43 = 1.136868377216160e-13;   // 2^-43
constexpr double P2_55 = 2.775557561562891e-17;   // 2^-55

// Wavelengths of GPS L1 and L2 used to align phase with pseudorange.
constexpr double LAM_L1 = 0.19029367279836487;
constexpr double LAM_L2 = 0.24421021342456825;

// Carrier wavelength that aligns the phase of slot f (0 L1, 1 L2) of a
// satellite with its pseudorange: GPS L1 or L2, or for GLONASS the G1 or G2
// carrier of the satellite's channel, the channel-0 carrier while the
// channel is not known.
double align_lam(const rtcmctr* rtcm, int sat, int f) {
    if (satsys(sat, nullptr) != SYS_GLO) return f == 0 ? LAM_L1 : LAM_L2;
    return CLIGHT / rangefreq(sat, f == 0 ? CODE_L1C : CODE_L2C, &rtcm->nav);
}

// Bits the frame holds, limited to the frame buffer.
int frame_bits(const rtcmctr* rtcm) {
    int len = rtcm->len;
    if (len < 0) len = 0;
    if (len > RTCM_MAXBUFF) len = RTCM_MAXBUFF;
    return 8 * len;
}

// The message time, or the host clock's when no message has set it yet.
gnsstime reference_of(const rtcmctr* rtcm) {
    return rtcm->time.time == 0 ? utc2gpst(timeget()) : rtcm->time;
}

// The time of the z-count *z (s within the hour) in the hour nearest to ref;
// *z unfolded.
gnsstime zcount_time(gnsstime ref, double* z) {
    int week = 0;
    double tow = time2gpst(ref, &week);
    double hour = std::floor(tow / 3600.0);
    double sec = tow - hour * 3600.0;
    if (*z < sec - 1800.0) *z += 3600.0;
    else if (*z > sec + 1800.0) *z -= 3600.0;
    // From the start of the hour, so that a z moved below 0 still gives a
    // time whose fraction lies in [0, 1).
    return timeadd(gpst2time(week, hour * 3600.0), *z);
}

// Moves the message time to the z-count z, taking the hour nearest to the
// stored message time (the host clock's before the first). Returns the
// unfolded z.
double adjhour(rtcmctr* rtcm, double z) {
    if (rtcm->time.time == 0) rtcm->timehost = 1;
    rtcm->time = zcount_time(reference_of(rtcm), &z);
    return z;
}

// Observation code of slot f (0 L1, 1 L2) by the P-code indicator.
uint8_t obs_code(int f, int pcode) {
    if (f == 0) return pcode ? CODE_L1P : CODE_L1C;
    return pcode ? CODE_L2P : CODE_L2C;
}

// Satellite number and GPS time of the satellite block at bit i of a type
// 18/19 frame measured tmeas after the hour-resolved message time: a
// GLONASS block is timed in UTC. Satellite 0 when the PRN has no number.
int block_sat(const uint8_t* b, int i, gnsstime msgtime, double tmeas, gnsstime* t) {
    int glo = (int)getbitu(b, i + 2, 1);
    int prn = (int)getbitu(b, i + 3, 5);
    if (prn == 0) prn = 32;
    *t = timeadd(msgtime, tmeas);
    if (glo) *t = utc2gpst(*t);
    return satno(glo ? SYS_GLO : SYS_GPS, prn);
}

// Types 18 (carrier phase) and 19 (pseudorange).
int decode_obs(rtcmctr* rtcm, int type) {
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    TRACE(4, "decode_type%d: len=%d\n", type, rtcm->len);
    if (rtcm->obsflag) {  // the last message completed an epoch
        rtcm->obsflag = 0;
        rtcm->obspend = 0;
        rtcm->obs.data.clear();
    }
    if (rtcm->len <= 8 || nbits < 72) {
        TRACE(2, "rtcm2 %d length error: len=%d\n", type, rtcm->len);
        return -1;
    }
    int freq = (int)getbitu(b, 48, 2);
    double tmeas = getbitu(b, 52, 20) * 1e-6;
    if (freq == 1 || freq == 3) {
        TRACE(2, "rtcm2 %d not supported frequency: freq=%d\n", type, freq);
        return -1;
    }
    int f = freq == 0 ? 0 : 1;
    if (rtcm->len <= 14) {
        rtcm->obsflag = 0;
        return 0;
    }
    int sync = 1;
    bool added = false;
    for (int i = 72; i + 48 <= nbits; i += 48) {
        sync = (int)getbitu(b, i, 1);
        int pcode = (int)getbitu(b, i + 1, 1);
        gnsstime t;
        int sat = block_sat(b, i, rtcm->time, tmeas, &t);
        if (sat == 0) {
            TRACE(2, "rtcm2 %d satellite number error: sys=%d prn=%d\n", type,
                  (int)getbitu(b, i + 2, 1), (int)getbitu(b, i + 3, 5));
            continue;
        }
        std::vector<obsrec>& data = rtcm->obs.data;
        if (!data.empty() && std::fabs(timediff(data[0].time, t)) > 1e-9) {
            rtcm->obsflag = 0;
            rtcm->obspend = 0;
            data.clear();
        }
        int idx = obsindex(&rtcm->obs, t, sat);
        if (idx < 0) continue;
        added = true;
        obsrec& o = data[idx];
        uint8_t code = obs_code(f, pcode);
        // The phase is ambiguous by 2^23 cycles (its counter wraps): it is
        // brought next to the pseudorange once the epoch has both, whichever
        // of the two messages comes first.
        const double lam = align_lam(rtcm, sat, f);
        auto align = [&o, f, lam]() {
            o.cp[f] += 8388608.0 * std::floor((o.pr[f] / lam - o.cp[f]) / 8388608.0 + 0.5);
        };
        if (type == 18) {
            int loss = (int)getbitu(b, i + 11, 5);
            double cp = getbits(b, i + 16, 32) / 256.0;
            o.cp[f] = -cp;
            o.lli[f] = rtcm->loss[sat - 1][f] != loss ? 1 : 0;
            rtcm->loss[sat - 1][f] = (uint16_t)loss;
            if (o.pr[f] != 0.0) align();  // type 19 came first
            o.code[f] = code;
        } else {
            o.pr[f] = getbitu(b, i + 16, 32) * 0.02;
            if (o.code[f] && o.code[f] != code) {
                TRACE(2, "rtcm2 19 code mismatch Lcode=%d Pcode=%d\n", o.code[f], code);
            }
            if (o.cp[f] != 0.0) align();  // type 18 came first
            o.code[f] = code;
        }
    }
    rtcm->obsflag = !sync;
    // an epoch whose last message announces more is pending until the next
    // epoch or the end of the file hands it over
    if (!sync) rtcm->obspend = 0;
    else if (added) rtcm->obspend = 1;
    return sync ? 0 : 1;
}

}  // namespace

// DGPS corrections (types 1 and 9): 40-bit blocks from bit 48.
int decode_type1(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    TRACE(4, "decode_type1: len=%d\n", rtcm->len);
    for (int i = 48; i + 40 <= nbits; i += 40) {
        int fact = (int)getbitu(b, i, 1);
        int udre = (int)getbitu(b, i + 1, 2);
        int prn = (int)getbitu(b, i + 3, 5);
        int prc = getbits(b, i + 8, 16);
        int rrc = getbits(b, i + 24, 8);
        int iod = getbits(b, i + 32, 8);
        if (prn == 0) prn = 32;
        int sat = satno(SYS_GPS, prn);
        if (!rtcm->dgps || sat == 0) continue;
        dgpsrec& d = rtcm->dgps[sat - 1];
        d.t0 = rtcm->time;
        d.prc = prc * (fact ? 0.32 : 0.02);
        d.rrc = rrc * (fact ? 0.032 : 0.002);
        d.iod = iod;
        d.udre = udre;
    }
    return 0;
}

// Reference station position (ECEF, 0.01 m).
int decode_type3(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    TRACE(4, "decode_type3: len=%d\n", rtcm->len);
    if (rtcm->len < 18 || frame_bits(rtcm) < 144) {
        TRACE(2, "rtcm2 3 length error: len=%d\n", rtcm->len);
        return -1;
    }
    rtcm->sta.pos[0] = getbits(b, 48, 32) * 0.01;
    rtcm->sta.pos[1] = getbits(b, 80, 32) * 0.01;
    rtcm->sta.pos[2] = getbits(b, 112, 32) * 0.01;
    return 5;
}

// GPS week, hour of week and leap seconds. The time within the hour is the
// header's z-count as sent: the week and hour of the message already say
// which hour it belongs to.
int decode_type14(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    TRACE(4, "decode_type14: len=%d\n", rtcm->len);
    if (rtcm->len < 9 || frame_bits(rtcm) < 72) {
        TRACE(2, "rtcm2 14 length error: len=%d\n", rtcm->len);
        return -1;
    }
    int week = (int)getbitu(b, 48, 10);
    int hour = (int)getbitu(b, 58, 8);
    int leaps = (int)getbitu(b, 66, 6);
    double zcnt = getbitu(b, 24, 13) * 0.6;
    rtcm->time = gpst2time(adjgpsweek(week), hour * 3600.0 + zcnt);
    rtcm->timehost = 0;
    rtcm->nav.utc_gps[4] = leaps;
    return 6;
}

// Text: 8-bit characters from bit 48, at most 90.
int decode_type16(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    TRACE(4, "decode_type16: len=%d\n", rtcm->len);
    int n = 0;
    for (int i = 48; i + 8 <= nbits && n < 90; i += 8) {
        rtcm->msg[n++] = (char)getbitu(b, i, 8);
    }
    rtcm->msg[n] = '\0';
    TRACE(3, "rtcm2 16 message: %s\n", rtcm->msg);
    return 0;
}

// Week of toe and toc from the full week of the field: a field sent with
// the week of transmission (as the subframes carry it) names the week before
// that of a toe early on Sunday when the message goes out late on Saturday,
// and the week after that of a toe late on Saturday when it goes out early
// on Sunday; the week whose toe lies nearest the message time is taken. A
// message time weeks away from the field's week (a reference from elsewhere)
// leaves the field's week as it is, and so does one dated by the host
// clock alone (no start time and no type 14 yet).
static int ephemeris_week(const rtcmctr* rtcm, int week, double toes) {
    if (rtcm->timehost) return week;
    double dt = timediff(gpst2time(week, toes), rtcm->time);
    if (dt < -302400.0 && dt > -907200.0) return week + 1;
    if (dt > 302400.0 && dt < 907200.0) return week - 1;
    return week;
}

// GPS ephemeris.
int decode_type17(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    TRACE(4, "decode_type17: len=%d\n", rtcm->len);
    if (rtcm->len < 66 || frame_bits(rtcm) < 528) {
        TRACE(2, "rtcm2 17 length error: len=%d\n", rtcm->len);
        return -1;
    }
    ephrec eph{};
    int week = (int)getbitu(b, 48, 10);
    eph.idot = getbits(b, 58, 14) * P2_43 * SC2RAD;
    eph.iode = (int)getbitu(b, 72, 8);
    double toc = getbitu(b, 80, 16) * 16.0;
    eph.f1 = getbits(b, 96, 16) * P2_43;
    eph.f2 = getbits(b, 112, 8) * P2_55;
    eph.crs = getbits(b, 120, 16) * P2_5;
    eph.deln = getbits(b, 136, 16) * P2_43 * SC2RAD;
    eph.cuc = getbits(b, 152, 16) * P2_29;
    eph.e = getbitu(b, 168, 32) * P2_33;
    eph.cus = getbits(b, 200, 16) * P2_29;
    double sqrta = getbitu(b, 216, 32) * P2_19;
    eph.toes = getbitu(b, 248, 16) * 16.0;
    eph.omg0 = getbits(b, 264, 32) * P2_31 * SC2RAD;
    eph.cic = getbits(b, 296, 16) * P2_29;
    eph.i0 = getbits(b, 312, 32) * P2_31 * SC2RAD;
    eph.cis = getbits(b, 344, 16) * P2_29;
    eph.omg = getbits(b, 360, 32) * P2_31 * SC2RAD;
    eph.crc = getbits(b, 392, 16) * P2_5;
    eph.omgd = getbits(b, 408, 24) * P2_43 * SC2RAD;
    eph.m0 = getbits(b, 432, 32) * P2_31 * SC2RAD;
    eph.iodc = (int)getbitu(b, 464, 10);
    eph.f0 = getbits(b, 474, 22) * P2_31;
    int prn = (int)getbitu(b, 496, 5);
    eph.tgd[0] = getbits(b, 504, 8) * P2_31;
    eph.code = (int)getbitu(b, 512, 2);
    eph.sva = (int)getbitu(b, 514, 4);
    eph.svh = (int)getbitu(b, 518, 6);
    eph.flag = (int)getbitu(b, 524, 1);
    if (prn == 0) prn = 32;
    int sat = satno(SYS_GPS, prn);
    if (sat == 0 || (int)rtcm->nav.eph.size() < sat) {
        TRACE(2, "rtcm2 17 satellite number error: prn=%d\n", prn);
        return -1;
    }
    eph.sat = sat;
    eph.week = ephemeris_week(rtcm, adjgpsweek(week), eph.toes);
    eph.toe = gpst2time(eph.week, eph.toes);
    eph.toc = gpst2time(eph.week, toc);
    eph.ttr = rtcm->time;
    eph.a = sqrta * sqrta;
    rtcm->nav.eph[sat - 1] = eph;
    rtcm->ephsat = sat;
    rtcm->ephset = 0;
    return 2;
}

int decode_type18(rtcmctr* rtcm) { return decode_obs(rtcm, 18); }
int decode_type19(rtcmctr* rtcm) { return decode_obs(rtcm, 19); }

// Extended reference station parameters: L1 antenna delta and height.
int decode_type22(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    TRACE(4, "decode_type22: len=%d\n", rtcm->len);
    if (rtcm->len < 9 || nbits < 72) {
        TRACE(2, "rtcm2 22 length error: len=%d\n", rtcm->len);
        return -1;
    }
    double del[3], hgt = 0.0;
    for (int k = 0; k < 3; k++) del[k] = getbits(b, 48 + 8 * k, 8) / 25600.0;
    if (rtcm->len >= 12 && nbits >= 96 && getbitu(b, 77, 1) == 0) {
        hgt = getbitu(b, 78, 18) / 25600.0;
    }
    rtcm->sta.deltype = 1;
    for (int k = 0; k < 3; k++) rtcm->sta.del[k] = del[k];
    rtcm->sta.hgt = hgt;
    return 5;
}

int rtcm2_obstime(const rtcmctr* rtcm, gnsstime* t) {
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    if (rtcm->len <= 14 || nbits < 72 + 48) return 0;
    int type = (int)getbitu(b, 8, 6);
    if (type != 18 && type != 19) return 0;
    int freq = (int)getbitu(b, 48, 2);
    double zcnt = getbitu(b, 24, 13) * 0.6;
    int staid = (int)getbitu(b, 14, 10);
    if (freq == 1 || freq == 3 || zcnt >= 3600.0) return 0;
    if (rtcm->staid != 0 && staid != rtcm->staid) return 0;
    const gnsstime msgtime = zcount_time(reference_of(rtcm), &zcnt);
    double tmeas = getbitu(b, 52, 20) * 1e-6;
    for (int i = 72; i + 48 <= nbits; i += 48) {
        if (block_sat(b, i, msgtime, tmeas, t)) return 1;
    }
    return 0;
}

int decode_rtcm2(rtcmctr* rtcm) {
    const uint8_t* b = rtcm->buff;
    int type = (int)getbitu(b, 8, 6);
    TRACE(3, "decode_rtcm2: type=%2d len=%3d\n", type, rtcm->len);
    if (frame_bits(rtcm) < 48) {
        TRACE(2, "rtcm2 header length error: len=%d\n", rtcm->len);
        return -1;
    }
    double zcnt = getbitu(b, 24, 13) * 0.6;
    if (zcnt >= 3600.0) {
        TRACE(2, "rtcm2 modified z-count error: zcnt=%.1f\n", zcnt);
        return -1;
    }
    zcnt = adjhour(rtcm, zcnt);
    int staid = (int)getbitu(b, 14, 10);
    int seqno = (int)getbitu(b, 37, 3);
    int stah = (int)getbitu(b, 45, 3);
    if (seqno - rtcm->seqno != 1 && seqno - rtcm->seqno != -7) {
        TRACE(2, "rtcm2 message outage: seqno=%d->%d\n", rtcm->seqno, seqno);
    }
    rtcm->seqno = seqno;
    rtcm->stah = stah;
    if (rtcm->outtype) {
        std::snprintf(rtcm->msgtype, sizeof(rtcm->msgtype),
                      "RTCM %2d (%4d) zcnt=%7.1f staid=%3d seqno=%d", type, rtcm->len, zcnt,
                      staid, seqno);
    }
    if (type == 3 || type == 22 || type == 23 || type == 24) {
        if (rtcm->staid != 0 && staid != rtcm->staid) {
            TRACE(2, "rtcm2 station id changed: %d->%d\n", rtcm->staid, staid);
        }
        rtcm->staid = staid;
    } else if (rtcm->staid != 0 && staid != rtcm->staid) {
        TRACE(2, "rtcm2 station id invalid: %d %d\n", staid, rtcm->staid);
        return -1;
    }
    int ret = 0;
    switch (type) {
        case 1:
        case 9: decode_type1(rtcm); ret = 7; break;
        case 3: ret = decode_type3(rtcm); break;
        case 14: ret = decode_type14(rtcm); break;
        case 16: decode_type16(rtcm); ret = 9; break;
        case 17: ret = decode_type17(rtcm); break;
        case 18: ret = decode_type18(rtcm); break;
        case 19: ret = decode_type19(rtcm); break;
        case 22: ret = decode_type22(rtcm); break;
        default: break;
    }
    if (ret < 0) return -1;
    rtcm->nmsg2[type]++;  // type is 6 bits: counters 0..63
    return ret;
}

// Converter driver: RTCM 3 and RTCM 2 streams and RINEX files converted and
// read back with our RINEX reader, compared with reference decodes and with
// the originals; screening by interval, tolerance and window; slips carried
// from dropped epochs; station changes; empty outputs; failures reported.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convrnx.h"
#include "core/frames.h"
#include "core/bits.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/paths.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "receivers/befield.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"
#include "rinex/convopt.h"
#include "rinex/rinex_file.h"
#include "receivers/novatel_testutil.h"
#include "sbf_testutil.h"
#include "rnxcolumns.h"
#include "greis_msg.h"
#include "rtcm_testutil.h"
#include "rinex/rinex_obs_writer.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

// Message hook of the program: messages are kept for the tests.
static std::vector<std::string> g_msgs;
int showmsg(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (buf[0]) g_msgs.push_back(buf);
    return 0;
}

namespace {

// ---- a small JSON reader for the reference decodes -----------------------

struct jmember;  // one member of an object: its name and value

struct jval {
    enum { NUL, NUM, STR, BOOL, ARR, OBJ } type = NUL;
    double num = 0;
    std::string str;
    std::vector<jval> arr;
    std::vector<jmember> obj;  // members in the order of the file
    const jval* get(const std::string& k) const;
};

struct jmember {
    std::string first;
    jval second;
};

const jval* jval::get(const std::string& k) const {
    for (auto& kv : obj) {
        if (kv.first == k) return &kv.second;
    }
    return nullptr;
}

struct jparser {
    const std::string& s;
    size_t i = 0;
    void ws() {
        while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) i++;
    }
    std::string string() {
        std::string out;
        i++;  // opening quote
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') i++;
            out += s[i++];
        }
        i++;
        return out;
    }
    jval value() {
        ws();
        jval v;
        if (s[i] == '{') {
            v.type = jval::OBJ;
            i++;
            ws();
            while (s[i] != '}') {
                ws();
                std::string k = string();
                ws();
                i++;  // ':'
                v.obj.push_back({k, value()});
                ws();
                if (s[i] == ',') i++;
                ws();
            }
            i++;
        } else if (s[i] == '[') {
            v.type = jval::ARR;
            i++;
            ws();
            while (s[i] != ']') {
                v.arr.push_back(value());
                ws();
                if (s[i] == ',') i++;
                ws();
            }
            i++;
        } else if (s[i] == '"') {
            v.type = jval::STR;
            v.str = string();
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            v.type = jval::BOOL;
            v.num = s[i] == 't';
            i += s[i] == 't' ? 4 : 5;
        } else if (s.compare(i, 4, "null") == 0) {
            i += 4;
        } else {
            v.type = jval::NUM;
            char* end;
            v.num = strtod(s.c_str() + i, &end);
            i = static_cast<size_t>(end - s.c_str());
        }
        return v;
    }
};

jval read_json(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    jparser p{text};
    return p.value();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- running the converter ------------------------------------------------

struct outs {
    std::string path[NOUTFILE];
};

int run(int format, convopt* opt, const std::string& in, const outs& o) {
    const char* of[NOUTFILE];
    for (int i = 0; i < NOUTFILE; i++) of[i] = o.path[i].c_str();
    g_msgs.clear();
    return convrnx(format, opt, in.c_str(), of);
}

convopt defopt() {
    convopt opt;
    init_convopt(&opt);
    return opt;
}

struct rnxdata {
    obsset obs;
    navset nav{};
    stainfo sta{};
    int epochs() {
        return sortobs(&obs);
    }
};

void readback(const std::string& path, rnxdata* d) {
    ASSERT_GE(readrnx(path.c_str(), 1, "", &d->obs, &d->nav, &d->sta), 0) << path;
}

const obsrec* findrec(const obsset& obs, gnsstime t, int sat) {
    for (const obsrec& o : obs.data) {
        if (o.sat == sat && std::fabs(timediff(o.time, t)) < 1e-6) return &o;
    }
    return nullptr;
}

int findslot(const obsrec* o, uint8_t code) {
    for (int j = 0; j < NSLOT; j++) {
        if (o->code[j] == code) return j;
    }
    return -1;
}

// The G05 records of the fixture RTCM 2 logs of type 19 epochs (20000000 m
// plus 100 m a message, 1.2 s apart from 18:10:00), converted to path,
// dated 18:00 and up to end s after it (none: 0); their times are checked
// to follow on from 18:10:00.
std::vector<double> rtcm2_g05(const char* name, double end, const std::string& path) {
    convopt opt = defopt();
    const double ep[6] = {2011, 3, 10, 18, 0, 0};
    opt.trtcm = epoch2time(ep);
    if (end > 0.0) opt.te = timeadd(opt.trtcm, end);
    outs o;
    o.path[0] = path;
    std::vector<double> pr;
    EXPECT_EQ(run(STRFMT_RTCM2, &opt, testutil::test_data(name), o), 1);
    rnxdata d;
    readback(path, &d);
    for (const obsrec& r : d.obs.data) {
        if (r.sat != satno(SYS_GPS, 5)) continue;
        EXPECT_NEAR(std::fmod(time2gpst(r.time, nullptr), 3600.0), 600.0 + 1.2 * pr.size(), 1e-6);
        pr.push_back(r.pr[0]);
    }
    return pr;
}

// A message went through showmsg in the last run.
bool has_msg(const std::string& m) {
    return std::find(g_msgs.begin(), g_msgs.end(), m) != g_msgs.end();
}

std::string header_text(const std::string& path) {
    std::string s = slurp(path);
    size_t e = s.find("END OF HEADER");
    return e == std::string::npos ? s : s.substr(0, e);
}

}  // namespace

// ---- RTCM 3 ---------------------------------------------------------------

class ConvRtcm3 : public TmpDirTest {
protected:
    // Converts an RTCM 3 input with every observation kind into name and
    // reads it back; the file must conform.
    void convert(const std::string& in, gnsstime trtcm, const std::string& name, rnxdata* d) {
        convopt opt = defopt();
        opt.obstype = OBSTYPE_ALL;
        opt.trtcm = trtcm;
        outs o;
        o.path[0] = path(name);
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1) << in;
        EXPECT_EQ(rnxcheck::check_file(o.path[0]), "") << in;
        readback(o.path[0], d);
    }
};

namespace {

// The MSM7 messages of one epoch of station 42 (GPS, GLONASS, Galileo,
// BeiDou, NavIC; the last one ends the epoch).
std::string msm7_epoch(const std::string& base) {
    std::string all;
    for (const char* f : {"1077", "1087", "1097", "1127", "1137"}) {
        all += slurp(base + "MSM7/msg" + f + ".rtcm3");
    }
    return all;
}

}  // namespace

namespace {

// Compares the values of one system's reference epochs (JSON: epoch key in
// ms of the system's week, then "obs" with "rng", "phs" (m), "dpl" (m/s)
// and "cnr" (dB-Hz) per signal and PRN) with the records read back. toff:
// GPS time minus the system time of the keys (s). Returns the values seen.
int check_msm(const jval& ref, int sys, const rnxdata& d, int week, double toff, bool first,
              const std::string& name) {
    int nval = 0;
    for (size_t k = 1; k < ref.arr.size(); k++) {
        const auto& ep = ref.arr[k].obj[0];
        double tow = std::fmod(std::atof(ep.first.c_str()) / 1000.0 + toff + 604800.0, 604800.0);
        gnsstime t = gpst2time(week, tow);
        const jval* obs = ep.second.get("obs");
        const jval* sig = ep.second.get("hdr")->get("signals");
        if (!obs || !sig) {
            ADD_FAILURE() << name << ": reference without obs";
            return nval;
        }
        const jval* rng = obs->get("rng");
        const jval* phs = obs->get("phs");
        const jval* dpl = obs->get("dpl");
        const jval* cnr = obs->get("cnr");
        auto val = [](const jval* m, const std::string& s, const std::string& prn) -> const jval* {
            const jval* a = m ? m->get(s) : nullptr;
            return a ? a->get(prn) : nullptr;
        };
        int nref = 0, nout = 0;
        for (const auto& s : rng->obj) {
            uint8_t code = obs2code(s.first.c_str());
            double mhz = sig->get(s.first)->num;
            for (const auto& pv : s.second.obj) {
                int sat = satno(sys, std::atoi(pv.first.c_str()));
                std::string what = name + " " + ep.first + " " + pv.first + " " + s.first;
                const obsrec* r = findrec(d.obs, t, sat);
                if (!r) {
                    ADD_FAILURE() << what << ": no record";
                    continue;
                }
                int j = findslot(r, code);
                if (j < 0) {
                    ADD_FAILURE() << what << ": no signal";
                    continue;
                }
                nref++;
                EXPECT_NEAR(r->pr[j], pv.second.num, 5.01e-4) << what;
                double fr = mhz * 1e6;
                if (sys == SYS_GLO) {
                    int prn;
                    satsys(sat, &prn);
                    int fcn = d.nav.glo_fcn[prn - 1] - 8;
                    EXPECT_NE(d.nav.glo_fcn[prn - 1], 0) << what;
                    fr = s.first[0] == '1' ? FREQ1_GLO + fcn * DFRQ1_GLO : FREQ2_GLO + fcn * DFRQ2_GLO;
                }
                if (const jval* ph = val(phs, s.first, pv.first)) {
                    EXPECT_NEAR(r->cp[j], ph->num * fr / CLIGHT, 6e-4) << what;
                    if (first) {
                        EXPECT_EQ(r->lli[j] & 1, 1) << what << ": first epoch without slip";
                    }
                }
                if (const jval* dp = val(dpl, s.first, pv.first)) {
                    EXPECT_NEAR(r->dop[j], -dp->num * fr / CLIGHT, 1e-3) << what;
                }
                if (const jval* cn = val(cnr, s.first, pv.first)) {
                    EXPECT_NEAR(r->snr[j] * SNR_UNIT, cn->num, 1.1e-3) << what;
                }
                nval++;
            }
        }
        for (const obsrec& r : d.obs.data) {
            if (satsys(r.sat, nullptr) != sys || std::fabs(timediff(r.time, t)) > 1e-6) continue;
            for (int j = 0; j < NSLOT; j++) nout += r.pr[j] != 0.0;
        }
        EXPECT_EQ(nout, nref) << name << " epoch " << ep.first;
    }
    return nval;
}

struct msmref {
    const char* json;
    int sys;
    double toff;  // GPS time - key time (s)
};

}  // namespace

// MSM7 messages of one epoch (GPS, GLONASS, Galileo, BeiDou, NavIC) and an
// MSM5 stream with reference decodes of 20 epochs per system: every
// pseudorange, carrier phase, Doppler and SNR written equals the reference
// to the written precision, no value is lost or added, and the first epoch
// carries a slip on every phase.
TEST_F(ConvRtcm3, MsmObservationsEqualReferenceDecodes) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "MSM7/msg1077.rtcm3");
    const double glo = 18.0 - 10800.0;  // Moscow time of week to GPS time
    {
        rnxdata d;
        convert(write("msm7.rtcm3", msm7_epoch(base)), gpst2time(2150, 399442 - 3000.0), "msm7.obs", &d);
        EXPECT_EQ(d.epochs(), 1);
        const msmref refs[] = {{"MSM7/REF/msg1077-JSON/MSM7/GPS-MSM7-1077.json", SYS_GPS, 0},
                               {"MSM7/REF/msg1087-JSON/MSM7/GLN-MSM7-1087.json", SYS_GLO, glo},
                               {"MSM7/REF/msg1097-JSON/MSM7/GAL-MSM7-1097.json", SYS_GAL, 0},
                               {"MSM7/REF/msg1127-JSON/MSM7/BDS-MSM7-1127.json", SYS_BDS, 14},
                               {"MSM7/REF/msg1137-JSON/MSM7/NAVIC-MSM7-1137.json", SYS_IRN, 0}};
        for (const msmref& r : refs) {
            EXPECT_GT(check_msm(read_json(base + r.json), r.sys, d, 2150, r.toff, true, r.json), 0);
        }
    }
    {
        std::string in = base + "RTK134_202102051543.rtcm3";
        REQUIRE_SHARED(in);
        rnxdata d;
        convert(in, gpst2time(2144, 488000.0), "msm5.obs", &d);
        EXPECT_GT(d.epochs(), 900);
        const msmref refs[] = {{"MSM5/REF/msg1075-JSON/MSM5/GPS-MSM5-1075.json", SYS_GPS, 0},
                               {"MSM5/REF/msg1085-JSON/MSM5/GLN-MSM5-1085.json", SYS_GLO, glo},
                               {"MSM5/REF/msg1095-JSON/MSM5/GAL-MSM5-1095.json", SYS_GAL, 0},
                               {"MSM5/REF/msg1125-JSON/MSM5/BDS-MSM5-1125.json", SYS_BDS, 14}};
        for (const msmref& r : refs) {
            EXPECT_GT(check_msm(read_json(base + r.json), r.sys, d, 2144, r.toff, false, r.json), 100);
        }
    }
}

// Single-system MSM files whose every message announces further messages
// of its epoch (multiple-message flag 1): each epoch is handed over when the
// next one begins and the last at the end of the file, so every epoch of the
// reference decode is written with its values (MSM5: 20 epochs per file;
// MSM7: one).
TEST_F(ConvRtcm3, LoneMsmMessagesGiveTheirEpochs) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "MSM5/msg1075.rtcm3");
    const double glo = 18.0 - 10800.0;  // Moscow time of week to GPS time
    struct lone {
        const char* file;
        msmref ref;
        int week;
        double tow;  // RTCM time
    };
    const lone cases[] = {
        {"MSM5/msg1075.rtcm3", {"MSM5/REF/msg1075-JSON/MSM5/GPS-MSM5-1075.json", SYS_GPS, 0}, 2144, 488000},
        {"MSM5/msg1085.rtcm3", {"MSM5/REF/msg1085-JSON/MSM5/GLN-MSM5-1085.json", SYS_GLO, glo}, 2144, 488000},
        {"MSM5/msg1095.rtcm3", {"MSM5/REF/msg1095-JSON/MSM5/GAL-MSM5-1095.json", SYS_GAL, 0}, 2144, 488000},
        {"MSM5/msg1125.rtcm3", {"MSM5/REF/msg1125-JSON/MSM5/BDS-MSM5-1125.json", SYS_BDS, 14}, 2144, 488000},
        {"MSM7/msg1077.rtcm3", {"MSM7/REF/msg1077-JSON/MSM7/GPS-MSM7-1077.json", SYS_GPS, 0}, 2150, 396442},
        {"MSM7/msg1087.rtcm3", {"MSM7/REF/msg1087-JSON/MSM7/GLN-MSM7-1087.json", SYS_GLO, glo}, 2150, 396442},
        {"MSM7/msg1097.rtcm3", {"MSM7/REF/msg1097-JSON/MSM7/GAL-MSM7-1097.json", SYS_GAL, 0}, 2150, 396442},
        {"MSM7/msg1127.rtcm3", {"MSM7/REF/msg1127-JSON/MSM7/BDS-MSM7-1127.json", SYS_BDS, 14}, 2150, 396442},
        {"MSM7/msg1137.rtcm3", {"MSM7/REF/msg1137-JSON/MSM7/NAVIC-MSM7-1137.json", SYS_IRN, 0}, 2150, 396442},
    };
    for (const lone& c : cases) {
        SCOPED_TRACE(c.file);
        rnxdata d;
        convert(base + c.file, gpst2time(c.week, c.tow), "lone.obs", &d);
        jval ref = read_json(base + c.ref.json);
        EXPECT_EQ(d.epochs(), static_cast<int>(ref.arr.size()) - 1);
        bool single = ref.arr.size() == 2;  // the first epoch carries the slips
        EXPECT_GT(check_msm(ref, c.ref.sys, d, c.week, c.ref.toff, single, c.ref.json), 0);
    }
}

// Station data of 1005/1006 and 1033 go into the observation header.
TEST_F(ConvRtcm3, StationMessagesFillTheHeader) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "BASE/msg1005.rtcm3");
    struct stacase {
        const char* arp;
        double x, y, z;
    };
    const stacase cases[] = {{"BASE/msg1005.rtcm3", 3335931.1125, 1743295.6681, 5132130.4266},
                             {"BASE/msg1006.rtcm3", -1078805.6687, -5874977.0231, 2234281.5866}};
    for (const stacase& c : cases) {
        // 1033 (station 0), then the reference point, then an MSM7 epoch
        std::string in = write("sta.rtcm3", slurp(base + "BASE/msg1033.rtcm3") + slurp(base + c.arp) +
                                                msm7_epoch(base));
        convopt opt = defopt();
        opt.trtcm = gpst2time(2150, 399442 - 3000.0);
        outs o;
        o.path[0] = path("sta.obs");
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1);
        EXPECT_EQ(rnxcheck::check_file(o.path[0]), "");
        rnxdata d;
        readback(o.path[0], &d);
        EXPECT_NEAR(d.sta.pos[0], c.x, 5e-5) << c.arp;
        EXPECT_NEAR(d.sta.pos[1], c.y, 5e-5) << c.arp;
        EXPECT_NEAR(d.sta.pos[2], c.z, 5e-5) << c.arp;
        EXPECT_STREQ(d.sta.antdes, "ADVNULLANTENNA");
        EXPECT_STREQ(d.sta.antsno, "a0001");
        EXPECT_STREQ(d.sta.rectype, "UNICORE");
        EXPECT_STREQ(d.sta.recver, "unknown");
        EXPECT_STREQ(d.sta.recsno, "unknown");
        EXPECT_NE(header_text(o.path[0]).find("format: RTCM 3"), std::string::npos);
    }
}

// 1006 gives the antenna reference point and its height above the marker:
// the header holds the marker (the point lowered by the height) and the
// height as the delta, so that marker plus delta is the antenna again. The
// GRAS stream's 1006 (gpsd's decoding: X 4581694.6288, Y 556114.3725,
// Z 4389358.4678, height 0.0349 m) had the point itself written as the
// marker, and a reader adding the delta put the antenna 3.5 cm too high. The
// marker below was computed by hand (WGS 84 ellipsoidal up at the point).
TEST_F(ConvRtcm3, AntennaHeightOf1006LowersTheMarker) {
    const std::string in = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-2.rtcm3");
    REQUIRE_SHARED(in);
    const double ep[6] = {2011, 3, 1, 5, 0, 0};
    rnxdata d;
    convert(in, epoch2time(ep), "gras.obs", &d);
    EXPECT_NEAR(d.sta.pos[0], 4581694.603775, 6e-5);
    EXPECT_NEAR(d.sta.pos[1], 556114.369463, 6e-5);
    EXPECT_NEAR(d.sta.pos[2], 4389358.443664, 6e-5);
    EXPECT_DOUBLE_EQ(d.sta.del[2], 0.0349);  // height
    EXPECT_DOUBLE_EQ(d.sta.del[0], 0.0);
    EXPECT_DOUBLE_EQ(d.sta.del[1], 0.0);
    // marker plus delta: the reference point of the message
    double blh[3], up[3], enu[3] = {0.0, 0.0, d.sta.del[2]};
    ecef2pos(d.sta.pos, blh);
    enu2ecef(blh, enu, up);
    const double arp[3] = {4581694.6288, 556114.3725, 4389358.4678};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.sta.pos[i] + up[i], arp[i], 1e-4) << i;
}

// The with_reference and MSM streams convert into conforming files.
TEST_F(ConvRtcm3, RecordedStreamsConvert) {
    struct rec {
        const char* file;
        int y, m, d;
    };
    const rec recs[] = {
        {"with_reference/RTK134_202102051543.rtcm3", 2021, 2, 5},
        {"with_reference/reference-3msg-interleaved.rtcm3", 2021, 2, 5},
        {"gpsd/rtcm3.2.rtcm3", 2016, 4, 6},
        {"swiftnav/msm7.rtcm", 2019, 1, 20},
        {"swiftnav/20190120_1956_rover.023", 2019, 1, 20},
        {"swiftnav/mixed-msm-legacy.rtcm", 2019, 1, 20},
        {"swiftnav/dropped-packets-STR24.rtcm3", 2019, 1, 20},
    };
    for (const rec& r : recs) {
        std::string in = testutil::shared_data(std::string("raw/rtcm3/") + r.file);
        if (!testutil::exists(in)) continue;
        convopt opt = defopt();
        const double ep[6] = {double(r.y), double(r.m), double(r.d), 12, 0, 0};
        opt.trtcm = epoch2time(ep);
        outs o;
        o.path[0] = path("rec.obs");
        o.path[1] = path("rec.nav");
        o.path[8] = path("rec.sbs");
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1) << r.file;
        ASSERT_TRUE(testutil::exists(o.path[0])) << r.file;
        EXPECT_EQ(rnxcheck::check_file(o.path[0]), "") << r.file;
        if (testutil::exists(o.path[1])) { EXPECT_EQ(rnxcheck::check_file(o.path[1]), "") << r.file; }
        EXPECT_FALSE(testutil::exists(o.path[8])) << r.file << ": empty SBAS log kept";
        rnxdata d;
        readback(o.path[0], &d);
        EXPECT_GT(d.epochs(), 0) << r.file;
    }
}

// What a log holds after an epoch does not change that epoch: the
// conversion pass starts from a decoder that forgot the lock-time
// indicators and phase corrections of the scan's last epochs, so the first
// observation of each signal is not flagged (nor its phase moved) against
// its observation at the log's end. The log cut after about half its
// frames (the cut's last epoch, maybe incomplete, left out) gives the same
// epochs as the whole log: values and loss-of-lock bits.
TEST_F(ConvRtcm3, EpochsDoNotDependOnTheLogsEnd) {
    const std::string base = testutil::shared_data("raw/");
    REQUIRE_SHARED(base + "rtcm3/swiftnav/msm7.rtcm");
    struct logcase {
        const char* file;
        int format;
    };
    const logcase cases[] = {
        {"rtcm3/swiftnav/msm7.rtcm", STRFMT_RTCM3},
        {"rtcm3/swiftnav/20190120_1956_rover.023", STRFMT_RTCM3},
        {"rtcm3/with_reference/RTK134_202102051543.rtcm3", STRFMT_RTCM3},
        {"rtcm3/gpsd/rtcm3.2.rtcm3", STRFMT_RTCM3},
        {"ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx", STRFMT_UBX},
        {"ubx/ublox-zed-f9p_hpg1.11.ubx", STRFMT_UBX},
    };
    for (const logcase& c : cases) {
        const std::string log = slurp(base + c.file);
        const bool ubx = c.format == STRFMT_UBX;
        auto byte = [&log](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(log[i])); };
        size_t cut = 0;  // the first frame boundary past the middle
        while (cut + 6 <= log.size() && cut < log.size() / 2) {
            if (ubx && byte(cut) == 0xB5 && byte(cut + 1) == 0x62) {
                cut += (byte(cut + 4) | (byte(cut + 5) << 8)) + 8;
            } else if (!ubx && byte(cut) == 0xD3) {
                cut += (((byte(cut + 1) & 3) << 8) | byte(cut + 2)) + 6;
            } else {
                cut++;
            }
        }
        ASSERT_LT(cut, log.size()) << c.file;
        rnxdata d[2];
        for (int k = 0; k < 2; k++) {
            std::string in = write(k ? "half.log" : "all.log", k ? log.substr(0, cut) : log);
            convopt opt = defopt();
            const double ep[6] = {2019, 1, 20, 12, 0, 0};
            opt.trtcm = epoch2time(ep);
            outs o;
            o.path[0] = path(k ? "half.obs" : "all.obs");
            ASSERT_EQ(run(c.format, &opt, in, o), 1) << c.file;
            readback(o.path[0], &d[k]);
            d[k].epochs();
        }
        const std::vector<obsrec>& all = d[0].obs.data;
        const std::vector<obsrec>& half = d[1].obs.data;
        ASSERT_FALSE(half.empty()) << c.file;
        const gnsstime tlast = half.back().time;
        int n = 0;
        for (const obsrec& h : half) {
            if (timediff(h.time, tlast) >= 0.0) break;
            auto a = std::find_if(all.begin(), all.end(), [&h](const obsrec& r) {
                return r.sat == h.sat && timediff(r.time, h.time) == 0.0;
            });
            ASSERT_NE(a, all.end()) << c.file << " sat " << int(h.sat);
            for (int j = 0; j < NSLOT; j++) {
                EXPECT_EQ(a->cp[j], h.cp[j]) << c.file << " sat " << int(h.sat) << " slot " << j;
                EXPECT_EQ(a->lli[j], h.lli[j]) << c.file << " sat " << int(h.sat) << " slot " << j;
                n++;
            }
        }
        EXPECT_GT(n, 0) << c.file;
    }
}

// Every recording under with_reference converts (status 1); what it writes
// conforms, and a file without a complete epoch leaves no observation file.
TEST_F(ConvRtcm3, EveryReferenceRecordingConverts) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "RTK134_202102051543.rtcm3");
    int n = 0;
    for (const char* d : {"", "BASE/", "EPH/", "MSM5/", "MSM7/"}) {
        std::vector<char> buf(64 * MAXPATH);
        std::vector<char*> p(64);
        for (int i = 0; i < 64; i++) p[i] = buf.data() + i * MAXPATH;
        int m = expath((base + d + "*.rtcm3").c_str(), p.data(), 64);
        for (int i = 0; i < m; i++, n++) {
            convopt opt = defopt();
            opt.trtcm = gpst2time(2144, 400000.0);
            outs o;
            o.path[0] = path("ref" + std::to_string(n) + ".obs");
            o.path[1] = path("ref" + std::to_string(n) + ".nav");
            // a file of station messages alone gives nothing to write: a
            // failure with its reason and no file
            int r = run(STRFMT_RTCM3, &opt, p[i], o);
            bool none = !testutil::exists(o.path[0]) && !testutil::exists(o.path[1]);
            EXPECT_EQ(r, none ? 0 : 1) << p[i];
            EXPECT_EQ(has_msg(std::string("nothing converted from ") + p[i]), none) << p[i];
            if (none) {
                EXPECT_NE(std::string(p[i]).find("/BASE/"), std::string::npos) << p[i];
            }
            for (int k = 0; k < 2; k++) {
                if (testutil::exists(o.path[k])) {
                    EXPECT_EQ(rnxcheck::check_file(o.path[k]), "") << p[i];
                }
            }
        }
    }
    EXPECT_GE(n, 20);
}

// ---- RTCM 3 ephemerides ---------------------------------------------------

namespace {

using refblock = std::map<std::string, std::string>;

std::vector<refblock> read_reftext(const std::string& path) {
    std::ifstream in(path);
    std::vector<refblock> out;
    std::string line;
    auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        size_t c = line.find(':');
        if (c == std::string::npos) continue;
        std::string key = trim(line.substr(0, c)), val = trim(line.substr(c + 1));
        if (key == "Message counter") out.emplace_back();
        if (!out.empty()) out.back()[key] = val;
    }
    return out;
}

// Tolerance of a reference text (half its last digit) plus the 12 mantissa
// digits of a RINEX navigation field.
double navtol(const std::string& s, double v) {
    size_t e = s.find_first_of("eE");
    std::string mant = s.substr(0, e);
    int exp10 = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
    size_t dot = mant.find('.');
    int dec = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
    return 0.5 * std::pow(10.0, exp10 - dec) * 1.000001 + 5.01e-12 * std::fabs(v) + 1e-300;
}

struct refval {
    const char* key;
    double value;
};

int expect_fields(const refblock& ref, const std::vector<refval>& vals, const std::string& what) {
    int n = 0;
    for (const refval& v : vals) {
        auto it = ref.find(v.key);
        if (it == ref.end()) continue;
        n++;
        double want = std::atof(it->second.c_str());
        EXPECT_NEAR(v.value, want, navtol(it->second, want)) << what << " " << v.key;
    }
    return n;
}

}  // namespace

// Ephemerides of 1019, 1020, 1042, 1045 and 1046 written to the navigation
// file and read back equal the reference decodes field by field.
TEST_F(ConvRtcm3, EphemeridesEqualReferenceDecodes) {
    struct ephfile {
        const char* file;
        int sys, week;
    };
    const ephfile files[] = {{"msg1019", SYS_GPS, 2245}, {"msg1042", SYS_BDS, 2245},
                             {"msg1045", SYS_GAL, 2143}, {"msg1046", SYS_GAL, 2245}};
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/EPH/");
    for (const ephfile& f : files) {
        REQUIRE_SHARED(base + f.file + ".rtcm3");
        std::vector<refblock> refs = read_reftext(base + "REF/" + f.file + ".txt");
        ASSERT_EQ(refs.size(), 3u);
        convopt opt = defopt();
        opt.trtcm = gpst2time(f.week, 400000.0);
        outs o;
        o.path[1] = path(std::string(f.file) + ".nav");
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, base + f.file + ".rtcm3", o), 1) << f.file;
        EXPECT_EQ(rnxcheck::check_file(o.path[1]), "") << f.file;
        rnxdata d;
        readback(o.path[1], &d);
        ASSERT_EQ(d.nav.eph.size(), refs.size()) << f.file;
        for (const refblock& ref : refs) {
            int prn = std::atoi(ref.at("SV ID").c_str());
            const ephrec* e = nullptr;
            for (const ephrec& x : d.nav.eph) {
                if (x.sat == satno(f.sys, prn)) e = &x;
            }
            ASSERT_NE(e, nullptr) << f.file << " " << prn;
            std::string what = std::string(f.file) + " " + std::to_string(prn);
            std::vector<refval> vals = {
                {"idot", e->idot / SC2RAD},      {"delta_n", e->deln / SC2RAD},
                {"m0", e->m0 / SC2RAD},          {"omega_0", e->omg0 / SC2RAD},
                {"i0", e->i0 / SC2RAD},          {"omega", e->omg / SC2RAD},
                {"omega_dot", e->omgd / SC2RAD}, {"e", e->e},
                {"root_a", std::sqrt(e->a)},     {"cuc", e->cuc},
                {"cus", e->cus},                 {"cic", e->cic},
                {"cis", e->cis},                 {"crc", e->crc},
                {"crs", e->crs},                 {"toe", e->toes},
                {"af0", e->f0},                  {"af1", e->f1},
                {"af2", e->f2},                  {"a0", e->f0},
                {"a1", e->f1},                   {"a2", e->f2},
                {"iode", double(e->iode)},       {"iodc", double(e->iodc)},
                {"iodnav", double(e->iode)},     {"aode", double(e->iode)},
                {"tgd", e->tgd[0]},              {"tgd_2", e->tgd[1]},
                {"bgd_e5a_e1", e->tgd[0]},       {"sv_health", double(e->svh)},
            };
            if (!strcmp(f.file, "msg1046")) vals.push_back({"bgd_e5b_e1", e->tgd[1]});
            EXPECT_GE(expect_fields(ref, vals, what), 20) << what;
        }
    }
    // GLONASS
    std::string bin = base + "msg1020.rtcm3";
    REQUIRE_SHARED(bin);
    std::vector<refblock> refs = read_reftext(base + "REF/msg1020.txt");
    convopt opt = defopt();
    opt.trtcm = gpst2time(2245, 400000.0);
    outs o;
    o.path[1] = path("glo.nav");
    ASSERT_EQ(run(STRFMT_RTCM3, &opt, bin, o), 1);
    EXPECT_EQ(rnxcheck::check_file(o.path[1]), "");
    rnxdata d;
    readback(o.path[1], &d);
    ASSERT_EQ(d.nav.geph.size(), refs.size());
    for (const refblock& ref : refs) {
        int slot = std::atoi(ref.at("satellite_id").c_str());
        const gephrec* g = nullptr;
        for (const gephrec& x : d.nav.geph) {
            if (x.sat == satno(SYS_GLO, slot)) g = &x;
        }
        ASSERT_NE(g, nullptr) << slot;
        std::vector<refval> vals = {
            {"frequency_channel_number", double(g->frq + 7)},
            {"xn", g->pos[0] / 1e3}, {"yn", g->pos[1] / 1e3}, {"zn", g->pos[2] / 1e3},
            {"xn_dot", g->vel[0] / 1e3}, {"yn_dot", g->vel[1] / 1e3}, {"zn_dot", g->vel[2] / 1e3},
            {"xn_dot_dot", g->acc[0] / 1e3}, {"yn_dot_dot", g->acc[1] / 1e3},
            {"zn_dot_dot", g->acc[2] / 1e3}, {"gamma_n", g->gamn}, {"tau_n", g->taun},
            {"e_n", double(g->age)},
        };
        EXPECT_EQ(expect_fields(ref, vals, "msg1020 " + std::to_string(slot)), 13);
    }
}

// ---- RTCM 2 ---------------------------------------------------------------

// RTCM 2 streams convert: the observation file only when the stream holds
// observations (types 18/19). A stream without any says "no observation
// data in <file>"; as nothing at all is written then, the run fails with
// "nothing converted from <file>" and leaves no file.
TEST_F(ConvRtcm3, Rtcm2StreamsConvert) {
    const char* files[] = {"naujoks-rtcm2.rtcm2", "rtcm2.bend.rtcm2", "sample.rtcm2"};
    for (const char* f : files) {
        std::string in = testutil::shared_data(std::string("raw/rtcm2/") + f);
        REQUIRE_SHARED(in);
        convopt opt = defopt();
        const double ep[6] = {2011, 3, 10, 17, 0, 0};
        opt.trtcm = epoch2time(ep);
        outs o;
        o.path[0] = path(std::string(f) + ".obs");  // new files: removed when empty
        o.path[1] = path(std::string(f) + ".nav");
        // only the Bend stream carries types 18/19
        bool withobs = !strcmp(f, "rtcm2.bend.rtcm2");
        EXPECT_EQ(run(STRFMT_RTCM2, &opt, in, o), withobs ? 1 : 0) << f;
        EXPECT_EQ(testutil::exists(o.path[0]), withobs) << f;
        EXPECT_FALSE(testutil::exists(o.path[1])) << f;
        EXPECT_EQ(has_msg("no observation data in " + in), !withobs) << f;
        EXPECT_EQ(has_msg("nothing converted from " + in), !withobs) << f;
        if (withobs) {
            EXPECT_EQ(rnxcheck::check_file(o.path[0]), "") << f;
            rnxdata d;
            readback(o.path[0], &d);
            EXPECT_GT(d.epochs(), 0) << f;
        }
        // the totals line is the last message
        ASSERT_FALSE(g_msgs.empty());
    }
}

// A log of two stations whose first epochs come before the first station
// message: the conversion pass writes every epoch the scan saw, the first
// ones as the first station's (101), then 102 after a new-site event. So
// they are when their headers name a third station (205) that sent no
// station message: the decoder takes the station from station messages
// only, and they were dropped as not 101's.
TEST_F(ConvRtcm3, Rtcm2LogOfTwoStationsKeepsItsFirstEpochs) {
    for (const char* name : {"rtcm2_twostations.rtcm2", "rtcm2_threestations.rtcm2"}) {
        SCOPED_TRACE(name);
        const std::string out = path("two.obs");
        std::vector<double> pr = rtcm2_g05(name, 0.0, out);
        ASSERT_EQ(pr.size(), 5u);
        for (size_t k = 0; k < pr.size(); k++) EXPECT_NEAR(pr[k], 2e7 + 100.0 * k, 1e-3) << k;
        // the epochs before the first station message are the first
        // station's: one new site, at the change to 102 before the fourth
        // epoch
        std::ifstream f(out);
        std::string line;
        int events = 0, epochs = 0, eventat = -1;
        while (std::getline(f, line)) {
            if (line.rfind("> ", 0) == 0 && line.size() > 31 && line[31] == '0') epochs++;
            if (line.rfind("EVENT: NEW SITE OCCUPATION", 0) == 0 && eventat < 0) eventat = epochs;
            if (line.rfind("EVENT: NEW SITE OCCUPATION", 0) == 0) events++;
        }
        EXPECT_EQ(events, 1);
        EXPECT_EQ(eventat, 3);
    }
}

// A log whose every message announces more (each epoch handed over when the
// next one begins), converted up to a window end inside it: the scan stops
// at the first epoch past the end, handed over when the next one's first
// frame came, with that frame held; the conversion pass decoded it first
// and handed its epoch over as its first, past the end, so the file ended
// at once ("nothing converted"). Epochs of G05 at 600.0,
// 601.2, 602.4, 603.6 and 604.8 s into the hour, 20000000 m plus 100 m
// each, station 101.
TEST_F(ConvRtcm3, Rtcm2LogCutAtTheWindowEndConvertsItsEpochs) {
    for (double end : {601.0, 603.0, 604.0}) {
        SCOPED_TRACE(end);
        std::vector<double> pr = rtcm2_g05("rtcm2_announcingmore.rtcm2", end, path("more.obs"));
        ASSERT_EQ(pr.size(), static_cast<size_t>((end - 600.0) / 1.2) + 1);
        for (size_t k = 0; k < pr.size(); k++) EXPECT_NEAR(pr[k], 2e7 + 100.0 * k, 1e-3) << k;
    }
}

// A stream of ephemerides alone: the navigation file is written, the run
// succeeds and says that there was no observation data; the empty
// observation file is removed.
TEST_F(ConvRtcm3, NoObservationsButNavigation) {
    std::string in = testutil::shared_data("raw/rtcm3/with_reference/EPH/msg1019.rtcm3");
    REQUIRE_SHARED(in);
    convopt opt = defopt();
    opt.trtcm = gpst2time(2144, 400000.0);
    outs o;
    o.path[0] = path("e.obs");
    o.path[1] = path("e.nav");
    EXPECT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1);
    EXPECT_FALSE(testutil::exists(o.path[0]));
    EXPECT_EQ(rnxcheck::check_file(o.path[1]), "");
    EXPECT_TRUE(has_msg("no observation data in " + in));
    EXPECT_FALSE(has_msg("nothing converted from " + in));
}

// ---- RINEX to RINEX -------------------------------------------------------

class ConvRinex : public TmpDirTest {};

namespace {

// Every value of out is the original's value of the same satellite, epoch
// and code (v3 outputs) or of the same band and kind (v2 outputs); with
// complete, every original value of a code the output version can hold is
// in out.
void compare_obs(const obsset& org, const obsset& out, bool v2, const std::string& what) {
    std::map<std::pair<long long, int>, const obsrec*> idx;
    for (const obsrec& o : org.data) {
        idx[{static_cast<long long>(std::llround((o.time.time + o.time.sec) * 100)), o.sat}] = &o;
    }
    int n = 0, bad = 0;
    for (const obsrec& o : out.data) {
        auto it = idx.find({static_cast<long long>(std::llround((o.time.time + o.time.sec) * 100)), o.sat});
        ASSERT_NE(it, idx.end()) << what << ": record not in the original";
        const obsrec* r = it->second;
        int sys = satsys(o.sat, nullptr);
        for (int j = 0; j < NSLOT; j++) {
            if (!o.code[j]) continue;
            const double vals[3] = {o.pr[j], o.cp[j], double(o.dop[j])};
            for (int k = 0; k < 3; k++) {
                if (vals[k] == 0.0) continue;
                bool found = false;
                for (int m = 0; m < NSLOT && !found; m++) {
                    if (!r->code[m]) continue;
                    if (v2 ? code2idx(sys, r->code[m]) != code2idx(sys, o.code[j]) : r->code[m] != o.code[j]) continue;
                    const double rv[3] = {r->pr[m], r->cp[m], double(r->dop[m])};
                    found = std::fabs(rv[k] - vals[k]) < 1.1e-3;
                }
                n++;
                if (!found && bad++ < 5) ADD_FAILURE() << what << ": value not in the original";
            }
        }
    }
    EXPECT_GT(n, 0) << what;
}

// Every original value of a code present in the output's types is written.
void expect_complete(const obsset& org, const obsset& out, const std::string& what) {
    std::map<std::pair<long long, int>, const obsrec*> idx;
    std::map<int, std::vector<uint8_t>> codes;  // per system, codes seen in the output
    for (const obsrec& o : out.data) {
        idx[{static_cast<long long>(std::llround((o.time.time + o.time.sec) * 100)), o.sat}] = &o;
        auto& c = codes[satsys(o.sat, nullptr)];
        for (int j = 0; j < NSLOT; j++) {
            if (o.code[j] && std::find(c.begin(), c.end(), o.code[j]) == c.end()) c.push_back(o.code[j]);
        }
    }
    int missing = 0;
    for (const obsrec& r : org.data) {
        int sys = satsys(r.sat, nullptr);
        if (!codes.count(sys)) continue;
        auto it = idx.find({static_cast<long long>(std::llround((r.time.time + r.time.sec) * 100)), r.sat});
        for (int m = 0; m < NSLOT; m++) {
            const auto& c = codes[sys];
            if (!r.code[m] || std::find(c.begin(), c.end(), r.code[m]) == c.end()) continue;
            if (r.pr[m] == 0.0 && r.cp[m] == 0.0) continue;
            if (it == idx.end()) {
                missing++;
                continue;
            }
            int j = findslot(it->second, r.code[m]);
            if (j < 0 || std::fabs(it->second->pr[j] - r.pr[m]) > 1.1e-3 ||
                std::fabs(it->second->cp[j] - r.cp[m]) > 1.1e-3) {
                missing++;
            }
        }
    }
    EXPECT_EQ(missing, 0) << what;
}

}  // namespace

// ESBC (3.05), SLAC and GLW1 (2.11) converted to 2.11, 3.04 and 4.01 and read
// back: the same observations where the version holds the signals, and
// conforming files.
TEST_F(ConvRinex, RinexToRinexKeepsObservations) {
    const char* files[] = {"rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx",
                           "rinex/2021-118_slac/slac1180.21o", "rinex/2018-277_glw1/glw1277m.18o"};
    const int vers[] = {211, 304, 401};
    for (const char* f : files) {
        std::string in = testutil::shared_data(f);
        REQUIRE_SHARED(in);
        rnxdata org;
        readback(in, &org);
        int nep = org.epochs();
        ASSERT_GT(nep, 0);
        for (int v : vers) {
            convopt opt = defopt();
            opt.rnxver = v;
            opt.obstype = OBSTYPE_PR | OBSTYPE_CP | OBSTYPE_DOP;
            outs o;
            o.path[0] = path("out" + std::to_string(v) + ".obs");
            std::string what = std::string(f) + " -> " + std::to_string(v);
            ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1) << what;
            EXPECT_EQ(rnxcheck::check_file(o.path[0]), "") << what;
            rnxdata d;
            readback(o.path[0], &d);
            EXPECT_EQ(d.epochs(), nep) << what;
            compare_obs(org.obs, d.obs, v < 300, what);
            if (v >= 300) expect_complete(org.obs, d.obs, what);
            // header: position and first/last epoch of the data
            EXPECT_NEAR(d.sta.pos[0], org.sta.pos[0], 1e-4) << what;
            EXPECT_EQ(opt.tstart.time, org.obs.data.front().time.time) << what;
            EXPECT_EQ(opt.tend.time, org.obs.data.back().time.time) << what;
        }
    }
}

// GPS L1 C/A under 2.11 is C1/L1 and under 2.12 CA/LA.
TEST_F(ConvRinex, Version2TypeNames) {
    std::string in = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    REQUIRE_SHARED(in);
    for (int v : {211, 212}) {
        convopt opt = defopt();
        opt.rnxver = v;
        opt.ts = epoch2time(std::vector<double>{2021, 4, 28, 19, 0, 0}.data());
        opt.te = epoch2time(std::vector<double>{2021, 4, 28, 19, 5, 0}.data());
        outs o;
        o.path[0] = path("v2.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        std::string h = header_text(o.path[0]);
        size_t p = h.find("# / TYPES OF OBSERV");
        ASSERT_NE(p, std::string::npos);
        std::string line = h.substr(h.rfind('\n', p) + 1, 60);
        if (v == 211) {
            EXPECT_NE(line.find("    C1"), std::string::npos) << line;
            EXPECT_NE(line.find("    L1"), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find("    CA"), std::string::npos) << line;
            EXPECT_NE(line.find("    LA"), std::string::npos) << line;
        }
    }
}

// RINEX 2.11 has no GLONASS G3 types: ESBC's C3Q/L3Q/D3Q/S3Q became C3, L3,
// D3 and S3, which no RINEX 2 system defines for GLONASS (our own reader
// dropped those fields). They are left out; G1 and G2 stay.
TEST_F(ConvRinex, Version2LeavesOutBandsWithoutTypes) {
    std::string in = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(in);
    convopt opt = defopt();
    opt.rnxver = 211;
    opt.obstype = OBSTYPE_ALL;
    outs o;
    o.path[0] = path("v211.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    std::vector<std::string> types;
    std::istringstream h(header_text(o.path[0]));
    for (std::string l; std::getline(h, l);) {
        if (l.compare(60, 19, "# / TYPES OF OBSERV") != 0) continue;
        std::istringstream f(l.substr(6, 54));
        for (std::string t; f >> t;) types.push_back(t);
    }
    for (const char* t : {"C1", "L1", "P1", "P2", "L2", "C5", "L7"}) {
        EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
    }
    for (const char* t : {"C3", "L3", "D3", "S3"}) {
        EXPECT_EQ(std::find(types.begin(), types.end(), t), types.end()) << t;
    }
    EXPECT_EQ(rnxcheck::check_file(o.path[0]), "");
}

// ---- screening, slips, station changes ------------------------------------

namespace {

// A header line: 60 columns of content and the label.
std::string hline(const std::string& content, const char* label) {
    char b[128];
    snprintf(b, sizeof(b), "%-60.60s%-20s\n", content.c_str(), label);
    return std::string(b);
}

// A RINEX 3.04 observation file of GPS satellites G01 (C1C, L1C) at the
// given seconds after 2020-06-25 00:00:00 (within the day; rinex_text_days
// for any); lli[i] is the phase's LLI digit.
std::string rinex_text(const std::vector<double>& secs, const std::vector<int>& lli = {}) {
    auto line = hline;
    std::string s = line("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    s += line("TEST", "MARKER NAME");
    s += line("G    2 C1C L1C", "SYS / # / OBS TYPES");
    s += line("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    s += line("", "END OF HEADER");
    for (size_t i = 0; i < secs.size(); i++) {
        double t = secs[i];
        int h = static_cast<int>(t / 3600), m = static_cast<int>(std::fmod(t, 3600) / 60);
        double sec = t - h * 3600 - m * 60;
        char b[160];
        snprintf(b, sizeof(b), "> 2020 06 25 %02d %02d%11.7f  0  1\n", h, m, sec);
        s += b;
        int l = i < lli.size() ? lli[i] : 0;
        snprintf(b, sizeof(b), "G01%14.3f  %14.3f%1d \n", 20000000.0 + i, 105000000.0 + i, l);
        s += b;
    }
    return s;
}

// The same file with its epochs at any seconds after 2020-06-25 00:00:00.
std::string rinex_text_days(const std::vector<double>& secs) {
    std::string s = rinex_text({});
    const double ep0[6] = {2020, 6, 25, 0, 0, 0};
    for (size_t i = 0; i < secs.size(); i++) {
        double ep[6];
        time2epoch(timeadd(epoch2time(ep0), secs[i]), ep);
        char b[160];
        snprintf(b, sizeof(b), "> %04.0f %02.0f %02.0f %02.0f %02.0f%11.7f  0  1\n", ep[0], ep[1],
                 ep[2], ep[3], ep[4], ep[5]);
        s += b;
        snprintf(b, sizeof(b), "G01%14.3f  %14.3f  \n", 20000000.0 + i, 105000000.0 + i);
        s += b;
    }
    return s;
}

gnsstime t0() {
    const double ep[6] = {2020, 6, 25, 0, 0, 0};
    return epoch2time(ep);
}

std::vector<double> written_secs(const std::string& path) {
    rnxdata d;
    readrnx(path.c_str(), 1, "", &d.obs, &d.nav, &d.sta);
    std::vector<double> out;
    for (const obsrec& o : d.obs.data) out.push_back(timediff(o.time, t0()));
    return out;
}

}  // namespace

// A RINEX input whose header says its phases are shifted ("SYS / PHASE
// SHIFT") keeps its values as read; the output said 0.00000 for them and so
// called aligned phases unaligned. It now says the input's shifts; a signal
// the output calls a reference (no value: unshifted), GLONASS L2C here, has
// its phases written unshifted.
TEST_F(ConvRinex, PhaseShiftsOfTheInputAreSaid) {
    std::string text = hline("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    text += hline("G    4 C1C L1C C2X L2X", "SYS / # / OBS TYPES");
    text += hline("R    2 C2C L2C", "SYS / # / OBS TYPES");
    text += hline("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    text += hline("G L1C", "SYS / PHASE SHIFT");
    text += hline("G L2X -0.25000", "SYS / PHASE SHIFT");
    text += hline("R L2C -0.25000", "SYS / PHASE SHIFT");
    text += hline("", "END OF HEADER");
    text += "> 2020 06 25 00 00  0.0000000  0  2\n";
    text += "G01  20000000.125   105000000.375    20000003.250    81818181.625  \n";
    text += "R01  20000004.250    93750000.500  \n";
    std::string in = write("ps.rnx", text);
    for (int v : {304, 300}) {
        convopt opt = defopt();
        opt.rnxver = v;
        outs o;
        o.path[0] = path("ps" + std::to_string(v) + ".obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        std::string h = header_text(o.path[0]);
        if (v == 304) {
            EXPECT_NE(h.find("G L2X -0.25000"), std::string::npos) << h;
            EXPECT_NE(h.find("G L1C      "), std::string::npos) << h;
            EXPECT_NE(h.find("R L2C      "), std::string::npos) << h;
        } else {
            EXPECT_EQ(h.find("SYS / PHASE SHIFT"), std::string::npos) << h;
        }
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.obs.data.size(), 2u);
        EXPECT_EQ(d.obs.data[0].cp[0], 105000000.375) << v;
        EXPECT_EQ(d.obs.data[0].cp[1], 81818181.625) << v;
        EXPECT_EQ(d.obs.data[1].cp[1], v == 304 ? 93750000.750 : 93750000.500) << v;  // G2
    }
}

// Loss-of-lock bit 2 of a RINEX 2 input (L2 under anti-spoofing) means BOC
// tracking of an MBOC signal in RINEX 3: a 3.04 output leaves it out, a
// RINEX 2 output keeps it, as does a RINEX 3 output of a RINEX 3 input.
TEST_F(ConvRinex, LossOfLockBit2KeptOnlyWithinItsMajorVersion) {
    std::string v2 = hline("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    v2 += hline("     3    C1    L1    L2", "# / TYPES OF OBSERV");
    v2 += hline("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    v2 += hline("", "END OF HEADER");
    for (const char* t : {" 20  6 25  0  0  0.0000000  0  1G01\n",
                          " 20  6 25  0  0 30.0000000  0  1G01\n"}) {
        v2 += t;
        v2 += "  20000000.125   105000000.375    81818181.6254 \n";
    }
    std::string v3 = hline("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    v3 += hline("G    3 C1C L1C L2W", "SYS / # / OBS TYPES");
    v3 += hline("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    v3 += hline("", "END OF HEADER");
    for (const char* t : {"> 2020 06 25 00 00  0.0000000  0  1\n",
                          "> 2020 06 25 00 00 30.0000000  0  1\n"}) {
        v3 += t;
        v3 += "G01  20000000.125   105000000.375    81818181.6254 \n";
    }
    const struct {
        const char* text;
        int ver;
        int bit2;  // expected bit 2 of the L2 phase's indicator
    } cases[] = {{v2.c_str(), 304, 0}, {v2.c_str(), 211, 4}, {v3.c_str(), 304, 4},
                 {v3.c_str(), 211, 0}};
    int k = 0;
    for (const auto& c : cases) {
        std::string in = write("b2in" + std::to_string(k) + ".rnx", c.text);
        convopt opt = defopt();
        opt.rnxver = c.ver;
        outs o;
        o.path[0] = path("b2out" + std::to_string(k++) + ".obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.obs.data.size(), 2u) << c.ver;
        for (const obsrec& r : d.obs.data) {
            EXPECT_EQ(r.cp[1], 81818181.625) << c.ver;
            EXPECT_EQ(r.lli[1] & 4, c.bit2) << c.ver << " from " << std::string(c.text, 9);
            EXPECT_EQ(r.lli[0] & 4, 0) << c.ver;
        }
    }
}

class ConvScreen : public TmpDirTest {};

// Interval 30 s with tolerance 0.005 s: 29.996 s is written, 29.990 s is not.
TEST_F(ConvScreen, IntervalAndTolerance) {
    for (double s : {29.990, 29.996, 30.004, 30.006}) {
        std::string in = write("scr.rnx", rinex_text({0.0, s}));
        convopt opt = defopt();
        opt.tint = 30.0;
        outs o;
        o.path[0] = path("scr.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        std::vector<double> w = written_secs(o.path[0]);
        bool kept = std::fabs(s - 30.0) < 0.005;
        ASSERT_EQ(w.size(), kept ? 2u : 1u) << s;
        if (kept) { EXPECT_NEAR(w[1], s, 1e-6); }
    }
}

// "INTERVAL" says how far apart the epochs of the file are. Screened at an
// interval finer than the input's, the file kept the input's spacing but its
// header said the screening interval: a 30 s input converted at 10 s said
// 10.000. The spacing of the epochs written is said, a multiple of the
// screening interval; an epoch alone keeps the screening interval, and so
// does a spacing too wide for the line.
TEST_F(ConvScreen, IntervalLineSaysTheSpacingOfTheEpochs) {
    struct {
        std::vector<double> secs;
        double tint, expect;
    } cases[] = {
        {{0.0, 30.0, 60.0, 90.0}, 10.0, 30.0},
        {{0.0, 30.0, 60.0, 90.0}, 30.0, 30.0},
        {{0.0, 30.0, 90.0, 120.0}, 15.0, 30.0},
        {{0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}, 5.0, 5.0},
        {{0.0, 60.0, 120.0}, 1.0, 60.0},
        {{0.0}, 10.0, 10.0},
        // a spacing the line cannot hold (1e6 s or more) keeps the interval
        {{0.0, 2000000.0}, 1.0, 1.0},
        {{0.0, 999990.0}, 10.0, 999990.0},
    };
    for (const auto& c : cases) {
        std::string in = write("int.rnx", rinex_text_days(c.secs));
        convopt opt = defopt();
        opt.tint = c.tint;
        outs o;
        o.path[0] = path("int.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        char want[16];
        snprintf(want, sizeof(want), "%10.3f", c.expect);
        std::string h = header_text(o.path[0]);
        size_t k = h.find("INTERVAL");
        ASSERT_NE(k, std::string::npos) << c.tint;
        EXPECT_EQ(h.substr(k - 60, 10), want) << "tint " << c.tint << " epochs " << c.secs.size();
        EXPECT_EQ(rnxcheck::check_file(o.path[0]), "");
    }
}

// An output that is no regular file (a pipe) keeps the header written when
// it was opened; that header said "TIME OF FIRST OBS" and "TIME OF LAST OBS"
// 1970-01-01 00:00:00 over epochs of 2020. It says the first and last epoch
// that the scan saw pass the window and the interval.
TEST_F(ConvScreen, PipedHeaderSaysTheEpochTimes) {
    struct {
        double ts, tint;
        const char *first, *last;
    } cases[] = {
        {0.0, 0.0, "  2020    06    25    00    00   00.0000000     GPS",
         "  2020    06    25    00    01   30.0000000     GPS"},
        {30.0, 0.0, "  2020    06    25    00    00   30.0000000     GPS",
         "  2020    06    25    00    01   30.0000000     GPS"},
        {0.0, 60.0, "  2020    06    25    00    00   00.0000000     GPS",
         "  2020    06    25    00    01   00.0000000     GPS"},
    };
    std::string in = write("pipe.rnx", rinex_text({0.0, 30.0, 60.0, 90.0}));
    int k = 0;
    for (const auto& c : cases) {
        std::string fifo = path("out" + std::to_string(k++) + ".fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(rd, 0);
        convopt opt = defopt();
        if (c.ts > 0.0) opt.ts = timeadd(t0(), c.ts);
        opt.tint = c.tint;
        outs o;
        o.path[0] = fifo;
        EXPECT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(rd, buf, sizeof(buf))) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(rd);
        EXPECT_NE(text.find(hline(c.first, "TIME OF FIRST OBS")), std::string::npos) << c.ts;
        EXPECT_NE(text.find(hline(c.last, "TIME OF LAST OBS")), std::string::npos) << c.ts;
        plat_remove(fifo.c_str());
    }
}

// An end time of 01:00:00 excludes that epoch; a start time includes its own.
TEST_F(ConvScreen, WindowEnds) {
    std::string in = write("win.rnx", rinex_text({3597, 3598, 3599, 3600, 3601}));
    convopt opt = defopt();
    opt.ts = timeadd(t0(), 3598);
    opt.te = timeadd(t0(), 3600);
    outs o;
    o.path[0] = path("win.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    std::vector<double> w = written_secs(o.path[0]);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(w[0], 3598, 1e-6);
    EXPECT_NEAR(w[1], 3599, 1e-6);
    EXPECT_NEAR(timediff(opt.tend, t0()), 3599, 1e-6);
    std::string h = header_text(o.path[0]);
    EXPECT_NE(h.find("  2020    06    25    00    59   59.0000000     GPS         TIME OF LAST OBS"),
              std::string::npos);
}

// A header block in the body that raises the antenna (event flag 4) or
// names a new site (flag 3) goes out as a new-site event before the epoch
// it holds for: read back, every epoch has the station the input gave it
// (the output had only the header's delta, 0.5 m off after the change).
// The station changes a file reads back: seconds after t0 and delta up.
std::vector<std::pair<double, double>> changes(const std::string& file) {
    rnx_stachanges().clear();
    rnxdata d;
    readback(file, &d);
    std::vector<std::pair<double, double>> v;
    for (const stachange& s : rnx_stachanges()) {
        v.emplace_back(timediff(s.time, t0()), s.sta.del[2]);
    }
    return v;
}

TEST_F(ConvScreen, BodyStationChangeWritesEvent) {
    auto line = hline;
    const std::string delta = line("        0.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N");
    struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"flag 4", ">" + std::string(30, ' ') + "4  1\n" + delta},
        {"flag 3", "> 2020 06 25 00 00 20.0000000  3  2\n" + line("SITE2", "MARKER NAME") + delta},
    };
    for (const auto& c : cases) {
        std::string text = rinex_text({0, 10});
        text.insert(text.find("END OF HEADER") - 60,
                    line("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"));
        text += c.block + rinex_text({20, 30}).substr(rinex_text({}).size());
        std::string in = write("sta.rnx", text);
        const auto org = changes(in);
        ASSERT_EQ(org.size(), 2u) << c.name;
        EXPECT_EQ(org[1], std::make_pair(20.0, 0.5)) << c.name;
        convopt opt = defopt();
        outs o;
        o.path[0] = path("sta.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1) << c.name;
        EXPECT_EQ(changes(o.path[0]), org) << c.name;
        const std::string s = slurp(o.path[0]);
        // the header keeps the delta of the first epoch
        EXPECT_NE(header_text(o.path[0]).find(
                      line("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N")),
                  std::string::npos)
            << c.name;
        const size_t ev = s.find("EVENT: NEW SITE OCCUPATION");
        ASSERT_NE(ev, std::string::npos) << c.name;
        EXPECT_LT(s.find("00 00 10.0000000"), ev) << c.name;
        EXPECT_GT(s.find("00 00 20.0000000"), ev) << c.name;
        if (c.name[5] == '3') {
            EXPECT_NE(s.find("SITE2", ev), std::string::npos) << c.name;
        }
        // the receiver kept its lock: no slip at the change
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.obs.data.size(), 4u) << c.name;
        EXPECT_EQ(d.obs.data[2].lli[0] & 1, 0) << c.name;
    }
    // a file whose station holds throughout has no event
    convopt opt = defopt();
    outs o;
    o.path[0] = path("same.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, write("same.rnx", rinex_text({0, 10, 20})), o), 1);
    EXPECT_EQ(slurp(o.path[0]).find("EVENT"), std::string::npos);
}

// The conversion pass numbers the stations of RINEX files as the scan did:
// a header without the delta that a block in the body then sets, and a file
// without epochs in the window, whose header changes the station, between
// two files that have.
TEST_F(ConvScreen, BodyStationChangeCountedAsScanned) {
    auto line = hline;
    auto delta = [&](const char* up) {
        return line(std::string("        ") + up + "        0.0000        0.0000",
                    "ANTENNA: DELTA H/E/N");
    };
    auto withdelta = [&](std::string text, const char* up) {
        text.insert(text.find("END OF HEADER") - 60, delta(up));
        return text;
    };
    auto events = [](const std::string& s) {
        int n = 0;
        for (size_t p = s.find("EVENT: NEW SITE OCCUPATION"); p != std::string::npos;
             p = s.find("EVENT: NEW SITE OCCUPATION", p + 1)) {
            n++;
        }
        return n;
    };
    {
        // no delta in the header; the body sets 0.5 m at 00:00:20
        std::string text = rinex_text({0, 10}) + ">" + std::string(30, ' ') + "4  1\n" +
                           delta("0.5000") + rinex_text({20, 30}).substr(rinex_text({}).size());
        convopt opt = defopt();
        outs o;
        o.path[0] = path("nodel.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, write("nodel.rnx", text), o), 1);
        const std::string s = slurp(o.path[0]);
        EXPECT_EQ(events(s), 1);
        using sc = std::vector<std::pair<double, double>>;
        EXPECT_EQ(changes(o.path[0]), (sc{{0.0, 0.0}, {20.0, 0.5}}));
    }
    {
        // j2 lies before the window start and is not read again
        write("j1.rnx", withdelta(rinex_text({10, 20}), "0.0000"));
        write("j2.rnx", withdelta(rinex_text({0}), "0.3000"));
        write("j3.rnx", withdelta(rinex_text({30, 40}), "0.5000"));
        convopt opt = defopt();
        opt.ts = timeadd(t0(), 5.0);
        outs o;
        o.path[0] = path("joined.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, path("j*.rnx"), o), 1);
        const std::string s = slurp(o.path[0]);
        EXPECT_EQ(events(s), 1);
        // the event describes the station of j3, not the station id alone
        const size_t ev = s.find("EVENT: NEW SITE OCCUPATION");
        EXPECT_NE(ev, std::string::npos);
        if (ev != std::string::npos) {
            EXPECT_NE(s.find(delta("0.5000"), ev), std::string::npos);
        }
        using sc = std::vector<std::pair<double, double>>;
        EXPECT_EQ(changes(o.path[0]), (sc{{10.0, 0.0}, {30.0, 0.5}}));
    }
}

// Files of two sites joined: the first epoch of the second carries a slip
// when its receiver is another one, not when the same receiver moved.
TEST_F(ConvScreen, JoinedStationSlipOnOtherReceiver) {
    auto site = [](std::string text, const char* marker, const char* rec) {
        text.replace(text.find("TEST"), 4, marker);
        char b[61];
        snprintf(b, sizeof(b), "%-20s%-20s%-20s", rec, "RX", "1.0");
        text.insert(text.find("END OF HEADER") - 60, hline(b, "REC # / TYPE / VERS"));
        return text;
    };
    struct {
        const char* rec2;
        int slip;  // LLI bit 0 of the first epoch of the second file
    } cases[] = {{"1001", 0}, {"2002", 1}};
    for (const auto& c : cases) {
        const std::string dir = std::string("k") + c.rec2;
        write(dir + "1.rnx", site(rinex_text({0, 10}), "SITA", "1001"));
        write(dir + "2.rnx", site(rinex_text({20, 30}), "SITB", c.rec2));
        convopt opt = defopt();
        outs o;
        o.path[0] = path(dir + ".obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, path(dir + "*.rnx"), o), 1) << c.rec2;
        EXPECT_NE(slurp(o.path[0]).find("EVENT: NEW SITE OCCUPATION"), std::string::npos) << c.rec2;
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.obs.data.size(), 4u) << c.rec2;
        EXPECT_EQ(d.obs.data[1].lli[0] & 1, 0) << c.rec2;
        EXPECT_EQ(d.obs.data[2].lli[0] & 1, c.slip) << c.rec2;
    }
}

// A slip in an epoch dropped by the interval is set on the next written
// epoch; the first written epoch carries a slip.
TEST_F(ConvScreen, SlipCarriedFromDroppedEpoch) {
    std::string in = write("slip.rnx", rinex_text({0, 10, 20, 30, 60}, {0, 1, 0, 0, 0}));
    convopt opt = defopt();
    opt.tint = 30.0;
    outs o;
    o.path[0] = path("slip.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    rnxdata d;
    readback(o.path[0], &d);
    ASSERT_EQ(d.obs.data.size(), 3u);
    EXPECT_EQ(d.obs.data[0].lli[0] & 1, 1);  // first epoch
    EXPECT_EQ(d.obs.data[1].lli[0] & 1, 1);  // slip of 10 s carried to 30 s
    EXPECT_EQ(d.obs.data[2].lli[0] & 1, 0);
}

namespace {

// An NVS BINR raw-measurement frame (0xF5) of one GPS satellite: data bytes
// 0x10 doubled, DLE ETX at the end.
std::string nvs_raw_frame(int week, double tow_ms, int prn, double pr_ms) {
    uint8_t m[58] = {};  // frame offsets 1 (the id) to 58
    m[0] = 0xF5;
    le_set_r8(m + 1, tow_ms);
    le_set_u2(m + 9, static_cast<uint16_t>(week));
    uint8_t* b = m + 28;  // the block at frame offset 29
    b[0] = 2;             // GPS
    b[1] = static_cast<uint8_t>(prn);
    b[3] = 45;
    le_set_r8(b + 4, 1.1e8);
    le_set_r8(b + 12, pr_ms);
    le_set_r8(b + 20, -1000.0);
    std::string f = "\x10";
    for (uint8_t c : m) {
        f += static_cast<char>(c);
        if (c == 0x10) f += '\x10';
    }
    return f + "\x10\x03";
}

// A Hemisphere message 76 frame holding GPS L1 C/A channels (prn, range in m).
std::string hemis76_frame(int week, double tow, const std::vector<std::pair<int, double>>& ch) {
    uint8_t d[448] = {};
    le_set_r8(d, tow);
    le_set_u2(d + 8, static_cast<uint16_t>(week));
    for (size_t i = 0; i < ch.size(); i++) {
        const double pr = ch[i].second;
        const uint32_t msb = static_cast<uint32_t>(pr / 256.0);
        const uint32_t lsb = static_cast<uint32_t>(std::lround((pr - msb * 256.0) * 256.0));
        le_set_u4(d + 160 + 12 * i, 1000u);         // L1 W1: signal count
        le_set_u4(d + 160 + 12 * i + 8, lsb);       // L1 W3: range LSBs
        le_set_u4(d + 340 + 4 * i, static_cast<uint32_t>(ch[i].first) | (msb << 13));
    }
    unsigned sum = 0;
    for (uint8_t c : d) sum += c;
    std::string f = "$BIN";
    uint8_t h[4];
    le_set_u2(h, 76);
    le_set_u2(h + 2, sizeof(d));
    f.append(reinterpret_cast<const char*>(h), 4);
    f.append(reinterpret_cast<const char*>(d), sizeof(d));
    uint8_t cs[2];
    le_set_u2(cs, static_cast<uint16_t>(sum));
    f.append(reinterpret_cast<const char*>(cs), 2);
    return f + "\r\n";
}

// A NovAtel or Unicore frame of message id with body at week and time of
// week (ms), from the frame layouts: start bytes, header, body, CRC-32.
std::string oem_frame(int format, int id, const std::vector<uint8_t>& body, int week, uint32_t ms) {
    const bool nov = format == STRFMT_OEM4;
    const size_t hlen = nov ? 28 : 24;
    std::vector<uint8_t> f(hlen, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = nov ? 0x12 : 0xB5;
    le_set_u2(&f[4], static_cast<uint16_t>(id));
    const uint16_t blen = static_cast<uint16_t>(body.size());
    if (nov) {
        f[3] = 28;
        le_set_u2(&f[8], blen);
        f[13] = 180;  // fine steering
        le_set_u2(&f[14], static_cast<uint16_t>(week));
        le_set_u4(&f[16], ms);
    } else {
        le_set_u2(&f[6], blen);
        le_set_u2(&f[10], static_cast<uint16_t>(week));
        le_set_u4(&f[12], ms);
    }
    f.insert(f.end(), body.begin(), body.end());
    f.resize(f.size() + 4);
    const int n = static_cast<int>(f.size()) - 4;
    le_set_u4(&f[n], rtk_crc32(f.data(), n));
    return std::string(f.begin(), f.end());
}

// A Unicore obsvmb message (id 12) or a NovAtel RANGE log (id 43) of GPS
// L1 C/A observations (PRNs) at week and time of week (ms).
std::string obslog_frame(int format, int week, uint32_t ms, const std::vector<int>& prns) {
    const bool nov = format == STRFMT_OEM4;
    const size_t olen = nov ? 44 : 40;
    std::vector<uint8_t> b(4 + olen * prns.size(), 0);
    le_set_u4(&b[0], static_cast<uint32_t>(prns.size()));
    const uint32_t lock = (1u << 10) | (1u << 11) | (1u << 12);  // phase, parity, code
    for (size_t i = 0; i < prns.size(); i++) {
        uint8_t* o = &b[4 + olen * i];
        const double pr = 21000000.0 + 1000.0 * prns[i];
        le_set_u2(nov ? o : o + 2, static_cast<uint16_t>(prns[i]));
        le_set_r8(o + 4, pr);
        if (nov) {
            le_set_r8(o + 16, -pr / 0.19029367);  // accumulated Doppler range
            le_set_r4(o + 32, 45.0f);
            le_set_r4(o + 36, 100.0f + ms / 1000.0f);
            le_set_u4(o + 40, lock);
        } else {
            le_set_r8(o + 12, -pr / 0.19029367);
            le_set_u2(o + 28, 4500);
            le_set_r4(o + 32, 100.0f + ms / 1000.0f);
            le_set_u4(o + 36, lock);
        }
    }
    return oem_frame(format, nov ? 43 : 12, b, week, ms);
}

}  // namespace

// An epoch sent in two messages of one time (Unicore obsvmb; NovAtel RANGE
// logs, both logged or one per band) is one RINEX epoch with the
// satellites of both. Each message was written as an epoch of its own: 6
// epoch records for 3 epochs, the first of each time without G07. The last
// epoch is written at the end of the log, and an end time keeps the last
// epoch before it.
TEST_F(ConvScreen, EpochInSeveralMessagesWrittenOnce) {
    const int week = 2111;
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    for (int format : {STRFMT_UNICORE, STRFMT_OEM4}) {
        SCOPED_TRACE(format);
        std::string log;
        for (int k = 0; k < 3; k++) {
            const uint32_t ms = static_cast<uint32_t>((tow0 + k) * 1000.0);
            log += obslog_frame(format, week, ms, {5}) + obslog_frame(format, week, ms, {7});
        }
        for (double te : {0.0, 2.0}) {
            SCOPED_TRACE(te);
            std::string in = write("split.log", log);
            convopt opt = defopt();
            if (te > 0.0) opt.te = timeadd(t0(), te);
            outs o;
            o.path[0] = path("split.obs");
            ASSERT_EQ(run(format, &opt, in, o), 1);
            const std::string text = slurp(o.path[0]);
            size_t records = 0;
            for (size_t p = text.find("\n> "); p != std::string::npos; p = text.find("\n> ", p + 1)) {
                records++;
            }
            const size_t n = te > 0.0 ? 2 : 3;
            EXPECT_EQ(records, n);
            std::vector<double> w = written_secs(o.path[0]);
            ASSERT_EQ(w.size(), 2 * n);  // G05 and G07 in each
            for (size_t i = 0; i < w.size(); i++) EXPECT_NEAR(w[i], static_cast<double>(i / 2), 1e-6);
        }
    }
}

// A log past the end time that is not an observation log (here an
// ionosphere and UTC log at 1.6 s, end time 1.5 s) ends the file while the
// reader still holds the epoch of 1 s, complete, before it: that epoch is
// written (and scanned), not lost with the rest of the file.
TEST_F(ConvScreen, EpochHeldAtTheWindowEndWritten) {
    const int week = 2111;
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    auto ms = [&](double s) { return static_cast<uint32_t>(std::lround((tow0 + s) * 1000.0)); };
    novtest::Head ion;
    ion.week = week;
    ion.ms = ms(1.6);
    const std::string ionutc = [&] {
        rcvtest::Bytes f = novtest::oem4_frame(ID_OEM4_IONUTC, rcvtest::Bytes(108, 0), ion);
        return std::string(f.begin(), f.end());
    }();
    const std::string log = obslog_frame(STRFMT_OEM4, week, ms(0), {5, 7}) +
                            obslog_frame(STRFMT_OEM4, week, ms(1), {5, 7}) + ionutc +
                            obslog_frame(STRFMT_OEM4, week, ms(2), {5, 7});
    std::string in = write("held.log", log);
    convopt opt = defopt();
    opt.te = timeadd(t0(), 1.5);
    outs o;
    o.path[0] = path("held.obs");
    ASSERT_EQ(run(STRFMT_OEM4, &opt, in, o), 1);
    std::vector<double> w = written_secs(o.path[0]);
    ASSERT_EQ(w.size(), 4u);  // G05 and G07 at 0 s and 1 s
    for (size_t i = 0; i < w.size(); i++) EXPECT_NEAR(w[i], static_cast<double>(i / 2), 1e-6);
}

// An SBF MeasEpoch block (revision 1, no type-2 sub-blocks) of GPS L1 C/A
// ranges of the PRNs, and a GPSIon block, from the block layouts.
static std::string sbf_measepoch(int week, uint32_t ms, const std::vector<int>& prns) {
    sbftest::Body b(20 + 20 * static_cast<int>(prns.size()));
    b.u1(14, static_cast<uint8_t>(prns.size()));
    b.u1(15, 20);
    b.u1(16, 12);
    for (size_t i = 0; i < prns.size(); i++) {
        const int off = 20 + 20 * static_cast<int>(i);
        const uint64_t mm = static_cast<uint64_t>(21000000 + 1000 * prns[i]) * 1000u;  // code (mm)
        b.u1(off, static_cast<uint8_t>(i));
        b.u1(off + 2, static_cast<uint8_t>(prns[i]));      // type 0: GPS L1 C/A
        b.u1(off + 3, static_cast<uint8_t>(mm >> 32));    // code MSB
        b.u4(off + 4, static_cast<uint32_t>(mm & 0xFFFFFFFFu));
        b.u1(off + 15, 180);                              // C/N0 45 dB-Hz
        b.u2(off + 16, 100);                              // lock time (s)
        b.u1(off + 18, 0x04);
    }
    std::vector<uint8_t> f = sbftest::block(4027, 1, ms, static_cast<uint16_t>(week), b);
    return std::string(f.begin(), f.end());
}
static std::string sbf_gpsion(int week, uint32_t ms) {
    std::vector<uint8_t> f = sbftest::block(5893, 0, ms, static_cast<uint16_t>(week), sbftest::Body(48));
    return std::string(f.begin(), f.end());
}

// An SBF log without epoch end blocks: the reader holds each epoch until
// the next MeasEpoch. With an end time of 1.5 s, a GPSIon block at 1.6 s
// ended the file with the 1 s epoch still held (lost), and the epoch of
// 2 s, begun when an epoch past the end ended the file, came out first in
// the conversion pass after the scan: the 0 s epoch was then refused as
// earlier (epochs 0-2 s and the ionosphere block: only 1 s written), or
// the file ended at once (epochs 0-3 s: "nothing converted"). Both write
// 0 and 1 s; a start time of 0.5 s keeps 1 s alone.
TEST_F(ConvScreen, SbfEpochHeldAtTheWindowEndWritten) {
    const int week = 2111;
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    auto ms = [&](double s) { return static_cast<uint32_t>(std::lround((tow0 + s) * 1000.0)); };
    struct Case {
        int nepoch;
        bool ion;
        double ts;
        std::vector<double> secs;
    };
    const Case cases[] = {{3, true, 0.0, {0, 0, 1, 1}},
                          {4, false, 0.0, {0, 0, 1, 1}},
                          {3, true, 0.5, {1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nepoch + 10 * c.ion + 100 * c.ts);
        std::string log;
        for (int k = 0; k < c.nepoch; k++) {
            log += sbf_measepoch(week, ms(k), {5, 7});
            if (k == 1 && c.ion) log += sbf_gpsion(week, ms(1.6));
        }
        std::string in = write("held.sbf", log);
        convopt opt = defopt();
        if (c.ts > 0.0) opt.ts = timeadd(t0(), c.ts);
        opt.te = timeadd(t0(), 1.5);
        outs o;
        o.path[0] = path("held.obs");
        ASSERT_EQ(run(STRFMT_SEPT, &opt, in, o), 1);
        std::vector<double> w = written_secs(o.path[0]);
        ASSERT_EQ(w.size(), c.secs.size());
        for (size_t i = 0; i < w.size(); i++) EXPECT_NEAR(w[i], c.secs[i], 1e-6);
    }
}

// An SBF log whose epochs end with their EndOfMeas block, and an external
// event (block 5924, time TOW + offset, no clock bias) after the epoch of
// 1 s: with no epoch after it (the end of the log), or the one after it
// past the end time, the mark at 00:00:01.250125 was lost; it is written
// after the last epoch, and counted. A mark past the end time is not.
TEST_F(ConvScreen, SbfTimeMarkAfterTheLastEpochWritten) {
    const int week = 2111;
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    auto ms = [&](double s) { return static_cast<uint32_t>(std::lround((tow0 + s) * 1000.0)); };
    auto epoch = [&](double s) {
        std::vector<uint8_t> e = sbftest::block(5922, 0, ms(s), static_cast<uint16_t>(week),
                                                sbftest::Body(16));
        return sbf_measepoch(week, ms(s), {5, 7}) + std::string(e.begin(), e.end());
    };
    auto event = [&](double s) {
        sbftest::Body b(32);
        b.u1(14, 1);  // input pin A
        b.r4(16, 0.000125f);
        b.r8(20, -2e10);  // no clock bias
        std::vector<uint8_t> f = sbftest::block(5924, 1, ms(s), static_cast<uint16_t>(week), b);
        return std::string(f.begin(), f.end());
    };
    const std::string mark = "> 2020 06 25 00 00  1.2501250  5  0";  // seconds "%11.7f"
    struct {
        std::string log;
        double te;  // end time (s), 0 none
        std::vector<std::string> marks;
    } cases[] = {{epoch(0) + epoch(1) + event(1.25), 0.0, {mark}},
                 {epoch(0) + epoch(1) + event(1.25) + epoch(2) + epoch(3), 1.5, {mark}},
                 {epoch(0) + epoch(1) + event(1.75) + epoch(2), 1.5, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.te);
        std::string in = write("mark.sbf", c.log);
        convopt opt = defopt();
        if (c.te > 0.0) opt.te = timeadd(t0(), c.te);
        outs o;
        o.path[0] = path("mark.obs");
        g_msgs.clear();
        ASSERT_EQ(run(STRFMT_SEPT, &opt, in, o), 1);
        std::istringstream text(slurp(o.path[0]));
        std::string line, last;
        std::vector<std::string> marks;
        bool body = false;
        while (std::getline(text, line)) {
            if (!body) {
                body = line.find("END OF HEADER") != std::string::npos;
            } else if (line.size() > 31 && line[0] == '>') {
                if (line[31] == '5') marks.push_back(line.substr(0, 35));
                last = line.substr(0, 35);
            }
        }
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(last, c.marks.empty() ? "> 2020 06 25 00 00 01.0000000  0  2" : mark);
        ASSERT_FALSE(g_msgs.empty());
        EXPECT_EQ(g_msgs.back().find("T=1") != std::string::npos, !c.marks.empty()) << g_msgs.back();
    }
}

// A Javad log of epochs at 01:00:00, 01:00:01 and 01:00:02 (2020/6/25) of
// GPS 3 and 7, C/A ranges only: [~~] [SI] [RC] each, the date [RD] in the
// first epoch ahead of [SI] or behind its blocks, and with phase0 C/A
// carrier phases [PC] in the first epoch.
static std::string javad_log3(bool date_behind, bool phase0) {
    using greis::msg;
    using greis::r8;
    using greis::u1;
    using greis::u2;
    using greis::u4;
    const std::string rd = msg("RD", u2(2020) + u1(6) + u1(25) + u1(0));
    std::string log = "\n";
    for (int k = 0; k < 3; k++) {
        log += msg("~~", u4(3600000u + 1000u * k));
        if (k == 0 && !date_behind) log += rd;
        log += msg("SI", u1(3) + u1(7)) + msg("RC", r8(0.070 + 0.001 * k) + r8(0.075));
        if (k == 0 && phase0) log += msg("PC", r8(1.2e8) + r8(1.3e8));
        if (k == 0 && date_behind) log += rd;
    }
    return log;
}

// A Javad log whose date ([RD]) comes behind the blocks of its first epoch
// (01:00:00, 01:00:01 and 01:00:02, GPS 3 and 7). The first epoch's
// records were filled while the decoder had no date and were dropped as
// undated; without a window the conversion pass, dated by the scan, still
// wrote it, but with an end time at or before the next epoch the scan saw
// no observation and nothing was converted. Each run writes the epochs of
// its window.
TEST_F(ConvScreen, JavadEpochBeforeItsDateWritten) {
    const std::string log = javad_log3(true, false);
    struct Case {
        double te;
        size_t n;  // epochs written
    } cases[] = {{0.0, 3}, {3601.0, 1}, {3600.5, 1}, {3602.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.te);
        std::string in = write("undated.jps", log);
        convopt opt = defopt();
        if (c.te > 0.0) opt.te = timeadd(t0(), c.te);
        outs o;
        o.path[0] = path("undated.obs");
        ASSERT_EQ(run(STRFMT_JAVAD, &opt, in, o), 1);
        std::vector<double> w = written_secs(o.path[0]);
        ASSERT_EQ(w.size(), 2 * c.n);
        for (size_t i = 0; i < w.size(); i++) EXPECT_NEAR(w[i], 3600.0 + static_cast<double>(i / 2), 1e-6);
    }
}

// A reader that hands an epoch over when the next one begins (here Javad,
// at the next [~~]) gives it that epoch's time. The scan held that time
// against the window start, so with a start of 01:00:00.5 the epoch of
// 01:00:00, the only one with carrier phases, put L1C into the header of
// a file whose epochs have none. The scan now takes an epoch's own time.
TEST_F(ConvScreen, EpochBeforeTheStartLeavesNoSignalInTheHeader) {
    std::string in = write("phase0.jps", javad_log3(false, true));
    for (double ts : {3600.0, 3600.5}) {
        SCOPED_TRACE(ts);
        convopt opt = defopt();
        opt.ts = timeadd(t0(), ts);
        outs o;
        o.path[0] = path("phase0.obs");
        ASSERT_EQ(run(STRFMT_JAVAD, &opt, in, o), 1);
        const std::string text = slurp(o.path[0]);
        const size_t p = text.find("\nG ");
        ASSERT_NE(p, std::string::npos);
        EXPECT_EQ(text.substr(p + 1, 14), ts < 3600.5 ? "G    2 C1C L1C" : "G    1 C1C    ");
        std::vector<double> w = written_secs(o.path[0]);
        ASSERT_EQ(w.size(), ts < 3600.5 ? 6u : 4u);
        EXPECT_NEAR(w.front(), std::ceil(ts), 1e-6);
    }
}

// The first epoch of a log, held by the reader until a message of another
// time, dates the run (the outputs' path keywords) at its own time, not at
// a message that follows it: a first epoch at 00:59:59 with an ionosphere or
// ephemeris message of 01:00:00 before the next epoch named the output of
// %h%M%S by 010000 (the header's first observation time was right).
TEST_F(ConvScreen, HeldFirstEpochDatesTheRun) {
    const int week = 2111;
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    auto ms = [&](double s) { return static_cast<uint32_t>(std::lround((tow0 + s) * 1000.0)); };
    auto ionutc = [&](double s) {
        novtest::Head h;
        h.week = week;
        h.ms = ms(s);
        rcvtest::Bytes f = novtest::oem4_frame(ID_OEM4_IONUTC, rcvtest::Bytes(108, 0), h);
        return std::string(f.begin(), f.end());
    };
    // a Unicore GPS ephemeris (gpsephb) of G12, all else zero
    std::vector<uint8_t> eph(224, 0);
    eph[0] = 12;
    const std::string gpseph = oem_frame(STRFMT_UNICORE, 106, eph, week, ms(3600));
    struct Case {
        int format;
        std::string log;
    };
    const Case cases[] = {
        {STRFMT_OEM4, obslog_frame(STRFMT_OEM4, week, ms(3599), {5, 7}) + ionutc(3600) +
                          obslog_frame(STRFMT_OEM4, week, ms(3600), {5, 7}) +
                          obslog_frame(STRFMT_OEM4, week, ms(3601), {5, 7})},
        {STRFMT_UNICORE, obslog_frame(STRFMT_UNICORE, week, ms(3599), {5, 7}) + gpseph +
                             obslog_frame(STRFMT_UNICORE, week, ms(3600), {5, 7}) +
                             obslog_frame(STRFMT_UNICORE, week, ms(3601), {5, 7})},
        {STRFMT_SEPT, sbf_measepoch(week, ms(3599), {5, 7}) + sbf_gpsion(week, ms(3600)) +
                          sbf_measepoch(week, ms(3600), {5, 7}) +
                          sbf_measepoch(week, ms(3601), {5, 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string in = write("first.log", c.log);
        convopt opt = defopt();
        outs o;
        o.path[0] = dir + "/first%h%M%S.obs";
        const std::string out = path("first005959.obs");
        path("first010000.obs");
        ASSERT_EQ(run(c.format, &opt, in, o), 1);
        std::vector<double> w = written_secs(out);
        ASSERT_EQ(w.size(), 6u);
        EXPECT_NEAR(w[0], 3599.0, 1e-6);
        EXPECT_NE(header_text(out).find(
                      "  2020    06    25    00    59   59.0000000     GPS         TIME OF FIRST OBS"),
                  std::string::npos);
    }
}

// A u-blox RXM-RAWX frame of GPS L1 C/A measurements (prn, lock time in
// ms), all with valid ranges and phases.
static std::string rawx_frame(int week, double tow, const std::vector<std::pair<int, int>>& ms) {
    std::vector<uint8_t> p(16 + 32 * ms.size(), 0);
    le_set_r8(p.data(), tow);
    le_set_u2(p.data() + 8, static_cast<uint16_t>(week));
    p[11] = static_cast<uint8_t>(ms.size());
    p[13] = 1;
    for (size_t i = 0; i < ms.size(); i++) {
        uint8_t* q = p.data() + 16 + 32 * i;
        le_set_r8(q, 2.2e7 + 1000.0 * ms[i].first);
        le_set_r8(q + 8, 1.1e8 + 1000.0 * ms[i].first);
        q[21] = static_cast<uint8_t>(ms[i].first);  // GPS (gnssId 0), L1 C/A (sigId 0)
        le_set_u2(q + 24, static_cast<uint16_t>(ms[i].second));
        q[26] = 45;
        q[27] = 6;
        q[28] = 2;
        q[30] = 0x07;  // range and phase valid, half cycle resolved
    }
    std::string f = "\xB5\x62";
    std::vector<uint8_t> body = {0x02, 0x15, static_cast<uint8_t>(p.size() & 0xFF),
                                 static_cast<uint8_t>(p.size() >> 8)};
    body.insert(body.end(), p.begin(), p.end());
    uint8_t a = 0, b = 0;
    for (uint8_t c : body) {
        a = static_cast<uint8_t>(a + c);
        b = static_cast<uint8_t>(b + a);
    }
    f.append(body.begin(), body.end());
    return f + static_cast<char>(a) + static_cast<char>(b);
}

// A satellite first seen after the log's first epoch with a lock time that
// grows with the epochs has no slip at its first epoch: its lock time is not
// compared with the longer one it had at the log's end.
TEST_F(ConvScreen, ReceiverSignalFirstSeenLaterIsNoSlip) {
    const int week = 2111;
    std::string log = rawx_frame(week, 1000.0, {{1, 60000}}) +
                      rawx_frame(week, 1001.0, {{1, 61000}, {2, 5000}}) +
                      rawx_frame(week, 1002.0, {{1, 62000}, {2, 6000}}) +
                      rawx_frame(week, 1003.0, {{1, 63000}, {2, 7000}});
    std::string in = write("late.ubx", log);
    convopt opt = defopt();
    outs o;
    o.path[0] = path("late.obs");
    ASSERT_EQ(run(STRFMT_UBX, &opt, in, o), 1);
    rnxdata d;
    readback(o.path[0], &d);
    ASSERT_EQ(d.epochs(), 4);
    int n = 0;
    for (const obsrec& r : d.obs.data) {
        if (r.sat != satno(SYS_GPS, 2)) continue;
        EXPECT_NE(r.cp[0], 0.0);
        EXPECT_EQ(r.lli[0] & 1, 0) << timediff(r.time, gpst2time(week, 1000.0));
        n++;
    }
    EXPECT_EQ(n, 3);
}

// A log that replays a stretch of what it sent (a receiver's buffer sent
// again, a log joined with its own tail) gives the epoch where the replay
// catches up twice, the second time with the same observations (the
// decoder, seeing the lock times go back, flags slips on them): written
// once, and the copy said. Epochs of one time with other observations (a
// receiver that sends its systems in messages of their own) stay epochs.
TEST_F(ConvScreen, ReplayedEpochWrittenOnce) {
    const int week = 2111;
    const auto ep = [&](double tow, int lock) {
        return rawx_frame(week, tow, {{1, lock}, {2, lock}});
    };
    std::string log = ep(1000.0, 60000) + ep(1001.0, 61000) + ep(1002.0, 62000) +
                      ep(1001.0, 61000) + ep(1002.0, 62000) +  // replayed
                      ep(1003.0, 63000) + rawx_frame(week, 1003.0, {{3, 9000}});
    std::string in = write("replay.ubx", log);
    convopt opt = defopt();
    outs o;
    o.path[0] = path("replay.obs");
    ASSERT_EQ(run(STRFMT_UBX, &opt, in, o), 1);
    std::vector<double> secs;
    std::istringstream text(slurp(o.path[0]));
    for (std::string l; std::getline(text, l);) {
        if (l.rfind("> ", 0) != 0) continue;
        std::istringstream f(l.substr(2));
        double e[6] = {};
        for (double& x : e) f >> x;
        secs.push_back(timediff(epoch2time(e), gpst2time(week, 1000.0)));
    }
    EXPECT_EQ(secs, (std::vector<double>{0.0, 1.0, 2.0, 3.0, 3.0}));
    EXPECT_TRUE(has_msg(in + ": 1 observation epochs not written: earlier than an epoch written before"));
    EXPECT_TRUE(has_msg(in + ": 1 observation epochs not written: a repeat of the epoch written before"));
    EXPECT_EQ(timediff(opt.tend, gpst2time(week, 1003.0)), 0.0);
    // week 2111 begins 2020/06/21: time of week 1003 s is 00:16:43
    EXPECT_NE(header_text(o.path[0]).find("  2020    06    21    00    16   43.0000000     GPS         TIME OF LAST OBS"),
              std::string::npos);
}

// The records of a RINEX navigation file, each as its text, in file order.
static std::vector<std::string> nav_records(const std::string& path) {
    std::istringstream text(slurp(path));
    std::vector<std::string> recs;
    bool body = false;
    for (std::string l; std::getline(text, l);) {
        if (!body) {
            body = l.find("END OF HEADER") != std::string::npos;
        } else if (!l.empty() && l[0] != ' ') {
            recs.push_back(l + "\n");
        } else if (!recs.empty()) {
            recs.back() += l + "\n";
        }
    }
    return recs;
}

// A recorded RTCM 3 log joined with its own second half: the replay hands
// the decoder the ephemerides again, older ones first, which it takes for
// new ones (two GLONASS records were written twice), and catches up with
// the log at its last epoch (written twice). The join converts as the log.
TEST_F(ConvScreen, LogJoinedWithItsTailConvertsAsTheLog) {
    const std::string in0 = testutil::shared_data("raw/rtcm3/with_reference/RTK134_202102051543.rtcm3");
    REQUIRE_SHARED(in0);
    const std::string log = slurp(in0);
    std::string in[2] = {write("log.rtcm3", log), write("join.rtcm3", log + log.substr(log.size() / 2))};
    std::vector<std::string> navs[2], epochs[2];
    for (int k = 0; k < 2; k++) {
        convopt opt = defopt();
        opt.trtcm = gpst2time(2143, 5 * 86400.0 + 15 * 3600.0);  // the log: 2021/02/05 15:43
        outs o;
        o.path[0] = path("out" + std::to_string(k) + ".obs");
        o.path[1] = path("out" + std::to_string(k) + ".nav");
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, in[k], o), 1);
        navs[k] = nav_records(o.path[1]);
        std::istringstream text(slurp(o.path[0]));
        for (std::string l; std::getline(text, l);) {
            if (l.rfind("> ", 0) == 0) epochs[k].push_back(l);
        }
    }
    ASSERT_GT(navs[0].size(), 10u);
    ASSERT_GT(epochs[0].size(), 900u);
    EXPECT_EQ(navs[1], navs[0]);
    EXPECT_EQ(epochs[1], epochs[0]);
    EXPECT_TRUE(std::any_of(g_msgs.begin(), g_msgs.end(), [](const std::string& m) {
        return m.find("navigation records not written: the same as one written before") !=
               std::string::npos;
    }));
}

// A recorded Septentrio log joined with its own second half: the replay
// catches up with the log at the SBAS messages of the last second taken,
// which went into the SBAS log twice. The join's SBAS log is the log's, and
// the copies left out are said: those of the log's last second.
TEST_F(ConvScreen, SbasMessagesOfAJoinedLogTakenOnce) {
    const std::string in0 = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(in0);
    const std::string log = slurp(in0);
    std::string in[2] = {write("log.sbf", log), write("join.sbf", log + log.substr(log.size() / 2))};
    std::string sbs[2];
    for (int k = 0; k < 2; k++) {
        convopt opt = defopt();
        outs o;
        o.path[0] = path("sbs" + std::to_string(k) + ".obs");
        o.path[8] = path("sbs" + std::to_string(k) + ".sbs");
        ASSERT_EQ(run(STRFMT_SEPT, &opt, in[k], o), 1);
        sbs[k] = slurp(o.path[8]);
    }
    ASSERT_GT(std::count(sbs[0].begin(), sbs[0].end(), '\n'), 10);
    EXPECT_EQ(sbs[1], sbs[0]);
    // lines "week tow prn type : message": those with the last line's time
    std::vector<std::string> times;
    std::istringstream text(sbs[0]);
    for (std::string l; std::getline(text, l);) times.push_back(l.substr(0, 11));
    const auto last = std::count(times.begin(), times.end(), times.back());
    EXPECT_TRUE(has_msg(in[1] + ": " + std::to_string(last) +
                        " SBAS messages not written: the same as one written before"));
}

// With no epoch tolerance (-tt 0) an epoch at the window's start or end is
// in the window. A 10 Hz receiver's epoch time, made from its time of week,
// and a window bound given as a calendar time with tenths of a second
// differ by the rounding of the time of week (about 1e-11 s either way):
// that must not move an epoch on the bound out of the window.
TEST_F(ConvScreen, EpochsOnFractionalBoundsStayWithNoTolerance) {
    const int week = 2111;
    const double tow0 = 388800.0;
    std::string log;
    for (int k = 0; k < 20; k++) log += rawx_frame(week, tow0 + 0.1 * k, {{1, 60000 + 100 * k}});
    std::string in = write("tenhz.ubx", log);
    for (int first = 0; first < 10; first++) {
        for (int last = first; last < 20; last += 3) {
            convopt opt = defopt();
            opt.ttol = 0.0;
            opt.ts = timeadd(gpst2time(week, tow0), 0.1 * first);
            opt.te = timeadd(gpst2time(week, tow0), 0.1 * last);
            outs o;
            o.path[0] = path("tenhz.obs");
            ASSERT_EQ(run(STRFMT_UBX, &opt, in, o), 1) << first << " " << last;
            rnxdata d;
            readback(o.path[0], &d);
            EXPECT_EQ(d.epochs(), last - first + 1) << first << " " << last;
        }
    }
}

// A SkyTraq frame (A0 A1, length, payload, XOR checksum, CR LF).
static std::string stq_frame(const std::vector<uint8_t>& pl) {
    std::string f = "\xA0\xA1";
    f += static_cast<char>(pl.size() >> 8);
    f += static_cast<char>(pl.size() & 0xFF);
    uint8_t cs = 0;
    for (uint8_t c : pl) {
        f += static_cast<char>(c);
        cs ^= c;
    }
    return f + static_cast<char>(cs) + "\r\n";
}

// SkyTraq epoch (0xDC: issue of data, week, time of week in ms).
static std::string stq_epoch(int iod, int week, uint32_t ms) {
    std::vector<uint8_t> p(10, 0);
    p[0] = 0xDC;
    p[1] = static_cast<uint8_t>(iod);
    be_set_u2(p.data() + 2, static_cast<uint16_t>(week));
    be_set_u4(p.data() + 4, ms);
    return stq_frame(p);
}

// SkyTraq raw measurements (0xDD) of one GPS satellite, range and phase
// valid, for the epoch of issue iod.
static std::string stq_raw(int iod, int prn) {
    std::vector<uint8_t> p(3 + 23, 0);
    p[0] = 0xDD;
    p[1] = static_cast<uint8_t>(iod);
    p[2] = 1;
    p[3] = static_cast<uint8_t>(prn);
    p[4] = 45;
    be_set_r8(p.data() + 5, 2.2e7 + 1000.0 * prn);
    be_set_r8(p.data() + 13, 1.1e8 + 1000.0 * prn);
    p[25] = 0x05;  // range and phase valid
    return stq_frame(p);
}

// Raw measurements whose epoch message is not in the log (the log cut just
// after it) have no time: they are no epoch of the output, in the
// conversion pass as in the scan, also when the log's last epoch has their
// issue of data (the time the pass starts with is no epoch time).
TEST_F(ConvScreen, SkytraqRawWithoutItsEpochMessageIsNoEpoch) {
    const int week = 2111;
    for (bool ts : {false, true}) {  // a start time given
        std::string log = stq_raw(7, 3) + stq_epoch(8, week, 1000000) + stq_raw(8, 1) +
                          stq_epoch(7, week, 1001000) + stq_raw(7, 1);
        std::string in = write("cut.stq", log);
        convopt opt = defopt();
        if (ts) opt.ts = gpst2time(week, 900.0);
        outs o;
        o.path[0] = path("cut.obs");
        ASSERT_EQ(run(STRFMT_STQ, &opt, in, o), 1) << ts;
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.epochs(), 2) << ts;
        for (const obsrec& r : d.obs.data) {
            EXPECT_EQ(r.sat, satno(SYS_GPS, 1)) << ts;
            EXPECT_GE(timediff(r.time, gpst2time(week, 1000.0)), 0.0) << ts;
        }
    }
}

// The conversion pass reads the log again from its first epoch: the first
// epoch is written, once, with only its own satellites (not taken for a
// repeat of the scan's first epoch, nor merged into the scan's last one).
TEST_F(ConvScreen, FirstEpochOfReceiverLogsWrittenAsRead) {
    const int week = 2111;  // 2020-06-25 is in week 2111
    const double tow0 = timediff(t0(), gpst2time(week, 0.0));
    std::string nvs, hem;
    for (int k = 0; k < 3; k++) {
        nvs += nvs_raw_frame(week, (tow0 + k) * 1000.0, 5, 70.0 + k * 1e-6);
        std::vector<std::pair<int, double>> ch = {{5, 21000000.5 + k}};
        if (k == 2) ch.push_back({7, 22000000.25});  // G07 in the last epoch only
        hem += hemis76_frame(week, tow0 + k, ch);
    }
    struct { int format; std::string log; size_t nrec; } cases[] = {{STRFMT_NVS, nvs, 3},
                                                                    {STRFMT_CRES, hem, 4}};
    for (const auto& c : cases) {
        std::string in = write("first.log", c.log);
        convopt opt = defopt();
        outs o;
        o.path[0] = path("first.obs");
        ASSERT_EQ(run(c.format, &opt, in, o), 1) << c.format;
        rnxdata d;
        readback(o.path[0], &d);
        EXPECT_EQ(d.epochs(), 3) << c.format;
        EXPECT_NE(findrec(d.obs, t0(), satno(SYS_GPS, 5)), nullptr) << c.format;
        EXPECT_EQ(findrec(d.obs, t0(), satno(SYS_GPS, 7)), nullptr) << c.format;
        EXPECT_EQ(d.obs.data.size(), c.nrec) << c.format;
    }
}

// A log that begins with other data (a file cut from a longer recording,
// a text header) or with messages that carry no time (a station or an
// ephemeris message before the first observations) converts as the same
// log without it. The conversion pass restarts the decoder at the first
// time of the scan; that time was taken from the first call that decoded
// nothing, or from a message without a time of its own, both the RTCM date
// guessed from the file, and the GLONASS MSM of the first epoch, dated from
// it, were lost (5 of 15 satellites).
TEST_F(ConvScreen, LogBeginningWithOtherDataKeepsItsFirstEpoch) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "RTK134_202102051543.rtcm3");
    const std::string log = slurp(base + "RTK134_202102051543.rtcm3");
    // the log's first frame of message type t, with its 3 bytes of CRC
    const std::vector<rtcmtest::scanned> frames =
        rtcmtest::scan_frames(std::vector<uint8_t>(log.begin(), log.end()));
    auto frame_of = [&](int t) {
        for (const rtcmtest::scanned& f : frames) {
            if (f.type == t) return log.substr(f.off, static_cast<size_t>(f.len) + 3);
        }
        return std::string();
    };
    const std::string station = frame_of(1006), gpseph = frame_of(1019);
    ASSERT_FALSE(station.empty());
    ASSERT_FALSE(gpseph.empty());
    const std::string prefix[] = {
        "",
        std::string(5000, '\0'),  // more than one search call takes before it returns empty-handed
        station,
        gpseph,
    };
    const double guess[] = {2021, 2, 7, 11, 40, 0};  // the file's date: two days on
    // The log's first GLONASS MSM (its first 1085 frame, decoded by hand):
    // epoch day 5, 67430 s of Moscow time, i.e. 2021-02-05 15:43:50 UTC,
    // 15:44:08 GPS time (leap seconds 18); satellite mask with 5 bits set.
    const gnsstime first = epoch2time(std::array<double, 6>{2021, 2, 5, 15, 44, 8}.data());
    size_t nrec[4] = {}, nglo[4] = {};
    for (int k = 0; k < 4; k++) {
        std::string in = write("log.rtcm3", prefix[k] + log);
        convopt opt = defopt();
        opt.trtcm = epoch2time(guess);
        outs o;
        o.path[0] = path("log.obs");
        ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1) << k;
        rnxdata d;
        readback(o.path[0], &d);
        nrec[k] = d.obs.data.size();
        for (const obsrec& r : d.obs.data) {
            if (std::fabs(timediff(r.time, first)) < 1e-6 && satsys(r.sat, nullptr) == SYS_GLO) nglo[k]++;
        }
    }
    for (int k = 0; k < 4; k++) EXPECT_EQ(nglo[k], 5u) << k;  // the 1085 mask's 5 satellites
    // nor is a record lost or added
    for (int k = 1; k < 4; k++) EXPECT_EQ(nrec[k], nrec[0]) << k;
}

// A stream that switches station gets a new-site event before the first
// epoch of the new station.
TEST_F(ConvScreen, StationChangeWritesNewSiteEvent) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "MSM7/msg1077.rtcm3");
    // station 42 (one MSM7 epoch), then station 0 (an MSM5 stream read as
    // later in the same week)
    std::string in = write("two.rtcm3", msm7_epoch(base) + slurp(base + "RTK134_202102051543.rtcm3"));
    convopt opt = defopt();
    opt.trtcm = gpst2time(2150, 399442 - 3000.0);
    outs o;
    o.path[0] = path("two.obs");
    ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1);
    EXPECT_EQ(rnxcheck::check_file(o.path[0]), "");
    std::string s = slurp(o.path[0]);
    size_t p = s.find("EVENT: NEW SITE OCCUPATION");
    ASSERT_NE(p, std::string::npos);
    size_t ls = s.rfind('\n', s.rfind('\n', p) - 1) + 1;
    std::string evline = s.substr(ls, s.find('\n', ls) - ls);
    EXPECT_EQ(evline, ">" + std::string(30, ' ') + "3  6");
    // the header lists both stations; the first station's epoch comes first
    std::string h = header_text(o.path[0]);
    EXPECT_NE(h.find(" 0042  "), std::string::npos);
    EXPECT_NE(h.find(" 0000  "), std::string::npos);
    rnxdata d;
    readback(o.path[0], &d);
    EXPECT_GE(d.epochs(), 2);
}

// The new-site event of a station whose 1006 gives an antenna height names,
// as the header does, the marker below the reference point and the height
// as the delta. Station 0's 1006 frames (reference point -1078805.6687,
// -5874977.0231, 2234281.5866, height 0) are given a height of 1.2345 m
// here; the marker (the point lowered by it along the WGS 84 ellipsoidal up
// at latitude 20.6349, longitude -100.4051 degrees) computed by hand.
TEST_F(ConvScreen, NewSiteEventNamesTheMarkerBelowThe1006Point) {
    const std::string base = testutil::shared_data("raw/rtcm3/with_reference/");
    REQUIRE_SHARED(base + "MSM7/msg1077.rtcm3");
    std::string log = slurp(base + "RTK134_202102051543.rtcm3");
    int n1006 = 0;
    const std::vector<uint8_t> bytes(log.begin(), log.end());
    for (const rtcmtest::scanned& sf : rtcmtest::scan_frames(bytes)) {
        if (sf.type != 1006) continue;
        std::vector<uint8_t> f(log.begin() + sf.off, log.begin() + sf.off + sf.len + 3);
        f[3 + 19] = 12345 >> 8;  // antenna height: payload bits 152..167, 0.1 mm
        f[3 + 20] = 12345 & 0xFF;
        rtcmtest::refresh_crc(f);
        log.replace(static_cast<size_t>(sf.off), f.size(), std::string(f.begin(), f.end()));
        n1006++;
    }
    ASSERT_GT(n1006, 0);
    std::string in = write("two.rtcm3", msm7_epoch(base) + log);
    convopt opt = defopt();
    opt.trtcm = gpst2time(2150, 399442 - 3000.0);
    outs o;
    o.path[0] = path("two.obs");
    ASSERT_EQ(run(STRFMT_RTCM3, &opt, in, o), 1);
    std::string s = slurp(o.path[0]);
    size_t p = s.find("EVENT: NEW SITE OCCUPATION");
    ASSERT_NE(p, std::string::npos);
    auto numbers = [&](const char* label) {
        size_t q = s.find(label, p);
        EXPECT_NE(q, std::string::npos) << label;
        std::array<double, 3> v{};
        if (q == std::string::npos) return v;
        size_t ls = s.rfind('\n', q) + 1;
        for (size_t i = 0; i < 3; i++) v[i] = std::stod(s.substr(ls + 14 * i, 14));
        return v;
    };
    const std::array<double, 3> mk = numbers("APPROX POSITION XYZ");
    const double marker[3] = {-1078805.460044, -5874975.886798, 2234281.151547};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(mk[static_cast<size_t>(i)], marker[i], 1.5e-4) << i;
    const std::array<double, 3> hen = numbers("ANTENNA: DELTA H/E/N");
    EXPECT_DOUBLE_EQ(hen[0], 1.2345);
    EXPECT_DOUBLE_EQ(hen[1], 0.0);
    EXPECT_DOUBLE_EQ(hen[2], 0.0);
}

// ---- outputs and failures -------------------------------------------------

class ConvOutput : public TmpDirTest {};

// Outputs that received nothing are removed; an output named like the input
// gets "_" and the input is left as it was.
TEST_F(ConvOutput, EmptyOutputsRemovedAndInputNeverOverwritten) {
    std::string text = rinex_text({0, 30});
    std::string in = write("in.rnx", text);
    convopt opt = defopt();
    outs o;
    o.path[0] = in;
    o.path[1] = path("in.nav");
    o.path[8] = path("in.sbs");
    path("in.rnx_");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    EXPECT_EQ(slurp(in), text);
    EXPECT_TRUE(testutil::exists(in + "_"));
    EXPECT_FALSE(testutil::exists(o.path[1]));
    EXPECT_FALSE(testutil::exists(o.path[8]));
    // the same file under another spelling
    o.path[0] = dir + "/./in.rnx";
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    EXPECT_EQ(slurp(in), text);
}

// Failures give status 0 with a message: no input, no input opened, an
// output that cannot be created, an output whose writes fail.
TEST_F(ConvOutput, FailuresAreReported) {
    convopt opt = defopt();
    outs o;
    o.path[0] = path("x.obs");
    EXPECT_EQ(run(STRFMT_RINEX, &opt, dir + "/none.rnx", o), 0);
    EXPECT_FALSE(g_msgs.empty());

    std::string bad = write("bad.rnx", "not a rinex file\n");
    EXPECT_EQ(run(STRFMT_RINEX, &opt, bad, o), 0);
    EXPECT_FALSE(g_msgs.empty());

    std::string in = write("ok.rnx", rinex_text({0, 30}));
    std::string blocker = write("blocker", "x");
    outs o2;
    o2.path[0] = blocker + "/sub/x.obs";
    EXPECT_EQ(run(STRFMT_RINEX, &opt, in, o2), 0);
    ASSERT_FALSE(g_msgs.empty());
    EXPECT_NE(g_msgs.back().find("file open error"), std::string::npos) << g_msgs.back();

    if (testutil::exists("/dev/full")) {
        outs o3;
        o3.path[0] = "/dev/full";
        EXPECT_EQ(run(STRFMT_RINEX, &opt, in, o3), 0);
    }
}

// The header of a RINEX input converted is that of the station at the first
// epoch written: a header record inside the body (event flag 4) or a file of
// another site joined after it changes the station only after that epoch.
TEST_F(ConvOutput, RinexHeaderIsTheStationAtTheFirstEpoch) {
    auto line = [](const std::string& content, const char* label) {
        char b[128];
        snprintf(b, sizeof(b), "%-60.60s%-20s\n", content.c_str(), label);
        return std::string(b);
    };
    auto head = [&](const char* name, const char* hgt) {
        return line("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
               line(name, "MARKER NAME") +
               line("  3370658.8318   711876.9387  5349786.7450", "APPROX POSITION XYZ") +
               line(std::string("        ") + hgt + "        0.0000        0.0000",
                    "ANTENNA: DELTA H/E/N") +
               line("G    1 C1C", "SYS / # / OBS TYPES") +
               line("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
               line("", "END OF HEADER");
    };
    auto epoch = [](int sec) {
        char b[80];
        snprintf(b, sizeof(b), "> 2020 06 25 00 %02d %010.7f  0  1\nG01%14.3f\n", sec / 60,
                 sec % 60 * 1.0, 2.1e7 + sec);
        return std::string(b);
    };
    const std::string change = "> 2020 06 25 00 00 30.0000000  4  1\n" +
                               line("        2.5000        0.0000        0.0000",
                                    "ANTENNA: DELTA H/E/N");
    struct {
        const char* what;
        std::string text;
        double first;  // seconds of the first epoch written (-ts)
        const char* name;  // nullptr: not checked
        double hgt;
    } rows[] = {
        {"record in the body", head("SITE1", "1.0000") + epoch(0) + change + epoch(60), 0, "SITE1",
         1.0},
        {"record in the body, window after it",
         head("SITE1", "1.0000") + epoch(0) + change + epoch(60), 60, "SITE1", 2.5},
        {"joined file", head("SITE1", "1.0000") + epoch(0) + head("SITE2", "2.5000") + epoch(60),
         0, "SITE1", 1.0},
        // a blank marker name is no sign of a station left unknown
        {"record in the body, no marker name", head("", "1.0000") + epoch(0) + change + epoch(60),
         0, nullptr, 1.0},
    };
    for (const auto& r : rows) {
        std::string in = write("st.rnx", r.text);
        convopt opt = defopt();
        if (r.first > 0) opt.ts = timeadd(t0(), r.first);
        outs o;
        o.path[0] = path("st.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1) << r.what;
        // the station of the first epoch read back is the header's (a
        // change after it follows as a new-site event)
        rnx_stachanges().clear();
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_FALSE(rnx_stachanges().empty()) << r.what;
        const stainfo& sta = rnx_stachanges().front().sta;
        if (r.name) {  // a blank name is filled in on reading
            EXPECT_STREQ(sta.name, r.name) << r.what;
        }
        EXPECT_NEAR(sta.del[2], r.hgt, 1e-9) << r.what;
    }
}

// Station texts with control characters stay inside their header fields.
TEST_F(ConvOutput, StationTextsAreCutAndCleaned) {
    std::string in = write("t.rnx", rinex_text({0, 30}));
    convopt opt = defopt();
    copystr(opt.marker, "BAD\nNAME\tWITH CONTROL CHARACTERS AND A VERY LONG TEXT BEYOND SIXTY COLS");
    outs o;
    o.path[0] = path("t.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    EXPECT_EQ(rnxcheck::check_file(o.path[0]), "");
    std::string h = header_text(o.path[0]);
    EXPECT_NE(h.find("BAD NAME WITH CONTROL"), std::string::npos);
}

// A half-cycle period resolved without a correction mark keeps its phases
// and loses the half-cycle flag; without the option the flag stays.
TEST_F(ConvScreen, HalfCycleFlagCleared) {
    std::string in = write("hc.rnx", rinex_text({0, 30, 60, 90}, {2, 2, 0, 0}));
    for (int halfc : {0, 1}) {
        convopt opt = defopt();
        opt.halfcyc = halfc;
        outs o;
        o.path[0] = path("hc.obs");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        rnxdata d;
        readback(o.path[0], &d);
        ASSERT_EQ(d.obs.data.size(), 4u);
        EXPECT_EQ(d.obs.data[1].lli[0] & 2, halfc ? 0 : 2);
        EXPECT_NEAR(d.obs.data[1].cp[0], 105000001.0, 1e-6);
    }
}

// Several half-cycle periods of one satellite, found by the search of the
// scan's periods: every epoch inside a resolved period loses its flag, the
// epochs between periods have none, and a period still open at the end of
// the log keeps its flags.
TEST_F(ConvScreen, EveryHalfCyclePeriodFoundByItsTime) {
    const std::vector<int> lli = {2, 2, 0, 0, 2, 0, 0, 2, 2, 2, 0, 2, 0, 2, 2};
    const std::vector<int> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2};
    std::vector<double> secs;
    for (size_t i = 0; i < lli.size(); i++) secs.push_back(30.0 * static_cast<double>(i));
    std::string in = write("hcs.rnx", rinex_text(secs, lli));
    convopt opt = defopt();
    opt.halfcyc = 1;
    outs o;
    o.path[0] = path("hcs.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    rnxdata d;
    readback(o.path[0], &d);
    ASSERT_EQ(d.epochs(), static_cast<int>(lli.size()));
    for (size_t i = 0; i < lli.size(); i++) {
        const obsrec* r = findrec(d.obs, timeadd(t0(), secs[i]), satno(SYS_GPS, 1));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->lli[0] & 2, want[i]) << i;
        EXPECT_NEAR(r->cp[0], 105000000.0 + static_cast<double>(i), 1e-6) << i;
    }
}

// Sessions of an hour each go to the files their start names.
TEST_F(ConvScreen, SessionsSplitTheWindow) {
    std::string in = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    REQUIRE_SHARED(in);
    convopt opt = defopt();
    const double e0[6] = {2021, 4, 28, 19, 30, 0}, e1[6] = {2021, 4, 28, 21, 0, 0};
    opt.ts = epoch2time(e0);
    opt.te = epoch2time(e1);
    opt.tunit = 3600.0;
    outs o;
    o.path[0] = dir + "/s%h.obs";
    path("s19.obs");
    path("s20.obs");
    ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
    std::vector<double> a = written_secs(dir + "/s19.obs"), b = written_secs(dir + "/s20.obs");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    gnsstime day = epoch2time(std::vector<double>{2021, 4, 28, 0, 0, 0}.data());
    double off = timediff(t0(), day);  // written_secs counts from 2020-06-25
    EXPECT_NEAR(a.front() + off, 19.5 * 3600, 1e-6);
    EXPECT_NEAR(a.back() + off, 20 * 3600 - 30, 1e-6);
    EXPECT_NEAR(b.front() + off, 20 * 3600, 1e-6);
    EXPECT_NEAR(b.back() + off, 21 * 3600 - 30, 1e-6);
    EXPECT_NEAR(timediff(opt.tend, day), 21 * 3600 - 30, 1e-6);
}


// The comment slots of a run: the user's comments first, then the
// converter's "format: " and "log: " lines, cleared after each session. With
// the user's comments in 99 or 100 of the 100 slots the converter's lines
// found no room and were dropped without a word; and the clearing, which
// went back to a "format: " line, found none with 100 and emptied the
// user's: the second session's header had none of them.
TEST_F(ConvScreen, FullCommentSlotsSaidAndKeptForEverySession) {
    std::string in = write("com.rnx", rinex_text({0, 30, 3600, 3630}));
    // the log line in its slots: 60 characters, then two blanks and 58 more
    const std::string logline = "log: " + in;
    std::vector<std::string> logslots = {logline.substr(0, 60)};
    for (size_t p = 60; p < logline.size(); p += 58) logslots.push_back("  " + logline.substr(p, 58));
    const int fit = MAXCOMMENT - 1 - static_cast<int>(logslots.size());
    for (int nuser : {fit, 99, 100}) {
        SCOPED_TRACE(nuser);
        convopt opt = defopt();
        for (int i = 0; i < nuser; i++) ASSERT_EQ(rnxcomment(&opt, "user %d", i), 1);
        opt.ts = t0();
        opt.te = timeadd(t0(), 7200.0);
        opt.tunit = 3600.0;
        outs o;
        o.path[0] = dir + "/c" + std::to_string(nuser) + "_%h.obs";
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1);
        std::vector<std::string> want;
        for (int i = 0; i < nuser; i++) want.push_back("user " + std::to_string(i));
        if (nuser <= 99) want.push_back("format: RINEX");
        if (nuser == fit) want.insert(want.end(), logslots.begin(), logslots.end());
        for (const char* h : {"00", "01"}) {
            std::string f = dir + "/c" + std::to_string(nuser) + "_" + h + ".obs";
            std::vector<std::string> got;
            std::istringstream text(header_text(f));
            for (std::string l; std::getline(text, l);) {
                if (l.size() > 60 && l.compare(60, 7, "COMMENT") == 0) {
                    got.push_back(l.substr(0, l.find_last_not_of(' ', 59) + 1));
                }
            }
            EXPECT_EQ(got, want) << f;
        }
        const int said = static_cast<int>(std::count(
            g_msgs.begin(), g_msgs.end(),
            "the 100 header comment lines are full: the converter's own comments "
            "(format:, log:) not written whole"));
        EXPECT_EQ(said, nuser == fit ? 0 : 2);  // once a session
    }
}

// The time marks of a u-blox log (TIM-TM2, carried by the first record of
// the epoch that follows) are written whether or not the records of each
// epoch are sorted by satellite: the same mark records, at the same times.
TEST_F(ConvScreen, TimeMarksKeptWhenSatellitesSorted) {
    std::string f = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1532.ubx.gz");
    REQUIRE_SHARED(f);
    char unc[MAXPATH] = {};
    ASSERT_EQ(rtk_uncompress(f.c_str(), unc), 1);
    std::vector<std::string> marks[2];
    for (int sorted : {0, 1}) {
        convopt opt = defopt();
        const double ep[6] = {2018, 10, 4, 15, 36, 0};
        opt.te = epoch2time(ep);
        opt.sortsats = sorted;
        outs o;
        o.path[0] = path(sorted ? "tm_sorted.obs" : "tm.obs");
        ASSERT_EQ(run(STRFMT_UBX, &opt, unc, o), 1);
        std::istringstream in(slurp(o.path[0]));
        std::string line;
        bool body = false;
        while (std::getline(in, line)) {
            if (!body) {
                body = line.find("END OF HEADER") != std::string::npos;
            } else if (line.size() > 31 && line[0] == '>' && line[31] == '5') {
                marks[sorted].push_back(line);
            }
        }
    }
    rtk_uncompress_remove(unc);
    EXPECT_GT(marks[0].size(), 10u);
    EXPECT_EQ(marks[1], marks[0]);
}
// A TIM-TM2 comes after the epoch following its mark: the last one read
// before the window end (or the end of the log) has no epoch left to carry
// it and is written after the last epoch (it was lost). The Galway rover to
// 15:33:52.5: the falling edges of its first three TIM-TM2 (UTC, + 18 s),
// the third after the epoch at 15:33:51.987.
TEST_F(ConvScreen, TimeMarkAfterTheLastEpochWritten) {
    std::string f = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1532.ubx.gz");
    REQUIRE_SHARED(f);
    char unc[MAXPATH] = {};
    ASSERT_EQ(rtk_uncompress(f.c_str(), unc), 1);
    convopt opt = defopt();
    const double ep[6] = {2018, 10, 4, 15, 33, 52.5};
    opt.te = epoch2time(ep);
    outs o;
    o.path[0] = path("tail.obs");
    ASSERT_EQ(run(STRFMT_UBX, &opt, unc, o), 1);
    rtk_uncompress_remove(unc);
    std::istringstream in(slurp(o.path[0]));
    std::string line, last;
    std::vector<std::string> marks;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            body = line.find("END OF HEADER") != std::string::npos;
        } else if (line.size() > 31 && line[0] == '>') {
            if (line[31] == '5') marks.push_back(line);
            last = line.substr(0, 35);
        }
    }
    const std::vector<std::string> want = {"> 2018 10 04 15 33 47.1139586  5  0",
                                           "> 2018 10 04 15 33 49.1202389  5  0",
                                           "> 2018 10 04 15 33 51.1100831  5  0"};
    EXPECT_EQ(marks, want);
    EXPECT_EQ(last, want.back());
}

// Navigation records: one file per system below 3.00, one mixed file from
// 3.00; both conform and hold every record of the inputs.
TEST_F(ConvRinex, NavigationFilesPerSystemOrMixed) {
    std::string n = testutil::shared_data("rinex/2018-277_glw1/glw1277m.18n");
    std::string g = testutil::shared_data("rinex/2018-277_glw1/glw1277m.18g");
    REQUIRE_SHARED(n);
    rnxdata org;
    readback(n, &org);
    readback(g, &org);
    ASSERT_GT(org.nav.eph.size(), 0u);
    ASSERT_GT(org.nav.geph.size(), 0u);
    std::string in = testutil::shared_data("rinex/2018-277_glw1/glw1277m.18*");
    for (int v : {211, 304}) {
        convopt opt = defopt();
        opt.rnxver = v;
        outs o;
        std::string stem = "m" + std::to_string(v);  // new files: removed when empty
        o.path[0] = path(stem + ".obs");
        o.path[1] = path(stem + ".nav");
        o.path[2] = path(stem + ".gnav");
        ASSERT_EQ(run(STRFMT_RINEX, &opt, in, o), 1) << v;
        EXPECT_EQ(rnxcheck::check_file(o.path[1]), "") << v;
        rnxdata d;
        readback(o.path[1], &d);
        uniqnav(&d.nav);
        EXPECT_EQ(d.nav.eph.size(), org.nav.eph.size()) << v;
        if (v < 300) {
            EXPECT_TRUE(d.nav.geph.empty());
            ASSERT_TRUE(testutil::exists(o.path[2]));
            EXPECT_EQ(rnxcheck::check_file(o.path[2]), "");
            rnxdata dg;
            readback(o.path[2], &dg);
            EXPECT_EQ(dg.nav.geph.size(), org.nav.geph.size());
        } else {
            EXPECT_EQ(d.nav.geph.size(), org.nav.geph.size());
            EXPECT_FALSE(testutil::exists(o.path[2]));
        }
    }
}

class ConvRaw : public TmpDirTest {};

// A receiver log is decoded twice (scan and conversion): each broadcast
// record written keeps the transmission time of the frames it was first
// decoded from in one reading of the log. The scan's last subframes, left
// in the frame store, completed the first records of the second reading,
// which were written with a transmission time of the log's end (12 min
// late for G04, G14 and G27 of the simulator log).
TEST_F(ConvRaw, EphemeridesKeepTheTransmissionTimeOfTheirFirstFrames) {
    std::string in = testutil::shared_data("raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx");
    REQUIRE_SHARED(in);
    std::vector<ephrec> ref;
    {
        std::unique_ptr<rawctr> raw(new rawctr{});
        ASSERT_EQ(init_raw(raw.get(), STRFMT_UBX), 1);
        FILE* fp = fopen(in.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        for (int st; (st = input_rawf(raw.get(), STRFMT_UBX, fp)) != -2;) {
            int sys = satsys(raw->ephsat, nullptr);
            if (st == 2 && sys != SYS_GLO && sys != SYS_SBS) {
                ref.push_back(raw->nav.eph[raw->ephsat - 1 + MAXSAT * raw->ephset]);
            }
        }
        fclose(fp);
        free_raw(raw.get());
    }
    ASSERT_GT(ref.size(), 40u);
    convopt opt = defopt();
    opt.rnxver = 304;
    outs o;
    o.path[1] = path("f9p.nav");
    ASSERT_EQ(run(STRFMT_UBX, &opt, in, o), 1);
    rnxdata d;
    readback(o.path[1], &d);
    ASSERT_EQ(d.nav.eph.size(), ref.size());
    for (const ephrec& e : d.nav.eph) {
        char id[8];
        satno2id(e.sat, id);
        const ephrec* r = nullptr;
        for (const ephrec& x : ref) {
            if (x.sat == e.sat && x.iode == e.iode && timediff(x.toe, e.toe) == 0.0) r = &x;
        }
        ASSERT_NE(r, nullptr) << id;
        EXPECT_NEAR(timediff(e.ttr, r->ttr), 0.0, 1e-3) << id;
    }
}

// The option table against its documented keys, kinds, choices and defaults;
// options files written and read back; the line rules of the reader; the
// conversion of the option variables into and out of the records.
#include "post/sysopts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/frames.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "tmpdir_fixture.h"

namespace {

struct keyrow {
    const char* key;
    int kind;
    const char* choices;
    const char* dflt;  // value text after resetsysopts (enumerations: the label)
};

// The documented option table, in its order.
const keyrow table[] = {
    {"pos1-posmode", OPT_ENUM, "0:single,1:dgps,2:kinematic,3:static,4:static-start,5:movingbase,6:fixed,7:ppp-kine,8:ppp-static,9:ppp-fixed", "kinematic"},
    {"pos1-frequency", OPT_ENUM, "1:l1,2:l1+l2,3:l1+l2+l5,4:l1+l2+l5+l6", "l1+l2"},
    {"pos1-soltype", OPT_ENUM, "0:forward,1:backward,2:combined,3:combined-nophasereset", "forward"},
    {"pos1-elmask", OPT_DBL, "deg", "15"},
    {"pos1-snrmask_r", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-snrmask_b", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-snrmask_L1", OPT_STR, "", ""},
    {"pos1-snrmask_L2", OPT_STR, "", ""},
    {"pos1-snrmask_L5", OPT_STR, "", ""},
    {"pos1-snrmask_L6", OPT_STR, "", ""},
    {"pos1-dynamics", OPT_ENUM, "0:off,1:on", "on"},
    {"pos1-tidecorr", OPT_INT, "1:solid+2:otl+4:spole", "0"},
    {"pos1-ionoopt", OPT_ENUM, "0:off,1:brdc,2:sbas,3:dual-freq,4:est-stec,5:ionex-tec,6:qzs-brdc", "brdc"},
    {"pos1-tropopt", OPT_ENUM, "0:off,1:saas,2:sbas,3:est-ztd,4:est-ztdgrad", "saas"},
    {"pos1-sateph", OPT_ENUM, "0:brdc,1:precise,2:brdc+sbas,3:brdc+ssrapc,4:brdc+ssrcom", "brdc"},
    {"pos1-posopt1", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-posopt2", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-posopt3", OPT_ENUM, "0:off,1:on,2:precise", "off"},
    {"pos1-posopt4", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-posopt5", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-posopt6", OPT_ENUM, "0:off,1:on", "off"},
    {"pos1-exclsats", OPT_STR, "prn ...", ""},
    {"pos1-navsys", OPT_INT, "1:gps+2:sbas+4:glo+8:gal+16:qzs+32:bds+64:navic", "13"},
    {"pos2-armode", OPT_ENUM, "0:off,1:continuous,2:instantaneous,3:fix-and-hold", "fix-and-hold"},
    {"pos2-gloarmode", OPT_ENUM, "0:off,1:on,2:autocal,3:fix-and-hold", "fix-and-hold"},
    {"pos2-bdsarmode", OPT_ENUM, "0:off,1:on", "off"},
    {"pos2-arfilter", OPT_ENUM, "0:off,1:on", "on"},
    {"pos2-arthres", OPT_DBL, "", "3"},
    {"pos2-arthresmin", OPT_DBL, "", "3"},
    {"pos2-arthresmax", OPT_DBL, "", "3"},
    {"pos2-arthres1", OPT_DBL, "", "0.25"},
    {"pos2-arthres2", OPT_DBL, "", "0"},
    {"pos2-arthres3", OPT_DBL, "", "1e-09"},
    {"pos2-arthres4", OPT_DBL, "", "1e-05"},
    {"pos2-varholdamb", OPT_DBL, "cyc^2", "0.1"},
    {"pos2-gainholdamb", OPT_DBL, "", "0.01"},
    {"pos2-arlockcnt", OPT_INT, "", "0"},
    {"pos2-minfixsats", OPT_INT, "", "4"},
    {"pos2-minholdsats", OPT_INT, "", "5"},
    {"pos2-mindropsats", OPT_INT, "", "10"},
    {"pos2-arelmask", OPT_DBL, "deg", "0"},
    {"pos2-arminfix", OPT_INT, "", "20"},
    {"pos2-armaxiter", OPT_INT, "", "1"},
    {"pos2-elmaskhold", OPT_DBL, "deg", "0"},
    {"pos2-aroutcnt", OPT_INT, "", "20"},
    {"pos2-maxage", OPT_DBL, "s", "30"},
    {"pos2-syncsol", OPT_ENUM, "0:off,1:on", "off"},
    {"pos2-slipthres", OPT_DBL, "m", "0.05"},
    {"pos2-dopthres", OPT_DBL, "m", "0"},
    {"pos2-rejionno", OPT_DBL, "m", "5"},
    {"pos2-rejcode", OPT_DBL, "m", "30"},
    {"pos2-niter", OPT_INT, "", "1"},
    {"pos2-baselen", OPT_DBL, "m", "0"},
    {"pos2-basesig", OPT_DBL, "m", "0"},
    {"out-solformat", OPT_ENUM, "0:llh,1:xyz,2:enu,3:nmea", "llh"},
    {"out-outhead", OPT_ENUM, "0:off,1:on", "on"},
    {"out-outopt", OPT_ENUM, "0:off,1:on", "off"},
    {"out-outvel", OPT_ENUM, "0:off,1:on", "off"},
    {"out-timesys", OPT_ENUM, "0:gpst,1:utc,2:jst", "gpst"},
    {"out-timeform", OPT_ENUM, "0:tow,1:hms", "hms"},
    {"out-timendec", OPT_INT, "", "3"},
    {"out-degform", OPT_ENUM, "0:deg,1:dms", "deg"},
    {"out-fieldsep", OPT_STR, "", " "},
    {"out-outsingle", OPT_ENUM, "0:off,1:on", "off"},
    {"out-maxsolstd", OPT_DBL, "m", "0"},
    {"out-height", OPT_ENUM, "0:ellipsoidal,1:geodetic", "ellipsoidal"},
    {"out-geoid", OPT_ENUM, "0:internal,1:egm96,2:egm08_2.5,3:egm08_1,4:gsi2000", "internal"},
    {"out-solstatic", OPT_ENUM, "0:all,1:single", "all"},
    {"out-nmeaintv1", OPT_DBL, "s", "0"},
    {"out-nmeaintv2", OPT_DBL, "s", "0"},
    {"out-outstat", OPT_ENUM, "0:off,1:state,2:residual", "off"},
    {"stats-eratio1", OPT_DBL, "", "300"},
    {"stats-eratio2", OPT_DBL, "", "300"},
    {"stats-eratio5", OPT_DBL, "", "300"},
    {"stats-eratio6", OPT_DBL, "", "300"},
    {"stats-errphase", OPT_DBL, "m", "0.003"},
    {"stats-errphaseel", OPT_DBL, "m", "0.003"},
    {"stats-errphasebl", OPT_DBL, "m/10km", "0"},
    {"stats-errdoppler", OPT_DBL, "Hz", "1"},
    {"stats-snrmax", OPT_DBL, "dB.Hz", "52"},
    {"stats-errsnr", OPT_DBL, "m", "0"},
    {"stats-errrcv", OPT_DBL, "", "0"},
    {"stats-stdbias", OPT_DBL, "m", "30"},
    {"stats-stdiono", OPT_DBL, "m", "0.03"},
    {"stats-stdtrop", OPT_DBL, "m", "0.3"},
    {"stats-prnaccelh", OPT_DBL, "m/s^2", "0.1"},
    {"stats-prnaccelv", OPT_DBL, "m/s^2", "0.01"},
    {"stats-prnbias", OPT_DBL, "m", "0.0001"},
    {"stats-prniono", OPT_DBL, "m", "0.001"},
    {"stats-prntrop", OPT_DBL, "m", "0.0001"},
    {"stats-prnpos", OPT_DBL, "m", "0"},
    {"stats-clkstab", OPT_DBL, "s/s", "5e-12"},
    {"ant1-postype", OPT_ENUM, "0:llh,1:xyz,2:single,3:posfile,4:rinexhead,5:rtcm,6:raw", "llh"},
    {"ant1-pos1", OPT_DBL, "deg|m", "0"},
    {"ant1-pos2", OPT_DBL, "deg|m", "0"},
    {"ant1-pos3", OPT_DBL, "m|m", "0"},
    {"ant1-anttype", OPT_STR, "", ""},
    {"ant1-antdele", OPT_DBL, "m", "0"},
    {"ant1-antdeln", OPT_DBL, "m", "0"},
    {"ant1-antdelu", OPT_DBL, "m", "0"},
    {"ant2-postype", OPT_ENUM, "0:llh,1:xyz,2:single,3:posfile,4:rinexhead,5:rtcm,6:raw", "llh"},
    {"ant2-pos1", OPT_DBL, "deg|m", "0"},
    {"ant2-pos2", OPT_DBL, "deg|m", "0"},
    {"ant2-pos3", OPT_DBL, "m|m", "0"},
    {"ant2-anttype", OPT_STR, "", ""},
    {"ant2-antdele", OPT_DBL, "m", "0"},
    {"ant2-antdeln", OPT_DBL, "m", "0"},
    {"ant2-antdelu", OPT_DBL, "m", "0"},
    {"ant2-maxaveep", OPT_INT, "", "1"},
    {"ant2-initrst", OPT_ENUM, "0:off,1:on", "on"},
    {"misc-timeinterp", OPT_ENUM, "0:off,1:on", "off"},
    {"misc-sbasatsel", OPT_INT, "0:all", "0"},
    {"misc-rnxopt1", OPT_STR, "", ""},
    {"misc-rnxopt2", OPT_STR, "", ""},
    {"misc-pppopt", OPT_STR, "", ""},
    {"file-satantfile", OPT_STR, "", ""},
    {"file-rcvantfile", OPT_STR, "", ""},
    {"file-staposfile", OPT_STR, "", ""},
    {"file-geoidfile", OPT_STR, "", ""},
    {"file-ionofile", OPT_STR, "", ""},
    {"file-dcbfile", OPT_STR, "", ""},
    {"file-eopfile", OPT_STR, "", ""},
    {"file-blqfile", OPT_STR, "", ""},
    {"file-tempdir", OPT_STR, "", ""},
    {"file-geexefile", OPT_STR, "", ""},
    {"file-solstatfile", OPT_STR, "", ""},
    {"file-tracefile", OPT_STR, "", ""},
};
constexpr int NKEYS = sizeof(table) / sizeof(table[0]);

// Clears what resetsysopts keeps, so that every test starts alike.
void resetall() {
    resetsysopts();
    memset(snrmask_, 0, sizeof(snrmask_));
    filopt_ = {};
}

// Loads file; each of refused ("key (%s:line)", %s for the file) must be
// reported as an invalid value, and nothing else written.
void expect_refused(const std::string& file, std::initializer_list<const char*> refused) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    std::string err = testing::internal::GetCapturedStderr();
    for (const char* r : refused) {
        char line[1200];
        snprintf(line, sizeof(line), r, file.c_str());
        EXPECT_NE(err.find(std::string("invalid option value ") + line + "\n"), std::string::npos)
            << line << "\n" << err;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), (long)refused.size()) << err;
}

// A value other than the default for integer key k, within the key's
// range: decimals of the time 0-12, tide bits 0-7, system bits 0-127.
int32_t intvalue(const optentry* opt, int k) {
    if (!strcmp(opt->key, "out-timendec")) return 9;
    if (!strcmp(opt->key, "pos1-tidecorr")) return 5;
    if (!strcmp(opt->key, "pos1-navsys")) return 77;
    return 1000 + k;
}

std::string valuetext(const optentry* opt) {
    char buf[1024];
    opt2str(opt, buf, sizeof(buf));
    return buf;
}

// The (number, label) pairs of a choices text "n:label,n:label".
std::vector<std::pair<int, std::string>> choicelist(const char* choices) {
    std::vector<std::pair<int, std::string>> out;
    std::string s(choices);
    size_t p = 0;
    while (p < s.size()) {
        size_t c = s.find(',', p);
        if (c == std::string::npos) c = s.size();
        std::string item = s.substr(p, c - p);
        size_t colon = item.find(':');
        out.emplace_back(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
        p = c + 1;
    }
    return out;
}

}  // namespace

TEST(Sysopts, TableHasEveryKeyWithItsKindChoicesAndDefault) {
    resetall();
    int n = 0;
    while (sysopts[n].key && *sysopts[n].key) n++;
    ASSERT_EQ(n, NKEYS);
    std::set<const void*> vars;
    for (int i = 0; i < NKEYS; i++) {
        const optentry* opt = sysopts + i;
        SCOPED_TRACE(table[i].key);
        EXPECT_STREQ(opt->key, table[i].key);
        EXPECT_EQ(opt->kind, table[i].kind);
        EXPECT_STREQ(opt->choices, table[i].choices);
        EXPECT_EQ(valuetext(opt), table[i].dflt);
        EXPECT_TRUE(vars.insert(opt->variable).second) << "variable shared with another key";
        if (opt->kind != OPT_ENUM) continue;
        // Every choice goes out as its label and comes back as its number.
        int32_t* v = static_cast<int32_t*>(opt->variable);
        int32_t keep = *v;
        for (auto& [num, label] : choicelist(opt->choices)) {
            *v = num;
            EXPECT_EQ(valuetext(opt), label);
            *v = -1;
            EXPECT_EQ(str2opt(opt, label.c_str()), 1);
            EXPECT_EQ(*v, num) << label;
            *v = -1;
            EXPECT_EQ(str2opt(opt, std::to_string(num).c_str()), 1);
            EXPECT_EQ(*v, num);
        }
        *v = keep;
    }
}

TEST(Sysopts, WrittenLineLayout) {
    resetall();
    char buf[2048];
    // Key in 18 columns, " =", the value, blanks to column 30, the choices.
    opt2buf(searchopt("pos1-posmode", sysopts), buf, sizeof(buf));
    EXPECT_STREQ(buf, "pos1-posmode       =kinematic  # (0:single,1:dgps,2:kinematic,3:static,"
                      "4:static-start,5:movingbase,6:fixed,7:ppp-kine,8:ppp-static,9:ppp-fixed)");
    opt2buf(searchopt("pos2-niter", sysopts), buf, sizeof(buf));
    EXPECT_STREQ(buf, "pos2-niter         =1");
    // A line already past column 30 gets no padding.
    copystr(filopt_.geoidfile, "/data/geoid/egm96_15m.bin");
    opt2buf(searchopt("file-geoidfile", sysopts), buf, sizeof(buf));
    EXPECT_STREQ(buf, "file-geoidfile     =/data/geoid/egm96_15m.bin");
    // A small buffer is cut, never overrun.
    EXPECT_EQ(opt2buf(searchopt("pos1-posmode", sysopts), buf, 8), 7);
    EXPECT_STREQ(buf, "pos1-po");
}

class SysoptsFile : public TmpDirTest {};

TEST_F(SysoptsFile, SaveThenLoadRestoresEveryVariable) {
    resetall();
    // A value other than the default for every key.
    struct val {
        int32_t i;
        double d;
        std::string s;
    };
    std::vector<val> want(NKEYS);
    for (int k = 0; k < NKEYS; k++) {
        const optentry* opt = sysopts + k;
        switch (opt->kind) {
            case OPT_INT:
                want[k].i = intvalue(opt, k);
                *static_cast<int32_t*>(opt->variable) = want[k].i;
                break;
            case OPT_DBL: want[k].d = k + 0.125; *static_cast<double*>(opt->variable) = want[k].d; break;
            case OPT_ENUM:
                want[k].i = choicelist(table[k].choices).back().first;
                *static_cast<int32_t*>(opt->variable) = want[k].i;
                break;
            case OPT_STR:
                // an SNR mask holds numbers separated by ","
                want[k].s = !strncmp(opt->key, "pos1-snrmask_L", 14)
                                ? " " + std::to_string(k) + ", 30.5 ,40"
                                : " text " + std::to_string(k) + " /a.b";
                copystrn(static_cast<char*>(opt->variable), opt->size, want[k].s.c_str());
                break;
        }
    }
    std::string file = path("all.conf");
    ASSERT_EQ(saveopts(file.c_str(), "w", "every key", sysopts), 1);
    resetall();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    for (int k = 0; k < NKEYS; k++) {
        const optentry* opt = sysopts + k;
        SCOPED_TRACE(opt->key);
        switch (opt->kind) {
            case OPT_INT:
            case OPT_ENUM: EXPECT_EQ(*static_cast<int32_t*>(opt->variable), want[k].i); break;
            case OPT_DBL: EXPECT_EQ(*static_cast<double*>(opt->variable), want[k].d); break;
            case OPT_STR: EXPECT_EQ(static_cast<const char*>(opt->variable), want[k].s); break;
        }
    }
    // Appending adds a second copy behind the first.
    ASSERT_EQ(saveopts(file.c_str(), "a", nullptr, sysopts), 1);
    EXPECT_EQ(saveopts(file.c_str(), "r", nullptr, sysopts), 0);
    EXPECT_EQ(saveopts((dir + "/no/such/dir.conf").c_str(), "w", nullptr, sysopts), 0);
    EXPECT_EQ(loadopts((dir + "/missing.conf").c_str(), sysopts), 0);
}

TEST_F(SysoptsFile, RecordsSurviveSetSaveLoadGet) {
    resetall();
    prcopt p = prcopt_default;
    p.posmode = PMODE_STATIC;
    p.nfreq = 3;
    p.elmask = 10.0 * D2R;
    p.arelmask = 20.0 * D2R;
    p.ant1postype = POSOPT_POS;
    double llh[3] = {35.0 * D2R, 139.5 * D2R, 42.0};
    pos2ecef(llh, p.rovxyz);
    p.ant2postype = POSOPT_XYZ;
    p.basexyz[0] = -3961904.9; p.basexyz[1] = 3348993.8; p.basexyz[2] = 3698211.7;
    p.satexcl[satno(SYS_GPS, 1) - 1] = 1;
    p.satexcl[satno(SYS_GLO, 2) - 1] = 2;
    p.satexcl[satno(SYS_SBS, 137) - 1] = 1;
    for (int j = 0; j < 9; j++) p.snrmask.mask[0][j] = p.snrmask.mask[3][j] = 30 + j;
    p.snrmask.ena[0] = 1;
    solopt s = solopt_default;
    s.solformat = 1;
    s.timendec = 1;
    copystr(s.fieldsep, ",");
    filopt f{};
    copystr(f.satantfile, "/a/igs20.atx");
    copystr(f.tracefile, "/b/run.trace");
    setsysopts(&p, &s, &f);
    std::string file = path("rec.conf");
    ASSERT_EQ(saveopts(file.c_str(), "w", nullptr, sysopts), 1);
    resetall();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    prcopt q{};
    solopt t{};
    filopt g{};
    getsysopts(&q, &t, &g);
    EXPECT_EQ(q.posmode, PMODE_STATIC);
    EXPECT_EQ(q.nfreq, 3);
    EXPECT_NEAR(q.elmask, p.elmask, 1e-15);
    EXPECT_NEAR(q.arelmask, p.arelmask, 1e-15);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(q.rovxyz[i], p.rovxyz[i], 1e-6);
        EXPECT_EQ(q.basexyz[i], p.basexyz[i]);
    }
    EXPECT_EQ(memcmp(q.satexcl, p.satexcl, MAXSAT), 0);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 9; j++) EXPECT_EQ(q.snrmask.mask[i][j], p.snrmask.mask[i][j]);
    EXPECT_EQ(q.snrmask.ena[0], 1);
    EXPECT_EQ(t.solformat, 1);
    EXPECT_EQ(t.timendec, 1);
    EXPECT_STREQ(t.fieldsep, ",");
    EXPECT_STREQ(g.satantfile, "/a/igs20.atx");
    EXPECT_STREQ(g.tracefile, "/b/run.trace");
    EXPECT_STREQ(exsatstext, "G01 +R02 137");
}

namespace {

// Every member of the three records, compared one by one (positions to
// 1e-6 m: they pass through latitude/longitude/height in degrees).
void expect_same_records(const prcopt& a, const prcopt& b, const solopt& s, const solopt& t,
                         const filopt& f, const filopt& g) {
#define SAME(m) EXPECT_EQ(0, memcmp(&a.m, &b.m, sizeof(a.m))) << #m
    SAME(posmode); SAME(soltype); SAME(nfreq); SAME(navsysbits); SAME(elmask);
    SAME(snrmask.ena); SAME(snrmask.mask); SAME(sateph); SAME(armode); SAME(gloarmode);
    SAME(gpsarmode); SAME(bdsarmode); SAME(arfilter); SAME(aroutcnt); SAME(arlockcnt);
    SAME(minfixsats); SAME(minholdsats); SAME(mindropsats); SAME(arminfix); SAME(armaxiter);
    SAME(ionoopt); SAME(tropopt); SAME(dynamics); SAME(tidecorr); SAME(niter); SAME(rsv1);
    SAME(timeinterp); SAME(rsv2); SAME(sbasatsel); SAME(ant1postype); SAME(ant2postype);
    SAME(eratio); SAME(errcoef); SAME(stdinit); SAME(prnoise); SAME(clkstab); SAME(arthres);
    SAME(arelmask); SAME(elmaskhold); SAME(slipthres); SAME(dopthres); SAME(varholdamb);
    SAME(gainholdamb); SAME(maxage); SAME(rejionno); SAME(rejcode); SAME(baselen);
    SAME(basesig); SAME(anttype); SAME(antdel); SAME(antpcv); SAME(satexcl); SAME(maxaveep);
    SAME(initrst); SAME(outsingle); SAME(rnxopt); SAME(posopt); SAME(syncsol); SAME(otlcoef);
    SAME(rsv3); SAME(pppopt);
#undef SAME
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a.rovxyz[i], b.rovxyz[i], 1e-6) << "rovxyz " << i;
        EXPECT_NEAR(a.basexyz[i], b.basexyz[i], 1e-6) << "basexyz " << i;
    }
#define SAME(m) EXPECT_EQ(0, memcmp(&s.m, &t.m, sizeof(s.m))) << #m
    SAME(solformat); SAME(timesys); SAME(timeform); SAME(timendec); SAME(degform);
    SAME(outheadopt); SAME(outopt); SAME(outvel); SAME(datum); SAME(height); SAME(geoidopt);
    SAME(solstatic); SAME(outstat); SAME(tracelvl); SAME(nmeaintv1); SAME(nmeaintv2);
    SAME(progname); SAME(maxsolstd);
#undef SAME
    // A separator of blanks alone cannot stand at the end of a line; read
    // back empty, it means a blank in solution lines as before.
    auto sep = [](const solopt& o) { return std::string(*o.fieldsep ? o.fieldsep : " "); };
    EXPECT_EQ(sep(s), sep(t)) << "fieldsep";
    EXPECT_EQ(0, memcmp(&f, &g, sizeof(f))) << "filopt";
}

// records -> setsysopts -> saveopts -> loadopts -> getsysopts
void roundtrip(const std::string& file, const prcopt& p, const solopt& s, const filopt& f,
               prcopt* q, solopt* t, filopt* g) {
    setsysopts(&p, &s, &f);
    ASSERT_EQ(saveopts(file.c_str(), "w", nullptr, sysopts), 1);
    resetall();
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    getsysopts(q, t, g);
}

}  // namespace

// The records an options file can give come back the same through
// setsysopts, saveopts, loadopts and getsysopts: a value other than the
// default for every key of the table, the station positions in both forms,
// an SNR mask with a fraction of a dB-Hz, and the default records, whose
// station positions are not set and must stay so.
TEST_F(SysoptsFile, RecordsOfEveryKeyComeBackTheSame) {
    resetall();
    for (int k = 0; k < NKEYS; k++) {
        const optentry* opt = sysopts + k;
        switch (opt->kind) {
            case OPT_INT:
                *static_cast<int32_t*>(opt->variable) = intvalue(opt, k);
                break;
            case OPT_DBL: *static_cast<double*>(opt->variable) = k + 0.125; break;
            case OPT_ENUM:
                *static_cast<int32_t*>(opt->variable) = choicelist(table[k].choices).back().first;
                break;
            case OPT_STR: {
                std::string v = !strncmp(opt->key, "pos1-snrmask_L", 14)
                                    ? std::to_string(k) + ",30.5,40,0.25"
                                : !strcmp(opt->key, "pos1-exclsats") ? "G01 +R02 E11 J01 137 C30"
                                                                    : " text " + std::to_string(k) + " /a.b";
                copystrn(static_cast<char*>(opt->variable), opt->size, v.c_str());
                break;
            }
        }
    }
    // rover by latitude/longitude/height, base by x/y/z
    prcopt_.ant1postype = POSOPT_POS;
    antposopt[0][0] = 53.280460593; antposopt[0][1] = -9.057841430; antposopt[0][2] = 63.1453;
    prcopt_.ant2postype = POSOPT_XYZ;
    antposopt[1][0] = 3774090.138; antposopt[1][1] = -601663.045; antposopt[1][2] = 5089319.199;
    prcopt p;
    solopt s;
    filopt f;
    getsysopts(&p, &s, &f);
    ASSERT_EQ(p.snrmask.mask[0][1], 30.5);
    ASSERT_EQ(p.snrmask.mask[3][3], 0.25);
    prcopt q;
    solopt t;
    filopt g;
    roundtrip(path("every.conf"), p, s, f, &q, &t, &g);
    expect_same_records(p, q, s, t, f, g);

    // The default records: what an empty options file gives, positions unset.
    std::string empty = write("empty.conf", "");
    resetall();
    ASSERT_EQ(loadopts(empty.c_str(), sysopts), 1);
    getsysopts(&p, &s, &f);
    roundtrip(path("defaults.conf"), prcopt_default, solopt_default, filopt{}, &q, &t, &g);
    expect_same_records(p, q, s, t, f, g);
}

TEST_F(SysoptsFile, LineRules) {
    resetall();
    std::string file = write("rules.conf",
                             "# pos1-posmode=single\n"         // 1 comment
                             "pos1-posmode= static\n"          // 2 blank belongs to the value
                             "pos1-soltype=combined   # both\n"  // 3 remark cut
                             "\n"                              // 4
                             "pos1-navsys\n"                   // 5 no "="
                             "pos2-niter= 7\t\r\n"             // 6 numbers take a leading blank
                             "pos2-arthres=2.5\n"              // 7 first key containing it
                             "arthres1 = 0.5\n"                // 8 partial key
                             "pos1-frequency=5\n"              // 9 no such choice
                             "nosuch-key=3\n"                  // 10 unknown: warned
                             "pos1-tropopt=3\n"                // 11 by number
                             "pos1-ionoopt=est\n"              // 12 label prefix
                             "pos1-exclsats=G01 +R02 X99\n"    // 13 X99: warned
                             "pos1-snrmask_L1=35,35,35\n"      // 14
                             "  pos1-dynamics=off\n");         // 15 blanks stay in the key: unknown
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("invalid option value pos1-posmode (" + file + ":2)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("invalid option pos1-navsys (" + file + ":5)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("invalid option value pos1-frequency (" + file + ":9)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("warning : unknown option nosuch-key (" + file + ":10)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("warning : unknown option   pos1-dynamics (" + file + ":15)\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("warning : no satellite X99 in pos1-exclsats (" + file + ":13)\n"),
              std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    EXPECT_EQ(p.posmode, PMODE_KINEMA);
    EXPECT_EQ(p.soltype, SOLTYPE_COMBINED);
    EXPECT_EQ(p.niter, 7);
    EXPECT_EQ(p.arthres[0], 2.5);
    EXPECT_EQ(p.arthres[1], 0.5);
    EXPECT_EQ(p.arthres[5], 3.0);
    EXPECT_EQ(p.nfreq, 2);
    EXPECT_EQ(p.tropopt, TROPOPT_EST);
    EXPECT_EQ(p.ionoopt, IONOOPT_EST);
    EXPECT_EQ(p.dynamics, 1);
    EXPECT_EQ(p.satexcl[satno(SYS_GPS, 1) - 1], 1);
    EXPECT_EQ(p.satexcl[satno(SYS_GLO, 2) - 1], 2);
    int nexcl = 0;
    for (int i = 0; i < MAXSAT; i++) nexcl += p.satexcl[i] != 0;
    EXPECT_EQ(nexcl, 2);
    const double l1[9] = {35, 35, 35, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 9; j++) EXPECT_EQ(p.snrmask.mask[0][j], l1[j]);
}

TEST_F(SysoptsFile, EnumerationValues) {
    const optentry* mode = searchopt("pos1-posmode", sysopts);
    ASSERT_NE(mode, nullptr);
    struct {
        const char* text;
        int ok, value;
    } cases[] = {
        {"static", 1, 3}, {"static-start", 1, 4}, {"kin", 1, 2}, {"3", 1, 3},
        {"ppp-s", 1, 8},  {"12", 0, 6},          {" static", 0, 6}, {"", 0, 6},
        {"single,", 1, 0}, {"tatic", 0, 6},       {"9", 1, 9},
    };
    for (auto& c : cases) {
        prcopt_.posmode = 6;
        EXPECT_EQ(str2opt(mode, c.text), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(prcopt_.posmode, c.value) << "'" << c.text << "'";
    }
    // "on" is a prefix of no earlier label and names 1.
    const optentry* dyn = searchopt("pos1-dynamics", sysopts);
    prcopt_.dynamics = 0;
    EXPECT_EQ(str2opt(dyn, "on"), 1);
    EXPECT_EQ(prcopt_.dynamics, 1);
}

TEST_F(SysoptsFile, EmptyKeySetsTheFirstEntryAndLongValuesAreCut) {
    resetall();
    std::string longpath(3000, 'p');
    std::string file = write("misc.conf", "=dgps\nfile-dcbfile=" + longpath + "\nout-fieldsep=" +
                                              std::string(100, ';') + "\n");
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    EXPECT_EQ(prcopt_.posmode, PMODE_DGPS);
    EXPECT_EQ(std::string(filopt_.dcbfile), longpath.substr(0, 1023));
    EXPECT_EQ(std::string(soloptstage.fieldsep), std::string(63, ';'));
}

TEST_F(SysoptsFile, StationPositionsByType) {
    resetall();
    // llh (0, 0, 0) is on the equator at the prime meridian: x = a; the
    // base as ECEF values stays as given.
    std::string file = write("pos.conf",
                             "ant1-postype=llh\nant1-pos1=0\nant1-pos2=0\nant1-pos3=0\n"
                             "ant2-postype=xyz\nant2-pos1=-2703115.9\nant2-pos2=-4291767.2\n"
                             "ant2-pos3=3854247.9\n");
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    EXPECT_NEAR(p.rovxyz[0], 6378137.0, 1e-6);
    EXPECT_NEAR(p.rovxyz[1], 0.0, 1e-6);
    EXPECT_NEAR(p.rovxyz[2], 0.0, 1e-6);
    EXPECT_EQ(p.basexyz[0], -2703115.9);
    EXPECT_EQ(p.basexyz[1], -4291767.2);
    EXPECT_EQ(p.basexyz[2], 3854247.9);
    // At 90 deg N the point is on the axis at the polar radius b = a(1-f).
    write("pole.conf", "ant1-pos1=90\nant1-pos3=0\n");
    ASSERT_EQ(loadopts(path("pole.conf").c_str(), sysopts), 1);
    getsysopts(&p, nullptr, nullptr);
    EXPECT_NEAR(p.rovxyz[2], 6356752.314245, 1e-5);
    // x/y/z values under the default type llh are no angles: the position
    // stays unset (the driver then asks for one) and a warning says why,
    // where they once made a base 5000 km up at latitude -30 and the run
    // ended in "no solution". The limits themselves are angles.
    resetall();
    write("xyz.conf", "ant2-pos1=3774090.138\nant2-pos2=-601663.045\nant2-pos3=5089319.199\n"
                      "ant1-pos1=-90\nant1-pos2=-360\nant1-pos3=0\n");
    ASSERT_EQ(loadopts(path("xyz.conf").c_str(), sysopts), 1);
    testing::internal::CaptureStderr();
    getsysopts(&p, nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning : ant2-pos1..3 (3774090.1380 -601663.0450 5089319.1990) are no "
                   "latitude/longitude/height (x/y/z values need ant2-postype=xyz)\n");
    for (int i = 0; i < 3; i++) EXPECT_EQ(p.basexyz[i], 0.0);
    EXPECT_NEAR(p.rovxyz[2], -6356752.314245, 1e-5);
    // Types other than llh/xyz leave the positions alone.
    prcopt_.ant1postype = POSOPT_SINGLE;
    prcopt_.rovxyz[0] = 1.0;
    getsysopts(&p, nullptr, nullptr);
    EXPECT_EQ(p.rovxyz[0], 1.0);
}

TEST_F(SysoptsFile, SecondFileKeepsWhatResetKeeps) {
    resetall();
    std::string a = write("a.conf",
                          "file-ionofile=/i/a.ion\nfile-eopfile=/e/a.erp\nfile-tempdir=/t\n"
                          "file-geexefile=/g\nfile-satantfile=/s/a.atx\nfile-tracefile=/x\n"
                          "pos1-snrmask_L2=40,41\npos1-posmode=static\n");
    std::string b = write("b.conf", "pos1-soltype=backward\n");
    ASSERT_EQ(loadopts(a.c_str(), sysopts), 1);
    resetsysopts();
    ASSERT_EQ(loadopts(b.c_str(), sysopts), 1);
    prcopt p{};
    filopt f{};
    getsysopts(&p, nullptr, &f);
    EXPECT_STREQ(f.ionofile, "/i/a.ion");
    EXPECT_STREQ(f.eopfile, "/e/a.erp");
    EXPECT_STREQ(f.tempdir, "/t");
    EXPECT_STREQ(f.geexefile, "/g");
    EXPECT_STREQ(f.satantfile, "");
    EXPECT_STREQ(f.tracefile, "");
    EXPECT_EQ(p.snrmask.mask[1][0], 40.0);
    EXPECT_EQ(p.snrmask.mask[1][1], 41.0);
    EXPECT_EQ(p.posmode, PMODE_KINEMA);
    EXPECT_EQ(p.soltype, SOLTYPE_BACKWARD);
}

TEST(Sysopts, FrequenciesAboveFourAreLimited) {
    prcopt p = prcopt_default;
    p.nfreq = 6;
    setsysopts(&p, nullptr, nullptr);
    prcopt q{};
    testing::internal::CaptureStderr();
    getsysopts(&q, nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Number of frequencies 6 limited to 4, rebuild with NFREQ=6\n");
    EXPECT_EQ(q.nfreq, 4);
}

// Numbers out of their range, not finite or not numbers are refused with
// file and line, and the option keeps its earlier value.
TEST_F(SysoptsFile, RangesOfNumbers) {
    resetall();
    std::string file = write("ranges.conf",
                             "pos1-elmask=20\n"          // 1 kept
                             "pos1-elmask=120\n"         // 2 above 90
                             "pos1-elmask=nan\n"         // 3 not finite
                             "stats-eratio1=0\n"         // 4 must be above 0
                             "stats-eratio2=-1\n"        // 5
                             "pos2-arlockcnt=-2147483648\n"  // 6 negative count
                             "pos2-arelmask=abc\n"       // 7 not a number
                             "pos2-niter=0\n"            // 8 at least one iteration
                             "out-timendec=13\n"         // 9 at most 12 decimals
                             "stats-prnaccelh=1e400\n"   // 10 overflows to infinity
                             "pos2-arthres=0\n"          // 11 0 (no validation) is allowed
                             "pos2-maxage=2   # (s)\n"  // 12 blanks before a remark are allowed
                             "pos1-navsys=9\n"           // 13 GPS + Galileo, kept
                             "pos1-navsys=99999999999\n" // 14 beyond 32 bits
                             "pos1-navsys=-1\n"          // 15 no sum of the listed bits
                             "pos1-navsys=128\n"         // 16 above all seven systems
                             "pos1-tidecorr=5\n"         // 17 solid + pole tide, kept
                             "pos1-tidecorr=8\n"         // 18 above the three bits
                             "pos1-tidecorr=-5\n"        // 19
                             "misc-sbasatsel=4294967417\n"); // 20 2^32 + 121, not PRN 121
    expect_refused(file, {"pos1-elmask (%s:2)", "pos1-elmask (%s:3)", "stats-eratio1 (%s:4)",
                          "stats-eratio2 (%s:5)", "pos2-arlockcnt (%s:6)", "pos2-arelmask (%s:7)",
                          "pos2-niter (%s:8)", "out-timendec (%s:9)", "stats-prnaccelh (%s:10)",
                          "pos1-navsys (%s:14)", "pos1-navsys (%s:15)", "pos1-navsys (%s:16)",
                          "pos1-tidecorr (%s:18)", "pos1-tidecorr (%s:19)",
                          "misc-sbasatsel (%s:20)"});
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    EXPECT_NEAR(p.elmask * 180.0 / 3.141592653589793, 20.0, 1e-9);
    EXPECT_EQ(p.eratio[0], prcopt_default.eratio[0]);
    EXPECT_EQ(p.arlockcnt, prcopt_default.arlockcnt);
    EXPECT_EQ(p.niter, prcopt_default.niter);
    EXPECT_EQ(p.prnoise[3], prcopt_default.prnoise[3]);
    EXPECT_EQ(p.arthres[0], 0.0);
    EXPECT_EQ(p.maxage, 2.0);
    EXPECT_EQ(p.navsysbits, SYS_GPS | SYS_GAL);
    EXPECT_EQ(p.tidecorr, 5);
    EXPECT_EQ(p.sbasatsel, prcopt_default.sbasatsel);
}

// An SNR mask is up to nine numbers separated by ",": a mask written with
// blanks or ";" between its values (which set the first bin alone and left
// the other eight at 0, so a 58 dB-Hz mask let every satellite above 15
// degrees through) is refused with its line, and the mask keeps its text.
TEST_F(SysoptsFile, SnrMaskTexts) {
    resetall();
    std::string file = write("snr.conf",
                             "pos1-snrmask_L1=35, 36 ,37\n"                  // 1 blanks around
                             "pos1-snrmask_L1=58 58 58 58 58 58 58 58 58\n"  // 2 blanks only
                             "pos1-snrmask_L2=40;41\n"                       // 3 other separator
                             "pos1-snrmask_L5=1,2,3,4,5,6,7,8,9,10\n"        // 4 ten values
                             "pos1-snrmask_L6=30,,30\n"                      // 5 empty field
                             "pos1-snrmask_L5=\n");                          // 6 empty: no mask
    expect_refused(file, {"pos1-snrmask_L1 (%s:2)", "pos1-snrmask_L2 (%s:3)",
                          "pos1-snrmask_L5 (%s:4)", "pos1-snrmask_L6 (%s:5)"});
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    const double l1[9] = {35, 36, 37, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 9; j++) {
        EXPECT_EQ(p.snrmask.mask[0][j], l1[j]) << j;
        EXPECT_EQ(p.snrmask.mask[1][j], 0.0) << j;
        EXPECT_EQ(p.snrmask.mask[2][j], 0.0) << j;
        EXPECT_EQ(p.snrmask.mask[3][j], 0.0) << j;
    }
}

// Parts of pos1-exclsats that are no satellite id are warned of with the
// line (they excluded nothing, or only the satellite their first characters
// name, without a word); the satellites named are excluded as before.
TEST_F(SysoptsFile, ExcludedSatelliteTexts) {
    resetall();
    std::string file = write("exsats.conf", "pos1-exclsats=G5 +E11 137 g13 G07,G08 G99 R\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    std::string err = testing::internal::GetCapturedStderr();
    for (const char* bad : {"g13", "G07,G08", "G99", "R"}) {
        EXPECT_NE(err.find(std::string("warning : no satellite ") + bad + " in pos1-exclsats (" +
                           file + ":1)\n"),
                  std::string::npos)
            << bad << "\n" << err;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    EXPECT_EQ(p.satexcl[satno(SYS_GPS, 5) - 1], 1);
    EXPECT_EQ(p.satexcl[satno(SYS_GAL, 11) - 1], 2);
    EXPECT_EQ(p.satexcl[satno(SYS_SBS, 137) - 1], 1);
}

// A value ending in a multibyte UTF-8 character keeps all its bytes; the
// blanks and the carriage return after it go.
TEST_F(SysoptsFile, ValueEndingInAMultibyteCharacter) {
    resetall();
    std::string file = write("utf8.conf", "file-satantfile=/data/caf\xC3\xA9 \r\n"
                                          "file-rcvantfile=/data/\xE2\x82\xAC\n");
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    filopt f{};
    getsysopts(nullptr, nullptr, &f);
    EXPECT_STREQ(f.satantfile, "/data/caf\xC3\xA9");
    EXPECT_STREQ(f.rcvantfile, "/data/\xE2\x82\xAC");
}

// A file that begins with a UTF-8 byte order mark (as some editors save
// it) sets its first key: the mark made the key unknown, so the first
// option was lost behind a warning that named a key looking right.
TEST_F(SysoptsFile, ByteOrderMarkBeforeTheFirstKey) {
    resetall();
    std::string file = write("bom.conf", "\xEF\xBB\xBFpos1-posmode=static\r\npos1-elmask=20\r\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadopts(file.c_str(), sysopts), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    prcopt p{};
    getsysopts(&p, nullptr, nullptr);
    EXPECT_EQ(p.posmode, PMODE_STATIC);
    EXPECT_NEAR(p.elmask * 180.0 / 3.141592653589793, 20.0, 1e-9);
}

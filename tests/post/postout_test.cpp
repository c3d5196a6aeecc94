// Station positions of a session and the output file header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/frames.h"
#include "core/platform.h"
#include "post/postout.h"
#include "simnav.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "tmpdir_fixture.h"

// The program's message hook: the last message is kept for the tests.
static std::string lastmsg;
int showmsg(const char* format, ...) {
    char buff[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buff, sizeof(buff), format, ap);
    va_end(ap);
    lastmsg = buff;
    return 0;
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void expect_near3(const double* a, const double* b, double tol) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], tol) << i;
}

void llh2xyz(double lat, double lon, double h, double* r) {
    double pos[3] = {lat * D2R, lon * D2R, h};
    pos2ecef(pos, r);
}

class StationFile : public TmpDirTest {};
class Header : public TmpDirTest {};

}  // namespace

TEST_F(StationFile, NameMatchesLeadingCharacters) {
    std::string f = write("sta.pos", "% lat lon height name\n"
                                     "22.0 -158.0 5.0\n"                      // three fields
                                     "20.5 -156.25 3000.0 MAUI % summit\n"
                                     "21.0 -157.0 100.0 MAUI00USA\n"
                                     "  48.0  11.0  600.0  wtzr\n"
                                     "47.0 10.0 500.0 %WTZR commented out\n");
    double maui[3], wtzr[3];
    llh2xyz(20.5, -156.25, 3000.0, maui);
    llh2xyz(48.0, 11.0, 600.0, wtzr);
    struct {
        const char* name;
        const double* r;
    } cases[] = {
        {"MAUI00USA", maui},  // "MAUI" (a leading part) comes first in the file
        {"maui", maui},       // any case; "MAUI00USA" is longer than "maui"
        {"MAUIX", maui},
        {"WTZR00DEU", wtzr},
        {"MAU", nullptr},     // the file's names are longer
        {"KOKB", nullptr},
    };
    for (auto& c : cases) {
        double r[3] = {0, 0, 0};
        int stat = getstapos(f.c_str(), c.name, r);
        EXPECT_EQ(stat, c.r ? 1 : 0) << c.name;
        if (c.r) expect_near3(r, c.r, 1e-6);
    }
    double r[3];
    EXPECT_EQ(getstapos(path("none.pos").c_str(), "MAUI", r), 0);

    // Numbers that are no position ("nan", "inf", a latitude beyond the
    // poles) do not match: a later valid line does, or none is found. An
    // infinite height once went on to the engine and crashed it.
    std::string bad = write("bad.pos", "48.0 11.0 inf BASE\n"
                                       "nan 11.0 600.0 BASE\n"
                                       "48.0 nan 600.0 BASE\n"
                                       "148.0 11.0 600.0 BASE\n"
                                       "48.0 11.0 600.0 BASE\n"
                                       "48.0 11.0 -inf ROVE\n");
    EXPECT_EQ(getstapos(bad.c_str(), "BASE", r), 1);
    expect_near3(r, wtzr, 1e-6);
    EXPECT_EQ(getstapos(bad.c_str(), "ROVER", r), 0);

    // Through antpos: base position from the file, or the message.
    prcopt opt = prcopt_default;
    opt.ant2postype = POSOPT_FILE;
    stainfo sta[2] = {};
    copystr(sta[1].name, "maui00usa");
    obsset obs{};
    navset nav{};
    EXPECT_EQ(antpos(&opt, 2, f.c_str(), &obs, &nav, sta), 1);
    expect_near3(opt.basexyz, maui, 1e-6);
    copystr(sta[1].name, "%s%n");
    lastmsg.clear();
    EXPECT_EQ(antpos(&opt, 2, f.c_str(), &obs, &nav, sta), 0);
    EXPECT_EQ(lastmsg, "error : no position of %s%n in " + f);
}

TEST(AntPos, RinexHeaderAndOtherTypes) {
    prcopt opt = prcopt_default;
    opt.ant1postype = POSOPT_RINEX;
    opt.ant2postype = POSOPT_RINEX;
    stainfo sta[2] = {};
    obsset obs{};
    navset nav{};
    // On the equator at longitude 0: east +y, north +z, up +x.
    sta[0].pos[0] = RE_WGS84;
    sta[0].del[0] = 0.1;
    sta[0].del[1] = 0.2;
    sta[0].del[2] = 1.0;
    sta[0].hgt = 0.5;
    copystr(opt.anttype[0], "*");
    ASSERT_EQ(antpos(&opt, 1, "", &obs, &nav, sta), 1);
    double withdel[3] = {RE_WGS84 + 1.5, 0.1, 0.2};
    expect_near3(opt.rovxyz, withdel, 1e-9);
    // A type from the header already in place: the header position as it is.
    copystr(opt.anttype[0], "TRM59800.80     NONE");
    ASSERT_EQ(antpos(&opt, 1, "", &obs, &nav, sta), 1);
    double plain[3] = {RE_WGS84, 0.0, 0.0};
    expect_near3(opt.rovxyz, plain, 1e-9);
    // An X/Y/Z delta is added unchanged.
    copystr(opt.anttype[0], "*");
    sta[0].deltype = 1;
    ASSERT_EQ(antpos(&opt, 1, "", &obs, &nav, sta), 1);
    double xyz[3] = {RE_WGS84 + 0.1, 0.2, 1.0};
    expect_near3(opt.rovxyz, xyz, 1e-9);
    // No header position, or one whose numbers read "nan" or "inf".
    lastmsg.clear();
    EXPECT_EQ(antpos(&opt, 2, "", &obs, &nav, sta), 0);
    EXPECT_EQ(lastmsg, "error : no position in rinex header");
    for (double v : {NAN, INFINITY}) {
        sta[1].pos[0] = v;
        sta[1].pos[2] = 5.0e6;
        lastmsg.clear();
        EXPECT_EQ(antpos(&opt, 2, "", &obs, &nav, sta), 0) << v;
        EXPECT_EQ(lastmsg, "error : no position in rinex header") << v;
    }
    sta[1] = stainfo{};
    // Positions given as llh/xyz (or from streams) need nothing here.
    for (int t : {POSOPT_POS, POSOPT_XYZ, POSOPT_RTCM, POSOPT_RAW}) {
        opt.ant2postype = t;
        opt.basexyz[0] = 1.0;
        EXPECT_EQ(antpos(&opt, 2, "", &obs, &nav, sta), 1);
        EXPECT_EQ(opt.basexyz[0], 1.0);
    }
}

TEST(AntPos, AverageOfSinglePointSolutions) {
    const gnsstime t0 = simnav::epoch();
    simnav::receiver base{}, rover{}, away{};
    for (int i = 0; i < 3; i++) base.rr[i] = rover.rr[i] = away.rr[i] = simnav::RR[i];
    rover.rr[0] += 5000.0;
    away.rr[2] += 1000.0;
    auto nav = simnav::constellation(SYS_GPS | SYS_GAL, t0, base.rr, 15.0 * D2R);
    obsset obs{};
    auto add = [&](double dt, const simnav::receiver& r, int rcv) {
        // Relative modes correct the broadcast ionosphere and the troposphere.
        for (obsrec o : simnav::observe_all(nav.get(), timeadd(t0, dt), r, {true, true, false})) {
            o.rcv = static_cast<uint8_t>(rcv);
            obs.data.push_back(o);
        }
    };
    // Base epochs every 30 s, rover records between them; a base epoch at a
    // fractional second (off the 1 s grid) elsewhere must not count.
    for (int k = 0; k < 4; k++) {
        add(30.0 * k, rover, 1);
        add(30.0 * k, base, 2);
    }
    add(120.5, away, 2);
    prcopt opt = prcopt_default;
    opt.posmode = PMODE_KINEMA;
    opt.navsysbits = SYS_GPS | SYS_GAL;
    opt.ionoopt = IONOOPT_OFF;
    opt.tropopt = TROPOPT_OFF;
    opt.elmask = 10.0 * D2R;
    opt.ant2postype = POSOPT_SINGLE;
    stainfo sta[2] = {};
    ASSERT_EQ(antpos(&opt, 2, "", &obs, nav.get(), sta), 1);
    expect_near3(opt.basexyz, base.rr, 0.01);

    // The mean is where the antenna is; the position is the marker under
    // it, to which the engine adds the antenna delta (east/north/up) again.
    // The delta was left in, and a base with a 1.5 m antenna height came out
    // 1.5 m too high.
    const double del[3] = {0.3, -0.2, 1.5};
    for (int i = 0; i < 3; i++) opt.antdel[1][i] = del[i];
    ASSERT_EQ(antpos(&opt, 2, "", &obs, nav.get(), sta), 1);
    {
        double blh[3], d[3], marker[3];
        ecef2pos(base.rr, blh);
        enu2ecef(blh, del, d);
        for (int i = 0; i < 3; i++) marker[i] = base.rr[i] - d[i];
        expect_near3(opt.basexyz, marker, 0.01);
    }
    for (double& v : opt.antdel[1]) v = 0.0;

    // The rover's own average, from receiver 1 records.
    double ra[3];
    ASSERT_EQ(avepos(ra, 1, &obs, nav.get(), &opt), 1);
    expect_near3(ra, rover.rr, 0.01);

    // Every record of an unselected system or excluded: no solution.
    opt.navsysbits = SYS_GLO;
    lastmsg.clear();
    EXPECT_EQ(antpos(&opt, 2, "", &obs, nav.get(), sta), 0);
    EXPECT_EQ(lastmsg, "error : station pos computation");
    opt.navsysbits = SYS_GPS | SYS_GAL;
    for (auto& e : opt.satexcl) e = 1;
    EXPECT_EQ(avepos(ra, 2, &obs, nav.get(), &opt), 0);
    // Only fractional-second epochs: none on the grid.
    for (auto& e : opt.satexcl) e = 0;
    obs.data.clear();
    add(30.5, base, 2);
    EXPECT_EQ(avepos(ra, 2, &obs, nav.get(), &opt), 0);
    // No records at all.
    obs.data.clear();
    EXPECT_EQ(avepos(ra, 2, &obs, nav.get(), &opt), 0);
}

namespace {

// Rover records from 2020-06-25 00:00:00 to 00:59:30 GPST (GPS week 2111,
// day 4 of the week) and a base record after them.
obsset header_obs() {
    obsset obs{};
    const double ep0[6] = {2020, 6, 25, 0, 0, 0}, ep1[6] = {2020, 6, 25, 0, 59, 30};
    for (const double* ep : {ep0, ep1}) {
        obsrec o{};
        o.time = epoch2time(ep);
        o.sat = 1;
        o.rcv = 1;
        obs.data.push_back(o);
    }
    obsrec b = obs.data.back();
    b.time = timeadd(b.time, 30.0);
    b.rcv = 2;
    obs.data.push_back(b);
    return obs;
}

solopt header_opt() {
    solopt o = solopt_default;
    o.solformat = 0;
    o.timesys = 0;
    o.timeform = 1;
    o.timendec = 1;
    o.degform = 0;
    o.outheadopt = 1;
    o.outopt = 0;
    o.outvel = 0;
    o.datum = 0;
    o.height = 0;
    o.fieldsep[0] = '\0';
    o.progname[0] = '\0';
    return o;
}

}  // namespace

TEST_F(Header, FullHeader) {
    obsset obs = header_obs();
    prcopt p = prcopt_default;
    p.posmode = PMODE_KINEMA;
    llh2xyz(55.5, 9.75, 50.25, p.basexyz);
    solopt o = header_opt();
    const char* inp[] = {"rover.obs", "base %s.obs"};
    // A file in a directory still to be made.
    std::string out = dir + "/sub/out.pos";
    ASSERT_EQ(outhead(out.c_str(), inp, 2, &p, &o, &obs), 1);
    std::string got = slurp(out);
    plat_remove(out.c_str());
    plat_rmdir((dir + "/sub").c_str());
    char sol[MAXSOLMSG + 1];
    std::string solhead(sol, outsolheads(sol, &o));
    // 2020-06-25 is day 4 of GPS week 2111: 345600 s; the last 3570 s later.
    EXPECT_EQ(got, "% program   : PELLORIN ver.ovelta r27K\n"
                   "% inp file  : rover.obs\n"
                   "% inp file  : base %s.obs\n"
                   "% obs start : 2020/06/25 00:00:00.0 GPST (week2111 345600.0s)\n"
                   "% obs end   : 2020/06/25 00:59:30.0 GPST (week2111 349170.0s)\n"
                   "% ref pos   : 55.500000000    9.750000000    50.2500\n"
                   "%\n" +
                       solhead);

    // JST: the times move by 9 h - 18 s, the week stays that of GPS time;
    // degrees-minutes-seconds reference with a tab; a program name with "%".
    o.timesys = 2;
    o.degform = 1;
    copystr(o.fieldsep, "\\t");
    copystr(o.progname, "prog %s%n 1.0");
    o.outopt = 1;
    ASSERT_EQ(outhead(path("jst.pos").c_str(), inp, 1, &p, &o, &obs), 1);
    got = slurp(path("jst.pos"));
    char opts[MAXSOLMSG + 1];
    std::string optlines(opts, outprcopts(opts, &p));
    solhead.assign(sol, outsolheads(sol, &o));
    EXPECT_EQ(got, "% program   : prog %s%n 1.0\n"
                   "% inp file  : rover.obs\n"
                   "% obs start : 2020/06/25 08:59:42.0 JST (week2111 345600.0s)\n"
                   "% obs end   : 2020/06/25 09:59:12.0 JST (week2111 349170.0s)\n" +
                       optlines + "% ref pos   : 55\t30\t00.00000\t   9\t45\t00.00000\t   50.2500\n"
                                  "%\n" +
                       solhead);

    // ECEF reference; UTC label without a trailing blank.
    o = header_opt();
    o.solformat = 1;
    o.timesys = 1;
    p.basexyz[0] = 3582105.291;
    p.basexyz[1] = 532589.7313;
    p.basexyz[2] = 5232754.8054;
    ASSERT_EQ(outhead(path("xyz.pos").c_str(), inp, 0, &p, &o, &obs), 1);
    got = slurp(path("xyz.pos"));
    EXPECT_NE(got.find("% obs start : 2020/06/24 23:59:42.0 UTC (week2111 345600.0s)\n"),
              std::string::npos);
    EXPECT_NE(got.find("% ref pos   :  3582105.2910    532589.7313   5232754.8054\n%\n"),
              std::string::npos);
}

// An observation 0.04 s before the end of GPS week 2100 is printed as the
// start of week 2101 in both forms of the header line, the date and the
// week and time of week: never as 604800.0 s of the week that is ending.
TEST_F(Header, ObservationAtTheWeekEndIsTheNextWeeksStart) {
    obsset obs{};
    for (double tow : {604740.0, 604799.96}) {
        obsrec o{};
        o.time = gpst2time(2100, tow);
        o.sat = 1;
        o.rcv = 1;
        obs.data.push_back(o);
    }
    prcopt p = prcopt_default;
    p.posmode = PMODE_SINGLE;
    solopt o = header_opt();
    const char* inp[] = {"rover.obs"};
    ASSERT_EQ(outhead(path("w.pos").c_str(), inp, 1, &p, &o, &obs), 1);
    std::string got = slurp(path("w.pos"));
    // week 2101 begins on Sunday 2020-04-12
    EXPECT_NE(got.find("% obs start : 2020/04/11 23:59:00.0 GPST (week2100 604740.0s)\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("% obs end   : 2020/04/12 00:00:00.0 GPST (week2101      0.0s)\n"),
              std::string::npos)
        << got;
}

TEST_F(Header, ShortForms) {
    obsset obs = header_obs();
    prcopt p = prcopt_default;
    p.posmode = PMODE_KINEMA;
    llh2xyz(-0.5, 9.75, 50.25, p.basexyz);
    solopt o = header_opt();
    const char* inp[] = {"rover.obs"};
    char sol[MAXSOLMSG + 1];

    // No header option: the reference position, then the titles directly.
    o.outheadopt = 0;
    ASSERT_EQ(outhead(path("a.pos").c_str(), inp, 1, &p, &o, &obs), 1);
    EXPECT_EQ(slurp(path("a.pos")), "% ref pos   : -0.500000000    9.750000000    50.2500\n" +
                                        std::string(sol, outsolheads(sol, &o)));
    // Single and PPP modes have no reference position.
    for (int mode : {PMODE_SINGLE, PMODE_MOVEB, PMODE_PPP_KINEMA}) {
        p.posmode = mode;
        ASSERT_EQ(outhead(path("b.pos").c_str(), inp, 1, &p, &o, &obs), 1);
        EXPECT_EQ(slurp(path("b.pos")), std::string(sol, outsolheads(sol, &o))) << mode;
    }
    // NMEA: an empty file (an earlier one is emptied).
    o.solformat = 3;
    ASSERT_EQ(outhead(path("b.pos").c_str(), inp, 1, &p, &o, &obs), 1);
    EXPECT_EQ(slurp(path("b.pos")), "");
    // No rover records: the header ends after the input lines.
    o = header_opt();
    obs.data.erase(obs.data.begin(), obs.data.begin() + 2);
    ASSERT_EQ(outhead(path("c.pos").c_str(), inp, 1, &p, &o, &obs), 1);
    EXPECT_EQ(slurp(path("c.pos")), "% program   : PELLORIN ver.ovelta r27K\n"
                                    "% inp file  : rover.obs\n"
                                    "\n% no rover obs data\n");
    // A path that cannot be created.
    std::string bad = write("file", "x") + "/out.pos";
    lastmsg.clear();
    EXPECT_EQ(outhead(bad.c_str(), inp, 1, &p, &o, &obs), 0);
    EXPECT_EQ(lastmsg, "error : open output file " + bad);
}

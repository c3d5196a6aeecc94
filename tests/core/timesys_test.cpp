// Time conversions against published dates, leap seconds, time texts and the
// fixed-column helpers.
#include "core/timesys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

gnsstime ep2t(double y, double m, double d, double hh = 0, double mm = 0, double ss = 0) {
    const double ep[6] = {y, m, d, hh, mm, ss};
    return epoch2time(ep);
}

std::string str(gnsstime t, int n) {
    char s[40];
    return time2str(t, s, n);
}

bool iszero(gnsstime t) { return t.time == 0 && t.sec == 0.0; }

}  // namespace

TEST(Calendar, EpochToTimeKnownValuesAndRange) {
    // Unix times of well-known dates.
    EXPECT_EQ(ep2t(1970, 1, 1).time, 0);
    EXPECT_EQ(ep2t(2000, 1, 1).time, 946684800);
    EXPECT_EQ(ep2t(2017, 1, 1).time, 1483228800);
    EXPECT_EQ(ep2t(2024, 2, 29, 12).time, 1709208000);
    EXPECT_EQ(ep2t(1980, 1, 6).time, GPST0_SEC);
    EXPECT_EQ(ep2t(1999, 8, 22).time, GST0_SEC);
    EXPECT_EQ(ep2t(2006, 1, 1).time, BDT0_SEC);
    // February 30 is March 2 (the day is not checked).
    EXPECT_EQ(ep2t(2017, 2, 30).time, ep2t(2017, 3, 2).time);
    // The second splits into whole seconds and fraction.
    gnsstime t = ep2t(2099, 12, 31, 23, 59, 59.5);
    EXPECT_EQ(t.time, 4102444799);
    EXPECT_DOUBLE_EQ(t.sec, 0.5);
    t = ep2t(2017, 1, 1, 0, 0, -0.25);
    EXPECT_EQ(t.time, 1483228799);
    EXPECT_DOUBLE_EQ(t.sec, 0.75);
    // Out of range, and values no integer can hold.
    const double bad[][6] = {{2100, 1, 1, 0, 0, 0},   {1969, 12, 31, 0, 0, 0},
                             {2017, 13, 1, 0, 0, 0},  {2017, 0, 1, 0, 0, 0},
                             {NAN, 1, 1, 0, 0, 0},    {2017, 1, 1e300, 0, 0, 0},
                             {2017, 1, 1, -1e30, 0, 0}, {2017, 1, 1, 0, NAN, 0},
                             {2017, 1, 1, 0, 0, INFINITY}, {2017, 1, 1, 0, 0, 1e300}};
    for (const auto& ep : bad) EXPECT_TRUE(iszero(epoch2time(ep))) << ep[0] << " " << ep[2];
}

TEST(Calendar, TimeToEpoch) {
    double ep[6];
    time2epoch(gnsstime{0, 0}, ep);
    EXPECT_EQ(std::vector<double>(ep, ep + 6), (std::vector<double>{1970, 1, 1, 0, 0, 0}));
    time2epoch(gnsstime{1709208000 + 3723, 0.25}, ep);  // 2024-02-29 13:02:03.25
    EXPECT_EQ(std::vector<double>(ep, ep + 6), (std::vector<double>{2024, 2, 29, 13, 2, 3.25}));
    // Round trip over the leap days and year ends of the whole range.
    for (int y = 1970; y <= 2099; y++) {
        const double days[][2] = {{1, 1}, {2, 28}, {2, 29}, {3, 1}, {12, 31}};
        for (const auto& d : days) {
            if (d[1] == 29 && y % 4 != 0) continue;
            gnsstime t = ep2t(y, d[0], d[1], 23, 59, 59);
            time2epoch(t, ep);
            ASSERT_EQ(ep[0], y);
            ASSERT_EQ(ep[1], d[0]);
            ASSERT_EQ(ep[2], d[1]);
            ASSERT_EQ(ep[5], 59);
        }
    }
}

// Every day from 1901 to 2199 against a day-by-day walk of the calendar with
// a leap year every fourth year (the rule the conversion uses throughout;
// Gregorian from 1901 to 2099), at the start and the end of the day.
TEST(Calendar, EveryDayAgainstACalendarWalk) {
    const int mlen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t days = -(69 * 365 + 17);  // 1901-01-01 in days from 1970-01-01
    for (int y = 1901; y <= 2199; y++) {
        int doy = 0;
        for (int m = 1; m <= 12; m++) {
            int n = mlen[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
            for (int d = 1; d <= n; d++, days++, doy++) {
                for (int64_t s : {int64_t{0}, int64_t{86399}}) {
                    gnsstime t{days * 86400 + s, 0.5};
                    double ep[6];
                    time2epoch(t, ep);
                    const double want[6] = {double(y), double(m), double(d), s ? 23.0 : 0.0,
                                            s ? 59.0 : 0.0, s ? 59.5 : 0.5};
                    ASSERT_EQ(std::vector<double>(ep, ep + 6),
                              std::vector<double>(want, want + 6))
                        << y << "-" << m << "-" << d;
                    // day of year from 1 January 0h; outside 1970-2099 from time 0
                    double t0 = y >= 1970 && y < 2100 ? double(days - doy) * 86400.0 : 0.0;
                    ASSERT_EQ(time2doy(t), (double(t.time) - t0 + 0.5) / 86400.0 + 1.0)
                        << y << "-" << m << "-" << d;
                }
            }
        }
    }
}

TEST(Calendar, AddDiffAndDayOfYear) {
    gnsstime t = timeadd(gnsstime{100, 0.75}, 0.5);
    EXPECT_EQ(t.time, 101);
    EXPECT_DOUBLE_EQ(t.sec, 0.25);
    t = timeadd(gnsstime{100, 0.25}, -0.5);
    EXPECT_EQ(t.time, 99);
    EXPECT_DOUBLE_EQ(t.sec, 0.75);
    EXPECT_DOUBLE_EQ(timediff(gnsstime{100, 0.25}, gnsstime{98, 0.75}), 1.5);
    // A shift no time can hold leaves the time unchanged.
    t = timeadd(gnsstime{100, 0.5}, NAN);
    EXPECT_EQ(t.time, 100);
    t = timeadd(gnsstime{100, 0.5}, 1e300);
    EXPECT_EQ(t.time, 100);

    EXPECT_DOUBLE_EQ(time2doy(ep2t(2017, 1, 1)), 1.0);
    EXPECT_DOUBLE_EQ(time2doy(ep2t(2016, 12, 31, 18)), 366.75);
    EXPECT_DOUBLE_EQ(time2doy(ep2t(2017, 3, 1, 12)), 60.5);
    EXPECT_DOUBLE_EQ(time2doy(ep2t(2016, 3, 1)), 61.0);
}

TEST(Weeks, PublishedWeekNumbers) {
    struct Case {
        double ep[6];
        int gpsweek;
        double gpstow;
    } cases[] = {
        {{1980, 1, 6, 0, 0, 0}, 0, 0},
        {{1999, 8, 22, 0, 0, 0}, 1024, 0},       // first week rollover
        {{2017, 1, 1, 0, 0, 0}, 1930, 0},
        {{2019, 4, 7, 0, 0, 0}, 2048, 0},        // second week rollover
        {{2024, 1, 1, 0, 0, 0}, 2295, 86400},    // a Monday
        {{2019, 4, 6, 23, 59, 59.5}, 2047, 604799.5},
    };
    for (const auto& c : cases) {
        gnsstime t = epoch2time(c.ep);
        int w = -1;
        EXPECT_DOUBLE_EQ(time2gpst(t, &w), c.gpstow);
        EXPECT_EQ(w, c.gpsweek);
        // Galileo weeks count from the first GPS rollover.
        EXPECT_DOUBLE_EQ(time2gst(t, &w), c.gpstow);
        EXPECT_EQ(w, c.gpsweek - 1024);
        gnsstime back = gpst2time(c.gpsweek, c.gpstow);
        EXPECT_EQ(back.time, t.time);
        EXPECT_DOUBLE_EQ(back.sec, t.sec);
        back = gst2time(c.gpsweek - 1024, c.gpstow);
        EXPECT_EQ(back.time, t.time);
    }
    EXPECT_EQ(time2gpst(ep2t(2017, 1, 1), nullptr), 0.0);  // week pointer may be absent

    // BeiDou time started at 2006-01-01 00:00:00 UTC, 14 s behind GPS time;
    // BeiDou week = GPS week - 1356.
    gnsstime bdt = gpst2bdt(utc2gpst(ep2t(2006, 1, 1)));
    int w = -1;
    EXPECT_DOUBLE_EQ(time2bdt(bdt, &w), 0.0);
    EXPECT_EQ(w, 0);
    gnsstime g = gpst2time(1930, 14.0);  // 2017-01-01 00:00:14 GPST
    EXPECT_DOUBLE_EQ(time2bdt(gpst2bdt(g), &w), 0.0);
    EXPECT_EQ(w, 1930 - 1356);
    EXPECT_EQ(bdt2gpst(bdt2time(574, 0)).time, g.time);

    // Time of week outside +-1e9 s is taken as 0; a negative one truncates.
    EXPECT_EQ(gpst2time(0, 2e9).time, GPST0_SEC);
    EXPECT_EQ(gpst2time(0, NAN).time, GPST0_SEC);
    gnsstime n = gpst2time(1, -0.5);
    EXPECT_EQ(n.time, GPST0_SEC + 604800);
    EXPECT_DOUBLE_EQ(n.sec, -0.5);
}

TEST(LeapSeconds, AroundTheEndOf2016) {
    // Before 2017-01-01 UTC GPS-UTC was 17 s, from then on 18 s.
    gnsstime g = utc2gpst(ep2t(2017, 1, 1));
    EXPECT_EQ(g.time, ep2t(2017, 1, 1, 0, 0, 18).time);
    g = utc2gpst(ep2t(2016, 12, 31, 23, 59, 59));
    EXPECT_EQ(g.time, ep2t(2017, 1, 1, 0, 0, 16).time);
    // The GPS second 00:00:17 falls in the inserted leap second; both it and
    // 00:00:18 map to UTC 00:00:00.
    EXPECT_EQ(gpst2utc(ep2t(2017, 1, 1, 0, 0, 17)).time, ep2t(2017, 1, 1).time);
    EXPECT_EQ(gpst2utc(ep2t(2017, 1, 1, 0, 0, 18)).time, ep2t(2017, 1, 1).time);
    EXPECT_EQ(gpst2utc(ep2t(2017, 1, 1, 0, 0, 16)).time, ep2t(2016, 12, 31, 23, 59, 59).time);
    // Published offsets at other dates: 13 s in 2000, 1 s in late 1981.
    EXPECT_EQ(timediff(utc2gpst(ep2t(2000, 6, 1)), ep2t(2000, 6, 1)), 13.0);
    EXPECT_EQ(timediff(utc2gpst(ep2t(1981, 12, 1)), ep2t(1981, 12, 1)), 1.0);
    // Before the first leap second nothing changes.
    EXPECT_EQ(utc2gpst(ep2t(1981, 6, 30)).time, ep2t(1981, 6, 30).time);
    EXPECT_EQ(gpst2utc(ep2t(1980, 1, 6)).time, ep2t(1980, 1, 6).time);
    // The fraction is kept.
    EXPECT_DOUBLE_EQ(utc2gpst(ep2t(2020, 1, 1, 0, 0, 0.25)).sec, 0.25);
    // For printing: a time that prints as GPS 00:00:18 with n decimals is
    // UTC 00:00:00, one that does not keeps its fraction of the leap second.
    const gnsstime near18 = ep2t(2017, 1, 1, 0, 0, 17.9999996);
    EXPECT_EQ(gpst2utc_n(near18, 3).time, ep2t(2017, 1, 1).time);
    EXPECT_EQ(gpst2utc_n(near18, 3).sec, 0.0);
    EXPECT_EQ(gpst2utc_n(near18, 9).time, ep2t(2017, 1, 1).time);
    EXPECT_NEAR(gpst2utc_n(near18, 9).sec, 0.9999996, 1e-9);
    EXPECT_EQ(gpst2utc_n(ep2t(2017, 1, 1, 0, 0, 16.9999996), 3).time, ep2t(2017, 1, 1).time);
    EXPECT_EQ(gpst2utc_n(ep2t(2017, 1, 1, 0, 0, 15.9999996), 3).time,
              ep2t(2016, 12, 31, 23, 59, 59).time);
}

// Every published leap second since GPS time began: GPS-UTC is n from the
// date on and n-1 in the last second before it; UTC -> GPS -> UTC returns the
// time, and the GPS second of the inserted leap second maps to the date too.
TEST(LeapSeconds, EveryPublishedLeapSecond) {
    const struct {
        int y, m, n;
    } rows[] = {
        {1981, 7, 1},  {1982, 7, 2},  {1983, 7, 3},  {1985, 7, 4},  {1988, 1, 5},
        {1990, 1, 6},  {1991, 1, 7},  {1992, 7, 8},  {1993, 7, 9},  {1994, 7, 10},
        {1996, 1, 11}, {1997, 7, 12}, {1999, 1, 13}, {2006, 1, 14}, {2009, 1, 15},
        {2012, 7, 16}, {2015, 7, 17}, {2017, 1, 18},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y * 100 + r.m);
        gnsstime at = ep2t(r.y, r.m, 1), before = timeadd(at, -1.0);
        EXPECT_EQ(timediff(utc2gpst(at), at), r.n);
        EXPECT_EQ(timediff(utc2gpst(before), before), r.n - 1);
        EXPECT_EQ(gpst2utc(utc2gpst(at)).time, at.time);
        EXPECT_EQ(gpst2utc(utc2gpst(before)).time, before.time);
        EXPECT_EQ(gpst2utc(timeadd(at, r.n - 1)).time, at.time);
    }
    // Later than the newest row: still 18 s.
    EXPECT_EQ(timediff(utc2gpst(ep2t(2099, 12, 31)), ep2t(2099, 12, 31)), 18.0);
}

TEST(LeapSeconds, ReadLeapsBothFormsAndKeepsTableOnFailure) {
    double saved[MAXLEAPS + 1][7];
    memcpy(saved, leaps, sizeof(leaps));
    std::string dir = testing::TempDir();
    std::string own = dir + "/leaps_own.txt", usno = dir + "/leaps_usno.txt",
                empty = dir + "/leaps_empty.txt";
    FILE* fp = fopen(own.c_str(), "w");
    fprintf(fp, "# test table\n2030 1 1 0 0 0 -19  # future\nnot a row\n2017 1 1 0 0 0 -18\n");
    fclose(fp);
    fp = fopen(usno.c_str(), "w");
    fprintf(fp,
            " 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S\n"
            " 2015 JUL  1 =JD 2457204.5  TAI-UTC=  36.0       S + (MJD - 41317.) X 0.0      S\n"
            " 2016 Jan  1 =JD 2457204.5  TAI-UTC=  99.0       S + (MJD - 41317.) X 0.0      S\n"
            " 2017 JAN  1 =JD 2457754.5  TAI-UTC=  37.0       S + (MJD - 41317.) X 0.0      S\n");
    fclose(fp);
    fp = fopen(empty.c_str(), "w");
    fprintf(fp, "# nothing\n\n");
    fclose(fp);

    ASSERT_EQ(read_leaps(own.c_str()), 1);
    EXPECT_EQ(leaps[0][0], 2030);
    EXPECT_EQ(leaps[1][6], -18);
    EXPECT_EQ(leaps[2][0], 0);
    EXPECT_EQ(timediff(utc2gpst(ep2t(2031, 1, 1)), ep2t(2031, 1, 1)), 19.0);

    ASSERT_EQ(read_leaps(usno.c_str()), 1);  // 1972 and "Jan" rows are skipped
    EXPECT_EQ(leaps[0][0], 2017);
    EXPECT_EQ(leaps[0][6], -18);  // 19 - 37
    EXPECT_EQ(leaps[1][0], 2015);
    EXPECT_EQ(leaps[1][1], 7);
    EXPECT_EQ(leaps[1][6], -17);
    EXPECT_EQ(leaps[2][0], 0);

    EXPECT_EQ(read_leaps(empty.c_str()), 0);
    EXPECT_EQ(read_leaps((dir + "/no_such_file").c_str()), 0);
    EXPECT_EQ(leaps[0][0], 2017);  // unchanged
    memcpy(leaps, saved, sizeof(leaps));
    remove(own.c_str());
    remove(usno.c_str());
    remove(empty.c_str());
}

TEST(Sidereal, MatchesPublishedValues) {
    const double d2r = M_PI / 180.0;
    // 2000-01-01 12:00 UT1: 280.46061837 deg.
    EXPECT_NEAR(utc2gmst(ep2t(2000, 1, 1, 12), 0.0), 280.46061837 * d2r, 1e-7);
    // 1987-04-10 0h UT: 13h10m46.3668s; 19h21m00s UT: 8h34m57.0896s.
    const double s2r = M_PI / 43200.0;
    EXPECT_NEAR(utc2gmst(ep2t(1987, 4, 10), 0.0), (13 * 3600 + 10 * 60 + 46.3668) * s2r, 1e-7);
    EXPECT_NEAR(utc2gmst(ep2t(1987, 4, 10, 19, 21), 0.0), (8 * 3600 + 34 * 60 + 57.0896) * s2r,
                1e-7);
    // UT1-UTC shifts the rotation by about 1.0027 sidereal seconds per second.
    double a = utc2gmst(ep2t(2017, 6, 1, 3), 0.0), b = utc2gmst(ep2t(2017, 6, 1, 3), 0.5);
    EXPECT_NEAR(b - a, 0.5 * 1.002737909350795 * s2r, 1e-9);
    // Always inside 0 to 2 pi, also before 2000.
    for (int y = 1970; y < 2100; y += 7) {
        double g = utc2gmst(ep2t(y, 3, 15, 23, 59, 59), 0.0);
        EXPECT_GE(g, 0.0);
        EXPECT_LT(g, 2 * M_PI);
    }
}

// The time-system names of RINEX, SP3 and clock files, one table for all
// their readers: each name's offset to GPS time in mid-2020 (UTC = GPST -
// 18 s, BDT = GPST - 14 s, TAI = GPST + 19 s; Galileo, QZSS and NavIC time
// are steered to GPS time).
TEST(TimeSystems, NamesAndTheirOffsetsToGpsTime) {
    const struct {
        const char* name;
        int tsys;
        double shift;  // GPS time less the time in that system, s
    } cases[] = {{"GPS", TSYS_GPS, 0.0}, {"GLO", TSYS_UTC, 18.0}, {"UTC", TSYS_UTC, 18.0},
                 {"GAL", TSYS_GAL, 0.0}, {"QZS", TSYS_QZS, 0.0},  {"BDT", TSYS_BDS, 14.0},
                 {"BDS", TSYS_BDS, 14.0}, {"IRN", TSYS_IRN, 0.0}, {"TAI", TSYS_TAI, -19.0},
                 {"GPST", TSYS_GPS, 0.0}, {"XYZ", -1, 0.0},       {"GP", -1, 0.0},
                 {"", -1, 0.0},          {"gps", -1, 0.0}};
    const gnsstime t = ep2t(2020, 6, 25, 10, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str2tsys(c.name), c.tsys);
        EXPECT_EQ(timediff(tsys2gpst(t, str2tsys(c.name)), t), c.shift);
        const gnsstime unset = tsys2gpst(gnsstime{}, c.tsys);
        EXPECT_EQ(unset.time, 0);
        EXPECT_EQ(unset.sec, 0.0);
    }
}

TEST(HostClock, TimegetOffsetAndWeekAdjustment) {
    using namespace std::chrono;
    double now = duration<double>(system_clock::now().time_since_epoch()).count();
    gnsstime t = timeget();
    EXPECT_NEAR(t.time + t.sec, now, 2.0);

    gnsstime target = ep2t(2030, 5, 5, 5, 5, 5.5);
    timeset(target);
    EXPECT_NEAR(timediff(timeget(), target), 0.0, 1.0);
    timereset();
    EXPECT_NEAR(timediff(timeget(), t), 0.0, 2.0);

    // With the host in GPS week 2345: 297 -> 2345, 298 -> 2346, 299 -> 1323.
    timeset(gpst2utc(gpst2time(2345, 300000.0)));
    EXPECT_EQ(adjgpsweek(297), 2345);
    EXPECT_EQ(adjgpsweek(298), 2346);
    EXPECT_EQ(adjgpsweek(299), 1323);
    EXPECT_EQ(adjgpsweek(2345), 2345);
    // A full week is never folded: 1300 (2004-12) and 1024 stay, though
    // 1024 weeks later lies before the host week.
    EXPECT_EQ(adjgpsweek(1300), 1300);
    EXPECT_EQ(adjgpsweek(1024), 1024);
    EXPECT_EQ(adjgpsweek(1023), 2047);
    timereset();
    // Before week 1560 the host week counts as 1560 (297 + 1024 = 1321 < 1561).
    timeset(gpst2utc(gpst2time(1000, 0.0)));
    EXPECT_EQ(adjgpsweek(297), 1321);
    EXPECT_EQ(adjgpsweek(537), 1561);
    EXPECT_EQ(adjgpsweek(2345), 2345);  // a full week ahead of the host clock
    timereset();

    uint32_t t0 = tickget();
    sleepms(30);
    sleepms(0);
    sleepms(-5);
    uint32_t dt = tickget() - t0;
    EXPECT_GE(dt, 29u);
    EXPECT_LT(dt, 5000u);
}

TEST(Text, Time2strCarriesIntoTheNextSecond) {
    struct Case {
        double ep[6];
        int n;
        const char* text;
    } cases[] = {
        {{2017, 1, 1, 0, 0, 0}, 3, "2017/01/01 00:00:00.000"},
        {{2017, 1, 1, 12, 0, 0.9996}, 3, "2017/01/01 12:00:01.000"},
        {{2017, 1, 1, 12, 0, 0.9996}, 4, "2017/01/01 12:00:00.9996"},
        {{2017, 1, 1, 12, 0, 0.9996}, 0, "2017/01/01 12:00:01"},
        {{2017, 1, 1, 12, 0, 0.25}, 0, "2017/01/01 12:00:00"},
        {{2017, 1, 1, 12, 0, 6.25}, 2, "2017/01/01 12:00:06.25"},
        // Carries through the minute, hour, day, month and year.
        {{2016, 12, 31, 23, 59, 59.9996}, 3, "2017/01/01 00:00:00.000"},
        {{2016, 2, 29, 23, 59, 59.99996}, 4, "2016/03/01 00:00:00.0000"},
        {{2017, 2, 28, 23, 59, 59.9999}, 2, "2017/03/01 00:00:00.00"},
        // A half second at no decimals never prints as 60.
        {{2017, 6, 30, 23, 59, 59.5}, 0, "2017/07/01 00:00:00"},
        // n is clamped to 0-12.
        {{2017, 1, 1, 1, 2, 3.5}, -3, "2017/01/01 01:02:04"},
        {{2017, 1, 1, 1, 2, 3.5}, 20, "2017/01/01 01:02:03.500000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(epoch2time(c.ep), c.n), c.text) << c.n;

    double ep[6];
    time2epoch_n(ep2t(2017, 12, 31, 23, 59, 59.9996), ep, 3);
    EXPECT_EQ(ep[0], 2018);
    EXPECT_EQ(ep[5], 0.0);
    time2epoch_n(ep2t(2017, 12, 31, 23, 59, 59.9996), ep, 4);
    EXPECT_EQ(ep[0], 2017);
}

// The time text agrees with the C library's formatting of the calendar
// fields for every number of decimals: random times, seconds on and next to
// the rounding ties of the last decimal, whole seconds.
TEST(Text, Time2strAgreesWithPrintf) {
    testutil::xorshift next{0xD1B54A32D192ED03ULL};
    for (int i = 0; i < 30000; i++) {
        gnsstime t{};
        t.time = static_cast<time_t>(next() % (86400ULL * 366 * 100));
        int n = static_cast<int>(next() % 13);
        double unit = std::pow(10.0, -n);
        uint64_t k = next() % static_cast<uint64_t>(std::pow(10.0, n));
        switch (i % 3) {
            case 0: t.sec = (static_cast<double>(k) + 0.5) * unit; break;  // near a tie
            case 1: t.sec = std::ldexp(static_cast<double>(next() >> 11), -53); break;
            default: t.sec = static_cast<double>(k) * unit; break;
        }
        if (t.sec >= 1.0) t.sec = 0.0;
        double ep[6];
        time2epoch_n(t, ep, n);
        char want[64];
        snprintf(want, sizeof(want), "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", ep[0], ep[1],
                 ep[2], ep[3], ep[4], n <= 0 ? 2 : n + 3, n <= 0 ? 0 : n, ep[5]);
        ASSERT_EQ(str(t, n), want) << t.time << " + " << t.sec << " n=" << n;
    }
    // other separators; fields that are not of the form are left to printf
    double ep[6] = {2021, 2, 5, 15, 43, 7.25};
    char s[40] = "untouched";
    ASSERT_EQ(epoch2text(ep, 2, ' ', ' ', s), 22);
    EXPECT_EQ(std::string(s, 22), "2021 02 05 15 43 07.25");
    const double bad[][6] = {{10000, 1, 1, 0, 0, 0}, {2021, 1, 1, 0, 0, -1.0},
                             {2021, 1, 1, 0, 0, 100.0}, {2021, 1, 1.5, 0, 0, 0},
                             {2021, 1, 1, 0, 0, 99.9999}};
    for (const auto& b : bad) {
        strcpy(s, "untouched");
        EXPECT_EQ(epoch2text(b, 3, '/', ':', s), 0) << b[0] << " " << b[2] << " " << b[5];
        EXPECT_STREQ(s, "untouched");
    }
}

TEST(Text, Setstr) {
    char buf[32];
    setstr(buf, "ABC \r\n", 10);
    EXPECT_STREQ(buf, "ABC");
    setstr(buf, "ABC \r\n", 2);
    EXPECT_STREQ(buf, "AB");
    setstr(buf, "A B\t ", 5);
    EXPECT_STREQ(buf, "A B");
    setstr(buf, "ABC", 0);
    EXPECT_STREQ(buf, "");
    setstr(buf, "ABC", -1);
    EXPECT_STREQ(buf, "");
}

TEST(Text, Str2num) {
    const char* line = "  -1.5D+02  2.5d-1 12345";
    EXPECT_DOUBLE_EQ(str2num(line, 0, 10), -150.0);
    EXPECT_DOUBLE_EQ(str2num(line, 10, 8), 0.25);
    EXPECT_DOUBLE_EQ(str2num(line, 19, 3), 123.0);   // only the field's columns
    EXPECT_DOUBLE_EQ(str2num(line, 19, 100), 12345.0);  // stops at the end
    EXPECT_EQ(str2num(line, 24, 5), 0.0);             // at the end: empty
    EXPECT_EQ(str2num(line, 30, 5), 0.0);             // beyond the end
    EXPECT_EQ(str2num(line, -1, 5), 0.0);
    EXPECT_EQ(str2num(line, 0, 256), 0.0);
    EXPECT_EQ(str2num("   abc", 0, 6), 0.0);
    EXPECT_EQ(str2num("      ", 0, 6), 0.0);
    EXPECT_EQ(str2num("  nan inf", 0, 9), 0.0);       // no non-finite values
    EXPECT_EQ(str2num("1e999", 0, 5), 0.0);
    // no numbers of these formats: blank, not the value sscanf takes
    EXPECT_EQ(str2num(" 0x1p3", 0, 6), 0.0);
    EXPECT_EQ(str2num(" 12.5x", 0, 6), 0.0);
    EXPECT_EQ(str2num("  1 5 ", 0, 6), 0.0);
    EXPECT_EQ(str2num("1.5D+ ", 0, 6), 0.0);
    EXPECT_DOUBLE_EQ(str2num(" 1.5D+1 ", 0, 8), 15.0);
}

// str2num gives what sscanf "%lf" of the field (D exponents as E) gives, bit
// for bit, for fields of blanks around one decimal number; any other form
// (hexadecimal, a letter or second number after it, non-finite values) is 0.
TEST(Text, Str2numEqualsSscanfOfTheNumberField) {
    auto reference = [](const std::string& f) {
        if (!testutil::is_number_field(f)) return 0.0;
        std::string c = f;
        for (char& ch : c) {
            if (ch == 'd' || ch == 'D') ch = 'E';
        }
        double v;
        if (sscanf(c.c_str(), "%lf", &v) != 1 || !std::isfinite(v)) return 0.0;
        return v;
    };
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    const char* fields[] = {"  -2145.436915", "123456789012345", "1234567890123456", "0.1",
                            "-0.000", "+7.", ".25", ".", "-", "1.5.2", "12 34", "12x",
                            "\t3.25\n", "0.123456789012345", "99999999.999999", "1,5"};
    for (const char* f : fields) {
        EXPECT_TRUE(same(str2num(f, 0, (int)strlen(f)), reference(f))) << "'" << f << "'";
    }
    std::mt19937 rng(4242);
    const char alphabet[] = "0123456789012345678901234567890123456789   ..-+eEdx";
    for (int k = 0; k < 200000; k++) {
        std::string f;
        int m = 1 + (int)(rng() % 24);
        for (int i = 0; i < m; i++) f += alphabet[rng() % (sizeof(alphabet) - 1)];
        ASSERT_TRUE(same(str2num(f.c_str(), 0, m), reference(f))) << "'" << f << "'";
    }
}

TEST(Text, Str2time) {
    gnsstime t{7, 0.0};
    EXPECT_EQ(str2time("xx 21 3 5 10 30 15.5", 2, 30, &t), 0);
    EXPECT_EQ(t.time, ep2t(2021, 3, 5, 10, 30, 15).time);
    EXPECT_DOUBLE_EQ(t.sec, 0.5);
    EXPECT_EQ(str2time(" 79 1 1 0 0 0", 0, 20, &t), 0);
    EXPECT_EQ(t.time, ep2t(2079, 1, 1).time);
    EXPECT_EQ(str2time(" 80 1 1 0 0 0", 0, 20, &t), 0);
    EXPECT_EQ(t.time, ep2t(1980, 1, 1).time);
    EXPECT_EQ(str2time("2017 01 01 00 00 00.0000000extra", 0, 27, &t), 0);
    EXPECT_EQ(t.time, ep2t(2017, 1, 1).time);
    // The field ends at column i+n: the sixth number is cut off.
    EXPECT_EQ(str2time("2017 1 1 0 0 5", 0, 12, &t), -1);
    // Bad year or month: zero time, status 0.
    EXPECT_EQ(str2time("2100 1 1 0 0 0", 0, 20, &t), 0);
    EXPECT_TRUE(iszero(t));
    EXPECT_EQ(str2time("2017 13 1 0 0 0", 0, 20, &t), 0);
    EXPECT_TRUE(iszero(t));
    // Values no integer can hold give the zero time, never undefined behaviour.
    const char* bad[] = {"1e300 1 1 0 0 0", "2017 1 1e300 0 0 0", "nan 1 1 0 0 0",
                         "2017 1 1 0 inf 0", "2017 1 1 0 0 1e308", "-1e308 1 1 0 0 0",
                         "2017 1e20 1 0 0 0"};
    for (const char* s : bad) {
        t = gnsstime{7, 0.0};
        EXPECT_EQ(str2time(s, 0, 40, &t), 0) << s;
        EXPECT_TRUE(iszero(t)) << s;
    }
    // Errors leave t untouched.
    t = gnsstime{7, 0.0};
    EXPECT_EQ(str2time("2017 1 1 0 0", 0, 20, &t), -1);
    EXPECT_EQ(str2time("2017 1 1 0 0 0", -1, 20, &t), -1);
    EXPECT_EQ(str2time("2017 1 1 0 0 0", 20, 20, &t), -1);
    std::string longline(300, ' ');
    longline += "2017 1 1 0 0 0";
    EXPECT_EQ(str2time(longline.c_str(), 256, 40, &t), -1);
    EXPECT_EQ(t.time, 7);
}

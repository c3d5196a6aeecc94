// Epoch loop of the post-processing driver: rover and base epochs, SBAS
// and SSR corrections, satellite selection, the engine, solution output or
// storage, and time-mark lines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/bits.h"
#include "core/paths.h"
#include "post/postpos.h"
#include "post/postpos_state.h"
#include "rtcm/rtcm.h"
#include "engine/rtkpos.h"
#include "orbit/sbascorr.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

// Two base epochs whose distances from the rover epoch differ by less than
// this are equally near (s).
constexpr double DTTOL_EQUAL = 1e-9;

// Quality rank for the single static solution by quality 0-7 (lower better).
constexpr int solqrank[8] = {6, 1, 2, 3, 4, 5, 1, 6};

// Moves *i to the first record of receiver rcv at or after it (dir 1) or
// at or before it (dir -1); outside the records when none is left.
void seekrcv(const obsset* obs, int* i, int rcv, int dir) {
    const int n = static_cast<int>(obs->data.size());
    for (; *i >= 0 && *i < n; *i += dir) {
        if (obs->data[*i].rcv == rcv) break;
    }
}

// The record count of the epoch of receiver rcv whose first record in the
// direction dir is at i (the run of receiver-rcv records within the epoch
// tolerance of it); 0 when i is outside the records.
int epochrun(const obsset* obs, int i, int rcv, int dir) {
    const int n = static_cast<int>(obs->data.size());
    int m = 0;
    for (; i + dir * m >= 0 && i + dir * m < n; m++) {
        const obsrec& o = obs->data[i + dir * m];
        if (o.rcv != rcv || dir * timediff(o.time, obs->data[i].time) > DTTOL_POS) break;
    }
    return m;
}

// The epoch of receiver rcv at or after *i (dir 1) or at or before it (dir
// -1): *i moves to its first record in that direction; returns its record
// count, 0 when none is left.
int nextobs(const obsset* obs, int* i, int rcv, int dir) {
    seekrcv(obs, i, rcv, dir);
    return epochrun(obs, *i, rcv, dir);
}

// nextobs of the base (receiver 2). A search that passed over records is
// kept, and one from the record it started from (in the same direction)
// takes its answer without passing over them again.
int nextbase(postsession& S, int* i, int dir) {
    const obsset* obs = &S.allobs;
    basescan& c = S.basescans[dir > 0];
    if (c.data == obs->data.data() && c.n == obs->data.size() && c.from == *i) {
        *i = c.to;
    } else if (const int from = *i; seekrcv(obs, i, 2, dir), *i != from) {
        S.basepassed += dir * (*i - from);
        c = {obs->data.data(), obs->data.size(), from, *i};
    }
    return epochrun(obs, *i, 2, dir);
}

// Storage index of the first record of the epoch of m records found at i.
int epochstart(int i, int m, int dir) { return dir > 0 ? i : i - m + 1; }

// Moves ibase to the base epoch for the rover epoch at time tr; its record
// count (0 when ibase is outside the observations or no base epoch is left).
int choosebase(postsession& S, const prcopt* popt, gnsstime tr) {
    const obsset* obs = &S.allobs;
    const int n = static_cast<int>(obs->data.size());
    const int dir = S.reverse ? -1 : 1;
    if (S.ibase < 0 || S.ibase >= n) return 0;
    if (popt->timeinterp) {
        // the first base epoch not before the rover epoch (in the direction
        // of the pass); the engine interpolates
        for (;;) {
            int k = S.ibase;
            int nb = nextbase(S, &k, dir);
            if (nb <= 0) break;
            S.ibase = k;
            if (dir * timediff(obs->data[k].time, tr) > -DTTOL_POS) break;
            if (k + dir * nb < 0 || k + dir * nb >= n) break;
            S.ibase = k + dir * nb;
        }
    } else {
        // the nearest base epoch, the later one at equal distance. Distances
        // within DTTOL_EQUAL are equal: times with fractional seconds carry
        // rounding errors of about 1e-15 s, which would otherwise decide.
        double d = std::fabs(timediff(obs->data[S.ibase].time, tr));
        int j = S.ibase;
        for (;;) {
            int k = j;
            int nb = nextbase(S, &k, dir);
            if (nb <= 0) break;
            double dk = std::fabs(timediff(obs->data[k].time, tr));
            if (dk > d + DTTOL_EQUAL) break;
            S.ibase = k;
            d = dk;
            j = k + dir * nb;
        }
    }
    return nextbase(S, &S.ibase, dir);
}

// Chooses the base epoch for the rover epoch at time tr and appends its
// records to buf (nu rover records held), with the slips carried to them.
// Returns the new record count.
int basepoch(postsession& S, const prcopt* popt, gnsstime tr, obsrec* buf, int nu) {
    const int dir = S.reverse ? -1 : 1;
    const int nb = choosebase(S, popt, tr);
    const int first = epochstart(S.ibase, nb, dir);
    const bool carried = S.baseslips.size() == S.allobs.data.size();
    for (int k = 0; k < nb && nu < MAXOBSBUF; k++) {
        obsrec& o = buf[nu++];
        o = S.allobs.data[first + k];
        if (!carried) continue;
        for (int f = 0; f < NSLOT; f++) {
            if (S.baseslips[first + k] >> f & 1) o.lli[f] |= 1;
        }
    }
    return nu;
}

}  // namespace

// The base epochs a pass pairs with rover epochs are only some of them when
// the base logs more often than the rover (or with -ti, which picks the
// rover's epochs only): a slip flagged on a base record the engine never
// receives is carried to the satellite's next record in time that it does
// receive, so that forward (the flag of the record received) and backward
// (the flag of the later of two records) the engine sees a slip between
// the two records it uses. The pairing is that of the pass, from its
// cursors, as inputobs will make it.
void carrybaseslips(postsession& S, const prcopt* popt) {
    const obsset* obs = &S.allobs;
    const int n = static_cast<int>(obs->data.size());
    const int dir = S.reverse ? -1 : 1;
    static_assert(NSLOT < 8, "the slip bits of the slots and the paired mark share a byte");
    constexpr uint8_t PAIRED = 0x80;
    std::vector<uint8_t>& v = S.baseslips;
    v.assign(obs->data.size(), 0);
    // a pass starts its base searches afresh (the records may be new ones
    // where the last pass's were)
    for (basescan& c : S.basescans) c = {};
    S.basepassed = 0;
    const int irover = S.irover, ibase = S.ibase;
    for (;;) {
        int m = nextobs(obs, &S.irover, 1, dir);
        if (m <= 0) break;
        const int nu = m < MAXOBSBUF ? m : MAXOBSBUF;
        const int nb = choosebase(S, popt, obs->data[S.irover].time);
        const int first = epochstart(S.ibase, nb, dir);
        for (int k = 0; k < nb && nu + k < MAXOBSBUF; k++) v[first + k] = PAIRED;
        S.irover += dir * m;
    }
    S.irover = irover;
    S.ibase = ibase;
    // The records are in time order: each satellite's pending slips go to
    // its next paired record. Slips before its first paired record lie
    // between no two records the engine uses: they are not carried (on the
    // first base epoch of a pass with interpolation, an end of the engine's
    // first interpolations, they would stop it interpolating that satellite).
    std::vector<uint8_t> pending(MAXSAT, 0), seen(MAXSAT, 0);
    for (int i = 0; i < n; i++) {
        const obsrec& o = obs->data[i];
        if (o.rcv != 2 || o.sat < 1 || o.sat > MAXSAT) continue;
        uint8_t& p = pending[o.sat - 1];
        if (v[i] & PAIRED) {
            v[i] = p;
            p = 0;
            seen[o.sat - 1] = 1;
        } else if (seen[o.sat - 1]) {
            for (int f = 0; f < NSLOT; f++) p |= static_cast<uint8_t>((o.lli[f] & 1) << f);
        }
    }
    for (uint8_t& b : v) b &= static_cast<uint8_t>(~PAIRED);
}

// The next rover epoch with its base epoch into buf; the record count, 0
// when no rover epoch is left.
int inputobs(postsession& S, const prcopt* popt, obsrec* buf) {
    const obsset* obs = &S.allobs;
    const int dir = S.reverse ? -1 : 1;
    TRACE(3, "\ninfunc  : dir=%d iobsu=%d iobsr=%d isbs=%d\n", S.reverse, S.irover, S.ibase,
          S.isbasmsg);
    int m = nextobs(obs, &S.irover, 1, dir);
    if (m <= 0) return 0;
    int first = epochstart(S.irover, m, dir);
    int nu = 0;
    for (int k = 0; k < m && nu < MAXOBSBUF; k++) buf[nu++] = obs->data[first + k];
    int nr = basepoch(S, popt, obs->data[S.irover].time, buf, nu);
    S.irover += dir * m;
    return nr;
}

namespace {

// SBAS messages due at time t into the navigation data.
void feedsbas(postsession& S, gnsstime t) {
    const int nmsg = static_cast<int>(S.sbasmsgs.msgs.size());
    auto feed = [&S](const sbsmsg& msg) {
        if (getbitu(msg.msg, 8, 6) != 9) sbsupdatecorr(&msg, &S.navs);
    };
    if (!S.reverse) {
        for (; S.isbasmsg < nmsg; S.isbasmsg++) {
            const sbsmsg& msg = S.sbasmsgs.msgs[S.isbasmsg];
            feed(msg);
            if (timediff(gpst2time(msg.week, msg.tow), t) > -1.0 - DTTOL_POS) break;
        }
    } else {
        for (; S.isbasmsg >= 0 && S.isbasmsg < nmsg; S.isbasmsg--) {
            const sbsmsg& msg = S.sbasmsgs.msgs[S.isbasmsg];
            feed(msg);
            if (timediff(gpst2time(msg.week, msg.tow), t) < 1.0 + DTTOL_POS) break;
        }
    }
}

// Reads the session's RTCM 3 input into the SSR store once: the path is
// expanded at each rover epoch of the session, and each file it names is
// read whole, its decoder dated by the first epoch that names it.
void loadssr(postsession& S) {
    ssrstore& st = S.ssrs;
    if (st.loaded) return;
    if (S.rtcmfile[0]) {
        const bool keywords = strchr(S.rtcmfile, '%') != nullptr;
        gnsstime last{};
        for (const obsrec& o : S.allobs.data) {
            if (o.rcv != 1) continue;
            if (last.time != 0 && timediff(o.time, last) <= DTTOL_POS) continue;
            last = o.time;
            char path[MAXPATH];
            reppath(S.rtcmfile, path, o.time, "", "");
            if (strcmp(path, S.rtcmopen) == 0) continue;
            copystr(S.rtcmopen, path);
            // decompressed first when its name asks for it (x.rtcm3.gz)
            // (a path with time keywords names no file the input readers
            // could say it of)
            uncfile uf;
            const int uncfailed = rtk_uncompress_failures();
            int n = 0;
            if (FILE* fp = open_unc(path, &uf)) {
                TRACE(2, "rtcm file open: %s\n", path);
                n = readssrf(&st, &S.rtcm, fp, o.time);
                close_unc(&uf);
                TRACE(3, "loadssr: %s %d correction sets\n", path, n);
            }
            if (rtk_uncompress_failures() != uncfailed) {
                say_undecompressed(path);
            } else if (n == 0) {
                showmsg("warning : no SSR corrections read from %s", path);
            }
            if (!keywords) break;
        }
    }
    sortssr(&st, &S.navs);
}

// Keeps the records of selected, not excluded satellites; their count.
int selsats(obsrec* obs, int n, const prcopt* popt) {
    int k = 0;
    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        if (!(satsys(sat, nullptr) & popt->navsysbits)) continue;
        if (popt->satexcl[sat - 1] == 1) continue;
        obs[k++] = obs[i];
    }
    return k;
}

// Removes the SSR phase biases from the carrier phases.
void corrphasebias(obsrec* obs, int n, const navset* nav) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < NFREQ; j++) {
            uint8_t code = obs[i].code[j];
            if (code == 0 || code > MAXCODE || obs[i].cp[j] == 0.0) continue;
            double f = sat2freq(obs[i].sat, code, nav);
            if (f == 0.0) continue;
            obs[i].cp[j] -= nav->ssr[obs[i].sat - 1].pbias[code - 1] * f / CLIGHT;
        }
    }
}

int rank(const int* table, int q) { return table[q >= 0 && q < 8 ? q : 0]; }

// The base position of the epoch's solution. A moving base observed before
// or after the rover (by the solution's age) has since moved on by its
// velocity: the baseline is the one at the rover's time.
void solbase(const rtkctr* rtk, double* rb) {
    const bool moveb = rtk->opt.posmode == PMODE_MOVEB;
    for (int i = 0; i < 3; i++) {
        rb[i] = rtk->basepos[i] + (moveb ? rtk->basevel[i] * rtk->sol.age : 0.0);
    }
}

}  // namespace

void antdelat(postsession& S, const obsrec* obs, int n, rtkctr* rtk) {
    for (int i = 0; i < 2; i++) {
        const std::vector<antdelta>& v = S.antdels[i];
        if (v.empty()) continue;
        const obsrec* o =
            std::find_if(obs, obs + n, [i](const obsrec& r) { return r.rcv == i + 1; });
        if (o == obs + n) continue;
        const gnsstime t = o->time;
        // the deltas are in time order: the last one not after t (within
        // the epoch tolerance), else the first
        const auto next = std::partition_point(v.begin() + 1, v.end(), [&](const antdelta& a) {
            S.antlooked++;
            return timediff(a.time, t) <= DTTOL_POS;
        });
        const size_t k = static_cast<size_t>(next - v.begin()) - 1;
        std::copy(v[k].enu, v[k].enu + 3, rtk->opt.antdel[i]);
        rtk->opt.antpcv[i] = v[k].pcv;
    }
}

// Every solution is written, except in static modes with out-solstatic single.
int allsols(const prcopt* popt, const solopt* sopt) {
    bool stat = popt->posmode == PMODE_STATIC || popt->posmode == PMODE_STATIC_START ||
                popt->posmode == PMODE_PPP_STATIC;
    return !(sopt->solstatic == 1 && stat);
}

// The engine interpolates a base epoch that is not synchronous with its
// rover epoch along the line through it and the base epoch it saved, which
// it replaces only by a synchronous one: when a pass pairs rover epochs
// with base epochs off the rover's times (a rover thinned below the base's
// rate, base epochs missing, clocks steered apart), that saved epoch goes
// stale and the line no longer brackets the rover epoch. The epoch saved
// is here made the base epoch before the paired one in the direction of
// the pass (none: nothing saved, so the engine saves the paired one), so
// that the two enclose the rover time. Only with interpolation, and only
// for a paired epoch that is not synchronous.
void savebase(postsession& S, const prcopt* popt, const obsrec* buf, int n, rtkctr* rtk) {
    if (!popt->timeinterp) return;
    int j = 0;
    while (j < n && buf[j].rcv != 2) j++;
    if (j == 0 || j >= n || std::fabs(timediff(buf[0].time, buf[j].time)) < DTTOL_POS) return;
    const int dir = S.reverse ? -1 : 1;
    int k = S.ibase - dir;
    const int m = nextbase(S, &k, -dir);
    const int first = epochstart(k, m, -dir);
    const int ns = std::min(m, MAXOBS);
    for (int i = 0; i < ns; i++) rtk->savedbase[i] = S.allobs.data[first + i];
    rtk->nsavedbase = ns;
    if (ns > 0 && !strstr(popt->pppopt, "-ENA_FCB")) corrphasebias(rtk->savedbase, ns, &S.navs);
}

int invalidtmline(char* buff, const solopt* sopt, gnsstime time) {
    gnsstime t = time;
    int p = sopt->timendec < 0 ? 0 : sopt->timendec > 20 ? 20 : sopt->timendec;
    if (sopt->timesys >= 1) t = gpst2utc_n(t, p);
    if (sopt->timesys == 2) t = timeadd(t, 9 * 3600.0);
    char s[64];
    if (sopt->timeform != 0) {
        time2str(t, s, p);
    } else {
        int week = 0;
        double tow = time2gpst_n(t, &week, p);
        snprintf(s, sizeof(s), "%4d   %*.*f", week, sopt->timendec <= 0 ? 6 : p + 7, p, tow);
    }
    return snprintf(buff, 100, "%s   Q=0, Time mark is not valid\n", s);
}

void outinvalidtm(FILE* fptm, const solopt* sopt, gnsstime time) {
    char buff[100];
    int len = invalidtmline(buff, sopt, time);
    if (fptm && len > 0) fwrite(buff, static_cast<size_t>(len < 100 ? len : 99), 1, fptm);
}

void fillsoltm(solrec* out, const solrec* s1, const solrec* s2, gnsstime t) {
    *out = *s1;
    if (s1->stat == SOLQ_NONE || s2->stat == SOLQ_NONE) {
        out->stat = SOLQ_NONE;
    } else {
        out->stat = s1->stat > s2->stat ? s1->stat : s2->stat;
    }
    out->ns = s1->ns < s2->ns ? s1->ns : s2->ns;
    out->ratio = s1->ratio < s2->ratio ? s1->ratio : s2->ratio;
    out->time = t;
    double dt = timediff(s2->time, s1->time);
    double a = dt != 0.0 ? timediff(t, s1->time) / dt : 0.0;
    for (int i = 0; i < 6; i++) out->rr[i] = s1->rr[i] + (s2->rr[i] - s1->rr[i]) * a;
    // A mark between the two solutions is known no better than the less
    // certain of them, whose quality it takes: with the other's covariances
    // a mark between a fix and a float epoch read as float with the fix's
    // millimetres.
    double v1 = 0.0, v2 = 0.0;
    for (int i = 0; i < 3; i++) {
        v1 += s1->qr[i];
        v2 += s2->qr[i];
    }
    if (v2 > v1) {
        std::copy(s2->qr, s2->qr + 6, out->qr);
        std::copy(s2->qv, s2->qv + 6, out->qv);
    }
}

void outsoltm(FILE* fptm, const solopt* sopt, const solrec* s1, const solrec* s2, gnsstime t,
              const double* rb1, const double* rb2) {
    if (s1->stat == SOLQ_NONE || s2->stat == SOLQ_NONE) {
        outinvalidtm(fptm, sopt, t);
        return;
    }
    solrec tm{};
    fillsoltm(&tm, s1, s2, t);
    // the base taken to the mark as the rover is (a moving base moves
    // between the epochs; a fixed one gives its own position)
    solrec b1{}, b2{}, bt{};
    std::copy(rb1, rb1 + 3, b1.rr);
    std::copy(rb2, rb2 + 3, b2.rr);
    b1.time = s1->time, b2.time = s2->time;
    fillsoltm(&bt, &b1, &b2, t);
    outsol(fptm, &tm, bt.rr, sopt);
}

void procpos(FILE* fp, FILE* fptm, const prcopt* popt, const solopt* sopt, rtkctr* rtk,
             int mode) {
    postsession& S = pps();
    std::vector<obsrec> buf;
    try {
        buf.resize(MAXOBSBUF);
    } catch (const std::bad_alloc&) {
        TRACE(2, "procpos: memory allocation failure\n");
        return;
    }
    TRACE(3, "procpos : mode=%d\n", mode);
    const int every = allsols(popt, sopt);
    solrec sol{}, oldsol{}, tmsol{}, markedsol{};
    double rb[3] = {0}, oldrb[3] = {0}, markedrb[3] = {0}, rbstat[3] = {0};
    gnsstime tstat{};
    bool havestat = false;
    if (S.rtcmfile[0]) loadssr(S);
    carrybaseslips(S, popt);
    char tstr[40];
    const int nobs = static_cast<int>(S.allobs.data.size());
    // The rover's marks after its last epoch have no solution after them:
    // each has the line of a mark without a solution, as one before the
    // first epoch has, in the order of the pass (a backward one meets them
    // first).
    auto outtailmarks = [&] {
        if (mode != 0 || !every) return;
        for (size_t k = 0; k < S.tailmarks.size(); k++) {
            outinvalidtm(fptm, sopt, S.tailmarks[S.reverse ? S.tailmarks.size() - 1 - k : k]);
        }
    };
    if (S.reverse) outtailmarks();

    for (;;) {
        if (S.irover >= 0 && S.irover < nobs) {
            gnsstime t = S.allobs.data[S.irover].time;
            settime(t);
            if (checkbrk("processing : %s Q=%d", time2str(t, tstr, 0), rtk->sol.stat)) {
                S.aborted = 1;
                showmsg("aborted");
                break;
            }
        }
        int n = inputobs(S, popt, buf.data());
        if (n <= 0) break;
        savebase(S, popt, buf.data(), n, rtk);
        feedsbas(S, buf[0].time);
        if (S.rtcmfile[0]) ssrat(&S.ssrs, buf[0].time, &S.navs);
        // the time mark of an epoch without a solution
        auto failedmark = [&](gnsstime mark) {
            if (mark.time == 0) return;
            if (mode == 0) {
                outinvalidtm(fptm, sopt, mark);
            } else if (!S.reverse) {
                // every one, as a forward run writes every one (a store
                // of 100 dropped the later ones without a word)
                try {
                    S.badmarks.push_back(mark);
                } catch (const std::bad_alloc&) {
                    TRACE(2, "procpos: no room for a failed time mark\n");
                }
            }
        };
        // The rover's mark, carried by its records: an epoch whose rover
        // records are all deselected has no solution, and its mark fails
        // with it (the engine, given no rover record, knows of none).
        const gnsstime mark = buf[0].rcv == 1 ? buf[0].eventime : gnsstime{};
        n = selsats(buf.data(), n, popt);
        if (n <= 0) {
            failedmark(mark);
            continue;
        }
        if (!strstr(popt->pppopt, "-ENA_FCB")) corrphasebias(buf.data(), n, &S.navs);
        antdelat(S, buf.data(), n, rtk);

        if (!rtkpos(rtk, buf.data(), n, &S.navs)) {
            failedmark(buf[0].rcv == 1 ? rtk->sol.eventime : mark);
            continue;
        }
        if (mode == 1) {
            std::vector<storedsol>& store = S.reverse ? S.solbwd : S.solfwd;
            if (static_cast<int>(store.size()) >= S.nepochs) break;
            storedsol s{};
            s.sol = rtk->sol;
            solbase(rtk, s.rb);
            try {
                store.push_back(s);
            } catch (const std::bad_alloc&) {
                break;
            }
            continue;
        }
        sol = rtk->sol;
        solbase(rtk, rb);
        if (every) {
            if (outsol(fp, &sol, rb, sopt) > 0) S.nsolout++;
        } else if (!havestat) {
            havestat = true;
            tmsol = sol;
            for (int i = 0; i < 3; i++) rbstat[i] = rb[i];
            tstat = sol.time;
        } else if (rank(solqrank, sol.stat) <= rank(solqrank, tmsol.stat)) {
            tmsol = sol;
            for (int i = 0; i < 3; i++) rbstat[i] = rb[i];
            if (timediff(sol.time, tstat) < 0.0) tstat = sol.time;
        }
        // A mark comes with the first epoch after it: forward it lies
        // between the previous solution and this one; backward between this
        // one and the next solution (the earlier epoch), so it waits for it.
        // Lines carry the base positions of the two epochs, as their
        // solution lines do (the baseline form writes nothing without one).
        if (S.reverse) {
            if (markedsol.eventime.time != 0 && every) {
                outsoltm(fptm, sopt, &sol, &markedsol, markedsol.eventime, rb, markedrb);
            }
            markedsol = sol.eventime.time != 0 ? sol : solrec{};
            std::copy(rb, rb + 3, markedrb);
        } else if (sol.eventime.time != 0 && every) {
            outsoltm(fptm, sopt, &oldsol, &sol, sol.eventime, oldrb, rb);
        }
        oldsol = sol;
        std::copy(rb, rb + 3, oldrb);
    }
    if (mode == 0 && markedsol.eventime.time != 0 && every) {
        // a mark before the first solution: no earlier solution to pair with
        solrec none{};
        outsoltm(fptm, sopt, &none, &markedsol, markedsol.eventime, markedrb, markedrb);
    }
    if (!S.reverse) outtailmarks();
    if (mode == 0 && !every && havestat) {
        tmsol.time = tstat;
        if (outsol(fp, &tmsol, rbstat, sopt) > 0) S.nsolout++;
    }
    S.baseslips = {};
}

namespace {

template <class T, size_t N>
void copyarr(T (&d)[N], const T (&s)[N]) {
    std::copy(s, s + N, d);
}

// Copies the members of a correction set other than its biases and update
// flag between an ssrrec and a store entry (either way).
template <class D, class S>
void copyset(D* d, const S& s) {
    copyarr(d->t0, s.t0);
    copyarr(d->udi, s.udi);
    copyarr(d->iod, s.iod);
    d->iode = s.iode;
    d->iodcrc = s.iodcrc;
    d->ura = s.ura;
    d->refd = s.refd;
    copyarr(d->deph, s.deph);
    copyarr(d->ddeph, s.ddeph);
    copyarr(d->dclk, s.dclk);
    d->hrclk = s.hrclk;
    d->yaw_ang = s.yaw_ang;
    d->yaw_rate = s.yaw_rate;
}

// the members copied by copyset and unpackssr, in the record's order
struct ssrmirror {
    gnsstime t0[6];
    double udi[6];
    int32_t iod[6];
    int32_t iode, iodcrc, ura, refd;
    double deph[3], ddeph[3], dclk[3], hrclk;
    float cbias[MAXCODE];
    double pbias[MAXCODE];
    float stdpb[MAXCODE];
    double yaw_ang, yaw_rate;
    uint8_t update;
};
static_assert(sizeof(ssrmirror) == sizeof(ssrrec), "ssrrec changed: update copyset");

// Copies the code and phase biases between an ssrrec and a bias set.
template <class D, class S>
void copybias(D* d, const S& s) {
    copyarr(d->cbias, s.cbias);
    copyarr(d->pbias, s.pbias);
    copyarr(d->stdpb, s.stdpb);
}

void unpackssr(ssrrec* r, const ssrstore::entry& e, const ssrstore::biasset& b) {
    copyset(r, e);
    copybias(r, b);
    r->update = 1;
}

bool samebias(const ssrstore::biasset& b, const ssrrec& r) {
    return memcmp(b.cbias, r.cbias, sizeof(b.cbias)) == 0 &&
           memcmp(b.pbias, r.pbias, sizeof(b.pbias)) == 0 &&
           memcmp(b.stdpb, r.stdpb, sizeof(b.stdpb)) == 0;
}

}  // namespace

int readssrf(ssrstore* st, rtcmctr* rtcm, FILE* fp, gnsstime t) {
    rtcm->time = t;
    int n = 0;
    try {
        for (;;) {
            int stat = input_rtcm3f(rtcm, fp);
            if (stat < -1) break;
            if (stat <= 0) continue;
            // the sets completed by this message: orbit and clock of one issue
            for (int i = 0; i < MAXSAT; i++) {
                ssrrec& r = rtcm->ssr[i];
                if (!r.update || r.iod[SSR_ORBIT] != r.iod[SSR_CLOCK]) continue;
                r.update = 0;
                ssrstore::entry e{};
                e.time = timediff(r.t0[SSR_ORBIT], rtcm->time) > 0.0 ? r.t0[SSR_ORBIT]
                                                                     : rtcm->time;
                copyset(&e, r);
                std::vector<ssrstore::entry>& v = st->ent[i];
                if (!v.empty() && samebias(st->biases[v.back().bias], r)) {
                    e.bias = v.back().bias;
                } else {
                    ssrstore::biasset b;
                    copybias(&b, r);
                    st->biases.push_back(b);
                    e.bias = static_cast<int>(st->biases.size()) - 1;
                }
                v.push_back(e);
                n++;
            }
        }
    } catch (const std::bad_alloc&) {
        TRACE(2, "readssrf: memory allocation failure after %d sets\n", n);
    }
    return n;
}

void sortssr(ssrstore* st, const navset* nav) {
    for (int i = 0; i < MAXSAT; i++) {
        std::stable_sort(st->ent[i].begin(), st->ent[i].end(),
                         [](const ssrstore::entry& a, const ssrstore::entry& b) {
                             return timediff(a.time, b.time) < 0.0;
                         });
        st->first[i] = nav->ssr[i];
        st->cur[i] = -2;  // nothing applied yet
    }
    st->loaded = 1;
}

void ssrat(ssrstore* st, gnsstime t, navset* nav) {
    for (int i = 0; i < MAXSAT; i++) {
        const std::vector<ssrstore::entry>& v = st->ent[i];
        if (v.empty()) continue;
        const int n = static_cast<int>(v.size());
        int k = st->cur[i] < 0 ? -1 : st->cur[i];
        while (k + 1 < n && timediff(v[k + 1].time, t) <= 1e-3) k++;
        while (k >= 0 && timediff(v[k].time, t) > 1e-3) k--;
        if (k == st->cur[i]) continue;
        st->cur[i] = k;
        if (k < 0) {
            nav->ssr[i] = st->first[i];
        } else {
            unpackssr(&nav->ssr[i], v[k], st->biases[v[k].bias]);
        }
    }
}

void freessr(ssrstore* st) {
    for (std::vector<ssrstore::entry>& v : st->ent) v = {};
    st->biases = {};
    st->loaded = 0;
}

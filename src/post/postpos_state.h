// Data of the post-processing driver shared by its three sources (driver,
// epoch loop, combination). Not for other modules.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orbit/antenna.h"
#include "core/paths.h"
#include "post/postpos.h"
#include "rtcm/rtcm.h"
#include "orbit/sbs.h"

constexpr double DTTOL_POS = 0.025;  // epoch tolerance (s)
constexpr int MAXOBSBUF = 192;        // records of one epoch buffer (rover + base)

struct antdelta {
    gnsstime time;  // the first epoch it holds for
    double enu[3];  // antenna delta east/north/up (m)
    char type[64];  // antenna type of the station record
    pcvrec pcv;     // its model (none: zero)
};

// The last search for a base record from a cursor, one per direction (1
// forward, 0 backward): through a base outage, and after the base's last
// epoch, every rover epoch searches again from the same record, and would
// pass over all the rover records up to the next base record each time.
struct basescan {
    const obsrec* data = nullptr;  // the records searched (with their count)
    size_t n = 0;
    int from = -1, to = -1;        // the search's start and the base record found
                                   // (or the end passed: -1 or n)
};

struct postsession {
    pcvset satpcvs, rcvpcvs;     // antenna models of the run
    navset navs;                 // navigation data (list form)
    stainfo stas[MAXRCV];        // [0] rover, [1] base from the RINEX headers
    // The antenna delta (east/north/up, m) and model taken from the RINEX
    // file ("*") of the rover [0] and the base [1] from each epoch on, where
    // a header block in the observations changes either; empty where both
    // hold for the session.
    std::vector<antdelta> antdels[2];
    obsset allobs;               // observations of the session, sorted
    int nepochs = 0;             // epochs of allobs
    sbsmsgbuf sbasmsgs;          // SBAS messages of the unit
    rtcmctr rtcm;                // RTCM 3 correction decoder
    char rtcmfile[MAXPATH];      // RTCM 3 input of the unit (time keywords kept)
    char rtcmopen[MAXPATH];      // expanded path of the file read last
    ssrstore ssrs;               // SSR corrections of the session's RTCM 3 input
    char currover[64], curbase[64];  // names of the session (progress messages)
    int aborted = 0;             // a stop ended a pass
    int reverse = 0;             // the pass runs backward
    int irover = 0, ibase = 0, isbasmsg = 0;  // cursors of the epoch loop
    basescan basescans[2];       // the base searches of the pass, by direction
    long basepassed = 0;         // records the base searches of the pass passed over
    long antlooked = 0;          // antenna deltas the lookups of antdelat looked at
    // by record of allobs, the slips (bit f: slot f) carried to the base
    // records the pass pairs from base records it leaves out
    std::vector<uint8_t> baseslips;
    std::vector<storedsol> solfwd, solbwd;    // stores of a combined run
    std::vector<gnsstime> badmarks;          // failed time marks of a combined run's session
    int ibadmark = 0;                         // the next of them to write
    // the rover's time marks after its last epoch (no solution lies after
    // them), in time order
    std::vector<gnsstime> tailmarks;
    int nsession = 0;            // sessions started in the run
    int nprocessed = 0;          // sessions that reached their passes
    long nsolout = 0;            // solution lines written in the run
    int failed = 0;              // an output of the run could not be written, or the run
                                 // refused its paths
    std::set<std::string> warned;  // warnings said once in the run
    std::set<std::string> evwritten;  // events files written in the run
    std::set<std::string> headed;     // solution files headed in the run
    std::optional<std::string> statout;   // the output whose status file is open
    std::optional<std::string> traceout;  // the output whose trace log is open
    std::map<std::string, double> courses;  // NMEA course (deg) of each output
    char rcvantfile[MAXPATH] = "";  // receiver antenna file of the run (messages)
};

// Writes the time-mark lines collected in the temporary file tmp (closed
// here; nothing when null) to the events file evfile, its header first, when
// there is a line (after the lines of an earlier session of the run that
// wrote that file, without a header of its own). 1 ok (also when there was none or evfile is empty), 0 with
// a message when the events file could not be written in full.
int flushevents(FILE* tmp, const std::string& evfile, const char* const* infile, int n,
                const prcopt* popt, const solopt* sopt, const obsset* obs);

// "cannot decompress" of file, said once in the run whichever reader
// found it.
void say_undecompressed(const char* file);

// The slips of the base records the pass from the present cursors leaves
// out, carried to the records it pairs (baseslips).
void carrybaseslips(postsession& S, const prcopt* popt);

// The antenna deltas and models in force, where they change within the
// session (the first ones before the first change): each receiver's at the
// time of its own records among the n of obs. The base epoch paired with a
// rover epoch may be a later one (the nearest, or the first not before it),
// so the base's delta is that at its own epoch, not at the rover's
// time.
void antdelat(postsession& S, const obsrec* obs, int n, rtkctr* rtk);

// Whether every solution is written (not so in the static modes with the
// single static solution).
int allsols(const prcopt* popt, const solopt* sopt);
// The next rover epoch of the pass with its base epoch into buf (MAXOBSBUF
// records); the record count, 0 when no rover epoch is left.
int inputobs(postsession& S, const prcopt* popt, obsrec* buf);
// With base interpolation, the engine's saved base epoch for the epoch of
// n records inputobs put in buf: the base epoch before the paired one.
void savebase(postsession& S, const prcopt* popt, const obsrec* buf, int n, rtkctr* rtk);
// The driver's data (created on first use; postpos starts and ends a run
// with fresh data).
postsession& pps();

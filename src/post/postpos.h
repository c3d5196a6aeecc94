// Post-processing driver: time units, sessions (reading a unit's products
// and a session's RINEX files), the epoch loop and the forward/backward
// combination of the stored solutions.
//
// The data of the run, the unit and the session (antenna models, navigation
// data, station data, observations, SBAS messages, the RTCM 3 correction
// input, the solution stores) are one record owned by the driver: postpos
// creates it at its start and releases it at its end, so each call starts
// clean.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/records.h"
#include "rtcm/rtcm.h"
#include "engine/rtkstate.h"
#include "post/sysopts.h"
#include "core/timesys.h"

constexpr int MAXINFILE = 1000;  // input paths used by postpos (also after expansion)

// ---- hooks provided by the program ------------------------------------
// Message hook: shows the formatted message; nonzero asks the driver to stop.
int showmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Progress hooks: the span of the run and the current epoch.
void settspan(gnsstime ts, gnsstime te);
void settime(gnsstime time);

// ---- driver -----------------------------------------------------------
// Processes the input files infile[0..n-1] (at most MAXINFILE used) over
// ts..te (each {0,0} unset) at interval ti (s, 0 all) in time units of tu
// s, writing solutions to outfile (empty: standard output). rov and base
// are blank-separated name lists replacing "%r" and "%b" of the paths.
// 0 normal end (also no period to process), 1 stopped, -1 antenna file
// unreadable, no memory for path buffers, or no session of the run could
// be processed (no observations or navigation data, no station position,
// output file not created).
int postpos(gnsstime ts, gnsstime te, double ti, double tu, const prcopt* popt,
            const solopt* sopt, const filopt* fopt, const char* const* infile, int n,
            const char* outfile, const char* rov, const char* base);

// A file a run writes: its path and what it is ("output", "status file",
// ...) for messages; key names the option that gave the path, or is empty.
struct runoutput {
    std::string path;
    const char* what;
    const char* key;
};

// The files a run writes beside the solution file outfile (empty: standard
// output): the solution file, its status file (outstat above 0), the trace
// log of its sessions (tracelvl above 0: the output's, or file-tracefile
// for standard output) and its events file. Paths as outfile gives them
// (time or station keywords unexpanded).
std::vector<runoutput> runoutputs(const char* outfile, const solopt* sopt, const filopt* fopt);

// The auxiliary files of fopt that a run reads (antennas, station
// positions, geoid, IONEX, code biases, earth rotation, ocean loading), as
// given (time keywords unexpanded; empty when not set).
std::array<const char*, 8> auxinputs(const filopt* fopt);

// 1 when no file of outs is one of the files ins; else says the first
// (a file written would empty or overwrite that input) and returns 0.
int outputs_apart(const std::vector<runoutput>& outs, const std::vector<std::string>& ins);

// Opens the trace log under file (time keywords expanded now); a name that
// cannot be opened is said through showmsg, the log then going to standard
// error. With append the lines go after those the file holds.
void opentracelog(const char* file, bool append = false);

// End of a run: frees the antenna models and the earth rotation table,
// closes the geoid model, the status file and the trace log.
void closeses();

// Progress message through showmsg, followed by the current rover/base
// names; nonzero when the hook asks to stop. An empty format shows an
// empty message.
int checkbrk(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One time unit: precise products, SBAS messages, RTCM input, base list.
int execses_b(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
              const filopt* fopt, int flag, const char* const* infile, const int* index,
              int n, const char* outfile, const char* rov, const char* base);
// Rover list of one unit.
int execses_r(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
              const filopt* fopt, int flag, const char* const* infile, const int* index,
              int n, const char* outfile, const char* rov);
// One session: 1 when a pass was stopped, else 0 (also after an error).
int execses(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
            const filopt* fopt, int flag, const char* const* infile, const int* index, int n,
            const char* outfile);

// Frees the unit's precise products, SBAS messages, TEC maps and RTCM input.
void freepreceph();
// Frees the session's observations and broadcast ephemerides.
void freeobsnav();
// Opens an output for appending (empty path: standard output); null on failure.
FILE* openfile(const char* outfile);

// ---- epoch loop -------------------------------------------------------
// One pass over the session's observations (direction and cursors set by
// the session). mode 0 writes solutions to fp and time-mark solutions to
// fptm; mode 1 stores them for the combination.
void procpos(FILE* fp, FILE* fptm, const prcopt* popt, const solopt* sopt, rtkctr* rtk,
             int mode);
// Writes the line of a time mark without a solution.
void outinvalidtm(FILE* fptm, const solopt* sopt, gnsstime time);
// out = s1 with position and velocity interpolated to time t between s1
// and s2; quality 0 when either is 0, else the worse one.
void fillsoltm(solrec* out, const solrec* s1, const solrec* s2, gnsstime t);
// Writes the line of a time mark at time t between solutions s1 and s2: the
// interpolated solution, or the line of a mark without a solution when one
// side has none (a mark before the first solution of a pass). rb1 and rb2
// are the base positions of s1 and s2, taken to t as the solutions are.
void outsoltm(FILE* fptm, const solopt* sopt, const solrec* s1, const solrec* s2, gnsstime t,
              const double* rb1, const double* rb2);
// Line of a time mark without solution into buff (100 bytes); its length.
int invalidtmline(char* buff, const solopt* sopt, gnsstime time);

// ---- SSR corrections of the RTCM 3 input ----------------------------
// The SSR corrections of a session's RTCM 3 input, read once before the
// first pass: every complete correction set of a satellite (orbit and clock
// of one issue of data, with the biases of that moment) and the time from
// which it is in effect, in time order. A pass in either direction takes
// at each epoch the set in effect then, so forward and backward passes use
// the same corrections at an epoch.
struct ssrstore {
    // One correction set without its biases (those are shared by the sets
    // that carry the same ones).
    struct entry {
        gnsstime time;  // in effect from (message time, not before the orbit's time)
        gnsstime t0[6];
        double udi[6];
        int32_t iod[6];
        int32_t iode, iodcrc, ura, refd;
        double deph[3], ddeph[3], dclk[3], hrclk, yaw_ang, yaw_rate;
        int bias;       // index into biases
    };
    struct biasset {
        float cbias[MAXCODE];
        double pbias[MAXCODE];
        float stdpb[MAXCODE];
    };
    std::vector<entry> ent[MAXSAT];  // by satellite number - 1, in time order
    std::vector<biasset> biases;
    ssrrec first[MAXSAT];            // what the navigation data held before the first set
    int cur[MAXSAT];                 // index of the set in effect at the last epoch, -1 none
    int loaded = 0;                  // 1 once the input of the session was read
};
// Appends the complete correction sets of one RTCM 3 file to st; rtcm is
// the decoder (its time set to t, the reference of weeks and days, before
// the first message). The number of sets appended.
int readssrf(ssrstore* st, rtcmctr* rtcm, FILE* fp, gnsstime t);
// Puts the sets of each satellite in time order (the order of reading kept
// at equal times), keeps nav's present records as the state before the
// first set and marks the store loaded.
void sortssr(ssrstore* st, const navset* nav);
// The SSR record of each satellite of the store at time t: the last set in
// effect not later than t + 1 ms, or the record held before the first set.
void ssrat(ssrstore* st, gnsstime t, navset* nav);
// Empties the store.
void freessr(ssrstore* st);

// ---- combination ------------------------------------------------------
// Merges the stored forward and backward solutions of the session and
// writes them to fp, time-mark lines to fptm.
void combres(FILE* fp, FILE* fptm, const prcopt* popt, const solopt* sopt);

// One forward or backward solution with the base position used for it.
struct storedsol {
    solrec sol;
    double rb[3];
};
// The combination over explicit stores: fwd in increasing and bwd in
// decreasing time order. Chosen solutions go to fp in time order, their
// time-mark solutions and the failed time marks badmarks[*ibadmark ..
// nbadmarks-1] (advancing *ibadmark) to fptm.
void combsols(const storedsol* fwd, int nf, const storedsol* bwd, int nb, const prcopt* popt,
              const solopt* sopt, FILE* fp, FILE* fptm, const gnsstime* badmarks,
              int nbadmarks, int* ibadmark);

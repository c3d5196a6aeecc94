// The post-processor's option table, options files, the solution-output
// options record solopt and the auxiliary file-paths record filopt.
#pragma once

#include <cstdint>

#include "core/options.h"

// Kinds of option-table entries (optentry::kind).
constexpr int OPT_INT = 0, OPT_DBL = 1, OPT_STR = 2, OPT_ENUM = 3;

// One entry of an option table; a table ends with an entry whose key is
// empty (or null).
struct optentry {
    const char* key;      // option key, e.g. "pos1-posmode"
    int32_t kind;         // OPT_INT, OPT_DBL, OPT_STR or OPT_ENUM
    void* variable;       // int32_t (OPT_INT, OPT_ENUM), double (OPT_DBL) or char array (OPT_STR)
    const char* choices;  // enumeration "n:label,n:label,..."; unit or hint otherwise
    int32_t size;         // OPT_STR: capacity of the character array (bytes, terminator included)
};

// Solution output options.
struct solopt {
    int32_t solformat;    // 0 lat/lon/height, 1 ECEF x/y/z, 2 baseline e/n/u, 3 NMEA 0183
    int32_t timesys;      // 0 GPS time, 1 UTC, 2 JST
    int32_t timeform;     // 0 GPS week and time of week, 1 date and time
    int32_t timendec;     // decimals of the time
    int32_t degform;      // 0 decimal degrees, 1 degrees/minutes/seconds
    int32_t outheadopt;   // write the solution header
    int32_t outopt;       // write the processing-option lines
    int32_t outvel;       // write velocities
    int32_t datum;        // 0 "WGS84", 1 "Tokyo"
    int32_t height;       // 0 ellipsoidal, 1 geodetic
    int32_t geoidopt;     // geoid model: 0 built-in, 1 EGM96, 2 EGM2008 2.5', 3 EGM2008 1', 4 GSI2000
    int32_t solstatic;    // 0 every solution, 1 one solution for static modes
    int32_t outstat;      // solution status level: 0 off, 1 states, 2 residuals
    int32_t tracelvl;     // trace level
    double nmeaintv1;     // interval of NMEA RMC/GGA output (s); 0 every solution
    double nmeaintv2;     // interval of extended NMEA output (s)
    char fieldsep[64];    // field separator of solution lines
    char progname[64];    // program name for the header (empty: a fixed text)
    double maxsolstd;     // suppress solutions whose std exceeds it (m); 0 no limit
};

// Default solution options.
extern const solopt solopt_default;

// Auxiliary file paths (may hold time keywords).
struct filopt {
    char satantfile[1024];   // satellite antenna models
    char rcvantfile[1024];   // receiver antenna models
    char staposfile[1024];   // station positions
    char geoidfile[1024];    // geoid model
    char ionofile[1024];     // IONEX
    char dcbfile[1024];      // code biases
    char eopfile[1024];      // earth rotation parameters
    char blqfile[1024];      // ocean loading
    char tempdir[1024];
    char geexefile[1024];
    char solstatfile[1024];  // solution status
    char tracefile[1024];    // trace log
};

// The option variables behind the table (one set for the program).
extern prcopt prcopt_;        // processing options
extern solopt soloptstage;    // solution options ("out-" keys)
extern filopt filopt_;        // file paths ("file-" keys)
extern double elmaskdeg, arelmaskdeg, elmaskholddeg;  // elevation masks (deg)
extern double antposopt[2][3];     // rover/base position as stated: llh (deg, deg, m) or xyz (m)
extern char exsatstext[1024];      // excluded satellites "G01 +R02 ..."
extern char snrmask_[4][1024];     // SNR masks of L1, L2, L5, L6: "35,35,..."

// The option table: 127 entries and the terminating entry.
extern const optentry sysopts[];

// The first entry whose key contains name (substring), or null.
const optentry* searchopt(const char* name, const optentry* opts);
// Sets the entry's variable from the text; 1, or 0 for an enumeration value
// that names no choice (the variable keeps its value).
int str2opt(const optentry* opt, const char* str);
// Writes the variable's value as text into buff of size bytes (1024 holds
// every value of sysopts); returns its length.
int opt2str(const optentry* opt, char* buff, int size = 1024);
// Writes one options-file line (no line end) into buff of size bytes (2048
// holds every line of sysopts); returns its length.
int opt2buf(const optentry* opt, char* buff, int size = 2048);
// Reads an options file into the table's variables; 1, or 0 when the file
// cannot be opened.
int loadopts(const char* file, const optentry* opts);
// Writes every entry as one line (mode "w" or "a"; comment may be null);
// 1, or 0 when the file cannot be opened or written.
int saveopts(const char* file, const char* mode, const char* comment, const optentry* opts);
// Sets the option variables to their defaults (the SNR mask texts and some
// paths are kept).
void resetsysopts();
// Converts the option variables and copies them into every record given.
void getsysopts(prcopt* popt, solopt* sopt, filopt* fopt);
// Resets, then loads the records given into the option variables.
void setsysopts(const prcopt* popt, const solopt* sopt, const filopt* fopt);

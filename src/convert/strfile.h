// The converter's input streams: one input session record (strfile) that
// holds the decoder of the run's format (RTCM, receiver or RINEX stream
// reader), the open input file, and what the driver learns across files and
// passes: the station list, the pending slips and the half-cycle periods.
//
// Calling order: init_strfile once per run; then per pass and file
// open_strfile, input_strfile until it returns -2 (or the caller stops),
// close_strfile; free_strfile at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "receivers/raw.h"
#include "rinex/convopt.h"
#include "rinex/rinex_stream.h"
#include "rtcm/rtcm.h"

// One station seen in the input (list newest first).
struct stalistrec {
    int32_t staid;      // station id (RTCM), 0 other formats
    gnsstime ts;        // time of the first observation epoch with this id
    gnsstime te;        // time of the last one
    stainfo sta;        // station data of the last station message with this id
                        // (RINEX: of the header at the first epoch)
    stalistrec* next;   // older node
};

// One period of half-cycle ambiguity of one satellite and slot (list newest
// first).
struct halfcycrec {
    gnsstime ts;        // first epoch of the period
    gnsstime te;        // last epoch seen in the period
    uint8_t stat;       // 0 normal, 1 unresolved (open), 2 resolved with 0x40,
                        // 3 resolved with 0x80, 4 resolved with neither
    halfcycrec* next;   // older node
};

// Input session record of one conversion run. Large (three decoder
// records): created on the heap by init_strfile, released by free_strfile.
// Only the decoder record of the run's format is zero-filled (by
// init_strfile); the other two are constructed but left unset and are read
// by nothing but the SBAS message of the receiver record, which init_strfile
// clears for every format.
struct strfile {
    int32_t format = 0;                     // stream format number
    int32_t staid = 0;                      // -1 until the first positive status; then the
                                            // RTCM station id (formats 0, 1) or 0
    int32_t ephsat = 0;                     // last-ephemeris satellite (from the decoder)
    int32_t ephset = 0;                     // its set
    gnsstime time{};                        // stream time: the decoder's message time
    gnsstime tstart{};                      // first non-zero time of a message in the scan pass
    gnsstime tguess{};                      // the guessed date the decoder starts from (RTCM,
                                            // RT17) while no message has dated the scan
    obsset* obs = nullptr;                  // the active decoder's observation buffer
    navset* nav = nullptr;                  // its navigation set
    stainfo* sta = nullptr;                 // its station data
    rtcmctr rtcm;                           // formats 0 and 1
    rawctr raw;                             // formats 2 to 14
    rnxctr rnx;                             // format 15
    stalistrec* stas = nullptr;             // station list, newest first
    uint8_t slips[MAXSAT][NSLOT] = {};      // 1: a slip seen in an epoch not written
    halfcycrec* halfc[MAXSAT][NSLOT] = {};  // half-cycle periods, newest first
    FILE* fp = nullptr;                     // open input file; null none
    bool packed = false;                    // the last open refused a compressed or
                                            // compact RINEX file
    bool unopened = false;                  // the last open found no file to read
    std::unique_ptr<char[]> fbuf;           // its stream buffer (INBUFSIZE bytes), kept
                                            // from the first open to free_strfile
};

// Sets up the input session for a stream format: allocates the record,
// initialises the format's decoder, copies the receiver options and the
// GLONASS channels of opt into it and sets the stream time (RTCM time for
// RTCM 2/3 and RT17, else the window start - 1 s when a start is set).
// Null on failure (message "init rtcm error", "init raw error" or
// "init rnx error" through showmsg; none for a format without a decoder).
strfile* init_strfile(int format, const convopt* opt);

// Opens an input file with the format's decoder, its time set to the stream
// time. 1 ok, 0 on failure (message through showmsg; packed tells a
// compressed or compact RINEX file, which is not unpacked here, unopened a
// file that could not be opened).
int open_strfile(strfile* str, const char* path);

// Closes the open input file (if any).
void close_strfile(strfile* str);

// Readies the decoder for reading the input again from its start (the
// conversion pass after the scan): what it derived from the scan's messages
// is forgotten. The scan's last subframes, pages and strings would complete
// the first records of the conversion pass (which then carried the
// transmission time of frames sent up to the log's end), and the RT17 week
// and each signal's lock and half-cycle state would date the first epochs,
// or test their signals, against the log's end. Nothing for RINEX.
void rewind_strfile(strfile* str);

// Next message of the open file: the decoder's status (-2 end of file). A
// positive status copies the time, the last-ephemeris satellite and set and
// the station id from the decoder.
int input_strfile(strfile* str);

// A file left before its end (a message past the window end): the epoch its
// reader still holds, whole, to be handed over when the next observation
// log came (NovAtel, Unicore, SBF: flush_raw). 1 with it in obs and the
// time its time, else 0.
int flush_strfile(strfile* str);

// Releases the decoder, the station list, the half-cycle lists and the
// record (closes no file; null allowed).
void free_strfile(strfile* str);

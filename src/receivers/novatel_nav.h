// NovAtel OEM4-OEM7 navigation logs, called by decode_oem4 for the log in
// raw->buff (raw->len bytes, header included, CRC checked, message time
// set): broadcast ephemerides as parameters (GPSEPHEM, GLOEPHEMERIS,
// GALEPHEMERIS, BDSEPHEMERIS, NAVICEPHEMERIS) or raw subframes (RAWEPHEM,
// QZSSRAWEPHEM, QZSSRAWSUBFRAME), ionosphere and UTC parameters (IONUTC,
// QZSSIONUTC, GALIONO, GALCLOCK) and SBAS frames (RAWWAASFRAME).
//
// Each returns 2 (ephemeris stored, raw->ephsat/ephset set), 3 (SBAS
// message in raw->sbs), 9 (ionosphere/UTC row stored), 0 (a duplicate or
// nothing to store) or -1 (a frame shorter than its message, a bad
// satellite or subframe).
#pragma once

#include "receivers/raw.h"

int decode_gpsephemb(rawctr* raw);        // 7
int decode_ionutcb(rawctr* raw);          // 8
int decode_rawephemb(rawctr* raw);        // 41
int decode_rawwaasframeb(rawctr* raw);    // 287, 973
int decode_gloephemerisb(rawctr* raw);    // 723
int decode_galclockb(rawctr* raw);        // 1121
int decode_galephemerisb(rawctr* raw);    // 1122
int decode_galionob(rawctr* raw);         // 1127
int decode_qzssrawsubframeb(rawctr* raw); // 1330
int decode_qzssrawephemb(rawctr* raw);    // 1331
int decode_qzssionutcb(rawctr* raw);      // 1347
int decode_bdsephemerisb(rawctr* raw);    // 1696
int decode_navicephemerisb(rawctr* raw);  // 2123

// Stores a Keplerian ephemeris at its table entry (satellite eph.sat, set
// 0 or 1) and names it the last ephemeris: status 2.
int oem_storeeph(rawctr* raw, const ephrec& eph, int set);
// Ephemeris from the subframes 1-3 (3 x 30 bytes at sf, parity removed) of
// a GPS or QZSS satellite: 1, or 0 when they do not decode.
int oem_subframe_eph(const uint8_t* sf, int sys, ephrec* eph);

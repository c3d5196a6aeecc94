// Decoders of broadcast navigation frames: GPS/QZSS LNAV subframes and
// almanac pages, GLONASS strings, Galileo I/NAV words and F/NAV pages,
// BeiDou D1/D2 subframes and NavIC L5 subframes.
//
// The receiver decoders collect one satellite's subframes, pages or strings
// as bit images (most significant bit first) and pass them here with the
// outputs they want; every output may be absent (null) and an absent output
// is neither decoded nor looked at. Parts are decoded in the order ephemeris,
// almanac (GPS/QZSS only), ionosphere, UTC; the first requested part that
// fails ends the call with 0, parts decoded before it stay written. 1 means
// every requested part was decoded. The ephemeris's satellite number is left
// to the caller (0 here, except Galileo/GLONASS which carry it), and 8-bit
// weeks of the UTC rows (WNt, WN_LSF) stay 8-bit values. No state is kept.
#pragma once

#include <cstdint>

#include "core/records.h"

// ---- GPS / QZSS LNAV --------------------------------------------------------

// block: 150 bytes, subframes 1-5 at byte offsets 0, 30, 60, 90, 120, each
// holding its ten words' 24 data bits (parity removed). sys: SYS_GPS or
// SYS_QZS (other values only change the fit interval to 0). alm: table of
// 204 almanacs indexed by satellite number - 1. ion: 8 doubles (Klobuchar
// alpha0-3, beta0-3). utc: 8 doubles (A0, A1, tot, WNt, dt_LS, WN_LSF, DN,
// dt_LSF).
int decode_frame(const uint8_t* block, int sys, ephrec* eph, almrec* alm,
                 double* ion, double* utc);
// Fit interval (h) of the LNAV fit-interval flag: GPS 4 h (flag 0) or 6 h,
// QZSS 2 h or 4 h, 0 for any other system.
double fit_hours(int sys, int flag);
// One almanac page (30-byte subframe 4 or 5) into rec. type: 0 GPS, 1 QZSS
// quasi-zenith orbit, 2 QZSS geostationary orbit. Week and toa time are set
// to 0; the health and time page sets them later.
void decode_alm_sat(const uint8_t* page, int type, almrec* rec);

// ---- GLONASS ----------------------------------------------------------------

// Hamming check of one 85-bit string held in 11 bytes: 1 pass, 0 fail.
int test_glostr(const uint8_t* str);
// strings: strings 1-5 of one frame, each cut to 80 bits (10 bytes), string
// k at byte 10(k-1) (50 bytes; 40 suffice without utc). geph->tof must hold
// the receipt time (GPS time) on entry; it is overwritten with the frame
// time. The frequency channel is left 0. utc: 8 doubles, tau_c, tau_GPS and
// six zeros.
int decode_glostr(const uint8_t* strings, gephrec* geph, double* utc);

// ---- Galileo ----------------------------------------------------------------

// words: seven 16-byte word images indexed by word type (type k at byte
// 16k; type 0 unused; 112 bytes). ion: 4 doubles (ai0, ai1, ai2, region
// flags). utc: 8 doubles as for GPS.
int decode_gal_inav(const uint8_t* words, ephrec* eph, double* ion,
                    double* utc);
// pages: F/NAV page types 1-4, 31 bytes each, type k at byte 31(k-1).
int decode_gal_fnav(const uint8_t* pages, ephrec* eph, double* ion,
                    double* utc);

// ---- BeiDou / NavIC ---------------------------------------------------------

// subframes: D1 subframes 1-5 as 300-bit images in 38 bytes each, subframe k
// at byte 38(k-1) (190 bytes). ion 8 doubles, utc 8 doubles.
int decode_bds_d1(const uint8_t* subframes, ephrec* eph, double* ion,
                  double* utc);
// pages: D2 subframe 1 pages 1-10 at byte 38(k-1), and for utc subframe 5
// page 102 as an eleventh image at byte 380 (418 bytes).
int decode_bds_d2(const uint8_t* pages, ephrec* eph, double* utc);
// subframes: NavIC subframes 1-4 as 296-bit images, 37 bytes each (148
// bytes). ion 8 doubles; utc 9 doubles (the UTC row + A2).
int decode_irn_nav(const uint8_t* subframes, ephrec* eph, double* ion,
                   double* utc);

// RTCM 2 message handlers called by decode_rtcm2 (rtcm2.cpp). Each reads the
// frame in rtcm->buff (24 data bits per word, 3 bytes per word, rtcm->len
// bytes) and returns the message status of rtcm.h.
#pragma once

#include "rtcm/rtcm.h"

int decode_type1(rtcmctr* rtcm);   // DGPS corrections (types 1 and 9): 0
int decode_type3(rtcmctr* rtcm);   // reference station position: 5 or -1
int decode_type14(rtcmctr* rtcm);  // GPS week, hour and leap seconds: 6 or -1
int decode_type16(rtcmctr* rtcm);  // text message: 0
int decode_type17(rtcmctr* rtcm);  // GPS ephemeris: 2 or -1
int decode_type18(rtcmctr* rtcm);  // carrier phase: 1 epoch complete, 0, or -1
int decode_type19(rtcmctr* rtcm);  // pseudorange: 1 epoch complete, 0, or -1
int decode_type22(rtcmctr* rtcm);  // extended reference station parameters: 5 or -1

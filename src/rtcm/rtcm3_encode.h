// RTCM 3 encoder functions beyond the message encoders of rtcm.h: the legacy
// observation header, the message 4073 stub and the MSM field helpers.
#pragma once

#include "rtcm/rtcm.h"

// Legacy observation header (1001-1004 with sys GPS, 1009-1012 with sys
// GLONASS) from bit 24; returns the bit position after it (88 / 85).
int encode_head(int type, rtcmctr* rtcm, int sys, int sync, int nsat);
// Message 4073 is not encoded: trace line, 0.
int encode_type4073(int subtype);

// MSM lock-time indicators of a lock time in seconds: 4 bits (MSM1-5) and
// the 10-bit extended-resolution indicator (MSM6, MSM7).
int to_msm_lock(double lock);
int to_msm_lock_ex(double lock);

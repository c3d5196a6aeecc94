// Helpers of the RTCM 3 observation decoder that the MSM encoder may share
// (the rest of its interface is declared in rtcm.h).
#pragma once

// The MSM signal table of a system bit (msm_sig_gps, ...), null for none.
const char* const* msm_sigtable(int sys);

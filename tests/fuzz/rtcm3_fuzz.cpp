// RTCM 3 streams: byte by byte through input_rtcm3 and message by message
// through input_rtcm3f, with the decoder options the last byte chooses.
#define RTCM_FORMAT STRFMT_RTCM3
#define RTCM_INPUT input_rtcm3
#define RTCM_INPUTF input_rtcm3f
#include "rtcm_fuzz.h"

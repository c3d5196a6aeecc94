// RTCM 2 streams: byte by byte through input_rtcm2 and message by message
// through input_rtcm2f, with the decoder options the last byte chooses.
#define RTCM_FORMAT STRFMT_RTCM2
#define RTCM_INPUT input_rtcm2
#define RTCM_INPUTF input_rtcm2f
#include "rtcm_fuzz.h"

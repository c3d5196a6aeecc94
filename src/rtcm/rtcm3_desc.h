// Small helpers shared by the RTCM 3 message decoders: the description of
// the last message and the message time used as the reference of weeks and
// days.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rtcm/rtcm.h"

// Appends to rtcm->msgtype while the text flag is set, cut to fit.
__attribute__((format(printf, 2, 3))) inline void rtcm_adddesc(rtcmctr* rtcm, const char* fmt,
                                                                ...) {
    if (!rtcm->outtype) return;
    size_t n = strnlen(rtcm->msgtype, sizeof(rtcm->msgtype) - 1);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(rtcm->msgtype + n, sizeof(rtcm->msgtype) - n, fmt, ap);
    va_end(ap);
}

// The message time; an unset one is first set to the host clock's GPS time.
inline gnsstime rtcm_msgtime(rtcmctr* rtcm) {
    if (rtcm->time.time == 0) {
        rtcm->time = utc2gpst(timeget());
        rtcm->timehost = 1;
    }
    return rtcm->time;
}

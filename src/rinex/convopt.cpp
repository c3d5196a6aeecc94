// Start values of the converter's options record.
#include "rinex/convopt.h"

#include <cstring>

#include "core/strutil.h"

void init_convopt(convopt* opt) {
    if (!opt) return;
    *opt = convopt{};
    opt->ttol = 0.005;
    opt->rnxver = 304;
    opt->navsys = SYS_ALL;
    opt->obstype = OBSTYPE_PR | OBSTYPE_CP;
    opt->freqtype = 0x3f;
    for (int i = 0; i < NSYS; i++) {
        memset(opt->mask[i], '1', MAXCODE);
        opt->mask[i][MAXCODE] = '\0';
    }
    copystr(opt->prog, CONV_PROGRAM);
}

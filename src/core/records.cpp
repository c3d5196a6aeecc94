// Observation, navigation and station records: table form of a navigation set.
#include "core/records.h"

#include <new>

int init_navtable(navset* nav, int alm) {
    if (!nav) return 0;
    try {
        nav->eph.assign(NEPHTAB, empty_eph());
        nav->geph.assign(NGEPHTAB, empty_geph());
        nav->seph.assign(NSEPHTAB, empty_seph());
        if (alm) {
            nav->alm.assign(NALMTAB, empty_alm());
        } else {
            nav->alm.clear();
        }
    } catch (const std::bad_alloc&) {
        nav->eph = {};
        nav->geph = {};
        nav->seph = {};
        nav->alm = {};
        return 0;
    }
    return 1;
}

// Records of the epoch being built in raw->obs, found by satellite: a
// decoder that adds one message's signals to an epoch takes each
// satellite's record through it, so that a satellite seen again in the
// epoch updates its record instead of adding a second one.
#pragma once

#include <bitset>

#include "receivers/raw.h"

struct obsindex {
    std::bitset<MAXSAT> held;  // satellites with a record in raw->obs

    explicit obsindex(const rawctr* raw)
    {
        for (const obsrec& r : raw->obs.data) {
            if (r.sat >= 1 && r.sat <= MAXSAT) held.set(r.sat - 1);
        }
    }
    // The record of sat (1..MAXSAT; slots as they are), or a new empty one
    // at time (raw_addobsrec); null when the epoch is full.
    obsrec* get(rawctr* raw, gnsstime time, int sat)
    {
        if (held.test(sat - 1)) {
            for (obsrec& r : raw->obs.data) {
                if (r.sat == sat) return &r;
            }
        }
        obsrec* rec = raw_addobsrec(raw, time, sat);
        if (rec) held.set(sat - 1);
        return rec;
    }
};

// Empties one slot of a record (a record found again keeps its slots).
inline void obs_clearslot(obsrec* rec, int slot)
{
    rec->pr[slot] = rec->cp[slot] = 0.0;
    rec->dop[slot] = 0.0f;
    rec->snr[slot] = 0;
    rec->lli[slot] = rec->code[slot] = 0;
}

// Records of the epoch being built in raw->obs, found by satellite: a
// decoder that adds one message's signals to an epoch takes each
// satellite's record through it, so that a satellite seen again in the
// epoch updates its record instead of adding a second one.
#pragma once

#include <bitset>

#include "receivers/raw.h"

struct obsindex {
    std::bitset<MAXSAT> held;  // satellites with a record in raw->obs
    size_t last = 0;           // index of the record returned last, if any
                               // (the signals of a satellite mostly follow
                               // one another)

    explicit obsindex(const rawctr* raw)
    {
        for (const obsrec& r : raw->obs.data) {
            if (r.sat >= 1 && r.sat <= MAXSAT) held.set(r.sat - 1);
        }
        last = raw->obs.data.size();
    }
    // The record of sat (1..MAXSAT; slots as they are), or a new empty one
    // at time (raw_addobsrec); null when the epoch is full.
    obsrec* get(rawctr* raw, gnsstime time, int sat)
    {
        std::vector<obsrec>& data = raw->obs.data;
        if (last < data.size() && data[last].sat == sat) return &data[last];
        if (held.test(sat - 1)) {
            for (size_t i = 0; i < data.size(); i++) {
                if (data[i].sat == sat) {
                    last = i;
                    return &data[i];
                }
            }
        }
        obsrec* rec = raw_addobsrec(raw, time, sat);
        if (rec) {
            held.set(sat - 1);
            last = data.size() - 1;
        }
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

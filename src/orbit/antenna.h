// Antenna phase-centre models: ANTEX and NGS antenna files.
#pragma once

#include <vector>

#include "core/records.h"
#include "core/timesys.h"

// A set of antenna models (count = pcv.size()); a full set grows by its
// size, at least 256 records. The caller owns it.
struct pcvset {
    std::vector<pcvrec> pcv;
    bool cut = false;  // the file read last ended inside an antenna: it was not appended
};

// Appends every antenna of an ANTEX file (extension ".atx"/".ATX") or of an
// NGS antenna file (any other name) to the set. 1 when the file was read;
// 0 when it cannot be opened, or when the set could not grow (the set is
// then emptied and reading stops). A file that ends inside an antenna
// (cut short: an ANTEX antenna without its end, an NGS block of fewer than
// seven lines) is read up to it, with cut set.
int readpcv(const char* file, pcvset* pcvs);

// The model of satellite sat valid at time, or (sat 0) of the receiver
// antenna type "ANTENNA RADOME"; null when none matches.
const pcvrec* searchpcv(int sat, const char* type, gnsstime time, const pcvset* pcvs);

// Reads up to n blank-separated numbers of text into v (its first n values
// set to 0 first), scaled by 0.001 (mm to m). Returns how many were read.
// The text is cut up in the process.
int decodef(char* text, int n, double v[]);

// Auxiliary files: station positions, BLQ ocean-loading coefficients and
// earth rotation parameters.
#pragma once

#include "core/records.h"
#include "core/timesys.h"

// Reads the ocean-loading coefficients of station sta from a BLQ file:
// odisp[c + 3k] amplitude (m) and odisp[33 + c + 3k] phase (deg, sign
// changed) of constituent k (M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa) and
// component c (radial, west, south). 1 when all six rows were read, else 0.
int readblq(const char* file, const char* sta, double odisp[66]);

// Appends the entries of an earth rotation parameter file ("version 2"
// form) to erp. 1 when read (even without entries); 0 when the file cannot
// be opened or the table cannot grow (the table is then emptied).
int readerp(const char* file, erpset* erp);

// Earth rotation parameters at GPS time: erpv = {pole x (rad), pole y (rad),
// UT1-UTC (s), length of day (s/day)}. 1 when done, 0 when erp is empty.
int geterp(const erpset* erp, gnsstime time, double erpv[4]);

// Looks station sta up in a station position file (lat deg, lon deg,
// height m, name): pos = {lat (rad), lon (rad), height (m)}; zeros when the
// station is not found, unchanged when the file cannot be opened.
void readpos(const char* file, const char* sta, double pos[3]);

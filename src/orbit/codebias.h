// Satellite and receiver code biases from CODE DCB and Bias-SINEX files, and
// the slot of each signal in the satellite code-bias table of the
// navigation set (navset::cbias[sat-1][group][slot-1], metres).
#pragma once

#include <cstdint>

#include "core/records.h"

// Slot of each observation code per row (GPS, GLONASS, Galileo, BeiDou),
// indexed [row][code number - 1]: 0 reference code of its frequency group,
// 1-3 a bias slot, -1 no slot. All 0 until the first readdcb; each readdcb
// resets it to its fixed assignment.
extern int8_t code_bias_ix[4][MAXCODE];

// Bias slot of observation code `code` for system bit `sys`: QZSS and NavIC
// 0; GLONASS, Galileo and BeiDou their rows; any other system the GPS row;
// -1 for a code outside 1..MAXCODE. A result below 1 means no correction.
int code2bias_ix(int sys, int code);

// Kind of a code-bias file by its name: 1 Bias-SINEX (holding ".BIA",
// ".bia", ".BSX" or ".bsx"), 2 CODE DCB (holding ".DCB" or ".dcb"), 0 none.
int codebiasfile(const char* name);

// Reads the code-bias files matching path (wild cards expanded): names
// holding ".BIA"/".bia"/".BSX"/".bsx" as Bias-SINEX, ".DCB"/".dcb" as CODE
// DCB, others skipped. Clears the satellite table first; receiver lines of
// DCB files are matched against the marker names of sta (64 records, or
// null for none). Returns 1 when the last file of a known kind was read, 0
// otherwise.
int readdcb(const char* path, navset* nav, const stainfo* sta);

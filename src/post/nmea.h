// NMEA 0183 sentences of a solution: RMC and GGA for the position, GSA and
// GSV for the satellites of the engine's status array.
#pragma once

#include "core/options.h"
#include "engine/rtkstate.h"

// System rows of GSA/GSV output: GPS+SBAS, GLONASS, Galileo, BeiDou, QZSS,
// NavIC; 0 ends the table.
extern const int nmea_sys[];
// Talker of each row ("GP", "GL", "GA", "GB", "GQ", "GI"); "" ends the table.
extern const char* const nmea_tid[];
// NMEA system id of each row (1-6); 0 ends the table.
extern const int nmea_sid[];
// Solution qualities (SOLQ_...) by GGA quality indicator 0-9.
extern const int nmea_solq[10];

// Each formatter writes into buff and returns the number of characters
// written (NUL not counted). buff must hold 8192 characters, enough for the
// longest output (six GSA and 54 GSV sentences).

// One RMC sentence (talker "GP"). Remembers the course over ground of
// solutions moving at 1 m/s or more for the slower ones that follow.
int outnmea_rmc(char* buff, const solrec* sol);
// One GGA sentence (talker "GP").
int outnmea_gga(char* buff, const solrec* sol);
// One GSA sentence per system row with valid satellites (at most 12 each).
// ssat: status of the 204 satellites, indexed by satellite number - 1.
int outnmea_gsa(char* buff, const solrec* sol, const satstatrec* ssat);
// GSV sentences of each system row with satellites above the horizon (at
// most 36 per row, four per sentence). sol is not read.
int outnmea_gsv(char* buff, const solrec* sol, const satstatrec* ssat);

// The remembered course (deg; 0 at program start) and its setting: the
// driver keeps one for each output file, so that the files of a rover list
// do not share it.
double nmeacourse();
void setnmeacourse(double deg);

// Solution status file: per-epoch text records of the engine's internal
// state ($POS, $VELACC, $CLK, $ION, $TROP, $TRPG, $HWBIAS and, at level 2,
// one $SAT record per satellite and frequency), and the one status file of
// the process, whose name template is expanded at the wall clock's GPS time
// and which moves to a new file when the GPS day changes and the expanded
// name changes with it.
#pragma once

#include "engine/rtkstate.h"

// Characters of one epoch's records that fit the buffer of rtkoutstat and
// pppoutstat (the buffer holds one more for a terminator they do not write).
constexpr int MAXSOLSTAT = 32768;

// Opens the status file under the path template file (keywords expanded at
// the current GPS time, truncating an existing file) with status level
// level (1 states, 2 states and satellites). Any file still open is closed
// first. With append the records go after what the file already holds (a
// status file that a later session continues). 1 when open; 0 when level
// <= 0 or the file cannot be created.
int rtkopenstat(const char* file, int level, bool append = false);
// Closes the status file and returns the module to its closed state.
void rtkclosestat();
// Writes the current epoch's records of rtk to the open status file, after
// moving to a new file at a change of the GPS day of the wall clock when
// the template's expansion names another file. Nothing is written when no
// file is open, the level is 0 or the solution quality is 0.
void outsolstat(rtkctr* rtk);
// Flushes the open status file. 1 when everything written to the status
// file since rtkopenstat reached it (also when none is open); 0 after a
// failed write, flush or close (a full disk).
int rtkflushstat();
// The day change of the status file at GPS time now (called by outsolstat).
void swapsolstat(gnsstime now);
// Writes the records of one epoch into buff (room for MAXSOLSTAT
// characters; no terminator is written) and returns their length. Records
// that would not fit whole are left out. 0 when level < 1 or the solution
// quality is 0.
int rtkoutstat(rtkctr* rtk, int level, char* buff);
// The PPP records of one epoch (no $SAT records) into buff (MAXSOLSTAT
// characters, no terminator); their length, 0 when the quality is 0.
int pppoutstat(rtkctr* rtk, char* buff);

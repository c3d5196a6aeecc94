// Ephemeris selection and broadcast positions: choice of the broadcast record
// that fits a time, and its position, velocity, clock bias and drift.
//
// time is the signal transmission time, teph the time for which a record is
// selected (the observations' epoch); both GPS time.
#pragma once

#include "core/navindex.h"
#include "core/timesys.h"

struct ephrec;
struct gephrec;
struct sephrec;
struct navset;

// Selection windows: largest |toe - time| accepted (s).
constexpr double MAXDTOE = 7201.0;      // GPS, QZSS, NavIC (and others)
constexpr double MAXDTOE_GAL = 14400.0; // Galileo
constexpr double MAXDTOE_BDS = 21601.0; // BeiDou
constexpr double MAXDTOE_GLO = 1800.0;  // GLONASS
constexpr double MAXDTOE_SBS = 360.0;   // SBAS

// Process-wide selection values, one per system (system bit). Only the
// Galileo value is used: 0 any record, 1 I/NAV clock records only (code
// word bit 9), 2 F/NAV clock records only (bit 8).
void setseleph(int sys, int sel);
int getseleph(int sys);

// Selections from long record lists look only at the satellite's records
// near their time, through the per-thread index of core/navindex.h
// (navwindow). It notices a list that was reallocated, resized or
// reordered in place; what a caller that overwrites or reorders a list's
// records in place owes it (resetseleph()) is said there. Results are those
// of a scan of the whole list.

// The number of records the selections of this thread have looked at.
long selections_examined();

// hold 1 opens a hold on this thread, 0 closes it; returns the previous
// state. Opening forgets what an earlier hold remembered, closing forgets
// too; hold 1 while a hold is open leaves it open with what it remembers
// (the nested holds of the positions of one epoch). While a hold is open, a
// selection asked again with the same arguments as the last one of its
// record type and satellite, from the same list, returns the same record
// (with the same trace) without searching again: the caller that opened the
// hold keeps the navigation data unchanged until it closes it.
int holdseleph(int hold);

// The record of a satellite that fits time, or null. iode -1 means any
// issue; with an issue given, of the records with it within the window the
// latest not after time, else the nearest.
const ephrec* seleph(gnsstime time, int sat, int iode, const navset* nav);
// The same with the Galileo selection value sel (as of setseleph) in place
// of the process-wide one.
const ephrec* seleph_sel(gnsstime time, int sat, int iode, int sel, const navset* nav);
const gephrec* selgeph(gnsstime time, int sat, int iode, const navset* nav);
const sephrec* selseph(gnsstime time, int sat, const navset* nav);

// Broadcast clock bias dts (s) at time of the record selected for teph.
// 1 ok, 0 no record.
int ephclk(gnsstime time, gnsstime teph, int sat, const navset* nav, double* dts);

// Position and velocity rs[6] (ECEF m, m/s), clock bias and drift dts[2]
// (s, s/s), variance var (m^2) and health svh (-1 when no record) at time,
// from the record selected for teph. 1 ok, 0 no record.
int ephpos(gnsstime time, gnsstime teph, int sat, const navset* nav, int iode, double* rs,
           double* dts, double* var, int* svh);

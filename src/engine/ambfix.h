// Integer ambiguity resolution of the relative filter and fix-and-hold.
//
// The single-differenced ambiguity states of rtkctr are turned into double
// differences against one reference satellite per system group (GPS+SBAS,
// GLONASS, Galileo, BeiDou, QZSS, NavIC) and frequency, fixed with lambda()
// and validated by the ratio test; holdamb() feeds a validated fix back into
// the float filter.
#pragma once

#include "engine/rtkstate.h"

// Ambiguity resolution of the current float state. bias and xa have room
// for rtk->nx doubles. gps = 0 bars GPS+SBAS, glo = 0 bars GLONASS from being
// fixed; sbs = 0 keeps SBAS satellites out of the pairs. Returns the number
// nb of fixed double differences on acceptance (bias[0..nb-1] the fixed
// double differences in pair order, xa the full fixed state vector, xfix and
// Pfix the fixed non-ambiguity states); 0 when lambda() fails, the ratio test
// fails or the double-difference covariance is singular; -1 when there are
// fewer than minfixsats - 1 double differences. x and P are never changed.
int resamb_LAMBDA(rtkctr* rtk, double* bias, double* xa, int gps, int glo, int sbs);

// Fix-and-hold: the fixed double differences of xa (from the last accepted
// resamb_LAMBDA) become pseudo-measurements of the float filter; with
// GLONASS fix-and-hold the fractional GLONASS and SBAS ambiguity parts move
// into the inter-channel biases.
void holdamb(rtkctr* rtk, const double* xa);

// The two steps of resamb_LAMBDA on their own.
// Pair selection: sets fixflag of every satellite and frequency and fills
// ix (room for 2 * rtk->nx ints) with the state indexes (reference,
// partner) of each double difference; returns their count.
int ddidx(rtkctr* rtk, int* ix, int gps, int glo, int sbs);
// Full fixed state: xa = x with xfix in the first na states and, for each
// group and frequency with at least two satellites of fixflag 2, the
// partners' ambiguities from the reference's float value minus bias[k], k
// counting through bias in pair order. Returns the number of bias values
// used.
int restamb(rtkctr* rtk, const double* bias, double* xa);

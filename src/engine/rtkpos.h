// Epoch processing of the positioning engine: the rover's single point
// solution, the base position, and the hand-over of the epoch to the
// relative or the PPP filter by positioning mode, ending with the epoch's
// solution status records.
#pragma once

#include "core/records.h"
#include "engine/rtkstate.h"

// Processes one epoch after rtkinit: obs holds n records, the rover's
// (receiver 1) followed by the base's (receiver 2), each group sorted by
// satellite number. The solution is left in rtk->sol. Returns 1 when the
// epoch was processed (also when no relative or PPP solution resulted); 0
// when the rover's single point solution failed with dynamics off, or in
// moving-base mode when the base's single point solution failed or the base
// epoch is out of step.
int rtkpos(rtkctr* rtk, const obsrec* obs, int n, const navset* nav);

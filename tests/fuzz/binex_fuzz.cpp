// BINEX logs through the receiver front door.
#define RAW_FORMAT STRFMT_BINEX
#include "raw_fuzz.h"

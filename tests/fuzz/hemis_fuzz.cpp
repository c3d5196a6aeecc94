// Hemisphere logs through the receiver front door.
#define RAW_FORMAT STRFMT_CRES
#include "raw_fuzz.h"

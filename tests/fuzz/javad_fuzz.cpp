// Javad GREIS logs through the receiver front door.
#define RAW_FORMAT STRFMT_JAVAD
#include "raw_fuzz.h"

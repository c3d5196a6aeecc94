// SkyTraq logs through the receiver front door.
#define RAW_FORMAT STRFMT_STQ
#include "raw_fuzz.h"

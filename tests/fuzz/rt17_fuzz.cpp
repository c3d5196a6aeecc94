// Trimble RT17 logs through the receiver front door.
#define RAW_FORMAT STRFMT_RT17
#include "raw_fuzz.h"

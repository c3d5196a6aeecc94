// Unicore logs through the receiver front door.
#define RAW_FORMAT STRFMT_UNICORE
#include "raw_fuzz.h"

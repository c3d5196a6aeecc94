// NovAtel OEM4/OEM7 and OEM3 logs through the receiver front door.
#define RAW_FORMAT STRFMT_OEM4
#include "raw_fuzz.h"

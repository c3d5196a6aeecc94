// u-blox UBX logs through the receiver front door.
#define RAW_FORMAT STRFMT_UBX
#include "raw_fuzz.h"

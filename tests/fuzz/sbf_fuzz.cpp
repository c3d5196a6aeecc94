// Septentrio SBF logs through the receiver front door.
#define RAW_FORMAT STRFMT_SEPT
#include "raw_fuzz.h"

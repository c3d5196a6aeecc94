// NVS BINR logs through the receiver front door.
#define RAW_FORMAT STRFMT_NVS
#include "raw_fuzz.h"

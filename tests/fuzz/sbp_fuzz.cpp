// Swift Navigation SBP logs (binary and JSON lines) through the receiver front door.
#define RAW_FORMAT STRFMT_SBP
#include "raw_fuzz.h"

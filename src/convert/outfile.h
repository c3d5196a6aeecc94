// Output files of the converter: opened with a 1 MiB stream buffer, their
// first header's length remembered, and at the end the final header put in
// front of the records. The final header replaces the first one in place
// when both have the same length; otherwise the file is rebuilt through a
// temporary file in the same directory (final header, then the records
// copied behind it) that is renamed over it, so a header whose length
// changed can never overwrite records.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "core/paths.h"

constexpr size_t OUTFILE_BUFSIZE = 1 << 20;  // stream buffer of an output

struct outfile {
    FILE* fp = nullptr;       // open stream; null when not open
    char path[MAXPATH] = {};  // path it was opened under
    long hlen = 0;            // length of the first header (bytes)
    std::vector<char> buf;    // stream buffer (lives as long as fp)
};

// Creates (truncates) path for writing with the stream buffer. 1 ok, 0 when
// the file cannot be opened (nothing held then).
int outfile_open(outfile* out, const char* path);

// Writes the first header with writeh (1 ok); records its length. 1 ok, 0 on
// a write failure.
int outfile_header(outfile* out, const std::function<int(FILE*)>& writeh);

// Writes the final header with writeh in front of the records and closes
// the file. 1 ok; 0 when a write, the flush, the close or the rebuild
// failed (the stream is closed either way).
int outfile_final(outfile* out, const std::function<int(FILE*)>& writeh);

// Closes the file without a final header. 1 when every write, the flush and
// the close succeeded.
int outfile_close(outfile* out);

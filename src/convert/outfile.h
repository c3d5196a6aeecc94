// Output files of the converter: opened with a 1 MiB stream buffer, their
// first header's length remembered, and at the end the final header put in
// front of the records. The final header is rendered in memory; it replaces
// the first one in place when both have the same length. Otherwise a
// regular file is rebuilt through a temporary file in the directory of the
// file itself (a symbolic link is followed to its target, which is rebuilt;
// the link stays): final header, then the records copied behind it, the
// file's mode kept, renamed over it. So a header whose length changed can
// never overwrite records. An output that is no regular file (a device, a
// pipe) keeps its first header and is never rewritten or replaced.
//
// The file records whether this run created it, so that an output that
// received nothing is removed only when it is a regular file this run made
// and its path still names it; nothing else is ever removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/paths.h"

constexpr size_t OUTFILE_BUFSIZE = 1 << 20;  // stream buffer of an output

struct outfile {
    FILE* fp = nullptr;       // open stream; null when not open
    char path[MAXPATH] = {};  // path it was opened under
    long hlen = 0;            // length of the first header (bytes)
    std::unique_ptr<char[]> buf;  // stream buffer of OUTFILE_BUFSIZE bytes, not cleared
                                  // (lives as long as fp); null: the stream's own
    bool created = false;     // this run created the file (it did not exist)
    bool regular = false;     // the opened file is a regular file
    uint64_t dev = 0, ino = 0;  // identity of the opened file
    uint32_t mode = 0;        // its permission bits (a created file: 0666 less the umask)
};

// Creates (or truncates) path for writing with the stream buffer. 1 ok, 0
// when the file cannot be opened (nothing held then).
int outfile_open(outfile* out, const char* path);

// Writes the first header with writeh; records its length (0 for a file
// that is not a regular file). 1 ok, 0 on a write failure.
int outfile_header(outfile* out, const std::function<int(FILE*)>& writeh);

// Writes the final header with writeh in front of the records and closes
// the file (a file that is not a regular file is only closed). 1 ok; 0 when
// a write, the flush, the close or the rebuild failed (the stream is closed
// either way).
int outfile_final(outfile* out, const std::function<int(FILE*)>& writeh);

// Closes the file without a final header. 1 when every write, the flush and
// the close succeeded.
int outfile_close(outfile* out);

// True when the output may be removed: this run created it, and its path
// still names that same regular file (not a link, device or another file).
bool outfile_removable(const outfile* out);

// Closes the file (if open) and removes it when outfile_removable; 1 when
// removed, 0 when it was left.
int outfile_discard(outfile* out);

// True when two output paths name one file: the same spelling, the same
// existing file (device and inode: another spelling, a hard or symbolic
// link), or the same name in one existing directory (a file not made yet).
bool outfile_same(const char* a, const char* b);

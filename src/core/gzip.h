// Reading gzip files (members of deflate-compressed data) without starting an
// external program.
//
// The result is the one `gzip -f -d -c` gives, byte for byte and failure for
// failure: several members are decompressed one after the other; bytes after
// a member that do not begin another are passed on unchanged; a damaged,
// truncated or unsupported member fails with the message that program prints
// (its name "gzip", the file's name as given). What this module does not read
// itself (a file not beginning with the gzip magic bytes, a later member in
// another of that program's formats) it reports as foreign, so that the
// caller starts the program instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Results of the functions below.
constexpr int GZ_OK = 0;        // decompressed
constexpr int GZ_FAILED = -1;   // damaged, truncated, unsupported, or a read/write error
constexpr int GZ_FOREIGN = 1;   // not read here: nothing written

// Decompresses the file in into the file out (created or truncated, mode 0666
// less the umask). name is the input's name in messages (in when null). The
// message of a failure goes to msg when given, else to standard error. A
// failure may leave part of the output in out; after foreign, out does not
// exist. A termination signal (plat_signalled) fails the call.
int gzip_decompress_file(const char* in, const char* out, const char* name = nullptr,
                         std::string* msg = nullptr);

// The same on bytes in memory: the output is appended to out (after foreign,
// out is as it was), the message of a failure (the input named name) put in
// msg.
int gzip_decompress(const uint8_t* data, size_t size, std::string& out, std::string& msg,
                    const char* name = "-");

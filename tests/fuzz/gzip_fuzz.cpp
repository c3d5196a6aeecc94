// gzip decompression of any bytes: in memory, and from a file, which must
// give the same result, output and message.
#include <cstdlib>
#include <string>

#include "core/gzip.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string out, msg;
    const int stat = gzip_decompress(data, size, out, msg, "input.gz");
    fuzz::TmpFile f(data, size, "input.gz");
    if (!f.ok()) return 0;
    const std::string res = f.dir + "/out";
    std::string fmsg;
    const int fstat = gzip_decompress_file(f.path.c_str(), res.c_str(), "input.gz", &fmsg);
    std::string fout;
    if (FILE* fp = std::fopen(res.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) fout.append(buf, n);
        std::fclose(fp);
        plat_remove(res.c_str());
    }
    if (fstat != stat || fmsg != msg || (stat == GZ_OK && fout != out)) std::abort();
    return 0;
}

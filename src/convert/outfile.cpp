// Output files of the converter: stream buffer, first and final header.
#include "convert/outfile.h"

#include <cstring>
#include <new>
#include <string>

#include "core/platform.h"
#include "core/strutil.h"
#include "core/trace.h"

int outfile_open(outfile* out, const char* path) {
    out->fp = nullptr;
    out->hlen = 0;
    copystr(out->path, path);
    try {
        out->buf.resize(OUTFILE_BUFSIZE);
    } catch (const std::bad_alloc&) {
        out->buf.clear();
    }
    if (!(out->fp = fopen(path, "wb"))) return 0;
    if (!out->buf.empty()) setvbuf(out->fp, out->buf.data(), _IOFBF, out->buf.size());
    return 1;
}

int outfile_header(outfile* out, const std::function<int(FILE*)>& writeh) {
    if (!out->fp) return 0;
    int ok = writeh(out->fp);
    if (fflush(out->fp) != 0 || ferror(out->fp)) ok = 0;
    long n = ftell(out->fp);
    if (n < 0) ok = 0;
    out->hlen = n < 0 ? 0 : n;
    return ok;
}

// Copies n bytes (n < 0: to the end) from in to out. 1 ok.
static int copybytes(FILE* in, FILE* out, long n) {
    static thread_local std::vector<char> buf;
    if (buf.empty()) {
        try {
            buf.resize(1 << 16);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    while (n != 0) {
        size_t want = buf.size();
        if (n > 0 && static_cast<size_t>(n) < want) want = static_cast<size_t>(n);
        size_t k = fread(buf.data(), 1, want, in);
        if (k > 0 && fwrite(buf.data(), 1, k, out) != k) return 0;
        if (n > 0) n -= static_cast<long>(k);
        if (k < want) return n <= 0 && !ferror(in);
    }
    return 1;
}

int outfile_close(outfile* out) {
    if (!out->fp) return 0;
    int ok = !ferror(out->fp);
    if (fflush(out->fp) != 0) ok = 0;
    if (fclose(out->fp) != 0) ok = 0;
    out->fp = nullptr;
    out->buf.clear();
    out->buf.shrink_to_fit();
    return ok;
}

int outfile_final(outfile* out, const std::function<int(FILE*)>& writeh) {
    if (!out->fp) return 0;
    if (fflush(out->fp) != 0 || ferror(out->fp)) {
        outfile_close(out);
        return 0;
    }
    // render the final header into a temporary file beside the output
    std::string p = out->path, dir = ".", base = p, tmp;
    size_t sep = p.rfind('/');
    if (sep != std::string::npos) {
        dir = sep == 0 ? "/" : p.substr(0, sep);
        base = p.substr(sep + 1);
    }
    if (plat_mkstemp(dir, base + ".", tmp) != 0) {
        TRACE(2, "outfile_final: no temporary file in %s\n", dir.c_str());
        outfile_close(out);
        return 0;
    }
    FILE* tf = fopen(tmp.c_str(), "w+b");
    if (!tf) {
        plat_remove(tmp.c_str());
        outfile_close(out);
        return 0;
    }
    int ok = writeh(tf);
    if (fflush(tf) != 0 || ferror(tf)) ok = 0;
    long n = ftell(tf);
    if (ok && n == out->hlen) {
        // same length: in place
        rewind(tf);
        if (fseek(out->fp, 0, SEEK_SET) != 0 || !copybytes(tf, out->fp, n)) ok = 0;
        fclose(tf);
        plat_remove(tmp.c_str());
        if (!outfile_close(out)) ok = 0;
        return ok;
    }
    // another length: final header and the records behind it in the
    // temporary file, which then replaces the output
    TRACE(3, "outfile_final: header %ld -> %ld bytes, rebuilt: %s\n", out->hlen, n, out->path);
    if (!outfile_close(out)) ok = 0;
    if (ok) {
        FILE* in = fopen(out->path, "rb");
        if (!in || fseek(in, out->hlen, SEEK_SET) != 0 || fseek(tf, 0, SEEK_END) != 0 ||
            !copybytes(in, tf, -1)) {
            ok = 0;
        }
        if (in) fclose(in);
    }
    if (fflush(tf) != 0 || ferror(tf)) ok = 0;
    if (fclose(tf) != 0) ok = 0;
    if (ok && std::rename(tmp.c_str(), out->path) != 0) ok = 0;
    if (!ok) plat_remove(tmp.c_str());
    return ok;
}

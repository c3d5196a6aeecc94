// Output files of the converter: stream buffer, first and final header,
// removal of the files a run created.
#include "convert/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/strutil.h"
#include "core/trace.h"

int outfile_open(outfile* out, const char* path) {
    out->fp = nullptr;
    out->hlen = 0;
    out->created = out->regular = false;
    out->dev = out->ino = 0;
    out->mode = 0;
    copystr(out->path, path);
    out->buf.reset(new (std::nothrow) char[OUTFILE_BUFSIZE]);
    // created exclusively first, so that the run knows whether it made the
    // file; an existing one is truncated as before
    bool created = true;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    if (fd < 0) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(out->fp = fdopen(fd, "wb"))) {
        ::close(fd);
        if (created) plat_remove(path);
        return 0;
    }
    out->created = created;
    out->regular = S_ISREG(st.st_mode);
    out->dev = static_cast<uint64_t>(st.st_dev);
    out->ino = static_cast<uint64_t>(st.st_ino);
    out->mode = static_cast<uint32_t>(st.st_mode & 07777);
    if (out->buf) setvbuf(out->fp, out->buf.get(), _IOFBF, OUTFILE_BUFSIZE);
    return 1;
}

int outfile_header(outfile* out, const std::function<int(FILE*)>& writeh) {
    if (!out->fp) return 0;
    int ok = writeh(out->fp);
    if (fflush(out->fp) != 0 || ferror(out->fp)) ok = 0;
    if (!out->regular) {  // a device or pipe: no position, no final header
        out->hlen = 0;
        return ok;
    }
    long n = ftell(out->fp);
    if (n < 0) ok = 0;
    out->hlen = n < 0 ? 0 : n;
    return ok;
}

int outfile_close(outfile* out) {
    if (!out->fp) return 0;
    int ok = !ferror(out->fp);
    if (fflush(out->fp) != 0) ok = 0;
    if (fclose(out->fp) != 0) ok = 0;
    out->fp = nullptr;
    out->buf.reset();
    return ok;
}

bool outfile_removable(const outfile* out) {
    struct stat st;
    if (!out->created || !out->regular || !out->path[0]) return false;
    if (::lstat(out->path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return static_cast<uint64_t>(st.st_dev) == out->dev &&
           static_cast<uint64_t>(st.st_ino) == out->ino;
}

int outfile_discard(outfile* out) {
    bool rm = outfile_removable(out);
    if (out->fp) outfile_close(out);
    if (!rm) {
        TRACE(3, "outfile_discard: kept (not a regular file this run created): %s\n", out->path);
        return 0;
    }
    return plat_remove(out->path) == 0 ? 1 : 0;
}

namespace {

// The directory part of a path ("." without one) and its last component.
void splitpath(const char* path, std::string* dir, std::string* base) {
    const char* p = strrchr(path, '/');
    if (!p) {
        *dir = ".";
        *base = path;
    } else {
        *dir = p == path ? std::string("/") : std::string(path, p - path);
        *base = p + 1;
    }
}

}  // namespace

bool outfile_same(const char* a, const char* b) {
    if (!strcmp(a, b) || plat_samefile(a, b)) return true;
    std::string da, ba, db, bb;
    splitpath(a, &da, &ba);
    splitpath(b, &db, &bb);
    return ba == bb && (da == db || plat_samefile(da.c_str(), db.c_str()));
}

namespace {

// The final header rendered in memory through writeh. 1 ok.
int render(const std::function<int(FILE*)>& writeh, std::string* text) {
    char* mem = nullptr;
    size_t size = 0;
    FILE* mf = open_memstream(&mem, &size);
    if (!mf) return 0;
    int ok = writeh(mf);
    if (fflush(mf) != 0 || ferror(mf)) ok = 0;
    if (fclose(mf) != 0) ok = 0;
    try {
        if (ok && mem) text->assign(mem, size);
    } catch (const std::bad_alloc&) {
        ok = 0;
    }
    free(mem);
    return ok;
}

// Rebuilds the regular file at path (a symbolic link followed to its
// target): a temporary file in the target's directory with the header
// text, then the records from byte hlen of the file, given mode and
// renamed over the target. 1 ok; on failure the file is left as it was.
int rebuild(const char* path, long hlen, const std::string& header, uint32_t mode) {
    std::string target = path;
    if (char* rp = realpath(path, nullptr)) {
        target = rp;
        free(rp);
    }
    std::string dir = ".", base = target, tmp;
    size_t sep = target.rfind('/');
    if (sep != std::string::npos) {
        dir = sep == 0 ? "/" : target.substr(0, sep);
        base = target.substr(sep + 1);
    }
    if (plat_mkstemp(dir, base + ".", tmp) != 0) {
        TRACE(2, "outfile_final: no temporary file in %s\n", dir.c_str());
        return 0;
    }
    FILE* tf = fopen(tmp.c_str(), "wb");
    FILE* in = fopen(target.c_str(), "rb");
    int ok = tf && in;
    // the mode the file had (a new file: 0666 less the umask), not 0600
    if (ok && ::fchmod(fileno(tf), static_cast<mode_t>(mode)) != 0) ok = 0;
    if (ok && fwrite(header.data(), 1, header.size(), tf) != header.size()) ok = 0;
    if (ok && (fseek(in, hlen, SEEK_SET) != 0 || !copybytes(in, tf, -1))) ok = 0;
    if (in) fclose(in);
    if (tf) {
        if (fflush(tf) != 0 || ferror(tf)) ok = 0;
        if (fclose(tf) != 0) ok = 0;
    }
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = 0;
    if (!ok) plat_remove(tmp.c_str());
    return ok;
}

}  // namespace

int outfile_final(outfile* out, const std::function<int(FILE*)>& writeh) {
    if (!out->fp) return 0;
    if (fflush(out->fp) != 0 || ferror(out->fp)) {
        outfile_close(out);
        return 0;
    }
    if (!out->regular) {
        // a device or pipe holds its stream as written: the first header
        // stays (a second one would only follow the records)
        TRACE(3, "outfile_final: not a regular file, first header kept: %s\n", out->path);
        return outfile_close(out);
    }
    std::string header;
    if (!render(writeh, &header)) {
        outfile_close(out);
        return 0;
    }
    const long n = static_cast<long>(header.size());
    if (n == out->hlen) {
        // same length: in place
        int ok = fseek(out->fp, 0, SEEK_SET) == 0 &&
                 fwrite(header.data(), 1, header.size(), out->fp) == header.size();
        if (!outfile_close(out)) ok = 0;
        return ok;
    }
    // another length: the file is rebuilt behind the final header
    TRACE(3, "outfile_final: header %ld -> %ld bytes, rebuilt: %s\n", out->hlen, n, out->path);
    int ok = outfile_close(out);
    if (ok) ok = rebuild(out->path, out->hlen, header, out->mode);
    if (ok) {
        struct stat st;
        if (::stat(out->path, &st) == 0) {  // the rebuilt file is a new one
            out->dev = static_cast<uint64_t>(st.st_dev);
            out->ino = static_cast<uint64_t>(st.st_ino);
        }
    }
    return ok;
}

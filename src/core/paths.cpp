// Path keywords, wild cards, output directories and decompression.
#include "core/paths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gzip.h"
#include "core/platform.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr size_t MAXLEN = MAXPATH - 1;  // longest path text

// Replaces every occurrence of pat in s by rep, scanning only the original
// text. True when something was replaced.
bool replace_all(std::string& s, const char* pat, const std::string& rep) {
    size_t n = std::strlen(pat);
    if (s.empty() || n == 0) return false;
    std::string out;
    size_t from = 0, at;
    bool found = false;
    while ((at = s.find(pat, from, n)) != std::string::npos) {
        out.append(s, from, at - from);
        out += rep;
        from = at + n;
        found = true;
    }
    if (!found) return false;
    out.append(s, from, std::string::npos);
    s.swap(out);
    return true;
}

// Copies s into a MAXPATH buffer, tracing when it has to be cut.
void put_path(char* dst, const std::string& s) {
    if (s.size() > MAXLEN) TRACE(2, "path too long, cut: %.80s...\n", s.c_str());
    copystrn(dst, MAXPATH, s.c_str());
}

std::string fmt_int(const char* format, int v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), format, v);
    return buf;
}

std::string fmt_dbl(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), format, v);
    return buf;
}

const char* const TIME_KEYS[] = {"%ha", "%hb", "%hc", "%Y", "%y", "%m", "%d", "%h",
                                 "%M",  "%S",  "%n",  "%W", "%D", "%H", "%t"};

// Station names, then the time keywords in their fixed order. Returns the
// result code of reppath.
int replace_keys(std::string& s, gnsstime time, const char* rov, const char* base) {
    int stat = 0;
    if (rov && *rov) stat = replace_all(s, "%r", rov);
    if (base && *base) stat |= replace_all(s, "%b", base);

    if (time.time == 0) {
        for (const char* k : TIME_KEYS)
            if (s.find(k) != std::string::npos) return -1;
        return stat;
    }
    double ep[6], ep0[6] = {0, 1, 1, 0, 0, 0};
    time2epoch(time, ep);
    ep0[0] = ep[0];
    // Day of year and day of week from the date's own midnight, whose
    // offsets are whole days: from the time itself, a fraction within 1e-9 s
    // of midnight rounded the quotient up to the next day (03-02 23:59:59
    // named day 063 beside %d 02, a Saturday day 7 of the week).
    double ep1[6] = {ep[0], ep[1], ep[2], 0, 0, 0};
    const gnsstime day = epoch2time(ep1);
    int week = 0;
    time2gpst(time, &week);
    int dow = (int)std::floor(time2gpst(day, nullptr) / 86400.0 + 0.5) % 7;
    int doy = (int)std::floor(timediff(day, epoch2time(ep0)) / 86400.0 + 0.5) + 1;
    int hour = (int)ep[3], min = (int)ep[4];

    const std::string rep[] = {
        fmt_int("%02d", hour / 3 * 3),
        fmt_int("%02d", hour / 6 * 6),
        fmt_int("%02d", hour / 12 * 12),
        fmt_dbl("%04.0f", ep[0]),
        fmt_dbl("%02.0f", std::fmod(ep[0], 100.0)),
        fmt_dbl("%02.0f", ep[1]),
        fmt_dbl("%02.0f", ep[2]),
        fmt_dbl("%02.0f", ep[3]),
        fmt_dbl("%02.0f", ep[4]),
        fmt_dbl("%02.0f", std::floor(ep[5])),
        fmt_int("%03d", doy),
        fmt_int("%04d", week),
        fmt_int("%d", dow),
        std::string(1, (char)('a' + hour)),
        fmt_int("%02d", min / 15 * 15),
    };
    for (size_t i = 0; i < sizeof(TIME_KEYS) / sizeof(TIME_KEYS[0]); i++)
        stat |= replace_all(s, TIME_KEYS[i], rep[i]);
    return stat;
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// Whole-name match of name against a pattern whose only special character
// is '*' (both already lower-cased).
bool match_wild(const std::string& name, const std::string& pat) {
    std::vector<std::string> pieces;
    size_t from = 0, at;
    while ((at = pat.find('*', from)) != std::string::npos) {
        pieces.push_back(pat.substr(from, at - from));
        from = at + 1;
    }
    pieces.push_back(pat.substr(from));
    if (pieces.size() == 1) return name == pat;

    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    if (name.size() < first.size() + last.size()) return false;
    if (name.compare(0, first.size(), first) != 0) return false;
    if (name.compare(name.size() - last.size(), last.size(), last) != 0) return false;
    size_t pos = first.size(), end = name.size() - last.size();
    for (size_t i = 1; i + 1 < pieces.size(); i++) {
        if (pieces[i].empty()) continue;
        size_t at2 = name.find(pieces[i], pos);
        if (at2 == std::string::npos || at2 + pieces[i].size() > end) return false;
        pos = at2 + pieces[i].size();
    }
    return true;
}

// ---- decompression ----

constexpr const char* UNC_PREFIX = "gnssunc.";

std::atomic<int> unc_failures{0};  // rtk_uncompress calls that returned -1

// Removes everything below and including dir, a directory this module made.
// unlink never follows a symbolic link, so only entries of dir itself and of
// real subdirectories are touched.
void remove_tree(const std::string& dir) {
    std::vector<std::string> names;
    if (plat_listdir(dir.c_str(), names) == 0) {
        for (const std::string& n : names) {
            std::string p = dir + "/" + n;
            if (plat_remove(p.c_str()) != 0) remove_tree(p);
        }
    }
    plat_rmdir(dir.c_str());
}

// One program start, shown at trace level 3 as a command line would read.
int run_prog(const std::vector<const char*>& args, const char* in, const char* out) {
    if (gettracelevel() >= 3) {
        std::string cmd;
        for (const char* a : args) {
            if (!a) break;
            if (!cmd.empty()) cmd += ' ';
            cmd += a;
        }
        if (in) cmd += std::string(" < ") + in;
        if (out) cmd += std::string(" > ") + out;
        TRACE(3, "execcmd: cmd=%s\n", cmd.c_str());
    }
    return plat_run(args[0], args.data(), in, out) == 0 ? 0 : -1;
}

bool is_gzip_ext(const std::string& ext) {
    static const char* const exts[] = {".z", ".Z", ".gz", ".GZ", ".zip", ".ZIP"};
    for (const char* e : exts)
        if (ext == e) return true;
    return false;
}

// Compact RINEX extensions: ".crx"/".CRX", or a fourth character d or D
// (".21d"). Gives the name of the decompressed file, or "" when name does
// not have such an extension.
std::string crx_output(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot);
    if (ext == ".crx") return name.substr(0, dot) + ".rnx";
    if (ext == ".CRX") return name.substr(0, dot) + ".RNX";
    if (ext.size() >= 4 && (ext[3] == 'd' || ext[3] == 'D')) {
        std::string out = name;
        out[dot + 3] = ext[3] == 'D' ? 'O' : 'o';
        return out;
    }
    return "";
}

std::string ext_of(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool usable_name(const std::string& n) {
    return !n.empty() && n != "." && n != "..";
}

// The decompression steps on the file's last path component base, into the
// private directory dir. Returns the output path, or "" on failure.
std::string uncompress_into(const char* file, const std::string& base, const std::string& dir) {
    std::string cur = file;  // file the next step reads
    std::string name = base;
    std::string made;        // intermediate file of the gzip step

    if (is_gzip_ext(ext_of(name))) {
        name.resize(name.rfind('.'));
        if (!usable_name(name)) return "";
        made = dir + "/" + name;
        if (made.size() > MAXLEN) return "";
        // gzip files are read here; the program is started for the rest
        // (.Z, zip, pass-through of anything else), and writes the same.
        int g = gzip_decompress_file(file, made.c_str());
        if (g == GZ_FOREIGN)
            g = run_prog({"gzip", "-f", "-d", "-c", "--", file, nullptr}, nullptr, made.c_str());
        if (g != 0) return "";
        cur = made;
    }
    std::string out;
    if (ext_of(name) == ".tar") {
        std::string member = name.substr(0, name.size() - 4);
        if (!usable_name(member)) return "";
        out = dir + "/" + member;
        if (out.size() > MAXLEN) return "";
        // The archive is read from standard input, so its name is never
        // taken for an option or a remote archive; only the expected member
        // is extracted, also when the archive stores it as "./name".
        std::string dotted = "./" + member;
        int stat = -1;
        for (const char* m : {member.c_str(), dotted.c_str()}) {
            stat = run_prog({"tar", "-C", dir.c_str(), "-xf", "-", "--", m, nullptr},
                            cur.c_str(), nullptr);
            if (stat == 0) break;
        }
        // Anything but a regular file (a directory, a link) is refused.
        if (stat == 0 && !plat_isfile(out.c_str())) {
            TRACE(2, "rtk_uncompress: archive member is no regular file: %s\n", member.c_str());
            stat = -1;
        }
        if (stat != 0) return "";
    } else if (!(out = crx_output(name)).empty()) {
        out = dir + "/" + out;
        if (out.size() > MAXLEN) return "";
        if (run_prog({"crx2rnx", nullptr}, cur.c_str(), out.c_str()) != 0) return "";
    } else {
        out = made;
    }
    if (!made.empty() && made != out) plat_remove(made.c_str());
    return out;
}

}  // namespace

int repstr(char* str, const char* pat, const char* rep) {
    if (!str || !*str || !pat) return 0;
    std::string s = str;
    if (!replace_all(s, pat, rep ? rep : "")) return 0;
    put_path(str, s);
    return 1;
}

int reppath(const char* path, char* rpath, gnsstime time, const char* rov, const char* base) {
    std::string s = path ? path : "";
    if (s.find('%') == std::string::npos) {
        put_path(rpath, s);
        return 0;
    }
    int stat = replace_keys(s, time, rov, base);
    put_path(rpath, s);
    return stat;
}

int reppaths(const char* path, char* rpaths[], int nmax, gnsstime ts, gnsstime te,
             const char* rov, const char* base) {
    TRACE(3, "reppaths: path =%s nmax=%d rov=%s base=%s\n", path ? path : "", nmax,
          rov ? rov : "", base ? base : "");
    if (!path || ts.time == 0 || te.time == 0 || timediff(ts, te) > 0.0) return 0;

    double step = 86400.0;
    if (std::strstr(path, "%S") || std::strstr(path, "%M") || std::strstr(path, "%t"))
        step = 900.0;
    else if (std::strstr(path, "%h") || std::strstr(path, "%H"))
        step = 3600.0;

    int week = 0;
    double tow = time2gpst(ts, &week);
    gnsstime t = gpst2time(week, std::floor(tow / step) * step);
    int n = 0;
    for (; timediff(t, te) <= 0.0 && n < nmax; t = timeadd(t, step)) {
        reppath(path, rpaths[n], t, rov, base);
        if (n == 0 || std::strcmp(rpaths[n], rpaths[n - 1]) != 0) n++;
    }
    for (int i = 0; i < n; i++) TRACE(3, "reppaths: rpath=%s\n", rpaths[i]);
    return n;
}

std::vector<std::string> expaths(const char* path, int nmax) {
    TRACE(3, "expath  : path=%s nmax=%d\n", path ? path : "", nmax);
    std::vector<std::string> found;
    if (!path || nmax <= 0) return found;

    std::string p = path;
    // Only '/' separates: a backslash is a character of a name here (a name
    // such as "obs\rov.21o" in the current directory, as some tools
    // leave them), and splitting at it found no file.
    size_t sep = p.rfind('/');
    std::string prefix = sep == std::string::npos ? "" : p.substr(0, sep + 1);
    const std::string given = sep == std::string::npos ? p : p.substr(sep + 1);
    std::string pat = lower(given);
    // A name without a wild card names one file: where it exists as
    // spelled, a file whose name differs from it in case only (rov.obs
    // beside ROV.OBS) is another file, which was read with it.
    const bool one = given.find('*') == std::string::npos;

    try {
        std::vector<std::string> names;
        if (plat_listdir(prefix.empty() ? "." : prefix.c_str(), names) != 0) return found;
        for (const std::string& name : names) {
            // Names beginning with '.' are left to a pattern that begins
            // with one, as a shell does: a file named so (.rov.21o) was
            // never read, even when named in full.
            if (name[0] == '.' && (pat[0] != '.' || name == "." || name == "..")) continue;
            if (!match_wild(lower(name), pat)) continue;
            if (prefix.size() + name.size() > MAXLEN) {
                TRACE(2, "expath  : path too long, skipped: %s\n", name.c_str());
                continue;
            }
            if (one && name == given) {
                found.assign(1, prefix + name);
                break;
            }
            found.push_back(prefix + name);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::sort(found.begin(), found.end());
    if (found.size() > (size_t)nmax) found.resize((size_t)nmax);
    for (const std::string& f : found) TRACE(3, "expath  : file=%s\n", f.c_str());
    return found;
}

int expath(const char* path, char* paths[], int nmax) {
    std::vector<std::string> found = expaths(path, nmax);
    for (size_t i = 0; i < found.size(); i++) copystrn(paths[i], MAXPATH, found[i].c_str());
    return (int)found.size();
}

int mkdir_r(const char* dir) {
    if (!dir || !*dir) return 1;
    std::string d = dir;
    size_t sep = d.rfind('/');
    if (sep != std::string::npos && sep > 0) {
        std::string parent = d.substr(0, sep);
        if (!plat_isdir(parent.c_str()) && !mkdir_r(parent.c_str())) return 0;
    }
    if (plat_mkdir(dir) == 0) return 1;
    TRACE(2, "directory generation error: dir=%s\n", dir);
    return 0;
}

int createdir(const char* path) {
    TRACET(3, "createdir: path=%s\n", path ? path : "");
    if (!path) return 0;
    const char* sep = std::strrchr(path, '/');
    if (!sep) return 0;
    return mkdir_r(std::string(path, (size_t)(sep - path)).c_str());
}

int rtk_uncompress(const char* file, char* uncfile) {
    TRACE(3, "rtk_uncompress: file=%s\n", file ? file : "");
    if (uncfile) uncfile[0] = '\0';
    if (!file || !uncfile) return -1;

    int stat = -1;
    try {
        const char* slash = std::strrchr(file, '/');
        std::string base = slash ? slash + 1 : file;
        std::string name = base;
        bool gz = is_gzip_ext(ext_of(name));
        if (gz) name.resize(name.rfind('.'));
        std::string dir, out;
        if (!gz && ext_of(name) != ".tar" && crx_output(name).empty()) {
            stat = 0;  // nothing to do, nothing made
        } else if (plat_mkdtemp(dir, UNC_PREFIX) != 0) {
            TRACE(2, "rtk_uncompress: no temporary directory\n");
        } else if ((out = uncompress_into(file, base, dir)).empty()) {
            remove_tree(dir);
        } else {
            copystrn(uncfile, MAXPATH, out.c_str());
            stat = 1;
        }
    } catch (const std::bad_alloc&) {
        stat = -1;
    }
    if (stat < 0) unc_failures++;
    TRACE(3, "rtk_uncompress: stat=%d\n", stat);
    return stat;
}

int rtk_uncompress_failures() { return unc_failures.load(); }

FILE* open_unc(const char* file, uncfile* f) {
    f->fp = nullptr;
    f->tmp[0] = '\0';
    int cstat = rtk_uncompress(file, f->tmp);
    if (cstat < 0) {
        TRACE(2, "uncompress error: %s\n", file);
        return nullptr;
    }
    f->fp = std::fopen(cstat ? f->tmp : file, "r");
    skip_bom(f->fp);
    if (!f->fp && cstat) {
        rtk_uncompress_remove(f->tmp);
        f->tmp[0] = '\0';
    }
    return f->fp;
}

void close_unc(uncfile* f) {
    if (f->fp) std::fclose(f->fp);
    f->fp = nullptr;
    if (f->tmp[0]) rtk_uncompress_remove(f->tmp);
    f->tmp[0] = '\0';
}

std::string unc_name(const char* file) {
    std::string name(file ? file : "");
    size_t slash = name.rfind('/');
    std::string ext = ext_of(name.substr(slash == std::string::npos ? 0 : slash + 1));
    if (is_gzip_ext(ext)) name.resize(name.size() - ext.size());
    return name;
}

int rtk_uncompress_remove(const char* uncfile) {
    if (!uncfile) return 0;
    const char* slash = std::strrchr(uncfile, '/');
    if (!slash || slash == uncfile) return 0;
    std::string dir(uncfile, (size_t)(slash - uncfile));
    size_t s2 = dir.rfind('/');
    std::string dname = s2 == std::string::npos ? dir : dir.substr(s2 + 1);
    // Only a directory that plat_mkdtemp made for us in the temporary
    // directory is ours.
    size_t plen = std::strlen(UNC_PREFIX);
    if (dname.size() != plen + 6 || dname.compare(0, plen, UNC_PREFIX) != 0 ||
        dir != plat_tmpdir() + "/" + dname || !plat_isdir(dir.c_str()))
        return 0;
    remove_tree(dir);
    return plat_exists(dir.c_str()) ? 0 : 1;
}

int execcmd(const char* cmd) {
    TRACE(3, "execcmd: cmd=%s\n", cmd ? cmd : "");
    if (!cmd) return -1;
    return std::system(cmd);
}

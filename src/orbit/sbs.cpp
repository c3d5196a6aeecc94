// SBAS messages and the message log.
#include "orbit/sbs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "core/bits.h"
#include "core/paths.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr int NMSGBYTE = 29;     // message bytes

// One log line taken apart: time, PRN and where the hexadecimal data begin
// (npos: the line carries no data).
struct logline {
    int week = 0;
    double tow = 0.0;
    int prn = 0;
    size_t data = std::string::npos;
};

// Position just after the n-th occurrence of c in s from from, or npos.
size_t after_nth(const std::string& s, size_t from, char c, int n) {
    size_t p = from;
    for (int i = 0; i < n; i++) {
        p = s.find(c, p);
        if (p == std::string::npos) return p;
        p++;
    }
    return p;
}

// Our own log: "week tow prn type : data".
bool parse_own(const std::string& s, logline* l) {
    if (sscanf(s.c_str(), "%d %lf %d", &l->week, &l->tow, &l->prn) != 3) return false;
    size_t p = s.find(": ");
    if (p == std::string::npos) return false;
    l->data = p + 2;
    return true;
}

// EMS: "prn yy mm dd hh mm ss type data"; the date and time are GPS time.
// The data begin at a fixed column that depends on the width of the type.
bool parse_ems(const std::string& s, logline* l) {
    double ep[6];
    int type;
    if (sscanf(s.c_str(), "%d %lf %lf %lf %lf %lf %lf %d", &l->prn, ep, ep + 1, ep + 2, ep + 3,
               ep + 4, ep + 5, &type) != 8) {
        return false;
    }
    ep[0] += ep[0] < 70.0 ? 2000.0 : 1900.0;
    l->tow = time2gpst(epoch2time(ep), &l->week);
    l->data = type > 9 ? 25 : 24;
    return true;
}

// "#RAWWAASFRAMEA,...,week,tow,...;channel,prn,msgid,data,...".
bool parse_novatel(const std::string& s, logline* l) {
    if (s.compare(0, 14, "#RAWWAASFRAMEA") != 0) return false;
    size_t p = after_nth(s, 0, ',', 5);
    if (p == std::string::npos) return false;
    if (sscanf(s.c_str() + p, "%d,%lf", &l->week, &l->tow) != 2) return false;
    size_t q = s.find(';', p);
    if (q == std::string::npos) return false;
    int ch;
    if (sscanf(s.c_str() + q + 1, "%d,%d", &ch, &l->prn) != 2) return false;
    l->data = after_nth(s, q + 1, ',', 3);
    return l->data != std::string::npos;
}

// "$FRMA,week,tow,prn,...": the data follow the sixth comma; the week may be
// given modulo 1024.
bool parse_frma(const std::string& s, logline* l) {
    if (s.compare(0, 5, "$FRMA") != 0) return false;
    size_t p = s.find(',');
    if (p == std::string::npos) return false;
    if (sscanf(s.c_str() + p + 1, "%d,%lf,%d", &l->week, &l->tow, &l->prn) != 3) return false;
    l->data = after_nth(s, 0, ',', 6);
    if (l->data == std::string::npos) return false;
    if (l->week < 1024) l->week += 1024;
    return true;
}

bool parse_line(const std::string& s, logline* l) {
    return parse_own(s, l) || parse_ems(s, l) || parse_novatel(s, l) || parse_frma(s, l);
}

// Hexadecimal digits of the 29 message bytes (the last one's low six bits
// unused), as every log form writes them.
constexpr size_t NMSGHEX = 2 * NMSGBYTE;

// Whether the data from position p of s hold a whole message: a line cut
// short (the last line of a log whose writer stopped, a log cut or joined
// mid-line) or with other characters among the digits would give zero bytes
// in their place, a message of other corrections than were sent.
bool wholemsg(const std::string& s, size_t p) {
    if (p == std::string::npos || p > s.size() || s.size() - p < NMSGHEX) return false;
    for (size_t i = p; i < p + NMSGHEX; i++) {
        if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Message bytes from the pairs of hexadecimal digits from position p of s
// (a whole message, see wholemsg).
void hex2msg(const std::string& s, size_t p, uint8_t* msg) {
    memset(msg, 0, NMSGBYTE);
    for (int i = 0; i < NMSGBYTE && p < s.size(); i++, p += 2) {
        char pair[3] = {s[p], p + 1 < s.size() ? s[p + 1] : '\0', '\0'};
        unsigned int b;
        if (sscanf(pair, "%2X", &b) == 1) msg[i] = static_cast<uint8_t>(b);
    }
    msg[NMSGBYTE - 1] &= 0xC0;
}

// A message's week and second of week from a time of week rounded to the
// whole second: a second that rounds to the week's end is second 0 of the
// next week (the same instant, a time of week in range).
void setmsgtime(int week, int sec, sbsmsg* m) {
    if (sec >= 604800) {
        week++;
        sec -= 604800;
    }
    m->week = week;
    m->tow = sec;
}

// Only logs named *.sbs, *.SBS, *.ems or *.EMS are read, also beneath a
// compression extension (x.sbs.gz), as the other inputs are.
bool is_logname(const char* file) {
    const std::string name = unc_name(file);
    const char* ext = strrchr(name.c_str(), '.');
    if (!ext) return false;
    return !strcmp(ext, ".sbs") || !strcmp(ext, ".SBS") || !strcmp(ext, ".ems") ||
           !strcmp(ext, ".EMS");
}

// Appends the messages of one log. On an allocation failure the buffer is
// emptied and the rest of the file skipped.
void readmsgs(const char* file, int sel, gnsstime ts, gnsstime te, sbsmsgbuf* buf) {
    TRACE(3, "readmsgs: file=%s sel=%d\n", file, sel);
    uncfile uf;
    FILE* fp = open_unc(file, &uf);
    if (!fp) {
        TRACE(2, "sbas message file open error: %s\n", file);
        return;
    }
    std::string line;
    while (readline(fp, line)) {
        // NUL bytes (a block of zeros over the file, in place) turn the
        // message's hexadecimal digits into zero bytes: a message of other
        // corrections than were sent
        if (line.find('\0') != std::string::npos) {
            TRACE(2, "sbas message line damaged (NUL bytes)\n");
            continue;
        }
        logline l;
        if (!parse_line(line, &l)) continue;
        // a time of week, week or PRN no message can have: not a message
        if (!(l.tow >= 0.0 && l.tow < 604800.0) || l.week < 0 || l.week > 99999 ||
            l.prn < 0 || l.prn > 255) {
            TRACE(2, "sbas message line out of range: %.40s\n", line.c_str());
            continue;
        }
        if (sel != 0 && sel != l.prn) continue;
        if (!screent(gpst2time(l.week, l.tow), ts, te, 0.0)) continue;
        if (!wholemsg(line, l.data)) {
            TRACE(2, "sbas message line without a whole message: %.40s\n", line.c_str());
            continue;
        }

        std::vector<sbsmsg>& v = buf->msgs;
        try {
            reserve_one(v, 1024);
        } catch (const std::bad_alloc&) {
            TRACE(1, "readsbsmsg malloc error: nmax=%d\n", static_cast<int>(v.capacity()));
            std::vector<sbsmsg>().swap(v);
            break;
        }
        sbsmsg m{};
        setmsgtime(l.week, static_cast<int>(l.tow + 0.5), &m);
        m.prn = static_cast<uint8_t>(l.prn);
        hex2msg(line, l.data, m.msg);
        v.push_back(m);
    }
    close_unc(&uf);
}

}  // namespace

int sbsdecodemsg(gnsstime time, int prn, const uint32_t* words, sbsmsg* msg) {
    TRACE(5, "sbsdecodemsg: prn=%d\n", prn);
    if (time.time == 0) return 0;

    int week;
    double tow = time2gpst(time, &week);
    // received up to 25 ms before a second: a message of that second
    setmsgtime(week, static_cast<int>(tow + 0.025), msg);
    msg->prn = static_cast<uint8_t>(prn);
    for (int i = 0; i < 7; i++) {
        for (int j = 0; j < 4; j++) msg->msg[i * 4 + j] = static_cast<uint8_t>(words[i] >> (24 - 8 * j));
    }
    msg->msg[28] = static_cast<uint8_t>((words[7] >> 18) & 0xC0);

    // The CRC covers the 226 message bits right-aligned in 29 bytes.
    uint8_t f[NMSGBYTE];
    f[0] = msg->msg[0] >> 6;
    for (int k = 1; k < NMSGBYTE; k++) {
        f[k] = static_cast<uint8_t>((msg->msg[k - 1] << 2) | (msg->msg[k] >> 6));
    }
    return rtk_crc24q(f, NMSGBYTE) == (words[7] & 0xFFFFFF) ? 1 : 0;
}

void sbsoutmsg(FILE* fp, const sbsmsg* msg) {
    TRACE(4, "sbsoutmsg:\n");
    fprintf(fp, "%4d %6d %3d %2d : ", msg->week, msg->tow, msg->prn, msg->msg[1] >> 2);
    for (int i = 0; i < NMSGBYTE; i++) fprintf(fp, "%02X", msg->msg[i]);
    fprintf(fp, "\n");
}

int cmpmsgs(const sbsmsg* a, const sbsmsg* b) {
    if (a->week != b->week) return a->week < b->week ? -1 : 1;
    if (a->tow != b->tow) return a->tow < b->tow ? -1 : 1;
    return static_cast<int>(a->prn) - static_cast<int>(b->prn);
}

int sbsreadmsgt(const char* path, int sel, gnsstime ts, gnsstime te, sbsmsgbuf* buf) {
    TRACE(3, "sbsreadmsgt: file=%s sel=%d\n", path, sel);
    for (const std::string& f : expaths(path, MAXEXFILE)) {
        if (is_logname(f.c_str())) readmsgs(f.c_str(), sel, ts, te, buf);
    }
    if (!buf->msgs.empty()) {
        std::stable_sort(buf->msgs.begin(), buf->msgs.end(),
                         [](const sbsmsg& a, const sbsmsg& b) { return cmpmsgs(&a, &b) < 0; });
    }
    return static_cast<int>(buf->msgs.size());
}

int sbsreadmsg(const char* path, int sel, sbsmsgbuf* buf) {
    TRACE(3, "sbsreadmsg: file=%s sel=%d\n", path, sel);
    return sbsreadmsgt(path, sel, gnsstime{}, gnsstime{}, buf);
}

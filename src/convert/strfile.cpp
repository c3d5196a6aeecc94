// The converter's input streams: set-up of the input session, opening each
// input file with the decoder of the run's format, reading it message by
// message and releasing what the session holds.
#include "convert/strfile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "convert/convrnx.h"
#include "core/strutil.h"
#include "core/trace.h"
#include "rinex/rinex_header.h"

strfile* init_strfile(int format, const convopt* opt) {
    TRACE(3, "init_strfile:\n");
    // the three decoder records are large: only the one of the format is
    // zero-filled (its lifetime restarted as a value-initialised record), the
    // others stay as constructed (their members unset)
    strfile* str = new (std::nothrow) strfile;
    if (!str) return nullptr;
    if (format == STRFMT_RTCM2 || format == STRFMT_RTCM3) {
        std::destroy_at(&str->rtcm);
        std::construct_at(&str->rtcm);
    } else if (format >= STRFMT_OEM4 && format <= MAXRCVFMT) {
        std::destroy_at(&str->raw);
        std::construct_at(&str->raw);
    } else if (format == STRFMT_RINEX) {
        std::destroy_at(&str->rnx);
        std::construct_at(&str->rnx);
    }
    if (!(format >= STRFMT_OEM4 && format <= MAXRCVFMT)) str->raw.sbs = sbsmsg{};
    str->format = format;
    str->staid = -1;

    gnsstime* dtime = nullptr;
    char* dopt = nullptr;
    size_t dsize = 0;
    if (format == STRFMT_RTCM2 || format == STRFMT_RTCM3) {
        if (!init_rtcm(&str->rtcm)) {
            showmsg("init rtcm error");
            free_strfile(str);
            return nullptr;
        }
        dtime = &str->rtcm.time;
        str->obs = &str->rtcm.obs;
        str->nav = &str->rtcm.nav;
        str->sta = &str->rtcm.sta;
        dopt = str->rtcm.opt;
        dsize = sizeof(str->rtcm.opt);
    } else if (format >= STRFMT_OEM4 && format <= MAXRCVFMT) {
        if (!init_raw(&str->raw, format)) {
            showmsg("init raw error");
            free_strfile(str);
            return nullptr;
        }
        dtime = &str->raw.time;
        str->obs = &str->raw.obs;
        str->nav = &str->raw.nav;
        str->sta = &str->raw.sta;
        dopt = str->raw.opt;
        dsize = sizeof(str->raw.opt);
    } else if (format == STRFMT_RINEX) {
        if (!init_rnxctr(&str->rnx)) {
            showmsg("init rnx error");
            free_strfile(str);
            return nullptr;
        }
        dtime = &str->rnx.time;
        str->obs = &str->rnx.obs;
        str->nav = &str->rnx.nav;
        str->sta = &str->rnx.sta;
        dopt = str->rnx.opt;
        dsize = sizeof(str->rnx.opt);
    } else {
        free_strfile(str);
        return nullptr;
    }
    *dtime = gnsstime{};
    copystrn(dopt, dsize, opt->rcvopt);

    if (format == STRFMT_RTCM2 || format == STRFMT_RTCM3 || format == STRFMT_RT17) {
        str->time = str->tguess = opt->trtcm;
    } else if (opt->ts.time) {
        str->time = timeadd(opt->ts, -1.0);
    }
    for (int i = 0; i < 32; i++) str->nav->glo_fcn[i] = opt->glofcn[i];
    return str;
}

// The time member of the active decoder.
static gnsstime* dectime(strfile* str) {
    switch (str->format) {
        case STRFMT_RTCM2:
        case STRFMT_RTCM3: return &str->rtcm.time;
        case STRFMT_RINEX: return &str->rnx.time;
        default: return &str->raw.time;
    }
}

// Input stream buffer: the decoders read message by message, and a large
// buffer halves the time spent in the library's reads. It is handed to
// setvbuf (given a null buffer, the C library may keep its own size).
constexpr size_t INBUFSIZE = 1 << 16;

// Gives the open input its stream buffer (the library's default when none
// could be allocated).
static void setinbuf(strfile* str) {
    if (!str->fbuf) str->fbuf.reset(new (std::nothrow) char[INBUFSIZE]);
    setvbuf(str->fp, str->fbuf.get(), _IOFBF, INBUFSIZE);
}

// Whether the file, open at its start, begins as a gzip stream (magic and
// the deflate method) or a .Z file (magic, a code size of 9 to 16 bits and
// no reserved bits). It is left at its start.
static bool compressed(FILE* fp) {
    unsigned char b[3] = {};
    bool z = fread(b, 1, 3, fp) == 3 && b[0] == 0x1f &&
             ((b[1] == 0x8b && b[2] == 8) ||
              (b[1] == 0x9d && !(b[2] & 0x60) && (b[2] & 0x1f) >= 9 && (b[2] & 0x1f) <= 16));
    if (fseek(fp, 0, SEEK_SET) != 0) rewind(fp);
    return z;
}

// Refuses a compressed input, which this program does not unpack: its bytes
// would be searched for frames or read as text, and the run ended in
// "nothing converted" or "no rinex file" of a RINEX file.
static int refuse_compressed(strfile* str, const char* path) {
    if (!compressed(str->fp)) return 0;
    showmsg("compressed file, decompress it first: %s", path);
    fclose(str->fp);
    str->fp = nullptr;
    str->packed = true;
    return 1;
}

int open_strfile(strfile* str, const char* path) {
    TRACE(3, "open_strfile: file=%s\n", path);
    str->packed = str->unopened = false;
    const int f = str->format;
    if (f == STRFMT_RTCM2 || f == STRFMT_RTCM3 || (f >= STRFMT_OEM4 && f <= MAXRCVFMT)) {
        if (!(str->fp = fopen(path, "rb"))) {
            showmsg(f <= STRFMT_RTCM3 ? "rtcm open error: %s" : "log open error: %s", path);
            str->unopened = true;
            return 0;
        }
        setinbuf(str);
        if (refuse_compressed(str, path)) return 0;
        *dectime(str) = str->time;
        // The SBP, Javad, Unicore, NovAtel and SBF readers hand an epoch over
        // when the next one begins; a file closed at the window end leaves
        // one begun, which must not become the first epoch of the next file
        // or pass. Their state flag asks them to start over.
        if (f == STRFMT_SBP || f == STRFMT_JAVAD || f == STRFMT_UNICORE || f == STRFMT_OEM4 ||
            f == STRFMT_SEPT) {
            str->raw.flag = 1;
        }
        // So may an RTCM 2 log a frame begun, or the first frame of the
        // epoch past the end, held for the next call: decoded first, it
        // would hand its epoch over as the first of the next pass, past the
        // end, and end that file at once.
        if (f == STRFMT_RTCM2) rtcm2_restart(&str->rtcm, true);
    } else if (f == STRFMT_RINEX) {
        if (!(str->fp = fopen(path, "r"))) {
            showmsg("rinex open error: %s", path);
            str->unopened = true;
            return 0;
        }
        setinbuf(str);
        if (refuse_compressed(str, path)) return 0;
        skip_bom(str->fp);
        // A compact (Hatanaka) RINEX file has a RINEX header after its own
        // first lines, but its records are differences that the reader
        // would take for observations: refused, not converted into garbage.
        if (rnx_compactfile(str->fp)) {
            showmsg("compact rinex file, decompress it first: %s", path);
            fclose(str->fp);
            str->fp = nullptr;
            str->packed = true;
            return 0;
        }
        if (!open_rnxctr(&str->rnx, str->fp)) {
            showmsg("no rinex file: %s", path);
            fclose(str->fp);
            str->fp = nullptr;
            return 0;
        }
        // a clock file holds nothing to convert (and its reader has no end)
        if (str->rnx.type == 'C') {
            showmsg("rinex clock file, nothing to convert: %s", path);
            fclose(str->fp);
            str->fp = nullptr;
            return 0;
        }
        str->rnx.time = str->time;
    }
    return 1;
}

void close_strfile(strfile* str) {
    TRACE(3, "close_strfile:\n");
    if (str && str->fp) {
        fclose(str->fp);
        str->fp = nullptr;
    }
}

void rewind_strfile(strfile* str) {
    const int f = str->format;
    if (f >= STRFMT_OEM4 && f <= MAXRCVFMT) {
        rewind_raw(&str->raw);
    } else if (f == STRFMT_RTCM2 || f == STRFMT_RTCM3) {
        rewind_rtcm(&str->rtcm);
    }
}

int input_strfile(strfile* str) {
    TRACE(4, "input_strfile:\n");
    int type = 0;
    const int f = str->format;
    if (!str->fp) return -2;
    if (f == STRFMT_RTCM3) {
        type = input_rtcm3f(&str->rtcm, str->fp);
    } else if (f == STRFMT_RTCM2) {
        type = input_rtcm2f(&str->rtcm, str->fp);
    } else if (f >= STRFMT_OEM4 && f <= MAXRCVFMT) {
        type = input_rawf(&str->raw, f, str->fp);
    } else if (f == STRFMT_RINEX) {
        type = input_rnxctr(&str->rnx, str->fp);
    }
    if (type > 0) {
        if (f == STRFMT_RTCM2 || f == STRFMT_RTCM3) {
            str->time = str->rtcm.time;
            str->ephsat = str->rtcm.ephsat;
            str->ephset = str->rtcm.ephset;
            str->staid = str->rtcm.staid;
        } else if (f == STRFMT_RINEX) {
            str->time = str->rnx.time;
            str->ephsat = str->rnx.ephsat;
            str->ephset = str->rnx.ephset;
            str->staid = str->rnx.staid;
        } else {
            str->time = str->raw.time;
            str->ephsat = str->raw.ephsat;
            str->ephset = str->raw.ephset;
            str->staid = 0;
        }
    }
    // The first time is a message's: a call that decoded nothing (a file
    // beginning with other data, searched in parts) leaves the time the
    // stream was opened with, which for RTCM is a guess from the file date.
    // So does a message with no time of its own (station, ephemeris): a
    // first time that is still the guess gives way to the first observation
    // or other message that dates the stream.
    if (type > 0 && str->time.time && (!str->tstart.time || str->tguess.time)) {
        str->tstart = str->time;
        if (type == 1 || timediff(str->time, str->tguess) != 0.0) str->tguess = gnsstime{};
    }
    // An epoch that its reader holds until a message of another time (NovAtel,
    // Unicore, SBF without its end block) dates the stream when it begins,
    // as it did when handed over at once: the message that hands it over, or
    // one between, is later (a first epoch at 00:59:59 with an ephemeris of
    // 01:00:00 after it named the outputs by 01:00:00).
    if (type == 0 && !str->tstart.time && f >= STRFMT_OEM4 && f <= MAXRCVFMT) {
        const gnsstime held = held_raw(&str->raw);
        if (held.time) str->tstart = held;
    }
    if (gettracelevel() >= 4) {
        char s[40];
        time2str(str->time, s, 3);
        TRACE(4, "input_strfile: time=%s type=%d\n", s, type);
    }
    return type;
}

int flush_strfile(strfile* str) {
    if (str->format < STRFMT_OEM4 || str->format > MAXRCVFMT) return 0;
    if (flush_raw(&str->raw) != 1) return 0;
    str->time = str->raw.time;
    return 1;
}

void free_strfile(strfile* str) {
    TRACE(3, "free_strfile:\n");
    if (!str) return;
    close_strfile(str);  // before its stream buffer goes
    switch (str->format) {
        case STRFMT_RTCM2:
        case STRFMT_RTCM3: free_rtcm(&str->rtcm); break;
        case STRFMT_RINEX: free_rnxctr(&str->rnx); break;
        default:
            if (str->format >= STRFMT_OEM4 && str->format <= MAXRCVFMT) free_raw(&str->raw);
            break;
    }
    for (stalistrec* p = str->stas; p;) {
        stalistrec* next = p->next;
        delete p;
        p = next;
    }
    for (int i = 0; i < MAXSAT; i++) {
        for (int j = 0; j < NSLOT; j++) {
            for (halfcycrec* p = str->halfc[i][j]; p;) {
                halfcycrec* next = p->next;
                delete p;
                p = next;
            }
        }
    }
    delete str;
}

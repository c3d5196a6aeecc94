// gzip members of deflate data, decoded with lookup tables.
//
// Where the format leaves a choice, the choices of `gzip -f -d -c` are kept,
// so that a file decompressed here equals the one that program writes:
// - a repeat of the previous code length (16) at the very start repeats 0;
// - a code set of one code of length 1 and an empty code set are taken, an
//   incomplete fixed distance set too; a code that is not in the set is a
//   format violation when it is met;
// - a distance reaching before the start of a member takes the bytes of the
//   program's 32 KiB window: those of the member before at the same
//   position modulo 32 KiB, zeros before the first member;
// - the end-of-block code may be missing from a set;
// - bytes after a member that begin no other member are copied out as they
//   stand (its -f -c "pass through").
#include "core/gzip.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bits.h"
#include "core/platform.h"

namespace {

constexpr size_t WIN = 32768;        // the window of distances
constexpr size_t CHUNK = 1u << 18;   // output collected between two writes
constexpr size_t INCHUNK = 1u << 18; // input read at a time
constexpr size_t SLACK = 258 + 16;   // a longest match and a 16-byte overrun

// Table entries: bits 0-4 the bits to drop, bit 5 a subtable link, bit 6 a
// code not in the set, bits 16-31 the symbol or the subtable's start. The
// codes of lengths and distances have bit 7 set and, in place of the symbol,
// its base value in bits 16-31 and its extra bits in bits 8-11.
constexpr uint32_t E_SUB = 1u << 5;
constexpr uint32_t E_BAD = 1u << 6;
constexpr uint32_t E_BASE = 1u << 7;

struct table {
    std::vector<uint32_t> e;
    unsigned pb = 0;  // bits of the first level
    unsigned sb = 0;  // bits of each subtable
    unsigned ml = 0;  // bits of the longest code
};

constexpr uint16_t LBASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEXT[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DBASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t DEXT[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order of the code length code lengths.
constexpr uint8_t CLORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The base values and extra bits of the symbols from first on.
struct bases {
    unsigned first;
    unsigned n;
    const uint16_t* base;
    const uint8_t* ext;
};
constexpr bases LENGTHS = {257, 29, LBASE, LEXT};
constexpr bases DISTANCES = {0, 30, DBASE, DEXT};
constexpr bases NO_BASES = {0, 0, nullptr, nullptr};

// Builds the decoding table of the canonical code of lengths len[0..n), the
// symbols of bs as their bases. 0 done, 1 incomplete (refused unless lenient
// or of one bit), 2 more codes than the lengths allow.
int build(table& t, const uint8_t* len, unsigned n, unsigned pb, bool lenient,
          const bases& bs = NO_BASES) {
    unsigned count[16] = {0};
    for (unsigned i = 0; i < n; i++) count[len[i]]++;
    unsigned maxlen = 0;
    for (unsigned l = 1; l < 16; l++)
        if (count[l]) maxlen = l;
    int left = 1;
    for (unsigned l = 1; l < 16; l++) {
        left = 2 * left - (int)count[l];
        if (left < 0) return 2;
    }
    if (maxlen && left > 0 && !lenient && maxlen != 1) return 1;
    t.pb = pb;
    t.sb = maxlen > pb ? maxlen - pb : 0;
    t.ml = maxlen;
    t.e.assign((size_t)1 << pb, E_BAD);
    unsigned next[16];
    unsigned code = 0;
    count[0] = 0;
    for (unsigned l = 1; l < 16; l++) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    const size_t pmask = ((size_t)1 << pb) - 1;
    for (unsigned s = 0; s < n; s++) {
        const unsigned l = len[s];
        if (!l) continue;
        const uint32_t val = s - bs.first < bs.n ? (uint32_t)bs.base[s - bs.first] << 16 |
                                                       (uint32_t)bs.ext[s - bs.first] << 8 | E_BASE
                                                 : (uint32_t)s << 16;
        unsigned c = next[l]++, r = 0;
        for (unsigned i = 0; i < l; i++, c >>= 1) r = (r << 1) | (c & 1);
        if (l <= pb) {
            const uint32_t ent = val | l;
            for (size_t i = r; i <= pmask; i += (size_t)1 << l) t.e[i] = ent;
            continue;
        }
        const size_t at = r & pmask;
        if (!(t.e[at] & E_SUB)) {
            t.e[at] = (uint32_t)t.e.size() << 16 | E_SUB | pb;
            t.e.resize(t.e.size() + ((size_t)1 << t.sb), E_BAD);
        }
        const size_t start = t.e[at] >> 16;
        const unsigned sl = l - pb;
        const uint32_t ent = val | sl;
        for (size_t i = r >> pb; i < ((size_t)1 << t.sb); i += (size_t)1 << sl) t.e[start + i] = ent;
    }
    return 0;
}

enum fail { F_NONE, F_EOF, F_FORMAT, F_READ, F_WRITE, F_SIGNAL, F_FOREIGN, F_MESSAGE };

struct inflater {
    // input
    FILE* in = nullptr;  // null: the bytes given are all
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    std::vector<uint8_t> inbuf;
    bool at_eof = false;
    int rerr = 0;  // errno of a read error
    uint64_t bb = 0;   // bit buffer, next bit lowest
    unsigned bc = 0;   // bits in bb
    unsigned pad = 0;  // zero bytes put in bb past the input's end
    // output: out[0, WIN) the window before op's member start or the last
    // WIN bytes written, out[ws, op) not yet written
    FILE* ofp = nullptr;
    std::string* ostr = nullptr;
    std::vector<uint8_t> out;
    size_t op = WIN, ws = WIN;
    uint32_t crc = 0;      // of the member so far (register form)
    uint64_t mlen = 0;     // bytes of the member written out
    int werr = 0;
    fail err = F_NONE;
    std::string text;      // message of F_MESSAGE
    table lit, dist, cl;

    bool fill() {
        if (!in || at_eof) return false;
        if (inbuf.empty()) inbuf.resize(INCHUNK);
        size_t n = std::fread(inbuf.data(), 1, inbuf.size(), in);
        if (n == 0) {
            at_eof = true;
            if (std::ferror(in)) rerr = errno ? errno : EIO;
            return false;
        }
        p = inbuf.data();
        end = p + n;
        return true;
    }
    void refill_slow() {
        while (bc <= 56) {
            if (p == end && !fill()) {
                pad++;
            } else {
                bb |= (uint64_t)*p++ << bc;
            }
            bc += 8;
        }
    }
    // Fills b (n bits) to 56 bits or more from the 8 bytes at q.
    static void refill8(uint64_t& b, unsigned& n, const uint8_t*& q) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        b |= v << n;
        q += (63 - n) >> 3;
        n |= 56;
    }
    void refill() {
        if (end - p >= 8) {
            refill8(bb, bc, p);
        } else {
            refill_slow();
        }
    }
    // True when bits past the input's end were taken.
    bool overrun() const { return pad && bc < 8 * pad; }
    unsigned bits(unsigned n) {
        unsigned v = (unsigned)(bb & ((1ull << n) - 1));
        bb >>= n;
        bc -= n;
        return v;
    }
    bool set(fail f) {
        if (err == F_NONE) err = f;
        return false;
    }
    // A code of t that is not in its set. The input ended first when fewer
    // bits were left than the program's look-up reads: those of the set's
    // longest code, and at least one. (Codes not in a set occur only in
    // sets of no code, of one code of one bit, and the fixed distances:
    // never in a subtable.)
    bool bad_code(const table& t) {
        return set(pad && bc < 8 * pad + std::max(t.ml, 1u) ? F_EOF : F_FORMAT);
    }
    bool eof_fail() { return set(rerr ? F_READ : F_EOF); }

    // One byte on a byte boundary: from the bit buffer, then the input. -1
    // at the end.
    int byte() {
        if (bc >= 8) {
            if (bc - 8 < 8 * pad) return -1;
            int b = (int)(bb & 0xFF);
            bb >>= 8;
            bc -= 8;
            return b;
        }
        bb = 0;  // what is left there is a copy of the bytes at p
        if (p == end && !fill()) return -1;
        return *p++;
    }
    // Whether any input is left (after the member's trailer).
    bool more() {
        if (bc >= 8 && bc - 8 >= 8 * pad) return true;
        return p != end || fill();
    }
    void align() { bits(bc & 7); }

    void write(const uint8_t* d, size_t n) {
        if (!n || werr) return;
        if (ofp) {
            if (std::fwrite(d, 1, n, ofp) != n) werr = errno ? errno : EIO;
        } else {
            ostr->append((const char*)d, n);
        }
    }
    void emit() {
        const size_t n = op - ws;
        crc = rtk_crc32_update(crc, out.data() + ws, n);
        mlen += n;
        write(out.data() + ws, n);
        ws = op;
    }
    bool flush() {
        emit();
        std::memmove(out.data(), out.data() + op - WIN, WIN);
        op = ws = WIN;
        if (werr) return set(F_WRITE);
        if (plat_signalled()) return set(F_SIGNAL);
        return true;
    }
    // At the end of a member: the window as the next member sees it.
    void member_end() {
        emit();
        if (mlen >= WIN) {
            std::vector<uint8_t> ring(WIN);
            const size_t first = (size_t)((mlen - WIN) % WIN);
            for (size_t k = 0; k < WIN; k++) ring[(first + k) % WIN] = out[op - WIN + k];
            std::memcpy(out.data(), ring.data(), WIN);
        } else {
            std::memcpy(out.data(), out.data() + WIN, (size_t)mlen);
        }
        op = ws = WIN;
    }

    bool stored() {
        align();
        int b[4];
        for (int& x : b)
            if ((x = byte()) < 0) return eof_fail();
        unsigned n = (unsigned)(b[0] | b[1] << 8), nc = (unsigned)(b[2] | b[3] << 8);
        if (n != (~nc & 0xFFFFu)) return set(F_FORMAT);
        while (n) {
            if (op >= WIN + CHUNK && !flush()) return false;
            if (bc >= 8) {
                int x = byte();
                if (x < 0) return eof_fail();
                out[op++] = (uint8_t)x;
                n--;
                continue;
            }
            bb = 0;
            if (p == end && !fill()) return eof_fail();
            size_t k = std::min({(size_t)n, (size_t)(end - p), WIN + CHUNK - op});
            std::memcpy(out.data() + op, p, k);
            op += k;
            p += k;
            n -= (unsigned)k;
        }
        return true;
    }

    // What run() stopped at.
    enum stop { S_MORE, S_END, S_BADLIT, S_BADDIST, S_EOF, S_FORMAT };

    // Decodes the symbols of a block. Careful: one symbol, for the last bytes
    // of the input, where a look-up may take bits past its end. Else symbols
    // while the output has room and 8 bytes of input remain, where a refill
    // takes none past the end (pad stays 0), with no checks for that. The
    // bit buffer and positions are kept in locals, as the stores of output
    // bytes could otherwise change the members they are read from.
    template <bool careful>
    stop run() {
        const uint32_t* const le = lit.e.data();
        const uint32_t* const de = dist.e.data();
        const uint64_t lpm = ((uint64_t)1 << lit.pb) - 1, lsm = ((uint64_t)1 << lit.sb) - 1;
        const uint64_t dpm = ((uint64_t)1 << dist.pb) - 1, dsm = ((uint64_t)1 << dist.sb) - 1;
        const uint8_t* const iend = end;
        uint8_t* const o = out.data();
        uint64_t b = bb;
        unsigned n = bc;
        const uint8_t* q = p;
        size_t at = op;
        auto take = [&](unsigned k) {
            unsigned v = (unsigned)(b & ((1ull << k) - 1));
            b >>= k;
            n -= k;
            return v;
        };
        // bits past the input's end taken (only a careful run can)
        auto over = [&]() { return careful && pad && n < 8 * pad; };
        stop s = S_MORE;
        do {
            if (n < 48) {  // 48 bits: a length, a distance and their extra bits
                if constexpr (careful) {
                    bb = b, bc = n, p = q;
                    refill();
                    b = bb, n = bc, q = p;
                } else {
                    if (iend - q < 8) break;
                    refill8(b, n, q);
                }
            }
            // (the look-ups of the two tables are written out each: as one
            // function, the loop takes 7 % more instructions)
            uint32_t e = le[b & lpm];
            if (e & (E_SUB | E_BAD)) {
                if (e & E_SUB) {
                    take(lit.pb);
                    e = le[(e >> 16) + (b & lsm)];
                }
                if (e & E_BAD) {
                    s = S_BADLIT;
                    break;
                }
            }
            take(e & 31);
            if (!(e & E_BASE)) {
                const unsigned sym = e >> 16;
                if (sym < 256) {
                    if (over()) {
                        s = S_EOF;
                        break;
                    }
                    o[at++] = (uint8_t)sym;
                    continue;
                }
                // the end of the block, or a length code not in use
                s = over() ? S_EOF : sym == 256 ? S_END : S_FORMAT;
                break;
            }
            const unsigned len = (e >> 16) + take((e >> 8) & 15);
            e = de[b & dpm];
            if (e & (E_SUB | E_BAD)) {
                if (e & E_SUB) {
                    take(dist.pb);
                    e = de[(e >> 16) + (b & dsm)];
                }
                if (e & E_BAD) {
                    s = S_BADDIST;
                    break;
                }
            }
            take(e & 31);
            if (!(e & E_BASE)) {  // a distance code not in use
                s = over() ? S_EOF : S_FORMAT;
                break;
            }
            const size_t d = (e >> 16) + take((e >> 8) & 15);
            if (over()) {
                s = S_EOF;
                break;
            }
            uint8_t* dst = o + at;
            const uint8_t* src = dst - d;
            if (d >= 16) {
                for (unsigned i = 0; i < len; i += 16) std::memcpy(dst + i, src + i, 16);
            } else if (d >= 8) {
                for (unsigned i = 0; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
            } else if (d == 1) {
                std::memset(dst, *src, len);
            } else {
                for (unsigned i = 0; i < len; i++) dst[i] = src[i];
            }
            at += len;
        } while (!careful && at < WIN + CHUNK);
        bb = b, bc = n, p = q, op = at;
        return s;
    }

    bool codes() {
        for (;;) {
            if (op >= WIN + CHUNK && !flush()) return false;
            switch (end - p >= 8 ? run<false>() : run<true>()) {
            case S_MORE: continue;
            case S_END: return true;
            case S_BADLIT: return bad_code(lit);
            case S_BADDIST: return bad_code(dist);
            case S_EOF: return eof_fail();
            case S_FORMAT: return set(F_FORMAT);
            }
        }
    }

    bool fixed() {
        uint8_t l[288];
        std::memset(l, 8, 144);
        std::memset(l + 144, 9, 112);
        std::memset(l + 256, 7, 24);
        std::memset(l + 280, 8, 8);
        build(lit, l, 288, 9, false, LENGTHS);
        std::memset(l, 5, 30);
        build(dist, l, 30, 5, true, DISTANCES);
        return codes();
    }

    bool dynamic() {
        refill();
        const unsigned nl = bits(5) + 257, nd = bits(5) + 1, nc = bits(4) + 4;
        if (overrun()) return eof_fail();
        if (nl > 286 || nd > 30) return set(F_FORMAT);
        uint8_t l[286 + 30] = {0};
        uint8_t cll[19] = {0};
        for (unsigned i = 0; i < nc; i++) {
            refill();
            cll[CLORDER[i]] = (uint8_t)bits(3);
        }
        if (overrun()) return eof_fail();
        if (build(cl, cll, 19, 7, false) != 0) return set(F_FORMAT);
        const unsigned n = nl + nd;
        const uint64_t cm = ((uint64_t)1 << cl.pb) - 1;
        unsigned prev = 0;
        for (unsigned i = 0; i < n;) {
            refill();
            uint32_t e = cl.e[bb & cm];
            if (e & E_BAD) return bad_code(cl);
            bits(e & 31);
            unsigned sym = e >> 16, rep;
            if (sym < 16) {
                l[i++] = (uint8_t)(prev = sym);
                if (overrun()) return eof_fail();
                continue;
            }
            unsigned v = prev;
            if (sym == 16) {
                rep = 3 + bits(2);
            } else if (sym == 17) {
                rep = 3 + bits(3);
                v = prev = 0;
            } else {
                rep = 11 + bits(7);
                v = prev = 0;
            }
            if (overrun()) return eof_fail();
            if (i + rep > n) return set(F_FORMAT);
            while (rep--) l[i++] = (uint8_t)v;
        }
        if (build(lit, l, nl, 10, false, LENGTHS) || build(dist, l + nl, nd, 8, false, DISTANCES))
            return set(F_FORMAT);
        return codes();
    }

    bool deflate() {
        for (;;) {
            refill();
            const unsigned last = bits(1), type = bits(2);
            if (overrun()) return eof_fail();
            bool ok = type == 0 ? stored() : type == 1 ? fixed() : type == 2 ? dynamic()
                                                                    : set(F_FORMAT);
            if (!ok) return false;
            if (last) return true;
        }
    }

    // The header after the magic bytes 0x1F m1. Gives the message of an
    // unsupported member in text.
    bool header(const char* name, int m1) {
        // the check value of a header with one covers it from the magic on
        const uint8_t magic[2] = {0x1F, (uint8_t)m1};
        uint32_t hcrc = rtk_crc32_update(~0u, magic, 2);
        auto next = [&]() {
            int c = byte();
            if (c >= 0) {
                const uint8_t u = (uint8_t)c;
                hcrc = rtk_crc32_update(hcrc, &u, 1);
            }
            return c;
        };
        int method = next();
        if (method < 0) return eof_fail();
        char buf[160];
        if (method != 8) {
            std::snprintf(buf, sizeof(buf), ": unknown method %d -- not supported\n", method);
            text = std::string("gzip: ") + name + buf;
            return set(F_MESSAGE);
        }
        int flags = next();
        if (flags < 0) return eof_fail();
        if (flags & 0x20) {
            text = std::string("gzip: ") + name + " is encrypted -- not supported\n";
            return set(F_MESSAGE);
        }
        if (flags & 0xC0) {
            std::snprintf(buf, sizeof(buf), " has flags 0x%x -- not supported\n", flags);
            text = std::string("gzip: ") + name + buf;
            return set(F_MESSAGE);
        }
        for (int i = 0; i < 6; i++)
            if (next() < 0) return eof_fail();
        if (flags & 0x04) {
            int a = next(), b = a < 0 ? -1 : next();
            if (b < 0) return eof_fail();
            for (int k = a | b << 8; k > 0; k--)
                if (next() < 0) return eof_fail();
        }
        for (int f : {0x08, 0x10}) {
            if (!(flags & f)) continue;
            int c;
            while ((c = next()) > 0) {
            }
            if (c < 0) return eof_fail();
        }
        if (flags & 0x02) {
            const unsigned want = ~hcrc & 0xFFFFu;
            int a = byte(), b = a < 0 ? -1 : byte();
            if (b < 0) return eof_fail();
            const unsigned got = (unsigned)(a | b << 8);
            if (got != want) {
                std::snprintf(buf, sizeof(buf),
                              ": header checksum 0x%04x != computed checksum 0x%04x\n", got, want);
                text = std::string("gzip: ") + name + buf;
                return set(F_MESSAGE);
            }
        }
        return true;
    }

    // The trailer: check value and length.
    bool trailer(const char* name) {
        align();
        uint8_t t[8];
        for (uint8_t& x : t) {
            int b = byte();
            if (b < 0) return eof_fail();
            x = (uint8_t)b;
        }
        uint32_t want = (uint32_t)t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 |
                        (uint32_t)t[3] << 24;
        uint32_t size = (uint32_t)t[4] | (uint32_t)t[5] << 8 | (uint32_t)t[6] << 16 |
                        (uint32_t)t[7] << 24;
        std::string m;
        if (want != ~crc) m += std::string("\ngzip: ") + name + ": invalid compressed data--crc error\n";
        if (size != (uint32_t)mlen)
            m += std::string("\ngzip: ") + name + ": invalid compressed data--length error\n";
        if (m.empty()) return true;
        text = m;
        return set(F_MESSAGE);
    }

    // Copies what is left after b0 (and b1 when not -1) out unchanged.
    bool pass_rest(int b0, int b1) {
        uint8_t two[2] = {(uint8_t)b0, (uint8_t)b1};
        write(two, b1 < 0 ? 1 : 2);
        int b;
        while (bc >= 8 && (b = byte()) >= 0) {
            uint8_t c = (uint8_t)b;
            write(&c, 1);
        }
        do {
            write(p, (size_t)(end - p));
            p = end;
        } while (fill());
        if (rerr) return set(F_READ);
        if (werr) return set(F_WRITE);
        return true;
    }

    bool run(const char* name) {
        out.assign(WIN + CHUNK + SLACK, 0);
        int b0 = byte(), b1 = b0 < 0 ? -1 : byte();
        if (b0 != 0x1F || b1 != 0x8B) return set(F_FOREIGN);
        for (;;) {
            crc = ~0u;
            mlen = 0;
            if (!header(name, b1) || !deflate()) return false;
            member_end();
            if (werr) return set(F_WRITE);
            if (!trailer(name)) return false;
            if (!more()) return !rerr || set(F_READ);
            b0 = byte();
            b1 = byte();
            if (b0 == 0x1F && (b1 == 0x8B || b1 == 0x9E)) continue;
            // the program's other formats, and a zip entry
            if ((b0 == 0x1F && (b1 == 0x1E || b1 == 0x9D || b1 == 0xA0)) || (b0 == 'P' && b1 == 'K'))
                return set(F_FOREIGN);
            return pass_rest(b0, b1);
        }
    }

    std::string message(const char* name) const {
        std::string n = std::string("\ngzip: ") + name + ": ";
        switch (err) {
        case F_EOF: return n + "unexpected end of file\n";
        case F_FORMAT: return text + n + "invalid compressed data--format violated\n";
        case F_READ: return n + std::strerror(rerr) + "\n";
        case F_WRITE: return std::string("\ngzip: stdout: ") + std::strerror(werr) + "\n";
        case F_MESSAGE: return text;
        default: return "";
        }
    }
};

int finish(inflater& z, const char* name, std::string& msg) {
    if (z.err == F_NONE) return GZ_OK;
    if (z.err == F_FOREIGN) return GZ_FOREIGN;
    msg = z.message(name);
    return GZ_FAILED;
}

}  // namespace

int gzip_decompress(const uint8_t* data, size_t size, std::string& out, std::string& msg,
                    const char* name) {
    msg.clear();
    const size_t had = out.size();
    try {
        auto z = std::make_unique<inflater>();
        z->p = data;
        z->end = data + size;
        z->ostr = &out;
        z->run(name ? name : "-");
        const int stat = finish(*z, name ? name : "-", msg);
        // a later member in another format: the members before are given
        // again by the program, so nothing of them stays
        if (stat == GZ_FOREIGN) out.resize(had);
        return stat;
    } catch (const std::bad_alloc&) {
        msg = "\ngzip: out of memory\n";
        return GZ_FAILED;
    }
}

int gzip_decompress_file(const char* in, const char* out, const char* name, std::string* msg) {
    if (!in || !out) return GZ_FOREIGN;
    if (!name) name = in;
    // Only a regular file that begins with the magic bytes is ours: anything
    // else, also one that cannot be read or a pipe (which could not be read
    // again from its start), goes to the program.
    if (!plat_isfile(in)) return GZ_FOREIGN;
    FILE* ifp = std::fopen(in, "rb");
    if (!ifp) return GZ_FOREIGN;
    unsigned char magic[2];
    if (std::fread(magic, 1, 2, ifp) != 2 || magic[0] != 0x1F || magic[1] != 0x8B ||
        std::fseek(ifp, 0, SEEK_SET) != 0) {
        std::fclose(ifp);
        return GZ_FOREIGN;
    }
    FILE* ofp = std::fopen(out, "wb");
    if (!ofp) {
        std::fclose(ifp);
        return GZ_FAILED;  // as when the program's output cannot be opened: no message
    }
    int stat;
    std::string text;
    try {
        auto z = std::make_unique<inflater>();
        z->in = ifp;
        z->ofp = ofp;
        z->run(name);
        if (std::fflush(ofp) != 0 && z->err == F_NONE) {
            z->werr = errno ? errno : EIO;
            z->err = F_WRITE;
        }
        stat = finish(*z, name, text);
    } catch (const std::bad_alloc&) {
        text = "\ngzip: out of memory\n";
        stat = GZ_FAILED;
    }
    std::fclose(ifp);
    if (std::fclose(ofp) != 0 && stat == GZ_OK) {
        text = std::string("\ngzip: stdout: ") + std::strerror(errno) + "\n";
        stat = GZ_FAILED;
    }
    if (stat == GZ_FOREIGN) plat_remove(out);
    if (stat == GZ_FAILED && !text.empty()) {
        if (msg)
            *msg = text;
        else
            std::fputs(text.c_str(), stderr);
    }
    return stat;
}

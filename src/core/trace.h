// The trace log: leveled debugging messages and dumps to a file.
//
// Call sites use the macros below, never the _impl functions directly: each
// macro compares gettracelevel() with the message's level first, so nothing
// is formatted while tracing is off or lower.
#pragma once

#include <atomic>
#include <cstdio>

struct obsrec;
struct navset;

// Opens the trace log under the path template file (time keywords are
// expanded at the current GPS time); an empty or unopenable name traces to
// standard error. With append the lines go after what the file holds (a log
// that a later session continues).
void traceopen(const char* file, bool append = false);
void traceclose();
void tracelevel(int level);
// Whether the log writes to a file (not to standard error, nor closed).
bool traceonfile();

// The level (set by tracelevel) is read inline by gettracelevel: a call
// site whose message is off costs a load and a compare, not a call (the
// byte-at-a-time receiver decoders pass several per byte).
namespace trace_detail {
inline std::atomic<int> level{0};  // trace level (0 off)
}
inline int gettracelevel() { return trace_detail::level.load(std::memory_order_relaxed); }

// Leveled messages (printf-style; the text carries its own line feed).
void trace_impl(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void tracet_impl(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Dumps of matrices, observation records, navigation data and bytes.
void tracemat_impl(int level, const double* A, int n, int m, int p, int q);
void traceobs_impl(int level, const obsrec* obs, int n);
void tracenav_impl(int level, const navset* nav);
void tracegnav_impl(int level, const navset* nav);
void tracehnav_impl(int level, const navset* nav);
void tracepeph_impl(int level, const navset* nav);
void tracepclk_impl(int level, const navset* nav);
void traceb_impl(int level, const unsigned char* p, int n);

#define TRACE_IF_(level, call) \
    do {                       \
        if (gettracelevel() >= (level)) call; \
    } while (0)

#define TRACE(level, ...) TRACE_IF_(level, trace_impl(level, __VA_ARGS__))
#define TRACET(level, ...) TRACE_IF_(level, tracet_impl(level, __VA_ARGS__))
#define TRACEMAT(level, A, n, m, p, q) TRACE_IF_(level, tracemat_impl(level, A, n, m, p, q))
#define TRACEOBS(level, obs, n) TRACE_IF_(level, traceobs_impl(level, obs, n))
#define TRACENAV(level, nav) TRACE_IF_(level, tracenav_impl(level, nav))
#define TRACEGNAV(level, nav) TRACE_IF_(level, tracegnav_impl(level, nav))
#define TRACEHNAV(level, nav) TRACE_IF_(level, tracehnav_impl(level, nav))
#define TRACEPEPH(level, nav) TRACE_IF_(level, tracepeph_impl(level, nav))
#define TRACEPCLK(level, nav) TRACE_IF_(level, tracepclk_impl(level, nav))
#define TRACEB(level, p, n) TRACE_IF_(level, traceb_impl(level, p, n))

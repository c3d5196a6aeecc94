// Command-line helpers shared by the two programs: usage errors (the
// reason and the usage line on standard error, exit status 2) and numbers
// read from option arguments, whole and finite.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace cmdline {

// The program's name and usage line for usage errors.
inline const char*& progname() {
    static const char* name = "";
    return name;
}
inline const char*& usageline() {
    static const char* line = "";
    return line;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void usage(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::fprintf(stderr, "%s: ", progname());
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\n%s\n (-? for help)\n", usageline());
    std::exit(2);
}

// A usage error unless option opt has its k arguments among the left words
// that follow it.
inline void needargs(const char* opt, int left, int k) {
    if (left < k) usage("option %s needs %d argument%s", opt, k, k > 1 ? "s" : "");
}

// The number the whole of s holds; false for none, trailing text, or a
// value that is not finite.
inline bool number(const char* s, double* v) {
    char* end = nullptr;
    *v = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(*v);
}

}  // namespace cmdline

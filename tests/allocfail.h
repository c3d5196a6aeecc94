// Allocation failure on demand for tests of the growth-failure paths:
// replaces the global operator new of the test program so that, while
// allocfail::threshold is nonzero, every request of at least that many bytes
// throws std::bad_alloc. Include in exactly one source of a test program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocfail {
inline std::size_t threshold = 0;

// Sets the threshold for the lifetime of the guard.
struct Guard {
    explicit Guard(std::size_t bytes) { threshold = bytes; }
    ~Guard() { threshold = 0; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Runs f() while requests of at least bytes fail; returns its result.
template <class F>
auto failing(std::size_t bytes, F f) {
    Guard guard(bytes);
    return f();
}
}  // namespace allocfail

// The replacements pair malloc with free on purpose; GCC cannot see that the
// pair is consistent once they are inlined into a test.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace allocfail {
inline void* allocate(std::size_t n) {
    if (threshold && n >= threshold) return nullptr;
    return std::malloc(n ? n : 1);
}
}  // namespace allocfail

// Every plain form of new and delete is replaced, so that memory taken by one
// form is always given back to the same allocator.
void* operator new(std::size_t n) {
    void* p = allocfail::allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocfail::allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocfail::allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

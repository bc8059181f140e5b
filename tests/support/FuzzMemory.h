#pragma once
// Peak heap use of one fuzz input, from the sanitizer allocator's hooks:
// a reader must not allocate more than a fixed amount plus a bounded
// multiple of the input's size, whatever its headers claim.

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace fuzzmem {

inline std::atomic<size_t> current{0}, peak{0};
inline std::atomic<bool> tracking{false};

inline void OnMalloc(const volatile void*, size_t size)
{
    if (!tracking.load(std::memory_order_relaxed)) return;
    const size_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
    size_t p = peak.load(std::memory_order_relaxed);
    while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
    }
}

inline void OnFree(const volatile void* ptr)
{
    if (!tracking.load(std::memory_order_relaxed) || !ptr) return;
    const size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(ptr));
    size_t c = current.load(std::memory_order_relaxed);
    // Blocks allocated before tracking began are not counted on the way in.
    while (!current.compare_exchange_weak(c, c >= size ? c - size : 0, std::memory_order_relaxed)) {
    }
}

// Starts counting from zero for one input.
inline void Begin()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
    current = 0;
    peak = 0;
    tracking = true;
}

// Stops counting and aborts when the peak passed `limit` bytes.
inline void End(size_t limit, const char* what)
{
    tracking = false;
    if (peak.load() > limit) {
        std::fprintf(stderr, "%s: peak heap %zu bytes, limit %zu\n", what, peak.load(), limit);
        std::abort();
    }
}

}  // namespace fuzzmem

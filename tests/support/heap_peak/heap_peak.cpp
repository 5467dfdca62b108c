#include "support/heap_peak/heap_peak.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

// glibc's own allocator, under the names it keeps for programs that wrap it.
extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *ptr);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> atStart{0};

void added(void *ptr) {
    if (!ptr)
        return;
    const std::size_t now =
        held.fetch_add(malloc_usable_size(ptr), std::memory_order_relaxed) + malloc_usable_size(ptr);
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void removed(void *ptr) {
    if (ptr)
        held.fetch_sub(malloc_usable_size(ptr), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size) {
    void *p = __libc_malloc(size);
    added(p);
    return p;
}

void free(void *ptr) {
    removed(ptr);
    __libc_free(ptr);
}

void *calloc(size_t count, size_t size) {
    void *p = __libc_calloc(count, size);
    added(p);
    return p;
}

void *realloc(void *ptr, size_t size) {
    if (!ptr)
        return malloc(size);
    if (size == 0) {
        free(ptr);
        return nullptr;
    }
    const std::size_t before = malloc_usable_size(ptr);
    void *p = __libc_realloc(ptr, size);
    if (p) {
        // Counted as the old block gone and the new one held: the larger of the two.
        // (glibc moves a large block with mremap, without a second copy.)
        held.fetch_sub(before, std::memory_order_relaxed);
        added(p);
    }
    return p;
}

void *memalign(size_t alignment, size_t size) {
    void *p = __libc_memalign(alignment, size);
    added(p);
    return p;
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void *valloc(size_t size) { return memalign(4096, size); }

void *pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~size_t(4095)); }

} // extern "C"

namespace qm::test {

void startHeapPeak() {
    const std::size_t now = held.load(std::memory_order_relaxed);
    atStart.store(now, std::memory_order_relaxed);
    peak.store(now, std::memory_order_relaxed);
}

std::size_t heapPeakSinceStart() {
    const std::size_t top = peak.load(std::memory_order_relaxed);
    const std::size_t start = atStart.load(std::memory_order_relaxed);
    return top > start ? top - start : 0;
}

std::size_t heapHeldNow() { return held.load(std::memory_order_relaxed); }

} // namespace qm::test

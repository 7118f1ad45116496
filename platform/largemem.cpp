#include "platform/largemem.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* allocateLarge(std::size_t bytes) {
    if (bytes < kHugePage) {
        void* p = std::malloc(std::max<std::size_t>(bytes, 1));
        if (!p) throw std::bad_alloc();
        return p;
    }
    if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
    const std::size_t room = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, room);
    if (!p) throw std::bad_alloc();
    // Only a hint: where the system has no huge pages to give, the memory works the same.
    (void)::madvise(p, room, MADV_HUGEPAGE);
    return p;
}

void freeLarge(void* p) noexcept {
    std::free(p);
}

} // namespace platform

// Memory for buffers of many megabytes that are filled once and kept (a zip directory read
// whole, a listing of a million entries): asked for in huge pages where the system gives
// them, so that filling one takes a few page faults rather than one per 4 KiB page.
// Smaller requests are plain heap memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform {

// Throws std::bad_alloc; released by freeLarge only.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* p) noexcept;

struct LargeFree {
    void operator()(void* p) const noexcept { freeLarge(p); }
};
// `n` bytes, not cleared.
using LargeBytes = std::unique_ptr<std::uint8_t[], LargeFree>;
inline LargeBytes makeLargeBytes(std::size_t n) {
    return LargeBytes(static_cast<std::uint8_t*>(allocateLarge(n)));
}

// The same for a std::vector's storage.
template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { freeLarge(p); }
    template <class U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

} // namespace platform

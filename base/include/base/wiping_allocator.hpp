#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/secret.hpp"

namespace base {

/// A standard allocator that wipes every block before freeing it, so a container that grows
/// leaves no copy of its old contents behind. Containers without an inline buffer only (vector,
/// not string, whose short texts live inside the object).
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

/// A growable byte buffer wiped over its whole capacity whenever it reallocates or is dropped.
using WipingBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace base

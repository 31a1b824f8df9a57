#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/secret.hpp"

namespace base {

/// A standard allocator that wipes every block before handing it back to the heap, for
/// containers that may hold secrets: whichever way a buffer is given up (growth, move-assignment,
/// destruction), no copy of its bytes stays behind in freed memory. Stateless; all instances are
/// equal and thread-safe.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }

    void deallocate(T* block, std::size_t n) noexcept {
        wipe(block, n * sizeof(T));
        std::allocator<T>{}.deallocate(block, n);
    }

    template <class U>
    friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
        return true;
    }
};

/// A string whose every buffer is wiped when freed. Characters kept inline in the string object
/// (short strings) are wiped only with the memory that holds the object.
using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace base

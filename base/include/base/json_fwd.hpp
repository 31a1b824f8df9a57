#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wiping_allocator.hpp"

namespace base::json {

/// The text of a JSON string or key, its buffer wiped when freed. A short text lives inside the
/// string object; the value allocates its string objects and members with the same allocator,
/// so such a text is wiped with the block that holds it.
using String = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

/// A JSON value. Objects keep their members in insertion order, so writers emit keys in field
/// order. Every buffer the value or its text form owns (strings, keys, arrays, objects, the text
/// `dump` writes) is wiped when freed, so a value that held a secret leaves no copy behind.
using Value = nlohmann::basic_json<nlohmann::ordered_map, std::vector, String, bool, std::int64_t,
                                   std::uint64_t, double, WipingAllocator>;

}  // namespace base::json

#pragma once

#include <expected>
#include <string_view>

namespace base {

/// A failure: a view of a static literal, either an upper-case code or a fixed English message.
using Code = std::string_view;

template <class T>
using Result = std::expected<T, Code>;

/// The result of an operation that yields nothing on success.
using Status = std::expected<void, Code>;

}  // namespace base

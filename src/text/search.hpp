#pragma once

// Searching the storage's bytes: what Buffer's Find and ReplaceAll stand on.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/function_ref.hpp"
#include "text/storage.hpp"

namespace tarvo::text::detail {

// Calls f(byte offset) for each occurrence of needle in the bytes [from,
// limit) of text, left to right and without overlapping, until f returns
// false. An occurrence may run across the storage's runs.
void ForEachMatch(const Storage& text, std::string_view needle, int64_t from, int64_t limit,
                  FunctionRef<bool(int64_t)> f);

// The first byte offset s >= from of needle with s + its size <= limit.
std::optional<int64_t> FindFirst(const Storage& text, std::string_view needle, int64_t from,
                                 int64_t limit);

}  // namespace tarvo::text::detail

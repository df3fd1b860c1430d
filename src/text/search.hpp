#pragma once

// Searching the storage's bytes: what Buffer's Find and ReplaceAll stand on.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/function_ref.hpp"
#include "base/units.hpp"
#include "text/storage/storage.hpp"

namespace tarvo::text::detail {

// Calls f(byte offset) for each occurrence of needle in the bytes [from,
// limit) of text, left to right and without overlapping, until f returns
// false. An occurrence may run across the storage's runs.
void ForEachMatch(const Storage& text, std::string_view needle, Bytes from, Bytes limit,
                  FunctionRef<bool(Bytes)> f);

// The first byte offset s >= from of needle with s + its size <= limit.
std::optional<Bytes> FindFirst(const Storage& text, std::string_view needle, Bytes from,
                               Bytes limit);

}  // namespace tarvo::text::detail

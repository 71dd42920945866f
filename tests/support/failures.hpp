// Small helpers for the failure side of tests: what a call raised, and bytes
// written out readably for failure messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace scrap::test {

// "Kind: message" of what `f` raised, or "" when it raised nothing.
std::string failureOf(const std::function<void()>& f);

// Bytes as a readable one-line text in quotes: CR and LF as \r and \n,
// other control bytes, bytes from 0x7f on and the backslash as \xNN; past
// 300 bytes, the rest is only counted.
std::string visible(std::string_view bytes);

}  // namespace scrap::test

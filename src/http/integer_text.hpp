// The decimal integer text of HTTP numbers: status codes, Content-Length and
// URL ports.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/errors.hpp"

namespace scrap {

// An optional "+" or "-", then decimal digits, with single "_" allowed
// between two digits ("1_000" is 1000). The whole text must be used, else
// ValueError "invalid integer: " + text; a value outside the signed 64-bit
// range fails with ValueError "Parsed integer outside of valid range".
int64_t parseInteger(std::string_view text, CallSite site = {});

// Whether `parseInteger` takes the text as integer text (its range aside).
bool isIntegerText(std::string_view text);

// A port text: what is no integer text fails as `parseInteger` says; else it
// must be ASCII digits alone (leading zeros allowed) of a value in 0..65535,
// or ValueError "invalid port: " + text ("+8080", "8_080", "70000").
uint16_t parsePort(std::string_view text, CallSite site = {});

}  // namespace scrap

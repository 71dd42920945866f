// Host parsing: domains (lower-cased, mapped to ASCII), IPv4 and IPv6
// addresses in their canonical text, and the opaque hosts of non-special
// URLs. Each parser appends the serialized host to `out`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace scrap::url {

// Parses `input` (a host as written, still percent-encoded) and appends its
// serialization; `special` selects domain and IPv4 parsing over opaque hosts.
// On failure `out` may hold a partial host.
Failure parseHost(std::string_view input, bool special, std::string& out, HostKind& kind);

// An IPv6 address without its brackets, as eight 16-bit pieces.
bool parseIpv6(std::string_view input, uint16_t (&pieces)[8]);
// The compressed form: the first longest run of two or more zero pieces as "::".
void appendIpv6(std::string& out, const uint16_t (&pieces)[8]);

}  // namespace scrap::url

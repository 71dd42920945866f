// Host names to ASCII: the UTS #46 mapping and checks, as the web applies
// them, through libidn2 opened by name at run time.
//
// ASCII names need no library: they are lower-cased. Other names go through
// the library, their punycode labels ("xn--...") decoded first so that it
// checks them as names; when it cannot be loaded they fail with
// Failure::idnaUnavailable.
#pragma once

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace scrap::url {

// Appends the ASCII form of `domain` (UTF-8, already percent-decoded).
Failure domainToAscii(std::string_view domain, std::string& out);

// Decodes the punycode of one label (without its "xn--") into UTF-8.
bool decodePunycode(std::string_view label, std::string& out);

// True when libidn2 can be loaded (it is opened on the first call).
bool idnaLibraryAvailable();

}  // namespace scrap::url

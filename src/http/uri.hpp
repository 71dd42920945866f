// URL splitting and its text form, plus the resolution of a reference (a
// redirect's Location) against the URL it came from.
//
// The splitter is lenient and never fails: every text, the empty one included,
// yields a `Uri` whose parts are kept exactly as typed (no case folding, no
// decoding, no default port). Whether the result is usable is the caller's
// decision.
#pragma once

#include <string>
#include <string_view>

#include "runtime/errors.hpp"

namespace scrap {

struct Uri {
  std::string scheme;    // the leading run before ":", as typed; empty for a relative reference
  std::string username;  // user part of the authority, before ":" or "@"
  std::string password;  // between the user's ":" and "@"
  std::string hostname;  // for a bracketed IPv6 literal, the text inside the brackets
  std::string port;      // whatever follows the host's ":"
  std::string path;      // from the end of the authority up to "?" or "#"
  std::string query;     // without the "?"
  std::string anchor;    // everything after the first "#", without it
  bool opaque = false;   // a scheme not followed by "//"
  bool isIpv6 = false;   // a "[" was seen in the authority
};

// A Uri with every string empty, opaque false and the IPv6 flag as given.
Uri initUri(bool isIpv6 = false);

// Splits the text into a new Uri.
Uri parseUri(std::string_view text, CallSite site = {});
// Empties every part of `uri` and both flags, then splits the text into it.
void parseUri(std::string_view text, Uri& uri, CallSite site = {});

// The text form: scheme ":" ["//"] [user [":" password] "@"] host [":" port]
// path ["?" query] ["#" anchor], with the host in brackets for IPv6.
std::string toString(const Uri& uri);

// The target of `reference` seen from `base`, by the reference resolution of
// RFC 3986 section 5.2: a reference with a scheme replaces everything; one with
// an authority keeps only the base's scheme; a relative path is merged with
// the base's directory; an empty path keeps the base's path (and its query
// unless the reference has one). Dot segments are removed from every path
// taken from the reference. The anchor always comes from the reference.
// An empty part stands for an absent one, since the split does not tell them apart.
Uri resolveReference(const Uri& base, const Uri& reference, CallSite site = {});

// The path with "." and ".." segments removed (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view path);

}  // namespace scrap

// The quick path of the parser: the shapes most hrefs of a page have, written
// without the state machine. Each accepted shape is one the full parser would
// copy through unchanged but for its dot segments: a path, a query and a
// fragment with nothing to escape and no backslash, a plain lower-case ASCII
// host name. Anything else is left to the full parser.
#pragma once

#include <string_view>

#include "url/url.hpp"

namespace scrap::url {

// Writes the URL of `input` against `base` (null for none) into `out` and
// returns true when the input is one of:
//   - a path-absolute ("/a/b?q#f"), path-relative ("x/y"), query-only ("?q"),
//     fragment-only ("#f") or empty reference, against a special non-file base;
//   - an absolute "http://" or "https://" URL whose host is a lower-case ASCII
//     name (no port, no credentials), with or without a base.
// Returns false, with `out` unspecified, for every other input. `out` must be
// neither `base` nor hold the input's bytes.
bool parseCommonShape(Url& out, std::string_view input, const Url* base);

// The full parser alone, never the quick path: for comparing the two.
Failure parseFull(Url& out, std::string_view input, const Url* base);

}  // namespace scrap::url

// The quick path: the input is split at its first "#" and the first "?"
// before it, each part is checked to be one the full parser would copy
// unchanged but for dot segments, and the URL is written as the base's prefix
// and those parts.
#include "url/common_shapes.hpp"

#include "url/dot_segments.hpp"
#include "url/encode_sets.hpp"

namespace scrap::url {

namespace {

// A host name's bytes that need no mapping: lower-case letters, digits, "-",
// "." and "_". Anything else (upper case, escapes, "@", ":" before a port,
// brackets, non-ASCII) is for the full parser.
constexpr EncodeSet makeNotPlainHostSet() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b)
    set[b] = !((b >= 'a' && b <= 'z') || isAsciiDigit(b) || b == '-' || b == '.' || b == '_');
  return set;
}
constexpr EncodeSet kNotPlainHostSet = makeNotPlainHostSet();

bool noneIn(std::string_view text, const EncodeSet& set) {
  for (char c : text)
    if (set[static_cast<unsigned char>(c)]) return false;
  return true;
}

// The length of the host at the start of `rest` (up to its first "/"), or 0
// when it is not a plain name: one whose last label starts with a letter, so
// no number ends it and it is a domain, not an IPv4 address (a trailing dot
// is left to the full parser).
size_t plainHostLength(std::string_view rest) {
  size_t end = 0, last = 0;
  for (; end < rest.size() && rest[end] != '/'; ++end) {
    if (kNotPlainHostSet[static_cast<unsigned char>(rest[end])]) return 0;
    if (rest[end] == '.') last = end + 1;
  }
  return last < end && rest[last] >= 'a' && rest[last] <= 'z' ? end : 0;
}

// Path bytes that need a second look: the ones to escape, the backslash (a
// separator in special URLs, which the full parser turns into "/") and "/".
constexpr EncodeSet makePathStopSet() {
  EncodeSet set = kPathSet;
  set['\\'] = set['/'] = true;
  return set;
}
constexpr EncodeSet kPathStopSet = makePathStopSet();

// Path text with nothing to escape and no backslash. `dots` tells whether a
// segment starts with "." or "%", as every dot segment does.
bool isPlainPath(std::string_view path, bool& dots) {
  dots = !path.empty() && (path[0] == '.' || path[0] == '%');
  for (size_t i = 0; i < path.size(); ++i) {
    if (!kPathStopSet[static_cast<unsigned char>(path[i])]) continue;
    if (path[i] != '/') return false;
    if (i + 1 < path.size() && (path[i + 1] == '.' || path[i + 1] == '%')) dots = true;
  }
  return true;
}

// Appends the segments of `path` to `out`, which ends with the "/" of the
// folder they are relative to; the path starts at `pathStart`. "." segments
// go and ".." ones remove the segment before them, never the first "/".
void appendSegments(std::string& out, size_t pathStart, std::string_view path, bool dots) {
  if (!dots) {
    out += path;
    return;
  }
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    bool maybeDot = !segment.empty() && (segment[0] == '.' || segment[0] == '%');
    if (maybeDot && isDoubleDot(segment)) {
      if (out.size() - pathStart > 1) out.resize(out.rfind('/', out.size() - 2) + 1);
    } else if (!maybeDot || !isSingleDot(segment)) {
      out += segment;
      if (slash != std::string_view::npos) out += '/';
    }
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

constexpr bool isSchemeByte(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool parseCommonShape(Url& url, std::string_view input, const Url* base) {
  // Leading or trailing controls and spaces are trimmed by the full parser.
  if (!input.empty() &&
      (static_cast<unsigned char>(input.front()) <= 0x20 || static_cast<unsigned char>(input.back()) <= 0x20))
    return false;
  size_t hash = input.find('#');
  std::string_view beforeHash = input.substr(0, hash);
  size_t question = beforeHash.find('?');
  std::string_view head = beforeHash.substr(0, question);
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : beforeHash.substr(question + 1);
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : input.substr(hash + 1);
  // Both sets hold the controls, tabs, newlines and every non-ASCII byte.
  if (!noneIn(query, kSpecialQuerySet) || !noneIn(fragment, kFragmentSet)) return false;

  std::string& out = url.href_;
  // Writes the scheme, "//" and a plain host, as an absolute URL has them.
  auto writeAuthority = [&](std::string_view scheme, std::string_view host) {
    out.assign(scheme);
    url.schemeEnd_ = static_cast<uint32_t>(out.size());
    out += "://";
    url.usernameEnd_ = url.hostStart_ = static_cast<uint32_t>(out.size());
    out += host;
    url.hostEnd_ = url.pathStart_ = static_cast<uint32_t>(out.size());
    url.port_ = -1;
    url.hostKind_ = HostKind::domain;
    url.special_ = true;
    url.queryStart_ = Url::kAbsent;
  };
  // "//host/path" after the scheme, or after nothing for a scheme-relative href.
  auto writeHostAndPath = [&](std::string_view scheme, std::string_view rest) {
    size_t hostLength = plainHostLength(rest);
    std::string_view host = rest.substr(0, hostLength), path = rest.substr(hostLength);
    bool dots;
    if (hostLength == 0 || !isPlainPath(path, dots)) return false;
    writeAuthority(scheme, host);
    out += '/';
    if (!path.empty()) appendSegments(out, url.pathStart_, path.substr(1), dots);
    return true;
  };

  bool dots;
  size_t schemeEnd = 0;
  if (!head.empty() && isAsciiAlpha(head[0])) {
    schemeEnd = 1;
    while (schemeEnd < head.size() && isSchemeByte(head[schemeEnd]))
      ++schemeEnd;
    if (schemeEnd == head.size() || head[schemeEnd] != ':') schemeEnd = 0;
  }
  if (schemeEnd > 0) {
    std::string_view scheme = head.substr(0, schemeEnd);
    std::string_view rest = head.substr(schemeEnd + 1);
    if ((scheme != "http" && scheme != "https") || rest.size() < 2 || rest[0] != '/' || rest[1] != '/')
      return false;
    if (!writeHostAndPath(scheme, rest.substr(2))) return false;
  } else {
    // A reference: resolved against a base with a host and a path of segments.
    if (!base || !base->special_ || !base->hasHost() || base->scheme() == "file") return false;
    const Url& b = *base;
    // Starts from the base's first `end` bytes, which reach into its path at least.
    auto copyBase = [&](uint32_t end) {
      url.startFrom(b, end);
      url.pathStart_ = b.pathStart_;
      url.queryStart_ = Url::kAbsent;
    };
    if (head.empty()) {
      if (question != std::string_view::npos) {
        copyBase(b.pathEnd());
      } else {
        copyBase(b.hasFragment() ? b.fragmentStart_ : static_cast<uint32_t>(b.href_.size()));
        url.queryStart_ = b.queryStart_;
      }
    } else if (head[0] == '/' && head.size() >= 2 && head[1] == '/') {
      if (head.size() >= 3 && (head[2] == '/' || head[2] == '\\')) return false;
      if (!writeHostAndPath(b.scheme(), head.substr(2))) return false;
    } else if (head[0] == '/') {
      if (!isPlainPath(head, dots)) return false;
      copyBase(b.pathStart_);
      out += '/';
      appendSegments(out, url.pathStart_, head.substr(1), dots);
    } else {
      if (!isPlainPath(head, dots)) return false;
      // Relative to the base's folder: its last segment goes.
      copyBase(b.pathStart_ + static_cast<uint32_t>(b.pathname().rfind('/')) + 1);
      appendSegments(out, url.pathStart_, head, dots);
    }
  }
  url.opaquePath_ = false;
  url.fragmentStart_ = Url::kAbsent;
  if (question != std::string_view::npos) {
    url.queryStart_ = static_cast<uint32_t>(out.size());
    out += '?';
    out += query;
  }
  if (hash != std::string_view::npos) {
    url.fragmentStart_ = static_cast<uint32_t>(out.size());
    out += '#';
    out += fragment;
  }
  return true;
}

}  // namespace scrap::url

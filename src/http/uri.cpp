// Splitting walks the text once with a position; every part is a copy of a
// slice of the input, so the split keeps the text exactly as typed.
#include "http/uri.hpp"

#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Reads authority text into the user, password, host and port fields. Each
// "@" hands the text gathered so far over to the user part, so with several
// "@" only the last user part survives. Appends to the host name as it stands:
// a mailto path is read this way after the authority (if any) was.
void parseAuthority(std::string_view text, Uri& uri) {
  bool inPort = false;
  bool inBrackets = false;
  for (char c : text) {
    switch (c) {
      case '@':
        uri.password = std::move(uri.port);
        uri.port.clear();
        uri.username = std::move(uri.hostname);
        uri.hostname.clear();
        inPort = false;
        break;
      case ':':
        if (inBrackets)
          uri.hostname += c;
        else
          inPort = true;
        break;
      case '[':
        inBrackets = true;
        uri.isIpv6 = true;
        break;
      case ']':
        inBrackets = false;
        break;
      default:
        (inPort ? uri.port : uri.hostname) += c;
    }
  }
}

// Path, query and anchor from position i on.
void parsePath(std::string_view s, size_t i, Uri& uri) {
  size_t end = s.find_first_of("?#", i);
  if (end == std::string_view::npos) end = s.size();
  uri.path.assign(s.substr(i, end - i));
  i = end;
  if (equalsIgnoreCaseAscii(uri.scheme, "mailto")) {
    parseAuthority(uri.path, uri);
    uri.path.clear();
  }
  if (i < s.size() && s[i] == '?') {
    ++i;
    end = s.find('#', i);
    if (end == std::string_view::npos) end = s.size();
    uri.query.assign(s.substr(i, end - i));
    i = end;
  }
  if (i < s.size() && s[i] == '#') uri.anchor.assign(s.substr(i + 1));
}

bool hasAuthority(const Uri& uri) {
  return !uri.hostname.empty() || !uri.username.empty() || !uri.password.empty() || !uri.port.empty() ||
         uri.isIpv6;
}

void copyAuthority(const Uri& from, Uri& to) {
  to.username = from.username;
  to.password = from.password;
  to.hostname = from.hostname;
  to.port = from.port;
  to.isIpv6 = from.isIpv6;
}

// RFC 3986 section 5.2.3: the reference path appended to the base's directory.
std::string mergePaths(const Uri& base, std::string_view referencePath) {
  if (hasAuthority(base) && base.path.empty()) return "/" + std::string(referencePath);
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(referencePath);
  return base.path.substr(0, slash + 1) + std::string(referencePath);
}

// Splits s into an empty uri.
void split(std::string_view s, Uri& uri) {
  bool doubleSlash = s.starts_with("//");
  if (s.starts_with("/") && !doubleSlash) {
    parsePath(s, 0, uri);
    return;
  }
  size_t i = 0;
  while (i < s.size() && isSchemeChar(s[i]))
    ++i;
  if ((i == s.size() || s[i] != ':') && !doubleSlash) {
    parsePath(s, 0, uri);  // a relative reference: "host.test/page" is all path
    return;
  }
  uri.scheme.assign(s.substr(0, i));
  if (!doubleSlash) ++i;  // the ":"

  if (s.substr(i).starts_with("//")) {
    i += 2;
    size_t end = s.find_first_of("/?#", i);
    if (end == std::string_view::npos) end = s.size();
    if (end > i) parseAuthority(s.substr(i, end - i), uri);
    i = end;
  } else {
    uri.opaque = true;
  }
  parsePath(s, i, uri);
}

}  // namespace

Uri initUri(bool isIpv6) {
  Uri uri;
  uri.isIpv6 = isIpv6;
  return uri;
}

Uri parseUri(std::string_view text, CallSite site) {
  SCRAP_FRAME("parseUri", site);
  Uri uri = initUri();
  split(text, uri);
  return uri;
}

void parseUri(std::string_view text, Uri& uri, CallSite site) {
  SCRAP_FRAME("parseUri", site);
  // Split into a fresh record first: the text may be one of uri's own parts.
  Uri fresh;
  split(text, fresh);
  uri = std::move(fresh);
}

std::string toString(const Uri& uri) {
  std::string out;
  out.reserve(uri.scheme.size() + uri.username.size() + uri.password.size() + uri.hostname.size() +
              uri.port.size() + uri.path.size() + uri.query.size() + uri.anchor.size() + 12);
  if (!uri.scheme.empty()) {
    out += uri.scheme;
    out += ':';
    if (!uri.opaque) out += "//";
  }
  if (!uri.username.empty()) {
    out += uri.username;
    if (!uri.password.empty()) {
      out += ':';
      out += uri.password;
    }
    out += '@';
  }
  std::string_view host = uri.hostname;
  if (host.ends_with('/')) host.remove_suffix(1);
  if (uri.isIpv6) out += '[';
  out += host;
  if (uri.isIpv6) out += ']';
  if (!uri.port.empty()) {
    out += ':';
    out += uri.port;
  }
  if (!uri.path.empty()) {
    if (!uri.hostname.empty() && uri.path[0] != '/') out += '/';
    out += uri.path;
  }
  if (!uri.query.empty()) {
    out += '?';
    out += uri.query;
  }
  if (!uri.anchor.empty()) {
    out += '#';
    out += uri.anchor;
  }
  return out;
}

std::string removeDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  auto dropLastSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);  // leaves the "/"
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t end = in.find('/', 1);
      if (end == std::string_view::npos) end = in.size();
      out += in.substr(0, end);
      in.remove_prefix(end);
    }
  }
  return out;
}

Uri resolveReference(const Uri& base, const Uri& reference, CallSite site) {
  SCRAP_FRAME("resolveReference", site);
  Uri target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  target.opaque = base.opaque;
  if (hasAuthority(reference)) {
    copyAuthority(reference, target);
    target.path = removeDotSegments(reference.path);
    target.query = reference.query;
  } else {
    copyAuthority(base, target);
    if (reference.path.empty()) {
      target.path = base.path;
      target.query = reference.query.empty() ? base.query : reference.query;
    } else {
      target.path = removeDotSegments(reference.path.starts_with('/') ? reference.path
                                                                      : mergePaths(base, reference.path));
      target.query = reference.query;
    }
  }
  target.anchor = reference.anchor;
  return target;
}

}  // namespace scrap

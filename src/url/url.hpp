// URLs as browsers read them: the parser of the web's URL standard, with a
// base, and the parsed URL's parts.
//
// A `Url` holds its serialization (`href`) as one string and the offsets of
// its parts inside it, so a part is a view into that string and parsing costs
// one allocation at most (none when an existing `Url` is parsed into again).
// Parsing normalises: the scheme and a special URL's host are lower-cased,
// host names are mapped to ASCII (IDNA), IPv4 and IPv6 addresses are written
// in their canonical form, a special scheme's default port is dropped, dot
// segments are removed and every part is percent-encoded as the web expects,
// so `href` is always printable ASCII.
//
//   std::optional<scrap::url::Url> base = scrap::url::parse("https://example.org/a/b");
//   auto link = scrap::url::parse("../c?q#f", &*base);  // https://example.org/c?q#f
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrap::url {

// What a host is, once parsed.
enum class HostKind : uint8_t {
  none,    // no host at all ("mailto:x", "data:,x")
  empty,   // an empty host ("file:///etc")
  domain,  // a name, lower-cased and in ASCII
  ipv4,    // written as four decimal numbers
  ipv6,    // written compressed, inside brackets
  opaque,  // a non-special URL's host, percent-encoded as written
};

// Why a text did not parse.
enum class Failure : uint8_t {
  none,
  invalid,          // not a URL (also relative without a usable base)
  idnaUnavailable,  // a non-ASCII host name, and the IDNA library (libidn2) cannot be loaded
};

// A short English sentence for the failure, for messages.
std::string_view describe(Failure failure);

class Url;
Failure parseInto(Url& out, std::string_view input, const Url* base = nullptr);

class Url {
 public:
  Url() = default;

  // The serialization, the whole URL.
  std::string_view href() const { return href_; }
  // The scheme with its ":" ("https:"), and without it ("https").
  std::string_view protocol() const { return part(0, schemeEnd_ + 1); }
  std::string_view scheme() const { return part(0, schemeEnd_); }
  std::string_view username() const;
  std::string_view password() const;
  // The host with the port when there is one ("example.org:8080"); empty without a host.
  std::string_view host() const;
  // The host alone; an IPv6 address keeps its brackets.
  std::string_view hostname() const { return part(hostStart_, hostEnd_); }
  // The port's digits, empty when there is none or it is the scheme's default.
  std::string_view port() const;
  // The port as a number, or -1 when port() is empty.
  int portNumber() const { return port_; }
  // The path; for an opaque path ("mailto:x") the text after the scheme's ":".
  std::string_view pathname() const { return part(pathStart_, pathEnd()); }
  // "?" and the query, or empty when the query is absent or empty; query() is
  // without the "?" and hasQuery() tells an empty query from none.
  std::string_view search() const;
  std::string_view query() const;
  bool hasQuery() const { return queryStart_ != kAbsent; }
  // "#" and the fragment, or empty; fragment() and hasFragment() as for the query.
  std::string_view hash() const;
  std::string_view fragment() const;
  bool hasFragment() const { return fragmentStart_ != kAbsent; }
  // The href without its fragment.
  std::string_view withoutFragment() const { return part(0, hasFragment() ? fragmentStart_ : href_.size()); }

  HostKind hostKind() const { return hostKind_; }
  bool hasHost() const { return hostKind_ != HostKind::none; }
  bool hasCredentials() const { return usernameEnd_ != hostStart_; }
  // A path that is one string, not a list of segments ("mailto:x", "javascript:..").
  bool hasOpaquePath() const { return opaquePath_; }
  // http, https, ws, wss, ftp and file: the schemes with hosts and default ports.
  bool isSpecial() const { return special_; }

  // The origin as the web writes it: "https://example.org:8080", or "null"
  // for an opaque origin (file, data, an unknown scheme).
  std::string origin() const;

 private:
  friend class Parser;
  friend Failure parseInto(Url& out, std::string_view input, const Url* base);
  friend bool parseCommonShape(Url& out, std::string_view input, const Url* base);
  static constexpr uint32_t kAbsent = UINT32_MAX;

  std::string_view part(size_t begin, size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  uint32_t pathEnd() const;
  // The text becomes the first `end` bytes of the base's, with the base's
  // scheme and authority; where the path starts is the caller's to say.
  void startFrom(const Url& base, uint32_t end);

  // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment]
  std::string href_;
  uint32_t schemeEnd_ = 0;    // the ":" after the scheme
  uint32_t usernameEnd_ = 0;  // end of the username; at hostStart_ when there are no credentials
  uint32_t hostStart_ = 0;
  uint32_t hostEnd_ = 0;
  uint32_t pathStart_ = 0;
  uint32_t queryStart_ = kAbsent;     // the "?"
  uint32_t fragmentStart_ = kAbsent;  // the "#"
  int32_t port_ = -1;
  HostKind hostKind_ = HostKind::none;
  bool opaquePath_ = false;
  bool special_ = false;
};

inline void Url::startFrom(const Url& base, uint32_t end) {
  href_.assign(base.href_, 0, end);
  schemeEnd_ = base.schemeEnd_;
  special_ = base.special_;
  usernameEnd_ = base.usernameEnd_;
  hostStart_ = base.hostStart_;
  hostEnd_ = base.hostEnd_;
  port_ = base.port_;
  hostKind_ = base.hostKind_;
}

// Parses the text as a URL, relative to `base` when one is given: nullopt
// when it is not a URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The same, into `out` (its buffer is reused, so a loop over many links
// allocates nothing once it is large enough); `out` may be `base` itself.
// On failure `out` is left unspecified and the reason is returned.
Failure parseInto(Url& out, std::string_view input, const Url* base);

// True when the text parses as a URL (with the base when given).
bool canParse(std::string_view input, const Url* base = nullptr);

}  // namespace scrap::url

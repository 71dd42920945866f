// The URL parser: one pass over the input through the states of the web's URL
// parser, writing the serialization as it goes.
//
// Parts are written in the order the serialization has them, so the parser
// appends to one string and records offsets; the path is the string's tail
// while it is parsed, so removing a ".." segment is a truncation.
#include <cstring>
#include <limits>

#include "url/common_shapes.hpp"
#include "url/dot_segments.hpp"
#include "url/encode_sets.hpp"
#include "url/host.hpp"
#include "url/url.hpp"

namespace scrap::url {

namespace {

enum class State : uint8_t {
  schemeStart,
  scheme,
  noScheme,
  specialRelativeOrAuthority,
  pathOrAuthority,
  relative,
  relativeSlash,
  specialAuthoritySlashes,
  specialAuthorityIgnoreSlashes,
  authority,
  host,
  port,
  file,
  fileSlash,
  fileHost,
  pathStart,
  path,
  opaquePath,
  query,
  fragment,
};

constexpr int kEof = -1;

// The special schemes and their default ports (-1: none, for file).
struct SpecialScheme {
  std::string_view name;
  int defaultPort;
};
constexpr SpecialScheme kSpecialSchemes[] = {{"http", 80}, {"https", 443}, {"ws", 80},
                                             {"wss", 443}, {"ftp", 21},    {"file", -1}};

const SpecialScheme* findSpecial(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes)
    if (special.name == scheme) return &special;
  return nullptr;
}

// The bytes that end a run of a part's text: its parser handles them one at a time.
constexpr EncodeSet makeEnds(std::string_view bytes) {
  EncodeSet ends{};
  for (char c : bytes)
    ends[static_cast<unsigned char>(c)] = true;
  return ends;
}
constexpr EncodeSet kPathEnds = makeEnds("/?#");
constexpr EncodeSet kSpecialPathEnds = makeEnds("/?#\\");
constexpr EncodeSet kQueryEnds = makeEnds("#");
// A space in an opaque path is looked at alone: before "?" or "#" it is escaped.
constexpr EncodeSet kOpaquePathEnds = makeEnds("?# ");
constexpr EncodeSet kNoEnds = makeEnds("");

constexpr char asciiLowerByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

constexpr bool isC0ControlOrSpace(unsigned char c) {
  return c <= 0x20;
}

// The byte range a UTF-8 sequence's second byte must fall in, by its first
// byte; the later bytes are 0x80..0xBF. Zero ranges for bytes that start none.
struct SecondByteRange {
  unsigned char low, high;
  int length;
};
constexpr SecondByteRange secondByteRange(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 2};
  if (lead == 0xE0) return {0xA0, 0xBF, 3};
  if (lead == 0xED) return {0x80, 0x9F, 3};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 3};
  if (lead == 0xF0) return {0x90, 0xBF, 4};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 4};
  if (lead == 0xF4) return {0x80, 0x8F, 4};
  return {0, 0, 0};
}

// How many bytes of `text` from `i` the valid bytes of a sequence take: its
// length when it is complete, else the valid start of it (at least the first
// byte), which U+FFFD replaces as one.
size_t utf8Prefix(std::string_view text, size_t i, bool& complete) {
  SecondByteRange range = secondByteRange(static_cast<unsigned char>(text[i]));
  complete = false;
  if (range.length == 0) return 1;
  size_t taken = 1;
  for (int k = 1; k < range.length; ++k, ++taken) {
    if (i + taken >= text.size()) return taken;
    unsigned char next = static_cast<unsigned char>(text[i + taken]);
    unsigned char low = k == 1 ? range.low : 0x80, high = k == 1 ? range.high : 0xBF;
    if (next < low || next > high) return taken;
  }
  complete = true;
  return taken;
}

// The length of the valid sequence at `i`, or 0 when it is not one.
size_t utf8SequenceLength(std::string_view text, size_t i) {
  bool complete;
  size_t length = utf8Prefix(text, i, complete);
  return complete ? length : 0;
}

size_t invalidUtf8Length(std::string_view text, size_t i) {
  bool complete;
  return utf8Prefix(text, i, complete);
}

constexpr bool isTabOrNewline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Two code points: an ASCII letter, then ":" or "|" (only ":" when normalized).
bool isWindowsDriveLetter(std::string_view text, bool normalized = false) {
  return text.size() == 2 && isAsciiAlpha(text[0]) && (text[1] == ':' || (!normalized && text[1] == '|'));
}

bool startsWithWindowsDriveLetter(std::string_view text) {
  if (text.size() < 2 || !isWindowsDriveLetter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

}  // namespace

// Builds the URL into `url`; a friend of Url so that it can set its offsets.
class Parser {
 public:
  Parser(Url& url, const Url* base) : url_(url), out_(url.href_), base_(base) {}

  Failure run(std::string_view input);

 private:
  void setScheme(std::string_view scheme) {
    out_.assign(scheme);
    url_.schemeEnd_ = static_cast<uint32_t>(out_.size());
    out_ += ':';
    const SpecialScheme* special = findSpecial(scheme);
    url_.special_ = special != nullptr;
    defaultPort_ = special ? special->defaultPort : -1;
  }
  void noHost() {
    uint32_t end = url_.schemeEnd_ + 1;
    url_.usernameEnd_ = url_.hostStart_ = url_.hostEnd_ = end;
    url_.hostKind_ = HostKind::none;
    url_.port_ = -1;
  }
  // Starts an authority: "//" and then the credentials, if any.
  void beginAuthority() {
    out_ += "//";
    usernameStart_ = static_cast<uint32_t>(out_.size());
  }
  void beginPath() { url_.pathStart_ = static_cast<uint32_t>(out_.size()); }
  void beginQuery() {
    url_.queryStart_ = static_cast<uint32_t>(out_.size());
    out_ += '?';
  }
  void beginFragment() {
    url_.fragmentStart_ = static_cast<uint32_t>(out_.size());
    out_ += '#';
  }
  // Copies the base from its start up to `end` (an offset of the base), with
  // the offsets of the parts that lie before it.
  void copyBase(uint32_t end);
  void copyBaseAuthority() {
    copyBase(base_->hasHost() ? base_->pathStart_ : base_->schemeEnd_ + 1);
    defaultPort_ = findSpecial(url_.scheme()) ? findSpecial(url_.scheme())->defaultPort : -1;
  }
  void copyBaseThroughPath() {
    copyBaseAuthority();
    copyBaseRest(base_->pathEnd());
  }
  void copyBaseThroughQuery() {
    copyBaseAuthority();
    copyBaseRest(base_->hasFragment() ? base_->fragmentStart_ : static_cast<uint32_t>(base_->href_.size()));
  }
  void copyBaseRest(uint32_t end);
  void shortenPath();
  void openSegment() {
    if (segmentOpen_) return;
    segmentStart_ = static_cast<uint32_t>(out_.size());
    out_ += '/';
    segmentOpen_ = true;
  }
  // Appends input[p] and the bytes after it up to one in `ends`, each encoded
  // by `set`; returns the position of the last byte appended.
  ptrdiff_t appendRun(std::string_view input, ptrdiff_t p, const EncodeSet& set, const EncodeSet& ends) {
    size_t end = static_cast<size_t>(p) + 1;
    while (end < input.size() && !ends[static_cast<unsigned char>(input[end])])
      ++end;
    size_t begin = static_cast<size_t>(p);
    // Bytes that need no encoding are copied in one go.
    while (begin < end) {
      size_t plain = begin;
      while (plain < end && !set[static_cast<unsigned char>(input[plain])])
        ++plain;
      out_.append(input.data() + begin, plain - begin);
      if (plain < end) appendEncoded(out_, static_cast<unsigned char>(input[plain++]), set);
      begin = plain;
    }
    return static_cast<ptrdiff_t>(end) - 1;
  }
  Failure finishHost(std::string_view text);
  void finish();

  Url& url_;
  std::string& out_;
  const Url* base_;
  int defaultPort_ = -1;
  uint32_t usernameStart_ = 0;
  uint32_t segmentStart_ = 0;
  bool segmentOpen_ = false;
};

void Parser::copyBase(uint32_t end) {
  url_.startFrom(*base_, end);
  url_.pathStart_ = static_cast<uint32_t>(out_.size());
}

void Parser::copyBaseRest(uint32_t end) {
  const Url& b = *base_;
  // A base without a host whose path starts with "//" was written with "/."
  // before its path; the path is copied without it.
  out_.append(b.href_, b.pathStart_, end - b.pathStart_);
  if (b.hasQuery() && b.queryStart_ < end) url_.queryStart_ = b.queryStart_ - b.pathStart_ + url_.pathStart_;
}

// Removes the last path segment, except a file URL's lone drive letter.
void Parser::shortenPath() {
  std::string_view path(out_.data() + url_.pathStart_, out_.size() - url_.pathStart_);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return;
  if (slash == 0 && url_.scheme() == "file" && isWindowsDriveLetter(path.substr(1), true)) return;
  out_.resize(url_.pathStart_ + slash);
}

Failure Parser::finishHost(std::string_view text) {
  url_.hostStart_ = static_cast<uint32_t>(out_.size());
  Failure failure = parseHost(text, url_.special_, out_, url_.hostKind_);
  url_.hostEnd_ = static_cast<uint32_t>(out_.size());
  return failure;
}

void Parser::finish() {
  // Without a host, a path starting with "//" would read as an authority:
  // "/." before it keeps the serialization a path.
  if (!url_.hasHost() && !url_.opaquePath_ && out_.size() >= url_.pathStart_ + 2 &&
      out_[url_.pathStart_] == '/' && out_[url_.pathStart_ + 1] == '/') {
    out_.insert(url_.pathStart_, "/.");
    url_.pathStart_ += 2;
    if (url_.hasQuery()) url_.queryStart_ += 2;
    if (url_.hasFragment()) url_.fragmentStart_ += 2;
  }
}

Failure Parser::run(std::string_view raw) {
  // Leading and trailing controls and spaces go; tabs and newlines anywhere.
  while (!raw.empty() && isC0ControlOrSpace(static_cast<unsigned char>(raw.front())))
    raw.remove_prefix(1);
  while (!raw.empty() && isC0ControlOrSpace(static_cast<unsigned char>(raw.back())))
    raw.remove_suffix(1);
  // The text is read as UTF-8: a byte that is not part of a valid sequence
  // is taken for U+FFFD, as a browser decoding the page would have it.
  std::string_view input = raw;
  bool clean = true;
  for (size_t i = 0; i < raw.size() && clean;) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      clean = !isTabOrNewline(raw[i]);
      ++i;
    } else {
      size_t length = utf8SequenceLength(raw, i);
      clean = length > 0;
      i += length;
    }
  }
  if (!clean) {
    thread_local std::string cleaned;
    cleaned.clear();
    for (size_t i = 0; i < raw.size();) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      if (c < 0x80) {
        if (!isTabOrNewline(raw[i])) cleaned += raw[i];
        ++i;
      } else if (size_t length = utf8SequenceLength(raw, i); length > 0) {
        cleaned.append(raw, i, length);
        i += length;
      } else {
        cleaned += "\xEF\xBF\xBD";
        i += invalidUtf8Length(raw, i);
      }
    }
    input = cleaned;
  }

  out_.clear();
  url_.queryStart_ = url_.fragmentStart_ = Url::kAbsent;
  url_.port_ = -1;
  url_.opaquePath_ = false;
  url_.special_ = false;
  url_.hostKind_ = HostKind::none;

  const ptrdiff_t n = static_cast<ptrdiff_t>(input.size());
  auto at = [&](ptrdiff_t i) { return i >= 0 && i < n ? static_cast<unsigned char>(input[i]) : kEof; };
  auto remainingStartsWith = [&](ptrdiff_t p, char c) { return at(p + 1) == static_cast<unsigned char>(c); };

  State state = State::schemeStart;
  ptrdiff_t p = 0;
  // The start of the input the current state gathers (authority, host, port, file host).
  ptrdiff_t bufferStart = 0;
  bool atSignSeen = false, passwordTokenSeen = false, insideBrackets = false;
  uint32_t portValue = 0;
  bool portDigits = false;

  for (;; ++p) {
    int c = at(p);
    switch (state) {
      case State::schemeStart:
        if (isAsciiAlpha(c)) {
          // The scheme's run is looked at first: without a ":" after it the
          // parser would start over without a scheme anyway.
          ptrdiff_t end = p + 1;
          while (isAsciiAlpha(at(end)) || isAsciiDigit(at(end)) || at(end) == '+' || at(end) == '-' ||
                 at(end) == '.')
            ++end;
          if (at(end) != ':') {
            state = State::noScheme;
            --p;
            break;
          }
          // Appended at once, then lower-cased where it lies.
          out_.append(input.data() + p, static_cast<size_t>(end - p));
          for (size_t i = out_.size() - static_cast<size_t>(end - p); i < out_.size(); ++i)
            out_[i] = asciiLowerByte(out_[i]);
          p = end - 1;
          state = State::scheme;
        } else {
          state = State::noScheme;
          --p;
        }
        break;

      case State::scheme:
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
          out_ += static_cast<char>(isAsciiAlpha(c) ? c | 0x20 : c);
        } else if (c == ':') {
          std::string_view scheme = out_;
          const SpecialScheme* special = findSpecial(scheme);
          url_.schemeEnd_ = static_cast<uint32_t>(out_.size());
          out_ += ':';
          url_.special_ = special != nullptr;
          defaultPort_ = special ? special->defaultPort : -1;
          noHost();
          if (url_.scheme() == "file") {
            state = State::file;
          } else if (url_.special_ && base_ && base_->scheme() == url_.scheme()) {
            state = State::specialRelativeOrAuthority;
          } else if (url_.special_) {
            state = State::specialAuthoritySlashes;
          } else if (remainingStartsWith(p, '/')) {
            state = State::pathOrAuthority;
            ++p;
          } else {
            url_.opaquePath_ = true;
            beginPath();
            state = State::opaquePath;
          }
        } else {
          out_.clear();
          state = State::noScheme;
          p = -1;
        }
        break;

      case State::noScheme:
        if (!base_ || (base_->opaquePath_ && c != '#')) return Failure::invalid;
        if (base_->opaquePath_) {
          copyBaseThroughQuery();
          url_.opaquePath_ = true;
          beginFragment();
          state = State::fragment;
        } else {
          state = base_->scheme() != "file" ? State::relative : State::file;
          --p;
        }
        break;

      case State::specialRelativeOrAuthority:
        if (c == '/' && remainingStartsWith(p, '/')) {
          state = State::specialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::pathOrAuthority:
        if (c == '/') {
          state = State::authority;
          beginAuthority();
          bufferStart = p + 1;
        } else {
          beginPath();
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        if (c == '/' || (base_->special_ && c == '\\')) {
          setScheme(base_->scheme());
          noHost();
          state = State::relativeSlash;
        } else {
          if (c == '?') {
            copyBaseThroughPath();
            beginQuery();
            state = State::query;
          } else if (c == '#') {
            copyBaseThroughQuery();
            beginFragment();
            state = State::fragment;
          } else if (c != kEof) {
            copyBaseThroughPath();
            shortenPath();
            state = State::path;
            --p;
          } else {
            copyBaseThroughQuery();
          }
        }
        break;

      case State::relativeSlash:
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = State::specialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::authority;
          beginAuthority();
          bufferStart = p + 1;
        } else {
          copyBaseAuthority();
          state = State::path;
          --p;
        }
        break;

      case State::specialAuthoritySlashes:
        state = State::specialAuthorityIgnoreSlashes;
        if (c == '/' && remainingStartsWith(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::specialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          beginAuthority();
          bufferStart = p;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          if (atSignSeen) appendEncoded(out_, '@', kUserinfoSet);
          atSignSeen = true;
          for (ptrdiff_t i = bufferStart; i < p; ++i) {
            if (input[i] == ':' && !passwordTokenSeen) {
              passwordTokenSeen = true;
              url_.usernameEnd_ = static_cast<uint32_t>(out_.size());
              out_ += ':';
              continue;
            }
            appendEncoded(out_, static_cast<unsigned char>(input[i]), kUserinfoSet);
          }
          bufferStart = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
          if (atSignSeen && bufferStart == p) return Failure::invalid;
          // Credentials that are both empty are not written.
          if (!passwordTokenSeen) url_.usernameEnd_ = static_cast<uint32_t>(out_.size());
          if (passwordTokenSeen && out_.size() == url_.usernameEnd_ + 1) out_.resize(url_.usernameEnd_);
          if (out_.size() > usernameStart_) {
            out_ += '@';
          } else {
            url_.usernameEnd_ = usernameStart_;
          }
          p = bufferStart - 1;
          state = State::host;
          insideBrackets = false;
        }
        break;

      case State::host:
        if (c == ':' && !insideBrackets) {
          if (bufferStart == p) return Failure::invalid;
          if (Failure f = finishHost(input.substr(bufferStart, p - bufferStart)); f != Failure::none)
            return f;
          state = State::port;
          bufferStart = p + 1;
          portValue = 0;
          portDigits = false;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
          if (url_.special_ && bufferStart == p) return Failure::invalid;
          if (Failure f = finishHost(input.substr(bufferStart, p - bufferStart)); f != Failure::none)
            return f;
          beginPath();
          state = State::pathStart;
          --p;
        } else {
          if (c == '[') insideBrackets = true;
          if (c == ']') insideBrackets = false;
        }
        break;

      case State::port:
        if (isAsciiDigit(c)) {
          portValue = portValue * 10 + static_cast<uint32_t>(c - '0');
          if (portValue > 65535) return Failure::invalid;
          portDigits = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
          if (portDigits && static_cast<int>(portValue) != defaultPort_) {
            url_.port_ = static_cast<int32_t>(portValue);
            out_ += ':';
            out_ += std::to_string(portValue);
          }
          beginPath();
          state = State::pathStart;
          --p;
        } else {
          return Failure::invalid;
        }
        break;

      case State::file:
        setScheme("file");
        beginAuthority();
        url_.usernameEnd_ = url_.hostStart_ = url_.hostEnd_ = static_cast<uint32_t>(out_.size());
        url_.hostKind_ = HostKind::empty;
        url_.port_ = -1;
        if (c == '/' || c == '\\') {
          state = State::fileSlash;
        } else if (base_ && base_->scheme() == "file") {
          if (c == '?') {
            copyBaseThroughPath();
            beginQuery();
            state = State::query;
          } else if (c == '#') {
            copyBaseThroughQuery();
            beginFragment();
            state = State::fragment;
          } else if (c != kEof) {
            copyBaseThroughPath();
            if (!startsWithWindowsDriveLetter(input.substr(p))) {
              shortenPath();
            } else {
              out_.resize(url_.pathStart_);
            }
            state = State::path;
            --p;
          } else {
            copyBaseThroughQuery();
          }
        } else {
          beginPath();
          state = State::path;
          --p;
        }
        break;

      case State::fileSlash:
        if (c == '/' || c == '\\') {
          state = State::fileHost;
          bufferStart = p + 1;
        } else {
          if (base_ && base_->scheme() == "file") {
            out_.append(base_->hostname());
            url_.hostEnd_ = static_cast<uint32_t>(out_.size());
            url_.hostKind_ = base_->hostKind_;
            beginPath();
            std::string_view basePath = base_->pathname();
            size_t second = basePath.find('/', 1);
            std::string_view first =
                basePath.substr(1, second == std::string_view::npos ? second : second - 1);
            if (!startsWithWindowsDriveLetter(input.substr(p)) && !basePath.empty() &&
                isWindowsDriveLetter(first, true)) {
              out_ += '/';
              out_ += first;
            }
          } else {
            beginPath();
          }
          state = State::path;
          --p;
        }
        break;

      case State::fileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          std::string_view buffer = input.substr(bufferStart, p - bufferStart);
          --p;
          if (isWindowsDriveLetter(buffer)) {
            // A drive letter after "file://" is the path's first segment.
            beginPath();
            openSegment();
            out_ += buffer;
            state = State::path;
          } else if (buffer.empty()) {
            beginPath();
            state = State::pathStart;
          } else {
            if (Failure f = finishHost(buffer); f != Failure::none) return f;
            if (url_.hostname() == "localhost") {
              out_.resize(url_.hostStart_);
              url_.hostEnd_ = url_.hostStart_;
              url_.hostKind_ = HostKind::empty;
            }
            beginPath();
            state = State::pathStart;
          }
        }
        break;

      case State::pathStart:
        if (url_.special_) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          beginQuery();
          state = State::query;
        } else if (c == '#') {
          beginFragment();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        openSegment();
        if (c == kEof || c == '/' || (url_.special_ && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (url_.special_ && c == '\\');
          std::string_view segment(out_.data() + segmentStart_ + 1, out_.size() - segmentStart_ - 1);
          if (isDoubleDot(segment)) {
            out_.resize(segmentStart_);
            shortenPath();
            if (!slash) out_ += '/';
          } else if (isSingleDot(segment)) {
            out_.resize(segmentStart_);
            if (!slash) out_ += '/';
          } else if (url_.scheme() == "file" && segmentStart_ == url_.pathStart_ &&
                     isWindowsDriveLetter(segment)) {
            out_[segmentStart_ + 2] = ':';
          }
          segmentOpen_ = false;
          if (c == '?') {
            beginQuery();
            state = State::query;
          } else if (c == '#') {
            beginFragment();
            state = State::fragment;
          }
        } else {
          p = appendRun(input, p, kPathSet, url_.special_ ? kSpecialPathEnds : kPathEnds);
        }
        break;

      case State::opaquePath:
        if (c == '?') {
          beginQuery();
          state = State::query;
        } else if (c == '#') {
          beginFragment();
          state = State::fragment;
        } else if (c == ' ') {
          int next = at(p + 1);
          if (next == '?' || next == '#') {
            out_ += "%20";
          } else {
            out_ += ' ';
          }
        } else if (c != kEof) {
          p = appendRun(input, p, kC0ControlSet, kOpaquePathEnds);
        }
        break;

      case State::query:
        if (c == '#') {
          beginFragment();
          state = State::fragment;
        } else if (c != kEof) {
          p = appendRun(input, p, url_.special_ ? kSpecialQuerySet : kQuerySet, kQueryEnds);
        }
        break;

      case State::fragment:
        if (c != kEof) p = appendRun(input, p, kFragmentSet, kNoEnds);
        break;
    }
    if (p >= n) break;
  }
  finish();
  return Failure::none;
}

namespace {

// Whether `out` is the base or holds the input's bytes: the parsers write
// `out` while they read those, so they are given copies instead.
bool overlaps(const Url& out, std::string_view input, const Url* base) {
  std::string_view href = out.href();
  return base == &out ||
         (!href.empty() && input.data() >= href.data() && input.data() < href.data() + href.size());
}

template <class Parse>
Failure onCopies(Url& out, std::string_view input, const Url* base, Parse parse) {
  if (base == &out) {
    Url copy = *base;
    return parse(out, input, &copy);
  }
  std::string held(input);
  return parse(out, held, base);
}

}  // namespace

// The parts of a Url are 32-bit offsets into its text, which may take up to
// three bytes for each input byte (percent-encoded) after the base's own: a
// longer input is no URL this parser can hold.
namespace {
bool fitsOffsets(std::string_view input, const Url* base) {
  const uint64_t baseBytes = base ? base->href().size() : 0;
  return baseBytes + 3 * static_cast<uint64_t>(input.size()) < std::numeric_limits<uint32_t>::max();
}
}  // namespace

Failure parseFull(Url& out, std::string_view input, const Url* base) {
  if (!fitsOffsets(input, base)) return Failure::invalid;
  if (overlaps(out, input, base)) return onCopies(out, input, base, parseFull);
  return Parser(out, base).run(input);
}

Failure parseInto(Url& out, std::string_view input, const Url* base) {
  if (!fitsOffsets(input, base)) return Failure::invalid;
  if (overlaps(out, input, base)) return onCopies(out, input, base, parseInto);
  if (parseCommonShape(out, input, base)) return Failure::none;
  return Parser(out, base).run(input);
}

}  // namespace scrap::url

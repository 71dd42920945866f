// Host names to ASCII: the punycode decoder, libidn2 opened at run time, and
// the label checks around it.
#include "url/idna.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/ascii.hpp"
#include "runtime/utf8.hpp"
#include "url/idna_library.hpp"

namespace scrap::url {

namespace {

struct IdnaLibrary {
  IdnToAsciiFn toAscii = nullptr;
  IdnFreeFn release = nullptr;
};

// Opened once, on first use; never closed.
const IdnaLibrary& idnaLibrary() {
  static const IdnaLibrary library = [] {
    IdnaLibrary loaded;
    for (const char* name : {"libidn2.so.0", "libidn2.so"}) {
      void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!handle) continue;
      auto toAscii = reinterpret_cast<IdnToAsciiFn>(dlsym(handle, "idn2_to_ascii_8z"));
      auto release = reinterpret_cast<IdnFreeFn>(dlsym(handle, "idn2_free"));
      if (toAscii && release) {
        loaded.toAscii = toAscii;
        loaded.release = release;
        break;
      }
      dlclose(handle);
    }
    return loaded;
  }();
  return library;
}

bool startsWithAcePrefix(std::string_view label) {
  return label.size() >= 4 && equalsIgnoreCaseAscii(label.substr(0, 4), "xn--");
}

// Calls `each(label)` for every label between dots, empty ones included.
template <class Fn>
void forEachLabel(std::string_view domain, Fn each) {
  size_t start = 0;
  while (true) {
    size_t dot = domain.find('.', start);
    each(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

}  // namespace

bool idnaLibraryAvailable() {
  return idnaLibrary().toAscii != nullptr;
}

bool decodePunycode(std::string_view input, std::string& out) {
  constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  std::u32string output;
  size_t basicEnd = input.rfind('-');
  if (basicEnd == std::string_view::npos) basicEnd = 0;
  for (size_t i = 0; i < basicEnd; ++i) {
    if (static_cast<unsigned char>(input[i]) >= 0x80) return false;
    output += static_cast<char32_t>(input[i]);
  }
  uint32_t n = 0x80, bias = 72;
  uint64_t i = 0;
  for (size_t in = basicEnd > 0 ? basicEnd + 1 : 0; in < input.size();) {
    uint64_t oldI = i, w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      int c = static_cast<unsigned char>(input[in++]);
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0' + 26;
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
        digit = (c | 0x20) - 'a';
      } else {
        return false;
      }
      i += digit * w;
      if (i > 0x10FFFF * 0x100ull) return false;
      uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (digit < t) break;
      w *= kBase - t;
      if (w > 0x10FFFF * 0x100ull) return false;
    }
    // Adapts the bias to the deltas seen so far.
    uint64_t delta = oldI == 0 ? (i - oldI) / kDamp : (i - oldI) / 2;
    uint64_t points = output.size() + 1;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    bias = static_cast<uint32_t>(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
    n += static_cast<uint32_t>(i / points);
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    output.insert(output.begin() + static_cast<ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  for (char32_t cp : output)
    utf8::append(out, cp);
  return true;
}

Failure domainToAscii(std::string_view domain, std::string& out) {
  // An ASCII name is only lower-cased: its punycode labels are kept as
  // written, valid or not, as browsers keep them.
  if (isAscii(domain)) {
    size_t start = out.size();
    out += domain;
    for (size_t i = start; i < out.size(); ++i)
      out[i] = asciiLower(out[i]);
    return Failure::none;
  }
  const IdnaLibrary& library = idnaLibrary();
  if (!library.toAscii) return Failure::idnaUnavailable;

  // Label by label, so that the library's stricter rules for names in DNS
  // (hyphens, lengths) apply to no ASCII label: those are only lower-cased.
  thread_local std::string label8;
  bool valid = true;
  bool first = true;
  forEachLabel(domain, [&](std::string_view label) {
    if (!first) out += '.';
    first = false;
    if (!valid) return;
    bool asciiLabel = isAscii(label);
    bool punycode = startsWithAcePrefix(label);
    if (asciiLabel && !punycode) {
      for (char c : label)
        out += asciiLower(c);
      return;
    }
    label8.clear();
    if (punycode) {
      // A punycode label beside a non-ASCII one must be the valid name the
      // library writes back for what it decodes to.
      std::string lower = toLowerAscii(label.substr(4));
      if (!asciiLabel || lower.empty() || lower.back() == '-' || !decodePunycode(lower, label8) ||
          isAscii(label8)) {
        valid = false;
        return;
      }
    } else {
      // The capital sharp s maps to the small one (the library's older
      // tables spell it "ss").
      for (size_t i = 0; i < label.size(); ++i) {
        if (label.compare(i, 3, "\xE1\xBA\x9E") == 0) {
          label8 += "\xC3\x9F";
          i += 2;
        } else {
          label8 += label[i];
        }
      }
    }
    if (label8.find('\0') != std::string::npos) {
      valid = false;
      return;
    }
    char* converted = nullptr;
    int status = library.toAscii(label8.c_str(), &converted, kIdnNonTransitional);
    if (status != 0 || !converted || !*converted) {
      valid = false;
    } else if (punycode) {
      valid = equalsIgnoreCaseAscii(converted, label);
      out += toLowerAscii(label);
    } else {
      out += converted;
    }
    if (converted) library.release(converted);
  });
  return valid ? Failure::none : Failure::invalid;
}

}  // namespace scrap::url

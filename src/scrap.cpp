#include "scrap.hpp"

namespace scrap {

std::vector<Descriptor> builtinDescriptors() {
  return {
      {"alink", "a", "div", "", "href"},
      {"key_and_string_search", "a", "div", "a", "href"},
      {"anotherlin", "a", "div", "", "href"},
      // Names nothing an ordinary page holds; it stays in the list as it is.
      {"anotherlin", "sdfga", "didfgv", "", "hdsfgref"},
  };
}

void addQuoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0B: out += "\\v"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c != 0x7F) {
          out += ch;
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  out += '"';
}

std::string toString(const Descriptor& d) {
  std::string out = "(name: ";
  addQuoted(out, d.name);
  out += ", html_tag: ";
  addQuoted(out, d.html_tag);
  out += ", html_context_tag: ";
  addQuoted(out, d.html_context_tag);
  out += ", contains_string: ";
  addQuoted(out, d.contains_string);
  out += ", attrs: ";
  addQuoted(out, d.attrs);
  out += ')';
  return out;
}

std::string toString(const std::vector<Descriptor>& list) {
  std::string out = "@[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += toString(list[i]);
  }
  out += ']';
  return out;
}

std::string toString(const Entry& entry) { return "(desc: " + toString(entry.desc) + ")"; }

}  // namespace scrap

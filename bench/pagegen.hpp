// A reproducible generator of link-dense HTML pages for the benchmarks: the
// shape of a news or index page (navigation lists, cards with links and
// attributes, paragraphs with inline links and references, the odd comment,
// script and table), about one link every 150 bytes. The same size always
// gives the same bytes: the generator is driven by a fixed-seed xorshift.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace scrap::bench {

// Each block is drawn from one random sequence held in `state_`, so the order and number of draws
// decide the bytes: adding, dropping or moving one `below` call changes all that follows. A second
// `page` call on the same object goes on from where the first stopped and gives other text, so a
// repeatable page needs a fresh generator.
class PageGenerator {
 public:
  // The seed must not be zero: xorshift maps zero to zero, and every draw would then be 0.
  explicit PageGenerator(uint64_t seed = 0x5eed5eedULL) : state_(seed) {}

  // A page of at least `size` bytes (it ends with a complete element).
  std::string page(size_t size) {
    std::string out;
    // The loop overshoots `size` by part of a block plus the closing tags; the slack is meant to
    // spare a reallocation of a large string at the very end.
    out.reserve(size + 4096);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<title>Generated index page</title>\n<link rel=\"stylesheet\" href=\"/static/site.css\">\n";
    // The bare `<`, `&&` and `>` are legal inside a script, and make a parser prove that it reads
    // no tags there.
    out +=
        "<script>var config = {a: 1, b: \"x\"}; if (a < b && b > 0) { run(); }</script>\n</head>\n<body>\n";
    // Size is checked between blocks only, so no element is cut off.
    while (out.size() < size) {
      // Of ten equally likely values, 5 to 9 give a card, so about half the blocks are cards.
      switch (below(10)) {
        case 0:
          navigation(out);
          break;
        case 1:
          table(out);
          break;
        case 2:
          comment(out);
          break;
        case 3:
        case 4:
          paragraph(out);
          break;
        default:
          card(out);
          break;
      }
    }
    out += "</body>\n</html>\n";
    return out;
  }

 private:
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to n - 1; `n` must not be zero.
  uint64_t below(uint64_t n) { return next() % n; }

  void word(std::string& out) {
    // One word holds a two-byte UTF-8 character, so texts and link paths are not pure ASCII.
    static const char* const kWords[] = {"news",     "market",  "update", "city",   "report",
                                         "science",  "open",    "review", "sports", "world",
                                         "weather",  "culture", "travel", "data",   "caf\xC3\xA9",
                                         "analysis", "local",   "video",  "photos", "live"};
    out += kWords[below(sizeof kWords / sizeof *kWords)];
  }
  void words(std::string& out, int n) {
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      word(out);
    }
  }
  // A third of the links are absolute and, drawn separately, a third carry a query, as in
  // `/city/42?id=7&amp;ref=news`, whose reference a parser has to decode.
  void href(std::string& out) {
    out += "href=\"";
    if (below(3) == 0) out += "https://www.example.org";
    out += '/';
    word(out);
    out += '/';
    out += std::to_string(below(100000));
    if (below(3) == 0) {
      out += "?id=";
      out += std::to_string(below(1000));
      out += "&amp;ref=";
      word(out);
    }
    out += '"';
  }
  void link(std::string& out) {
    out += "<a ";
    href(out);
    if (below(2) == 0) out += " class=\"link\"";
    if (below(4) == 0) {
      out += " title=\"";
      words(out, 3);
      out += '"';
    }
    out += '>';
    words(out, 1 + static_cast<int>(below(4)));
    out += "</a>";
  }

  void navigation(std::string& out) {
    out += "<nav class=\"menu\">\n<ul>\n";
    // The count, 4 to 11, is drawn once, before the links draw theirs.
    for (int i = 0, n = 4 + static_cast<int>(below(8)); i < n; ++i) {
      out += "  <li>";
      link(out);
      out += "</li>\n";
    }
    out += "</ul>\n</nav>\n";
  }
  void card(std::string& out) {
    out += "<div class=\"card\" id=\"c";
    out += std::to_string(below(1000000));
    out += "\">\n  <h2>";
    link(out);
    out += "</h2>\n  <img src=\"/img/";
    out += std::to_string(below(10000));
    out += ".jpg\" alt=\"\">\n  <p>";
    words(out, 6 + static_cast<int>(below(10)));
    out += " &mdash; ";
    link(out);
    out += "</p>\n  <span class=\"meta\">";
    words(out, 2);
    out += "&nbsp;&middot; 5&nbsp;min</span>\n</div>\n";
  }
  void paragraph(std::string& out) {
    out += "<p>";
    // Two to five rounds, each of 5 to 16 words and a link.
    for (int i = 0, n = 2 + static_cast<int>(below(4)); i < n; ++i) {
      words(out, 5 + static_cast<int>(below(12)));
      out += ' ';
      link(out);
      out += below(4) == 0 ? ", &quot;quoted&quot; &amp; more " : ". ";
    }
    out += "<br>\n";
    words(out, 8);
    out += "</p>\n";
  }
  void table(std::string& out) {
    out += "<table class=\"data\">\n<tr><th>Name</th><th>Value</th><th>Link</th></tr>\n";
    for (int i = 0, n = 3 + static_cast<int>(below(6)); i < n; ++i) {
      out += "<tr><td>";
      word(out);
      out += "</td><td>";
      out += std::to_string(below(100000));
      out += "</td><td>";
      link(out);
      out += "</td></tr>\n";
    }
    out += "</table>\n";
  }
  void comment(std::string& out) {
    out += "<!-- block ";
    out += std::to_string(below(1000));
    out += " -->\n";
  }

  uint64_t state_;
};

// A page the benchmarks run on, named as it shows in their output.
struct Page {
  std::string name;
  std::string text;
};

// The real pages of the machine among `files`, each named after its file and
// size; a file that is not there is left out.
inline void addRealPages(std::vector<Page>& pages, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = file.substr(file.rfind('/') + 1);
    pages.push_back({"real_" + name + "_" + std::to_string(text.size() / 1024) + "KB", std::move(text)});
  }
}

}  // namespace scrap::bench

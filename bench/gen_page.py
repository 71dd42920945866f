#!/usr/bin/env python3
"""Writes a reproducible, link-dense HTML page of a given size.

The page has the shape of a large news or index site: a navigation bar and a
footer whose links sit outside any div, and a main column of nested divs
(section > card > card body) holding headings, paragraphs with inline
links, link lists, tables and comments. Attributes mix href, class, id, title
and rel; texts carry named, decimal and hexadecimal character references and
UTF-8 letters. The markup is well-formed (every element closed, void tags
aside) and avoids what HTML5 parsers rebuild (no div inside p, no a inside a,
no bare "<" in scripts), so every parser under test builds the same tree.

The generator draws from its own xorshift64* stream, so the same seed and size
give the same bytes on every machine and every Python version.

  gen_page.py --families                        the names of the families
  gen_page.py SIZE OUT [--seed N] [--family F]
      SIZE in bytes, or with a suffix K, M (2^10, 2^20); F is index (the mixed
      page above, the default) or one kind of page for the memory bench: links
      (lists of links), div-links (one link per div), references (paragraphs of character references), text
      (paragraphs of plain words)
"""
import argparse
import sys

MASK = (1 << 64) - 1


class Rng:
    def __init__(self, seed):
        self.state = (seed or 1) & MASK

    def next(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & MASK
        x ^= x >> 27
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & MASK

    def below(self, n):
        return (self.next() >> 11) % n

    def pick(self, items):
        return items[self.below(len(items))]


WORDS = [
    "news", "market", "update", "city", "report", "science", "open", "review",
    "sports", "world", "weather", "culture", "travel", "data", "analysis",
    "local", "video", "photos", "live", "archive", "caf\u00e9", "na\u00efve",
    "Z\u00fcrich", "economy", "health", "music", "film", "books", "garden",
    "a", "the", "and", "of", "in", "on", "for", "with", "about", "after",
]
# Text pieces that carry character references; the parsers decode them.
REFERENCES = [
    " &amp; ", "&nbsp;", " caf&#233; ", " &eacute;t&eacute; ", " &mdash; ",
    " &#x2014; ", " &lt;new&gt; ", " &quot;quoted&quot; ", " &copy; 2024 ",
    " 5&nbsp;min ", " &hellip;",
]
CLASSES = ["link", "nav-link", "external", "story", "more", "tag", "btn btn-small"]
RELS = ["nofollow", "noopener", "noopener noreferrer", "tag", "next", "prev"]
SECTIONS = ["world", "business", "science", "sports", "culture", "travel", "opinion"]


class Page:
    def __init__(self, seed):
        self.rng = Rng(seed)
        self.out = []
        self.size = 0
        self.ids = 0

    def emit(self, *parts):
        for p in parts:
            self.out.append(p)
            self.size += len(p)

    def words(self, n):
        r = self.rng
        return " ".join(r.pick(WORDS) for _ in range(n))

    def text(self, n):
        """n words with the odd character reference in between."""
        r = self.rng
        pieces = []
        for i in range(n):
            pieces.append(r.pick(WORDS))
            if r.below(7) == 0:
                pieces.append(r.pick(REFERENCES))
            else:
                pieces.append(" ")
        return "".join(pieces).strip(" ")

    def next_id(self, prefix):
        self.ids += 1
        return "%s-%d" % (prefix, self.ids)

    def href(self):
        r = self.rng
        k = r.below(10)
        if k < 5:
            return "/%s/%d" % (r.pick(SECTIONS), r.below(1000000))
        if k < 7:
            return "/%s/%s-%d?page=%d&amp;ref=%s" % (
                r.pick(SECTIONS), r.pick(WORDS[:20]), r.below(100000), r.below(50), r.pick(SECTIONS))
        if k < 9:
            return "https://www.example.org/%s/%d.html" % (r.pick(SECTIONS), r.below(100000))
        return "#%s" % self.next_id("note")

    def link(self):
        """An a element with href and a few more attributes; rarely one without href."""
        r = self.rng
        attrs = []
        if r.below(40) == 0:
            attrs.append(' name="%s"' % self.next_id("anchor"))
        else:
            attrs.append(' href="%s"' % self.href())
        if r.below(2) == 0:
            attrs.append(' class="%s"' % r.pick(CLASSES))
        if r.below(6) == 0:
            attrs.append(' id="%s"' % self.next_id("l"))
        if r.below(4) == 0:
            attrs.append(' title="%s"' % self.words(3))
        if r.below(5) == 0:
            attrs.append(' rel="%s"' % r.pick(RELS))
        # Attribute order varies, as it does in real pages.
        if len(attrs) > 1 and r.below(3) == 0:
            attrs.append(attrs.pop(0))
        if r.below(12) == 0:
            inner = '<img src="/img/%d.jpg" alt="%s">' % (r.below(10000), self.words(2))
        elif r.below(8) == 0:
            inner = "%s <b>%s</b>" % (self.text(1 + r.below(3)), self.words(1))
        else:
            inner = self.text(1 + r.below(5))
        return "<a%s>%s</a>" % ("".join(attrs), inner)

    def paragraph(self, indent):
        r = self.rng
        parts = [indent, "<p>"]
        for _ in range(1 + r.below(4)):
            parts.append(self.text(4 + r.below(14)))
            parts.append(" ")
            parts.append(self.link())
            parts.append(r.pick([". ", ", ", "; ", " &mdash; "]))
        parts.append(self.text(3 + r.below(6)))
        parts.append(".</p>\n")
        self.emit(*parts)

    def link_list(self, indent):
        r = self.rng
        self.emit(indent, '<ul class="links">\n')
        for _ in range(3 + r.below(6)):
            self.emit(indent, "  <li>", self.link(), "</li>\n")
        self.emit(indent, "</ul>\n")

    def table(self, indent):
        r = self.rng
        self.emit(indent, '<table class="data">\n', indent,
                  "  <tr><th>Name</th><th>Value</th><th>Source</th></tr>\n")
        for _ in range(2 + r.below(5)):
            self.emit(indent, "  <tr><td>", self.words(1), "</td><td>", str(r.below(100000)),
                      "</td><td>", self.link(), "</td></tr>\n")
        self.emit(indent, "</table>\n")

    def comment(self, indent):
        self.emit(indent, "<!-- block %d: %s -->\n" % (self.rng.below(100000), self.words(3)))

    def card(self, indent):
        r = self.rng
        self.emit(indent, '<div class="card" id="%s">\n' % self.next_id("card"))
        self.emit(indent, "  <h3>", self.link(), "</h3>\n")
        if r.below(2) == 0:
            self.emit(indent, '  <div class="card-body">\n')
            self.paragraph(indent + "    ")
            if r.below(3) == 0:
                self.link_list(indent + "    ")
            self.emit(indent, "  </div>\n")
        else:
            self.paragraph(indent + "  ")
        self.emit(indent, '  <span class="meta">', self.text(2), "</span>\n")
        self.emit(indent, "</div>\n")

    def section(self):
        r = self.rng
        self.emit('  <div class="section" id="%s">\n' % self.next_id("section"))
        self.emit("    <h2>", self.text(2 + r.below(3)), "</h2>\n")
        for _ in range(2 + r.below(5)):
            k = r.below(10)
            if k < 5:
                self.card("    ")
            elif k < 7:
                self.paragraph("    ")
            elif k < 8:
                self.link_list("    ")
            elif k < 9:
                self.table("    ")
            else:
                self.comment("    ")
        self.emit("  </div>\n")

    def navigation(self):
        r = self.rng
        self.emit('<nav class="menu">\n<ul>\n')
        for _ in range(5 + r.below(8)):
            self.emit("  <li>", self.link(), "</li>\n")
        self.emit("</ul>\n</nav>\n")

    def build(self, size):
        r = self.rng
        self.emit('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n',
                  "<title>Generated index page</title>\n",
                  '<link rel="stylesheet" href="/static/site.css">\n',
                  "<style>body { margin: 0 } .card > h3 { font-weight: bold }</style>\n",
                  "</head>\n<body>\n")
        self.navigation()
        self.emit('<main id="main">\n')
        footer = 2000  # room for the closing part
        while self.size + footer < size:
            if r.below(25) == 0:
                # Headline links between the sections, outside every div.
                self.emit("  <h2>", self.link(), "</h2>\n")
            self.section()
        self.emit("</main>\n<footer>\n<p>")
        for _ in range(6):
            self.emit(self.link(), " ")
        self.emit("</p>\n</footer>\n</body>\n</html>\n")
        return "".join(self.out).encode("utf-8")

    # Pages of one kind, for the memory bench: each repeats one construct, so
    # what the program holds per byte of page shows for that construct alone.

    def one_kind(self, size, block):
        self.emit('<!DOCTYPE html>\n<html lang="en">\n<head>\n<title>One kind</title>\n</head>\n<body>\n')
        while self.size + 100 < size:
            block()
        self.emit("</body>\n</html>\n")
        return "".join(self.out).encode("utf-8")

    def links_block(self):
        """A div of link lists: li elements holding one a with an href each."""
        r = self.rng
        self.emit('<div class="links">\n<ul>\n')
        for _ in range(5 + r.below(10)):
            self.emit('  <li><a href="%s">%s</a></li>\n' % (self.href(), self.words(1 + r.below(4))))
        self.emit("</ul>\n</div>\n")

    def div_links_block(self):
        """One div holding one a with an href: the densest report per byte."""
        r = self.rng
        self.emit('<div><a href="%s">%s</a></div>\n' % (self.href(), self.words(1 + r.below(3))))

    def references_block(self):
        """A paragraph of character references, mostly &amp;, with a word now and then."""
        r = self.rng
        pieces = ["<p>"]
        for _ in range(20 + r.below(40)):
            k = r.below(10)
            if k < 6:
                pieces.append("&amp;")
            elif k < 8:
                pieces.append(r.pick(["&lt;", "&gt;", "&quot;", "&nbsp;", "&#233;", "&#x2014;", "&copy;"]))
            else:
                pieces.append(r.pick(WORDS))
        pieces.append("</p>\n")
        self.emit(*pieces)

    def text_block(self):
        """A paragraph of plain words."""
        r = self.rng
        self.emit("<p>", self.words(40 + r.below(80)), "</p>\n")


# What --family makes: the mixed index page, or a page of one kind.
FAMILIES = {
    "index": lambda page, size: page.build(size),
    "links": lambda page, size: page.one_kind(size, page.links_block),
    "div-links": lambda page, size: page.one_kind(size, page.div_links_block),
    "references": lambda page, size: page.one_kind(size, page.references_block),
    "text": lambda page, size: page.one_kind(size, page.text_block),
}


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20}
    if text[-1:].upper() in units:
        return int(text[:-1]) * units[text[-1:].upper()]
    return int(text)


def write_page(data, out):
    """Writes the page's bytes to the file `out`, or to standard output for -."""
    if out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    if sys.argv[1:] == ["--families"]:
        print("\n".join(FAMILIES))
        return
    ap.add_argument("size", help="target size in bytes (suffix K or M allowed)")
    ap.add_argument("out", help="output file, - for standard output")
    ap.add_argument("--seed", type=int, default=20240601)
    ap.add_argument("--family", choices=sorted(FAMILIES), default="index",
                    help="the kind of page (default: index, the mixed page)")
    args = ap.parse_args()
    data = FAMILIES[args.family](Page(args.seed), parse_size(args.size))
    write_page(data, args.out)


if __name__ == "__main__":
    main()

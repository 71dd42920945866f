#!/usr/bin/env python3
"""Benchmark peer: a link lister as a Python programmer writes one, with an
HTML5 parser (html5lib) and urljoin. The page comes on standard input (from
`curl -s URL |`), its URL as the argument; every a and area element with an
href outside template contents is printed, resolved against the first
<base href> or the page URL, one a line."""
import sys
from urllib.parse import urljoin

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"


def elements(node):
    """The elements below node in document order, template contents left out."""
    for child in node:
        if not isinstance(child.tag, str):
            continue
        yield child
        if child.tag != NS + "template":
            yield from elements(child)


def main():
    page_url = sys.argv[1]
    document = html5lib.parse(sys.stdin.buffer.read(), treebuilder="etree")
    found = list(elements(document))
    base = page_url
    for element in found:
        if element.tag == NS + "base" and element.get("href") is not None:
            base = urljoin(page_url, element.get("href").strip())
            break
    out = []
    for element in found:
        if element.tag in (NS + "a", NS + "area") and element.get("href") is not None:
            out.append(urljoin(base, element.get("href").strip()))
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()

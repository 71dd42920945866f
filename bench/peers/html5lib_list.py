#!/usr/bin/env python3
"""Benchmark peer: the links of a list of pages as a Python programmer
fetches them: one shared requests session, pages one after another, each
parsed with html5lib and its a/area hrefs resolved with urljoin. The URLs
come one a line on standard input."""
import sys
from urllib.parse import urljoin

import html5lib
import requests

NS = "{http://www.w3.org/1999/xhtml}"


def main():
    session = requests.Session()
    out = sys.stdout
    for line in sys.stdin:
        url = line.strip()
        if not url or url.startswith("#"):
            continue
        response = session.get(url)
        document = html5lib.parse(response.content, treebuilder="etree")
        for element in document.iter():
            if element.tag in (NS + "a", NS + "area") and "href" in element.attrib:
                out.write(urljoin(response.url, element.attrib["href"]) + "\n")


main()

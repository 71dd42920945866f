#!/usr/bin/python3
"""Benchmark peer: the same job as scrap (URL from standard input, download,
parse, the four link searches, one write per report line), with requests for
the download and BeautifulSoup for the HTML (its lxml tree builder, the
fastest it has; pass html.parser as the first argument for the pure-Python
one)."""
import sys

import requests
from bs4 import BeautifulSoup

SEARCHES = [
    ("a", "div", "", "href",
     '(name: "alink", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href")'),
    ("a", "div", "a", "href",
     '(name: "key_and_string_search", html_tag: "a", html_context_tag: "div", contains_string: "a", '
     'attrs: "href")'),
    ("a", "div", "", "href",
     '(name: "anotherlin", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href")'),
    ("sdfga", "didfgv", "", "hdsfgref",
     '(name: "anotherlin", html_tag: "sdfga", html_context_tag: "didfgv", contains_string: "", '
     'attrs: "hdsfgref")'),
]

out = sys.stdout.buffer


def line(text):
    out.write(text.encode("utf-8", "surrogateescape") + b"\n")
    out.flush()


def main():
    parser = sys.argv[1] if len(sys.argv) > 1 else "lxml"
    line("URL:")
    url = sys.stdin.readline()
    if not url:
        sys.exit("EOF reached")
    url = url.rstrip("\n")
    if url.endswith("\r"):
        url = url[:-1]
    line("given url is: " + url)
    response = requests.get(url)
    response.raise_for_status()
    soup = BeautifulSoup(response.content, parser)
    line("(desc: @[" + ", ".join(s[4] for s in SEARCHES) + "])")
    for index, (tag, context, contains, attr, text) in enumerate(SEARCHES):
        line("descriptor %d content: %s" % (index, text))
        for ctx in soup.find_all(context):
            for element in ctx.find_all(tag):
                if attr and element.has_attr(attr):
                    line("found key [%s] in : %s" % (attr, element))
                    if contains:
                        inner = element.get_text()
                        line(" and string(innerText): " + inner)
                        if contains in inner:
                            line("PATTERN MATCH")
                if contains:
                    line("found string: %s" % element)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a reproducible page that is mostly attributes, for measuring what
the attribute tables cost in memory.

Families:
  many-attrs  one element with as many attributes as fit (about a million in
              16 MiB), each a short name and a short quoted value
  valueless   elements with one to six valueless attributes each
              (<input checked disabled>)
  four-attrs  elements with four attributes each (class, id, title, data-n)
  one-valueless  one link inside a div with as many distinct valueless
              attributes as fit (<a k0 k1 ...>): the table holds every name,
              and the search reports the element's markup of many megabytes

No family but one-valueless has a link inside a div, so the search reports nothing and the
figures are the page, its tree and its tables. The same family and size give
the same bytes on every machine (a counter and a fixed-seed xorshift drive it).

  gen_attr_page.py FAMILY SIZE OUT     SIZE in bytes, or with a suffix K, M (2^10, 2^20)
"""
import argparse

from gen_page import parse_size, write_page  # as the other pages read and write them

MASK = (1 << 64) - 1
WORDS = ["news", "market", "update", "city", "report", "science", "open", "review", "sports", "world"]
FLAGS = ["checked", "disabled", "selected", "hidden", "required", "readonly", "multiple", "autofocus",
         "async", "defer", "novalidate", "open"]
TAGS = ["input", "option", "button", "details", "video", "select"]


class Rng:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & MASK
        x ^= x >> 27
        self.state = x
        return (((x * 0x2545F4914F6CDD1D) & MASK) >> 11) % n


def many_attrs(size, rng):
    out = ["<!DOCTYPE html>\n<html><body>\n<div"]
    total = len(out[0])
    i = 0
    while total + 40 < size:
        piece = ' d%d="%s"' % (i, WORDS[rng.below(len(WORDS))][:3])
        out.append(piece)
        total += len(piece)
        i += 1
    out.append(">text</div>\n</body></html>\n")
    return out


def valueless(size, rng):
    out = ["<!DOCTYPE html>\n<html><body>\n<form>\n"]
    total = len(out[0])
    while total + 40 < size:
        tag = TAGS[rng.below(len(TAGS))]
        flags = [FLAGS[rng.below(len(FLAGS))] for _ in range(1 + rng.below(6))]
        piece = "<%s %s>\n" % (tag, " ".join(flags)) if tag == "input" else \
            "<%s %s>x</%s>\n" % (tag, " ".join(flags), tag)
        out.append(piece)
        total += len(piece)
    out.append("</form>\n</body></html>\n")
    return out


def four_attrs(size, rng):
    out = ["<!DOCTYPE html>\n<html><body>\n<section>\n"]
    total = len(out[0])
    i = 0
    while total + 120 < size:
        piece = '<span class="%s" id="s%d" title="%s %s" data-n="%d">%s</span>\n' % (
            WORDS[rng.below(len(WORDS))], i, WORDS[rng.below(len(WORDS))], WORDS[rng.below(len(WORDS))],
            rng.below(1000), WORDS[rng.below(len(WORDS))])
        out.append(piece)
        total += len(piece)
        i += 1
    out.append("</section>\n</body></html>\n")
    return out


def one_valueless(size, rng):
    out = ["<!DOCTYPE html>\n<html><body>\n<div><a"]
    total = len(out[0])
    i = 0
    while total + 40 < size:
        piece = " k%d" % i
        out.append(piece)
        total += len(piece)
        i += 1
    out.append(">the link</a></div>\n</body></html>\n")
    return out


FAMILIES = {"many-attrs": many_attrs, "valueless": valueless, "four-attrs": four_attrs,
            "one-valueless": one_valueless}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("family", choices=sorted(FAMILIES))
    ap.add_argument("size", help="target size in bytes (suffix K or M allowed)")
    ap.add_argument("out", help="output file, - for standard output")
    args = ap.parse_args()
    data = "".join(FAMILIES[args.family](parse_size(args.size), Rng(20240601))).encode()
    write_page(data, args.out)


if __name__ == "__main__":
    main()

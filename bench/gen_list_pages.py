#!/usr/bin/env python3
"""Pages for the list benchmark, reproducible (fixed seed).

  gen_list_pages.py small DIR COUNT   COUNT pages of 10-50 KB, a few links each
  gen_list_pages.py large FILE MB     one link-dense page of MB megabytes, written
                                      in blocks (never held whole)
"""
import os
import random
import sys


def small(directory, count):
    rng = random.Random(24)
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        size = rng.randint(10_000, 50_000)
        parts = ["<!doctype html><title>page %d</title>\n" % i]
        for j in range(rng.randint(3, 8)):
            parts.append('<p>see <a href="/p%d.html#s%d">page %d</a>\n' % (rng.randrange(count), j, j))
        filler = "<p>" + "lorem ipsum dolor sit amet " * 4 + "</p>\n"
        while sum(map(len, parts)) < size:
            parts.append(filler)
        with open(os.path.join(directory, "p%d.html" % i), "w") as page:
            page.write("".join(parts))


def large(path, megabytes):
    block = "".join('<div><a href="/item/%d?x=%d">item %d</a> <a href="../up/%d">up</a></div>\n' % (i, i, i, i)
                    for i in range(2000)).encode()
    target = megabytes * 1_000_000
    with open(path, "wb") as page:
        page.write(b"<!doctype html><title>big</title>\n")
        written = 0
        while written < target:
            page.write(block)
            written += len(block)


if __name__ == "__main__":
    kind, where, amount = sys.argv[1], sys.argv[2], int(sys.argv[3])
    small(where, amount) if kind == "small" else large(where, amount)

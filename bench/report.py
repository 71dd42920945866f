#!/usr/bin/env python3
"""Turns the measurements that bench/run.sh collected into bench/RESULTS.md
(written to standard output): the machine, the pages, every figure, the
ratios, and the goals with the measured figure beside each.

  report.py DATA-DIR
"""
import json
import os
import re
import sys

DATA = sys.argv[1]
PEERS = ["gumbo", "libxml2", "bs4", "cheerio"]
PROGRAMS = ["scrap"] + PEERS
PEER_TITLE = {
    "scrap": "scrap",
    "gumbo": "gumbo (C, libcurl)",
    "libxml2": "libxml2 (C, libcurl)",
    "bs4": "BeautifulSoup+lxml (requests)",
    "cheerio": "cheerio (node fetch)",
}
MB = 1e6


def path(*parts):
    return os.path.join(DATA, *parts)


def read(*parts):
    try:
        with open(path(*parts), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


# ------------------------------------------------------------------ inputs
meta = {}
pages = []  # (name, size, sha, source)
for line in (read("meta") or "").splitlines():
    key, _, value = line.partition("=")
    if key == "page":
        name, size, sha, source = value.split("|", 3)
        pages.append((name, int(size), sha, source))
    else:
        meta[key] = value
size_of = {p[0]: p[1] for p in pages}
names = [p[0] for p in pages]
scrap_works = meta.get("scrap_works") == "1"
# The pages the parse goal is measured on.
PARSE_PAGES = [p for p in names if p == "gen-10M" or p.startswith("doc-")]


def hyper(label, failing_ok=False):
    """(median, min, max, runs) in seconds of a hyperfine export, or None."""
    text = read("hyperfine", label + ".json")
    if not text:
        return None
    r = json.loads(text)["results"][0]
    if not failing_ok and any(code != 0 for code in r.get("exit_codes", []) if code is not None):
        return None
    return r["median"], r["min"], r["max"], len(r["times"])


def median(label):
    h = hyper(label)
    return h[0] if h else None


def report_run(prog, page):
    """(peak RSS in bytes, wall seconds, exit status) of the report run."""
    text = read("rss", "%s.%s" % (prog, page))
    if not text:
        return None
    fields = text.split()
    try:
        return int(fields[-3]) * 1024, float(fields[-2]), int(fields[-1])
    except (ValueError, IndexError):
        return None


def counts(prog, page):
    text = read("reports", "%s.%s.counts" % (prog, page))
    if not text:
        return {}
    return {k: int(v) for k, v in (l.split() for l in text.splitlines() if l.strip())}


def e2e(prog, page, mode):
    """Median end-to-end time, and a note mark."""
    m = median("%s.%s.%s" % (prog, page, mode))
    if m is None and prog in ("bs4", "cheerio") and size_of.get(page, 0) >= 50e6:
        return None, "¹"
    return m, ""


def same_job(page):
    """Whether scrap's report has the key lines that the peers' have (within
    1%): on some real pages scrap's lenient reader builds another tree than
    the HTML5 readers, and then the comparison is not like for like."""
    ours = counts("scrap", page).get("key_lines")
    theirs = [counts(q, page).get("key_lines") for q in PEERS]
    theirs = [t for t in theirs if t is not None]
    if ours is None or not theirs:
        return True
    ref = sorted(theirs)[len(theirs) // 2]
    return abs(ours - ref) <= 0.01 * max(ref, 1)


def gbench():
    text = read("extra", "html_bench.json")
    if not text:
        return {}
    out = {}
    for b in json.loads(text).get("benchmarks", []):
        m = re.match(r"^(ParseHtml|Gumbo|LibXml2|PeakMemory/ParseHtml)/real_(.+?)\.html_\d+KB", b["name"])
        if m:
            out[(m.group(1), m.group(2))] = b
    return out


GB = gbench()


def download(script):
    """Seconds by command name from a download script's hyperfine export:
    medians from JSON, else means from a Markdown table."""
    text = read("extra", script + ".json")
    if text:
        return {r.get("command"): r["median"] for r in json.loads(text)["results"]}
    text = read("extra", script + ".md")
    if not text:
        return None
    unit = re.search(r"Mean \[(m?s)\]", text)
    scale = 1e-3 if unit and unit.group(1) == "ms" else 1.0
    found = {}
    for m in re.finditer(r"^\|\s*`([^`]+)`\s*\|\s*([\d.]+)", text, re.M):
        found[m.group(1)] = float(m.group(2)) * scale
    return found or None


# The command of each download script that is the download alone.
DOWNLOAD_ALONE = {"download_bench": "download_probe", "tls_download_bench": "scrap-client"}


def parse_mbs(parser, page):
    b = GB.get((parser, page))
    return b["bytes_per_second"] / MB if b and "bytes_per_second" in b else None


def callgrind_total(name):
    text = read("callgrind", name + ".out")
    if not text:
        return None
    m = re.search(r"^totals: (\d+)", text, re.M) or re.search(r"^summary: (\d+)", text, re.M)
    return int(m.group(1)) if m else None


# ------------------------------------------------------------------ format
def secs(t):
    if t is None:
        return "—"
    if t < 1:
        return "%.1f ms" % (t * 1000)
    return "%.2f s" % t


def ratio(a, b, digits=2):
    if a is None or b is None or b == 0:
        return "—"
    return "%.*fx" % (digits, a / b)


def mb(n):
    return "—" if n is None else "%.1f MB" % (n / MB)


def num(x, fmt="%.0f"):
    return "—" if x is None else fmt % x


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


out = []
w = out.append

def against_floors():
    """For every page and output measured: (scrap / (write floor + curl), page, mode, scrap's time,
    write floor + curl)."""
    for mode in ("null", "pipe"):
        for p in names:
            ours = median("scrap.%s.%s" % (p, mode))
            floor = median("writefloor.%s.%s" % (p, mode))
            dl = median("curl.%s" % p)
            if None not in (ours, floor, dl):
                yield ours / (floor + dl), p, mode, ours, floor + dl


def fastest_peer(page, mode):
    """(time, name) of the fastest peer on the page, or None."""
    peers = [x for x in ((e2e(q, page, mode)[0], q) for q in PEERS) if x[0] is not None]
    return min(peers) if peers else None


def least_lead(mode, pages):
    """(fastest peer's time / scrap's, page, peer) where scrap leads least, or None."""
    worst = None
    for p in pages:
        ours, best = median("scrap.%s.%s" % (p, mode)), fastest_peer(p, mode)
        if ours is not None and best is not None and (worst is None or best[0] / ours < worst[0]):
            worst = (best[0] / ours, p, best[1])
    return worst


# ------------------------------------------------------------------ goals
def goal_rows():
    rows = []
    gen_big = [p for p in names if p.startswith("gen-") and p != "gen-1M"] or names

    # Parse throughput.
    figures = [(p, parse_mbs("ParseHtml", p)) for p in PARSE_PAGES]
    got = [(p, v) for p, v in figures if v is not None]
    if got:
        worst = min(v for _, v in got)
        met = worst >= 300
        rows.append(("parse >= 300 MB/s on gen-10M and the real pages",
                     ", ".join("%s %.0f MB/s" % (p, v) for p, v in got),
                     "met" if met else "**not met**: slowest %.0f MB/s, %.1fx short" % (worst, 300 / worst)))
    else:
        rows.append(("parse >= 300 MB/s on gen-10M and the real pages", "not measured (no html_bench)", "—"))

    if not scrap_works:
        for g in ("end to end within 1.25x of (write floor + curl) on every page",
                  ">= 3x faster than the fastest peer to /dev/null",
                  "ahead of every peer into a pipe",
                  "peak memory of a whole run <= 3x the page on gen-100M"):
            rows.append((g, "not measured: scrap does not run end to end on this build", "—"))
    else:
        # End to end against printing plus downloading.
        worst = max(against_floors(), default=None)
        if worst:
            rows.append(("end to end within 1.25x of (write floor + curl) on every page",
                         "worst %.2fx (%s, %s)" % (worst[0], worst[1], "/dev/null" if worst[2] == "null" else "pipe"),
                         "met" if worst[0] <= 1.25 else "**not met**: %.2fx over the bound" % (worst[0] / 1.25)))
        # Against the peers, on the pages where every program did the same job.
        alike = [p for p in names if same_job(p)]
        unlike = [p for p in names if not same_job(p)]
        left_out = " (left out, another job: %s)" % ", ".join(unlike) if unlike else ""
        worst = least_lead("null", alike)
        if worst:
            rows.append((">= 3x faster than the fastest peer to /dev/null",
                         "least lead %.2fx (%s, over %s)" % worst + left_out,
                         "met" if worst[0] >= 3 else "**not met**: %.2fx short of 3x" % (3 / worst[0])))
        # Into a pipe.
        worst = least_lead("pipe", alike)
        if worst:
            rows.append(("ahead of every peer into a pipe", "least lead %.2fx (%s, over %s)" % worst + left_out,
                         "met" if worst[0] > 1 else "**not met**: %.2fx slower" % (1 / worst[0])))
        # Peak memory.
        r = report_run("scrap", "gen-100M") if "gen-100M" in names else None
        if r:
            x = r[0] / size_of["gen-100M"]
            rows.append(("peak memory of a whole run <= 3x the page on gen-100M",
                         "%s, %.2fx the page" % (mb(r[0]), x),
                         "met" if x <= 3 else "**not met**: %.2fx over" % (x / 3)))
        else:
            rows.append(("peak memory of a whole run <= 3x the page on gen-100M", "not measured (quick run)", "—"))

    # Download alone: the clients' own scripts.
    for script, label in (("download_bench", "plain"), ("tls_download_bench", "TLS")):
        d = download(script)
        page = re.search(r"^page: (\d+) bytes", read("extra", script + ".out") or "", re.M)
        goal = "download alone (%s) within 10%% of curl on a %s page" % (
            label, "%.0f MB" % (int(page.group(1)) / MB) if page else "100 MB")
        if not d:
            rows.append((goal, "not measured: bench/%s.sh is not there yet, or failed" % script, "—"))
            continue
        curl = d.get("curl")
        name = DOWNLOAD_ALONE[script]
        if not curl or name not in d:
            rows.append((goal, "not measured (no curl or %s figure)" % name, "—"))
            continue
        worst = (name, d[name])
        r = worst[1] / curl
        rows.append((goal, "%s %s, curl %s: %.2fx" % (worst[0], secs(worst[1]), secs(curl), r),
                     "met" if r <= 1.10 else "**not met**: %.0f%% slower than curl" % ((r - 1) * 100)))

    # Linear cost.
    gens = [p for p in ("gen-1M", "gen-10M", "gen-100M") if p in names]
    for label, values in (
        ("parse", [(p, parse_mbs("ParseHtml", p)) for p in gens]),
        ("end to end", [(p, size_of[p] / median("scrap.%s.null" % p) / MB)
                        for p in gens if scrap_works and median("scrap.%s.null" % p)]),
    ):
        values = [(p, v) for p, v in values if v]
        goal = "linear cost: gen %s at the same MB/s within 20%% (%s)" % ("/".join(g[4:] for g in gens), label)
        if len(values) < 2:
            rows.append((goal, "not measured", "—"))
            continue
        hi, lo = max(v for _, v in values), min(v for _, v in values)
        spread = hi / lo - 1
        rows.append((goal, ", ".join("%s %.0f MB/s" % (p, v) for p, v in values) + "; spread %.0f%%" % (spread * 100),
                     "met" if spread <= 0.2 else "**not met**: spread %.0f%%" % (spread * 100)))
    return rows


# ------------------------------------------------------------------ text
w("# scrap benchmark results")
w("")
w("Written by `bench/run.sh%s` (`make bench` runs the whole bench); do not edit by hand. "
  "Times are hyperfine medians; every program reads the URL from standard input, downloads the page "
  "from nginx on loopback, parses it and prints the same report lines, one write per line."
  % (" --quick" if meta.get("mode") == "quick" else ""))
w("")
w("## Machine")
w("")
w(table(["what", "value"], [
    ("date", meta.get("date", "?")),
    ("mode", meta.get("mode", "?")),
    ("CPU", "%s, %s cores (nproc)" % (meta.get("cpu", "?"), meta.get("nproc", "?"))),
    ("memory", meta.get("memory", "?")),
    ("kernel", meta.get("kernel", "?")),
    ("compiler", meta.get("compiler", "?")),
    ("commit", meta.get("commit", "?")),
    ("peers and tools", meta.get("versions", "?")),
    ("bench duration", "%s s" % meta.get("duration", "?")),
    ("scheduling priority of the bench", "nice %s" % meta.get("priority", "?")),
    ("load average (1, 5, 15 min) before / after", "%s / %s" % (meta.get("load_before", "?"), meta.get("load_after", "?"))),
]))
w("")
w("## Pages")
w("")
rows = []
for name, size, sha, source in pages:
    rep = counts("scrap", name) if scrap_works else {}
    replay = (read("reports", "replay." + name) or "").strip()
    if not rep:
        rep = counts(replay or "gumbo", name)
    rows.append((name, "%.2f MB" % (size / MB), "`%s`" % sha, source,
                 "%s (%s, %.1fx the page)" % (mb(rep.get("bytes")), replay or "?", rep.get("bytes", 0) / size)))
w(table(["page", "size", "sha256 (first 16)", "source", "report size (whose)"], rows))
w("")
w("## Goals")
w("")
w(table(["goal", "measured", "verdict"], goal_rows()))
w("")


def inclusive(pattern):
    """Inclusive instructions of a function in the end-to-end callgrind run on gen-1M."""
    text = read("callgrind", "scrap.inclusive")
    m = text and re.search(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?" + pattern, text, re.M)
    return int(m.group(1).replace(",", "")) if m else None


def per_certificate(instructions):
    """The CA loading's instructions per certificate of the bundle the program loads."""
    try:
        with open("/etc/ssl/certs/ca-certificates.crt") as f:
            certificates = f.read().count("BEGIN CERTIFICATE")
    except OSError:
        return ""
    if not instructions or not certificates:
        return ""
    return " (%d certificates, %.1f million instructions each)" % (certificates, instructions / certificates / 1e6)


def why_lines():
    """What keeps the goals that are not met from being met, from this run's own figures."""
    lines = []
    startup = hyper("startup", failing_ok=True)
    fixed = startup[0] if startup else None
    total = callgrind_total("scrap")
    ca = inclusive(r"scrap::getDefaultSSL\(")
    if fixed and scrap_works:
        worst = max(against_floors(), default=None)
        if worst and worst[0] > 1.25:
            share = " (%.0f%% of the instructions of a whole run on gen-1M)" % (100.0 * ca / total) if ca and total else ""
            lines.append("- End to end against (write floor + curl): the fixed cost of %s is spent before the "
                         "prompt, as the program flow requires: it loads OpenSSL and creates the default TLS "
                         "context with every CA certificate of the bundle%s, even for a plain `http` URL. "
                         "OpenSSL 3.0 decodes each certificate's public key through its provider decoder "
                         "search%s. The floor's programs pay none of it. "
                         "Less that fixed cost, the worst page (%s, %s) is at %.2fx of the bound's base."
                         % (secs(fixed), share, per_certificate(ca), worst[1],
                            "/dev/null" if worst[2] == "null" else "pipe", (worst[3] - fixed) / worst[4]))
    alike = [p for p in names if same_job(p)]
    short = []
    for p in alike:
        ours, best = median("scrap.%s.null" % p), fastest_peer(p, "null")
        floor, dl = median("writefloor.%s.null" % p), median("curl.%s" % p)
        if None in (ours, best, floor, dl) or best[0] / ours >= 3:
            continue
        short.append("%s: a third of %s's %s is %s, while the write floor plus curl alone take %s%s" % (
            p, best[1], secs(best[0]), secs(best[0] / 3), secs(floor + dl),
            " and the fixed cost %s more" % secs(fixed) if fixed else ""))
    if short:
        lines.append("- 3x the fastest peer to /dev/null: the peers write the same lines with one write call "
                     "each, so the write floor is theirs too; where a third of the fastest peer's time is "
                     "close to or below the floor, no program printing line by line gets there. " +
                     "; ".join(short) + ".")
    d = download("download_bench")
    page = re.search(r"^page: (\d+) bytes", read("extra", "download_bench.out") or "", re.M)
    if d and d.get("curl") and DOWNLOAD_ALONE["download_bench"] in d and page:
        ours = d[DOWNLOAD_ALONE["download_bench"]]
        if ours / d["curl"] > 1.10:
            lines.append("- Plain download: a body is read straight into the page's buffer, each recv asking "
                         "for all of its free room, so what is left is the first touch of the %s bytes the "
                         "page is kept in, where curl writes to /dev/null from one small buffer: %s more than "
                         "curl in this run." % (int(page.group(1)), secs(ours - d["curl"])))
    parse = [(p, parse_mbs("ParseHtml", p)) for p in PARSE_PAGES]
    parse = [(p, v) for p, v in parse if v is not None]
    counted = callgrind_total("parse")
    memchr = [size_of[p] / median("memchr." + p) / MB for p in names if median("memchr." + p)]
    if parse and min(v for _, v in parse) < 300 and counted and "gen-1M" in size_of:
        lines.append("- Parse: wall-clock throughput follows the machine; the code's own measure is the "
                     "instruction count, %.1f instructions per page byte on gen-1M (callgrind, see below), "
                     "which no load on the machine changes. In this run the memchr floor scanned at %s MB/s "
                     "(the fastest page)." % (counted / size_of["gen-1M"],
                                             "%.0f" % max(memchr) if memchr else "?"))
    gens = [p for p in ("gen-1M", "gen-10M", "gen-100M") if p in names]
    if fixed and scrap_works and len(gens) > 1:
        plain = [(p, size_of[p] / median("scrap.%s.null" % p) / MB) for p in gens if median("scrap.%s.null" % p)]
        less = [(p, size_of[p] / (median("scrap.%s.null" % p) - fixed) / MB) for p in gens
                if median("scrap.%s.null" % p)]
        if plain and max(v for _, v in plain) / min(v for _, v in plain) > 1.2:
            lines.append("- Linear cost end to end: the same fixed cost weighs most on the smallest page; "
                         "less it, the pages run at " + ", ".join("%s %.0f MB/s" % x for x in less) + ".")
    return lines


why = why_lines()
if why:
    w("### What stands in the way of the goals not met")
    w("")
    for line in why:
        w(line)
    w("")

# End to end.
for mode, title in (("null", "to /dev/null"), ("pipe", "into a pipe (`| cat > /dev/null`)")):
    w("## End to end, %s" % title)
    w("")
    header = ["page"] + [PEER_TITLE[p] for p in PROGRAMS] + ["%s / scrap" % p for p in PEERS]
    rows = []
    notes = False
    for p in names:
        ours = e2e("scrap", p, mode)[0]
        row = [p if same_job(p) else p + "²"]
        times = {}
        for q in PROGRAMS:
            t, flag = e2e(q, p, mode)
            notes = notes or bool(flag)
            times[q] = t
            h = hyper("%s.%s.%s" % (q, p, mode))
            row.append(secs(t) + flag + (" (%d runs)" % h[3] if h and q == "scrap" else ""))
        row += [ratio(times[q], ours) for q in PEERS]
        rows.append(row)
    w(table(header, rows))
    if notes:
        w("")
        w("¹ not run: a run of the script peers takes minutes on this page; their figures on the "
          "smaller pages show where they stand.")
    if any(not same_job(p) for p in names):
        w("")
        w("² not like for like: scrap's report has other lines than the peers' here (see The same job).")
    w("")

w("## Floors")
w("")
w("`cat` of the file, a memchr scan counting '<' (read included), `curl -s -o /dev/null` of the URL, and "
  "the write floor: the report replayed with one write call per line (the lines of whose report: see Pages).")
w("")
startup = hyper("startup", failing_ok=True)
if startup:
    w("scrap's fixed cost, start-up to the end of a run on empty input (signal set-up, loading OpenSSL, the "
      "default TLS context with its CA certificates, the prompt): **%s** (median of %d runs, min %s)."
      % (secs(startup[0]), startup[3], secs(startup[1])))
    w("")
rows = []
for p in names:
    c, s, d = median("cat." + p), median("memchr." + p), median("curl." + p)
    fn, fp = median("writefloor.%s.null" % p), median("writefloor.%s.pipe" % p)
    on, op = (median("scrap.%s.null" % p), median("scrap.%s.pipe" % p)) if scrap_works else (None, None)
    rows.append((p, secs(c), secs(s), secs(d), secs(fn), secs(fp),
                 ratio(on, s), ratio(on, d), ratio(on, fn), ratio(op, fp),
                 ratio(on, (fn or 0) + (d or 0)) if fn and d else "—",
                 ratio(op, (fp or 0) + (d or 0)) if fp and d else "—"))
w(table(["page", "cat", "memchr", "curl", "write floor /dev/null", "write floor pipe",
         "scrap / memchr", "scrap / curl", "scrap / write floor (null)", "scrap / write floor (pipe)",
         "scrap / (floor + curl), null", "scrap / (floor + curl), pipe"], rows))
w("")

w("## Peak memory (maximum resident set of a whole run)")
w("")
rows = []
for p in names:
    row = [p]
    for q in PROGRAMS:
        r = report_run(q, p)
        ok = r and r[2] == 0
        row.append("%s (%.2fx)" % (mb(r[0]), r[0] / size_of[p]) if ok else "—")
    rows.append(row)
w(table(["page"] + [PEER_TITLE[q] for q in PROGRAMS], rows))
w("")

w("## Throughput and linearity")
w("")
rows = []
fixed = startup[0] if startup else 0
for p in names:
    on = median("scrap.%s.null" % p) if scrap_works else None
    rows.append((p, num(parse_mbs("ParseHtml", p)), num(parse_mbs("Gumbo", p)), num(parse_mbs("LibXml2", p)),
                 num(size_of[p] / on / MB if on else None),
                 num(size_of[p] / (on - fixed) / MB if on and on > fixed else None),
                 num(GB.get(("ParseHtml", p), {}).get("tree_x_page"), "%.2f"),
                 num(GB.get(("PeakMemory/ParseHtml", p), {}).get("extra_x_page"), "%.2f")))
w(table(["page", "scrap parse MB/s", "gumbo parse MB/s", "libxml2 parse MB/s", "scrap end to end MB/s (page / time)",
         "the same less the fixed cost", "tree bytes per page byte", "parse peak growth per page byte"], rows))
w("")
w("Parse figures from Google Benchmark (`bench/html_bench`: ParseHtml, Gumbo, LibXml2, PeakMemory), "
  "run on the same page files.")
w("")

w("## Instruction counts (callgrind)")
w("")
total = callgrind_total("parse")
if total and "gen-1M" in size_of:
    w("One parse of gen-1M (`bench/parse_once`, collection limited to `parseHtml`): **%s instructions**, "
      "%.1f per byte of page." % ("{:,}".format(total), total / size_of["gen-1M"]))
else:
    w("One parse of gen-1M: not measured (no `bench/parse_once` in this build).")
total = callgrind_total("scrap")
if total and "gen-1M" in size_of:
    w("")
    w("scrap end to end on gen-1M (download, parse, search, printing to /dev/null): **%s instructions**, "
      "%.1f per byte of page." % ("{:,}".format(total), total / size_of["gen-1M"]))
w("")

w("## The same job")
w("")
w("Report lines of each program (key lines / match lines / string lines); the generated pages are "
  "well-formed, so every reader finds the same elements there. On the real pages the HTML5 readers "
  "(gumbo, cheerio's parse5) rebuild some markup and may differ.")
w("")
rows = []
for p in names:
    row = [p]
    for q in PROGRAMS:
        c = counts(q, p)
        row.append("%d / %d / %d" % (c["key_lines"], c["match_lines"], c["string_lines"])
                   if c.get("complete") == 1 else "—")
    rows.append(row)
w(table(["page"] + [PEER_TITLE[q] for q in PROGRAMS], rows))
w("")
unlike = [p for p in names if not same_job(p)]
if unlike:
    w("Where scrap's key lines differ from the peers' by more than 1%% (%s), its reader builds another "
      "tree from the page than the HTML5 readers do: its fixed rules nest the page differently (for "
      "instance, `input` is no void tag there: an `input` takes what follows it as children until an end tag "
      "closes it, and the end tags skipped after that mismatch leave its enclosing elements unclosed), so it "
      "reports other elements. The times there are not like for like, and the "
      "goals against the peers leave those pages out." % ", ".join(unlike))
    w("")
rows = []
for p in names:
    st = (read("extra", "writes." + p) or "").strip()
    calls = int(st) if st.isdigit() else None
    rp = read("extra", "replay-writes." + p)
    m = re.search(r"(\d+) writes", rp or "")
    rows.append((p, num(calls), m.group(1) if m else "—"))
if any(r[1] != "—" for r in rows):
    w("Write calls: scrap's (counted by perf's write tracepoint, or strace) against the write floor's replay "
      "of the report.")
    w("")
    w(table(["page", "scrap write calls", "write floor write calls"], rows))
    w("")

for script, title in (("download_bench", "Download alone (plain HTTP)"), ("tls_download_bench", "Download alone (TLS)")):
    d = download(script)
    if not d:
        continue
    w("## " + title)
    w("")
    page = re.search(r"^page: .*$", read("extra", script + ".out") or "", re.M)
    w("From `bench/%s.sh` (its own page and nginx; %s)%s." % (
        script, "medians" if read("extra", script + ".json") else "means",
        ": " + page.group(0) if page else ""))
    w("")
    curl = d.get("curl")
    w(table(["command", "time", "/ curl"], [(n, secs(t), ratio(t, curl)) for n, t in d.items()]))
    w("")

# Where the instructions of a whole run go, by stage, from callgrind's
# inclusive costs (the first line of a function is its outermost call).
STAGES = [
    ("start-up: loading OpenSSL (loadOpenSSL)", r"scrap::loadOpenSSL\("),
    ("start-up: the default TLS context, CA certificates included (getDefaultSSL)", r"scrap::getDefaultSSL\("),
    ("download (getContent)", r"scrap::getContent\b"),
    ("parse (parseHtml)", r"scrap::parseHtml\("),
    ("search and report (getEntryFromHtml)", r"scrap::getEntryFromHtml\("),
    ("... of which markup text of found elements (addImpl)", r"scrap::addImpl\(.*\) \["),
    ("... of which line output (echoBinSafe)", r"scrap::echoBinSafe\(_IO_FILE"),
    ("... of which element search, one walk for the contexts and their links (NestedMatches::find)",
     r"scrap::NestedMatches::find\("),
    ("... of which element search by findAll (trees near the call-depth limit)", r"scrap::findAll\(.*\) \["),
    ("... of which inner text (addInnerText)", r"scrap::addInnerText\("),
]
text = read("callgrind", "scrap.inclusive")
total = callgrind_total("scrap")
if text and total:
    rows = []
    for label, pattern in STAGES:
        m = re.search(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?" + pattern, text, re.M)
        if m:
            n = int(m.group(1).replace(",", ""))
            rows.append((label, "{:,}".format(n), "%.1f%%" % (100.0 * n / total)))
    if rows:
        w("## Where a run's instructions go (callgrind, scrap end to end on gen-1M)")
        w("")
        w(table(["stage", "instructions (inclusive)", "share"], rows))
        w("")
        w("Instructions only: time in the kernel (the write calls) is in the sampled profile below.")
        w("")

# The profile, when a goal is not met.
for name, title in (("scrap.top", "scrap end to end on gen-1M, self cost"),
                    ("parse.top", "one parse of gen-1M, self cost")):
    text = read("callgrind", name)
    if not text:
        continue
    body = text.split("file:function", 1)[-1].strip("-\n ")
    lines = [l for l in body.splitlines() if l.strip()][:25]
    if not lines:
        continue
    w("## Profile: %s (callgrind; `perf` has no hardware counters on this machine)" % title)
    w("")
    w("```")
    for l in lines:
        w(re.sub(r" \[[^\]]*\]$", "", l)[:200])
    w("```")
    w("")

text = read("extra", "perf.top")
if text and text.strip():
    w("## Profile: scrap end to end on gen-10M, wall-clock samples (perf, cpu-clock; kernel included)")
    w("")
    dso = read("extra", "perf.dso")
    if dso and dso.strip():
        w("By binary: " + "; ".join(" ".join(l.split()) for l in dso.splitlines() if l.strip()) + ".")
        w("")
    w("```")
    for l in text.splitlines()[:30]:
        w(re.sub(r"(\s+-)+\s*$", "", l)[:200])
    w("```")
    w("")

print("\n".join(out))

// Benchmark peer: the same job as scrap (URL from standard input, download,
// parse, the four link searches, one write per report line), with node's
// fetch for the download and cheerio for the HTML.
import { writeSync, readSync } from "node:fs";
import * as cheerio from "cheerio";

const searches = [
  ["a", "div", "", "href",
    '(name: "alink", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href")'],
  ["a", "div", "a", "href",
    '(name: "key_and_string_search", html_tag: "a", html_context_tag: "div", contains_string: "a", attrs: "href")'],
  ["a", "div", "", "href",
    '(name: "anotherlin", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href")'],
  ["sdfga", "didfgv", "", "hdsfgref",
    '(name: "anotherlin", html_tag: "sdfga", html_context_tag: "didfgv", contains_string: "", attrs: "hdsfgref")'],
];

// One write system call per line, straight to the descriptor, as the other
// programs under test do.
function line(text) {
  const bytes = Buffer.from(text + "\n", "utf8");
  for (let off = 0; off < bytes.length;) {
    try {
      off += writeSync(1, bytes, off);
    } catch (e) {
      if (e.code !== "EAGAIN") return;
    }
  }
}

function readUrlLine() {
  const chunks = [];
  const one = Buffer.alloc(1);
  for (;;) {
    let n;
    try {
      n = readSync(0, one, 0, 1);
    } catch (e) {
      if (e.code === "EAGAIN") continue;
      throw e;
    }
    if (n === 0 || one[0] === 10) break;
    chunks.push(one[0]);
  }
  let url = Buffer.from(chunks).toString("utf8");
  if (url.endsWith("\r")) url = url.slice(0, -1);
  return url;
}

line("URL:");
const url = readUrlLine();
line("given url is: " + url);
const response = await fetch(url);
if (!response.ok) throw new Error(`HTTP ${response.status}`);
const $ = cheerio.load(Buffer.from(await response.arrayBuffer()).toString("utf8"));
line("(desc: @[" + searches.map((s) => s[4]).join(", ") + "])");
searches.forEach(([tag, context, contains, attr, text], index) => {
  line(`descriptor ${index} content: ${text}`);
  $(context).each((_, ctx) => {
    $(ctx).find(tag).each((_, element) => {
      const el = $(element);
      if (attr && el.attr(attr) !== undefined) {
        line(`found key [${attr}] in : ${$.html(element)}`);
        if (contains) {
          const inner = el.text();
          line(" and string(innerText): " + inner);
          if (inner.includes(contains)) line("PATTERN MATCH");
        }
      }
      if (contains) line(`found string: ${$.html(element)}`);
    });
  });
});

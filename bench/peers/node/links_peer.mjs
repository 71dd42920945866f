// Benchmark peer: a link lister as a node programmer writes one, with
// cheerio's HTML5 parser and the URL class. The page comes on standard input
// (from `curl -s URL |`), its URL as the argument; every a and area element
// with an href outside template contents is printed, resolved against the
// first <base href> (resolved against the page URL) or the page URL, one a
// line.
import { readFileSync, writeSync } from "node:fs";
import * as cheerio from "cheerio";

const pageUrl = process.argv[2];
const $ = cheerio.load(readFileSync(0));

// The elements in document order; a template's contents are its children
// here, and they are none of the document's.
function* elements(node) {
  for (const child of node.children ?? []) {
    if (child.type !== "tag" && child.type !== "script" && child.type !== "style") continue;
    yield child;
    if (child.name !== "template") yield* elements(child);
  }
}

function resolve(href, base) {
  try {
    return new URL(href, base).href;
  } catch {
    return null;
  }
}

const html = "http://www.w3.org/1999/xhtml";
const found = [...elements($.root()[0])].filter((e) => e.namespace === html);
let base = pageUrl;
const baseElement = found.find((e) => e.name === "base" && e.attribs.href !== undefined);
if (baseElement) base = resolve(baseElement.attribs.href, pageUrl) ?? pageUrl;
const out = [];
for (const e of found) {
  if ((e.name === "a" || e.name === "area") && e.attribs.href !== undefined)
    out.push(resolve(e.attribs.href, base) ?? e.attribs.href);
}
writeSync(1, out.map((line) => line + "\n").join(""));

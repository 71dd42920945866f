/* Benchmark peer: a link lister built from gumbo and libcurl's URL API, the
 * way a C programmer would write one. The page comes on standard input (from
 * `curl -s URL |`), its URL as the argument; every a and area element with
 * an href outside template contents is printed resolved against the first
 * <base href> (resolved against the page URL) or the page URL, one a line,
 * block-buffered. */
#include <curl/curl.h>
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void die(const char* what) {
  fprintf(stderr, "gumbo_links: %s\n", what);
  exit(1);
}

static char* read_all(FILE* in, size_t* len) {
  size_t cap = 1 << 20, n = 0;
  char* data = malloc(cap);
  if (!data) die("out of memory");
  for (size_t got; (got = fread(data + n, 1, cap - n, in)) > 0;) {
    n += got;
    if (n == cap) {
      cap *= 2;
      data = realloc(data, cap);
      if (!data) die("out of memory");
    }
  }
  *len = n;
  return data;
}

static const char* href_of(const GumboNode* n) {
  const GumboAttribute* href = gumbo_get_attribute(&n->v.element.attributes, "href");
  return href ? href->value : NULL;
}

/* The first base element with an href, in document order; not inside template contents. */
static const char* find_base(const GumboNode* n) {
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) return NULL;
  if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BASE &&
      n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && href_of(n))
    return href_of(n);
  const GumboVector* children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
  for (unsigned i = 0; i < children->length; ++i) {
    const char* found = find_base(children->data[i]);
    if (found) return found;
  }
  return NULL;
}

/* Prints `href` resolved against `base` (a parsed URL handle, copied). */
static void print_link(CURLU* base, const char* href) {
  CURLU* link = curl_url_dup(base);
  char* text = NULL;
  if (curl_url_set(link, CURLUPART_URL, href, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK &&
      curl_url_get(link, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    fputs(text, stdout);
    curl_free(text);
  } else {
    fputs(href, stdout);
  }
  fputc('\n', stdout);
  curl_url_cleanup(link);
}

/* Template contents are GUMBO_NODE_TEMPLATE nodes, which the walk skips. */
static void walk(const GumboNode* n, CURLU* base) {
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) return;
  if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
      (n->v.element.tag == GUMBO_TAG_A || n->v.element.tag == GUMBO_TAG_AREA) && href_of(n))
    print_link(base, href_of(n));
  const GumboVector* children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
  for (unsigned i = 0; i < children->length; ++i)
    walk(children->data[i], base);
}

int main(int argc, char** argv) {
  if (argc != 2) die("usage: gumbo_links PAGE_URL < page.html");
  size_t len = 0;
  char* page = read_all(stdin, &len);
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page, len);
  CURLU* base = curl_url();
  if (curl_url_set(base, CURLUPART_URL, argv[1], 0) != CURLUE_OK) die("the page URL does not parse");
  const char* base_href = find_base(output->document);
  if (base_href) curl_url_set(base, CURLUPART_URL, base_href, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  static char out_buffer[1 << 16];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  walk(output->document, base);
  fflush(stdout);
  curl_url_cleanup(base);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  free(page);
  return 0;
}

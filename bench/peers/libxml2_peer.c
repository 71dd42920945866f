/* Benchmark peer: the same job as scrap (URL from standard input, download,
 * parse, the four link searches, one write per report line), with libcurl
 * for the download and libxml2's HTML parser, its serializer and its text
 * content for the HTML. */
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include "peer_io.h"

struct node_list {
  xmlNodePtr* items;
  size_t len, cap;
};

static void list_push(struct node_list* l, xmlNodePtr n) {
  if (l->len == l->cap) {
    l->cap = l->cap ? 2 * l->cap : 64;
    l->items = realloc(l->items, l->cap * sizeof *l->items);
    if (!l->items) peer_die("out of memory");
  }
  l->items[l->len++] = n;
}

/* Every element below `n` named `name`, in document order (the parser
 * stores HTML names in lower case). */
static void find_all(xmlNodePtr n, const xmlChar* name, struct node_list* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(c->name, name)) list_push(out, c);
    find_all(c, name, out);
  }
}

int main(void) {
  char* url = peer_read_url();
  struct peer_buf page = peer_download(url);
  htmlDocPtr doc = htmlReadMemory(
      page.data, (int)page.len, url, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT);
  if (!doc) peer_die("no document");
  peer_print_list();

  xmlBufferPtr markup = xmlBufferCreate();
  for (int d = 0; d < 4; ++d) {
    const struct peer_search* s = &peer_searches[d];
    peer_print_descriptor(d);
    struct node_list contexts = {0};
    find_all((xmlNodePtr)doc, (const xmlChar*)s->context, &contexts);
    for (size_t i = 0; i < contexts.len; ++i) {
      struct node_list found = {0};
      find_all(contexts.items[i], (const xmlChar*)s->tag, &found);
      for (size_t k = 0; k < found.len; ++k) {
        xmlNodePtr e = found.items[k];
        if (s->attr[0] && xmlHasProp(e, (const xmlChar*)s->attr)) {
          xmlBufferEmpty(markup);
          htmlNodeDump(markup, doc, e);
          peer_buf_str(&peer_line, "found key [");
          peer_buf_str(&peer_line, s->attr);
          peer_buf_str(&peer_line, "] in : ");
          peer_buf_add(&peer_line, (const char*)xmlBufferContent(markup), (size_t)xmlBufferLength(markup));
          peer_line_end();
          if (s->contains[0]) {
            xmlChar* text = xmlNodeGetContent(e);
            peer_buf_str(&peer_line, " and string(innerText): ");
            peer_buf_str(&peer_line, text ? (const char*)text : "");
            peer_line_end();
            if (text && strstr((const char*)text, s->contains)) peer_print("PATTERN MATCH");
            xmlFree(text);
          }
        }
        if (s->contains[0]) {
          xmlBufferEmpty(markup);
          htmlNodeDump(markup, doc, e);
          peer_buf_str(&peer_line, "found string: ");
          peer_buf_add(&peer_line, (const char*)xmlBufferContent(markup), (size_t)xmlBufferLength(markup));
          peer_line_end();
        }
      }
      free(found.items);
    }
    free(contexts.items);
  }
  xmlBufferFree(markup);
  xmlFreeDoc(doc);
  free(page.data);
  free(url);
  return 0;
}

/* Benchmark peer: the same job as scrap (URL from standard input, download,
 * parse, the four link searches, one write per report line), with libcurl
 * for the download and gumbo for the HTML. Gumbo has no serializer, so the
 * markup of a found element is written here. */
#include <gumbo.h>
#include <strings.h>

#include "peer_io.h"

/* A growable array of borrowed pointers: the nodes belong to gumbo's output, and only `items` is
   freed by the user of the list. All zeros is a valid empty list. */
struct node_list {
  GumboNode** items;
  size_t len, cap;
};

static void list_push(struct node_list* l, GumboNode* n) {
  if (l->len == l->cap) {
    /* Capacity goes 0, 64, 128 and so on; the first `realloc` gets NULL and so acts as `malloc`. */
    l->cap = l->cap ? 2 * l->cap : 64;
    l->items = realloc(l->items, l->cap * sizeof *l->items);
    if (!l->items) peer_die("out of memory");
  }
  l->items[l->len++] = n;
}

/* Gumbo gives templates a node type of their own but keeps their data in the same `v.element`
   member, so both can be read alike. */
static int is_element(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

/* Whether element `n` has the tag `name` (its known code, or for a tag
 * gumbo does not know, its name as written, ignoring case). */
static int has_tag(const GumboNode* n, GumboTag code, const char* name) {
  if (n->v.element.tag != code) return 0;
  if (code != GUMBO_TAG_UNKNOWN) return 1;
  /* The call below narrows the piece in place, from the whole tag such as `<foo id=x>` to `foo`,
     hence the local copy. */
  GumboStringPiece piece = n->v.element.original_tag;
  gumbo_tag_from_original_text(&piece);
  /* The piece is not NUL-terminated, so the lengths must agree before the bytes are compared. */
  return piece.length == strlen(name) && strncasecmp(piece.data, name, piece.length) == 0;
}

/* Every element below `n` with the tag, in document order. */
static void find_all(GumboNode* n, GumboTag code, const char* name, struct node_list* out) {
  if (!is_element(n) && n->type != GUMBO_NODE_DOCUMENT) return;
  GumboVector* children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
  for (unsigned i = 0; i < children->length; ++i) {
    GumboNode* c = children->data[i];
    if (!is_element(c)) continue;
    /* Pushing a match before descending into it gives document order, and descending even into
       matches finds nested ones. `n` itself is not tested. */
    if (has_tag(c, code, name)) list_push(out, c);
    find_all(c, code, name, out);
  }
}

/* Copies unchanged stretches whole: `run` marks the first byte not yet written. For `a<b` it adds
   `a`, then `&lt;`, and the last call adds `b`. */
static void add_escaped(struct peer_buf* b, const char* s, int attribute) {
  const char* run = s;
  for (; *s; ++s) {
    const char* rep = NULL;
    switch (*s) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        /* A quote would end only an attribute value, so in text it stays as it is. */
        rep = attribute ? "&quot;" : NULL;
        break;
    }
    if (!rep) continue;
    peer_buf_add(b, run, (size_t)(s - run));
    peer_buf_str(b, rep);
    run = s + 1;
  }
  peer_buf_add(b, run, (size_t)(s - run));
}

static void add_tag_name(struct peer_buf* b, const GumboNode* n) {
  if (n->v.element.tag != GUMBO_TAG_UNKNOWN) {
    peer_buf_str(b, gumbo_normalized_tagname(n->v.element.tag));
    return;
  }
  /* All unknown tags share one code, so the name has to come from the source text, in the case it
     was written. */
  GumboStringPiece piece = n->v.element.original_tag;
  gumbo_tag_from_original_text(&piece);
  peer_buf_add(b, piece.data, piece.length);
}

static void add_markup(struct peer_buf* b, const GumboNode* n) {
  switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
      add_escaped(b, n->v.text.text, 0);
      return;
    /* CDATA content is written raw, since references are not decoded there. */
    case GUMBO_NODE_CDATA:
      peer_buf_str(b, "<![CDATA[");
      peer_buf_str(b, n->v.text.text);
      peer_buf_str(b, "]]>");
      return;
    case GUMBO_NODE_COMMENT:
      peer_buf_str(b, "<!-- ");
      add_escaped(b, n->v.text.text, 0);
      peer_buf_str(b, " -->");
      return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      break;
    default:
      return;
  }
  const GumboElement* e = &n->v.element;
  peer_buf_str(b, "<");
  add_tag_name(b, n);
  for (unsigned i = 0; i < e->attributes.length; ++i) {
    const GumboAttribute* a = e->attributes.data[i];
    peer_buf_str(b, " ");
    peer_buf_str(b, a->name);
    peer_buf_str(b, "=\"");
    add_escaped(b, a->value, 1);
    peer_buf_str(b, "\"");
  }
  /* Any element without children is closed this way, not just void ones: an empty `div` becomes
     `<div />`. */
  if (e->children.length == 0) {
    peer_buf_str(b, " />");
    return;
  }
  peer_buf_str(b, ">");
  for (unsigned i = 0; i < e->children.length; ++i)
    add_markup(b, e->children.data[i]);
  peer_buf_str(b, "</");
  add_tag_name(b, n);
  peer_buf_str(b, ">");
}

/* Joins the texts below `n` in document order without escaping; comments add nothing. */
static void add_inner_text(struct peer_buf* b, const GumboNode* n) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
    peer_buf_str(b, n->v.text.text);
    return;
  }
  if (!is_element(n)) return;
  for (unsigned i = 0; i < n->v.element.children.length; ++i)
    add_inner_text(b, n->v.element.children.data[i]);
}

static int has_attribute(const GumboNode* n, const char* name) {
  return gumbo_get_attribute(&n->v.element.attributes, name) != NULL;
}

int main(void) {
  char* url = peer_read_url();
  struct peer_buf page = peer_download(url);
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data, page.len);
  peer_print_list();

  /* One buffer serves all elements, so its memory is reused and freed once after the searches. */
  struct peer_buf text = {0};
  for (int d = 0; d < 4; ++d) {
    const struct peer_search* s = &peer_searches[d];
    peer_print_descriptor(d);
    struct node_list contexts = {0};
    /* For a name gumbo does not know, the code is `GUMBO_TAG_UNKNOWN` and `has_tag` compares the
       name instead. */
    find_all(out->document, gumbo_tag_enum(s->context), s->context, &contexts);
    for (size_t i = 0; i < contexts.len; ++i) {
      struct node_list found = {0};
      /* Contexts may nest, and an element below two of them is found, and reported, once for each. */
      find_all(contexts.items[i], gumbo_tag_enum(s->tag), s->tag, &found);
      for (size_t k = 0; k < found.len; ++k) {
        GumboNode* e = found.items[k];
        /* An empty `attr` switches this test off. */
        if (s->attr[0] && has_attribute(e, s->attr)) {
          peer_buf_str(&peer_line, "found key [");
          peer_buf_str(&peer_line, s->attr);
          peer_buf_str(&peer_line, "] in : ");
          add_markup(&peer_line, e);
          peer_line_end();
          if (s->contains[0]) {
            text.len = 0;
            /* Adding nothing still passes through the buffer code, so it is set up for `strstr`
               even when the element has no text. */
            peer_buf_add(&text, "", 0);
            add_inner_text(&text, e);
            peer_buf_str(&peer_line, " and string(innerText): ");
            peer_buf_add(&peer_line, text.data, text.len);
            peer_line_end();
            if (strstr(text.data, s->contains)) peer_print("PATTERN MATCH");
          }
        }
        /* Depends neither on the attribute nor on the pattern having matched: each element found
           gets this line when the search has a `contains` text. */
        if (s->contains[0]) {
          peer_buf_str(&peer_line, "found string: ");
          add_markup(&peer_line, e);
          peer_line_end();
        }
      }
      free(found.items);
    }
    free(contexts.items);
  }
  free(text.data);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  /* The original tag pieces point into the page, so it must outlive every search and all markup
     output. */
  free(page.data);
  free(url);
  return 0;
}

/* What every C peer of the benchmark shares: reading the URL line, the
 * download through libcurl into memory, the report lines written with one
 * write call each, and the search list the peers run (the same four
 * searches, with the same one-line text form, as scrap prints).
 *
 * Header-only: each peer is one .c file that includes this once. */
#ifndef PEER_IO_H
#define PEER_IO_H

#include <curl/curl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct peer_search {
  const char* tag;
  const char* context;
  const char* contains; /* "" switches the text lines off */
  const char* attr;
  const char* text; /* the descriptor's one-line text form */
};

static const struct peer_search peer_searches[4] = {
    {"a", "div", "", "href",
     "(name: \"alink\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"\", attrs: \"href\")"},
    {"a", "div", "a", "href",
     "(name: \"key_and_string_search\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"a\", "
     "attrs: \"href\")"},
    {"a", "div", "", "href",
     "(name: \"anotherlin\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"\", attrs: "
     "\"href\")"},
    {"sdfga", "didfgv", "", "hdsfgref",
     "(name: \"anotherlin\", html_tag: \"sdfga\", html_context_tag: \"didfgv\", contains_string: \"\", "
     "attrs: \"hdsfgref\")"},
};

static void peer_die(const char* what) {
  fprintf(stderr, "peer: %s\n", what);
  exit(1);
}

/* A growable byte buffer. */
struct peer_buf {
  char* data;
  size_t len, cap;
};

static void peer_buf_add(struct peer_buf* b, const char* p, size_t n) {
  if (b->len + n + 1 > b->cap) {
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->len + n + 1)
      cap *= 2;
    b->data = realloc(b->data, cap);
    if (!b->data) peer_die("out of memory");
    b->cap = cap;
  }
  memcpy(b->data + b->len, p, n);
  b->len += n;
  b->data[b->len] = 0;
}

static void peer_buf_str(struct peer_buf* b, const char* s) {
  peer_buf_add(b, s, strlen(s));
}

/* The line being assembled; peer_line_end writes it with one write call,
 * or, with PEER_STDIO set in the environment, hands it to stdio, whose full
 * buffer (standard output not a terminal) writes in large blocks, as any C
 * filter run in a pipeline does. */
static struct peer_buf peer_line;

static void peer_line_end(void) {
  static int through_stdio = -1;
  if (through_stdio < 0) through_stdio = getenv("PEER_STDIO") != NULL;
  peer_buf_add(&peer_line, "\n", 1);
  if (through_stdio) {
    fwrite(peer_line.data, 1, peer_line.len, stdout);
    peer_line.len = 0;
    return;
  }
  const char* p = peer_line.data;
  size_t left = peer_line.len;
  while (left > 0) {
    ssize_t n = write(1, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break; /* as scrap does: write errors are ignored */
    }
    p += n;
    left -= (size_t)n;
  }
  peer_line.len = 0;
}

static void peer_print(const char* s) {
  peer_buf_str(&peer_line, s);
  peer_line_end();
}

/* Prints the prompt, reads the URL line and echoes it; the caller frees it. */
static char* peer_read_url(void) {
  peer_print("URL:");
  char* line = NULL;
  size_t cap = 0;
  ssize_t n = getline(&line, &cap, stdin);
  if (n < 0) peer_die("EOF reached");
  if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
  if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
  peer_buf_str(&peer_line, "given url is: ");
  peer_buf_str(&peer_line, line);
  peer_line_end();
  return line;
}

static size_t peer_on_body(char* p, size_t size, size_t count, void* user) {
  peer_buf_add(user, p, size * count);
  return size * count;
}

/* The body of the page at `url`, followed by a 0 byte. */
static struct peer_buf peer_download(const char* url) {
  struct peer_buf body = {0};
  CURL* curl = curl_easy_init();
  if (!curl) peer_die("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, peer_on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) peer_die(curl_easy_strerror(rc));
  curl_easy_cleanup(curl);
  if (!body.data) peer_buf_add(&body, "", 0);
  return body;
}

static void peer_print_list(void) {
  peer_buf_str(&peer_line, "(desc: @[");
  for (int i = 0; i < 4; ++i) {
    if (i) peer_buf_str(&peer_line, ", ");
    peer_buf_str(&peer_line, peer_searches[i].text);
  }
  peer_buf_str(&peer_line, "])");
  peer_line_end();
}

static void peer_print_descriptor(int index) {
  char number[16];
  snprintf(number, sizeof number, "%d", index);
  peer_buf_str(&peer_line, "descriptor ");
  peer_buf_str(&peer_line, number);
  peer_buf_str(&peer_line, " content: ");
  peer_buf_str(&peer_line, peer_searches[index].text);
  peer_line_end();
}

#endif

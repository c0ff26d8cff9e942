/* GMime 3 as the peer: parse each message from memory and decode every leaf
 * part's content into a memory stream.
 * Usage: gmime_bench big <file> <rounds> | small <dir> <count> <rounds> */
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Measures how fast GMime parses messages held in memory and decodes their parts, and prints the
   median rate over the rounds. Files are loaded before the clock starts, so disk speed stays out
   of the figures. read_message builds a parser over one buffer and walks the parsed tree with
   decode_part, which adds each decoded size to a shared count. A round whose count is zero ends
   the run with status 1. */
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) exit(2);
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  char* data = malloc(*size);
  if (fread(data, 1, *size, f) != *size) exit(2);
  fclose(f);
  return data;
}

static void decode_part(GMimeObject* parent, GMimeObject* part, gpointer user) {
  (void)parent;
  /* Multipart containers carry no content of their own; the walk visits their children separately. */
  if (!GMIME_IS_PART(part)) return;
  /* The content is borrowed from the part, so only the output stream is released here. */
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* out = g_mime_stream_mem_new();
  /* Writing the wrapper out undoes the transfer encoding, so the length counts decoded bytes. */
  g_mime_data_wrapper_write_to_stream(content, out);
  *(size_t*)user += (size_t)g_mime_stream_length(out);
  g_object_unref(out);
}

static size_t read_message(char* data, size_t size) {
  /* The stream takes a copy of the buffer, which leaves data unchanged for later rounds and puts
     the copy inside the timing. */
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(data, size);
  GMimeParser* parser = g_mime_parser_new_with_stream(in);
  GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
  size_t bytes = 0;
  if (message) {
    g_mime_message_get_subject(message);
    g_mime_message_foreach(message, decode_part, &bytes);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(in);
  return bytes;
}

static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  g_mime_init();
  double rates[64];
  int rounds;
  if (strcmp(argv[1], "big") == 0) {
    size_t size;
    char* data = read_file(argv[2], &size);
    rounds = atoi(argv[3]);
    for (int r = 0; r < rounds && r < 64; ++r) {
      double start = now();
      if (read_message(data, size) == 0) return 1;
      rates[r] = size / 1e6 / (now() - start);
    }
    qsort(rates, rounds, sizeof rates[0], cmp);
    /* With rates ascending, 5 rounds pick index 2, the middle one; 4 rounds also pick index 2, the
       higher of the two middle ones. */
    printf("gmime: %zu-byte message, median %.1f MB/s\n", size, rates[rounds / 2]);
  } else {
    int count = atoi(argv[3]);
    rounds = atoi(argv[4]);
    char** data = malloc(count * sizeof *data);
    size_t* sizes = malloc(count * sizeof *sizes);
    char path[4096];
    for (int n = 0; n < count; ++n) {
      snprintf(path, sizeof path, "%s/%d.eml", argv[2], n);
      data[n] = read_file(path, &sizes[n]);
    }
    for (int r = 0; r < rounds && r < 64; ++r) {
      double start = now();
      size_t bytes = 0;
      for (int n = 0; n < count; ++n) bytes += read_message(data[n], sizes[n]);
      if (bytes == 0) return 1;
      /* One rate covers the whole set: 1000 messages in 0.25 s give 4000 msg/s. */
      rates[r] = count / (now() - start);
    }
    qsort(rates, rounds, sizeof rates[0], cmp);
    printf("gmime: %d messages, median %.0f msg/s\n", count, rates[rounds / 2]);
  }
  printf("RATE %.1f\n", rates[rounds / 2]);
  return 0;
}

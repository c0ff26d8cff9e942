/* The peer: GMime 3 builds the same message (text part and a base64
 * attachment read from the file) and writes it to a memory stream. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Measures how fast GMime assembles a message with an attachment and serialises it, printing the
   best and median rates. Each round opens the attachment again and reads it while the message is
   written, so file access and the release of the objects fall within the timing. Rates count the
   attachment's size on disk, not the larger base64 output, whose size is printed beside them. */
static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* path = argv[1];
  int rounds = atoi(argv[2]);
  FILE* f = fopen(path, "rb");
  if (!f) return 2;
  fseek(f, 0, SEEK_END);
  double megabytes = ftell(f) / 1e6;
  fclose(f);
  g_mime_init();
  double* seconds = calloc(rounds, sizeof(double));
  unsigned size = 0;
  for (int r = 0; r < rounds; ++r) {
    double start = Now();
    GMimeMessage* message = g_mime_message_new(TRUE);
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "", "sender@example.org");
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, "", "to@example.org");
    g_mime_message_set_subject(message, "Bench", NULL);
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, "Hello, the attachment follows.\r\n");
    g_mime_multipart_add(mixed, (GMimeObject*)text);
    GMimePart* attachment = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_filename(attachment, "data.bin");
    GMimeStream* file = g_mime_stream_fs_open(path, O_RDONLY, 0644, NULL);
    /* The default encoding marks the stream's bytes as raw, so the base64 set on the part below is
       applied when the message is written. */
    GMimeDataWrapper* content =
        g_mime_data_wrapper_new_with_stream(file, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(attachment, content);
    g_mime_part_set_content_encoding(attachment, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(mixed, (GMimeObject*)attachment);
    g_mime_message_set_mime_part(message, (GMimeObject*)mixed);
    GMimeStream* memory = g_mime_stream_mem_new();
    g_mime_object_write_to_stream((GMimeObject*)message, NULL, memory);
    /* The byte array belongs to the memory stream, so its length must be read before that stream
       is released. */
    size = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory))->len;
    g_object_unref(memory);
    /* The containers hold references of their own, so these calls drop just the local ones; the
       tree goes away with the message. */
    g_object_unref(content);
    g_object_unref(file);
    g_object_unref(attachment);
    g_object_unref(text);
    g_object_unref(mixed);
    g_object_unref(message);
    seconds[r] = Now() - start;
  }
  /* Sorted ascending, the shortest time comes first and gives the best rate: 50 MB in 0.25 s is
     200 MB/s. */
  qsort(seconds, rounds, sizeof(double), Compare);
  printf("gmime: %u bytes, best %.1f MB/s, median %.1f MB/s\n", size, megabytes / seconds[0],
         megabytes / seconds[rounds / 2]);
  printf("RATE %.1f\n", megabytes / seconds[rounds / 2]);
  return 0;
}

/*
 * Builds MIME messages in memory and checks that three separate walks over the same bytes agree.
 * MimeWalk::Scan fills the attachment names and the two body flags, ExtractText returns the joined
 * plain or HTML text, and SaveAttachment takes a number that counts from 1 in the order of Scan's
 * names. Walk runs the first two and gathers their results in a Result; Saved runs the third
 * through a temporary file. The later tests cover very deep nesting and walks on several threads.
 */
#include "email/mime/mime_walk.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using email::MimeWalk;

struct Result {
  int32_t hasPlain = 0;
  int32_t hasHtml = 0;
  std::vector<std::string> names;
  std::string plain;
  std::string html;
};

Result Walk(const std::string& message) {
  Result r;
  // The target only points into r, so Scan writes its findings straight to the result that is
  // returned.
  email::ScanTarget target{&r.names, &r.hasPlain, &r.hasHtml};
  MimeWalk::Scan(message.data(), message.size(), &target);
  // The last argument picks the text: 1 for the plain parts, 0 for the HTML parts.
  r.plain = MimeWalk::ExtractText(message.data(), message.size(), 1);
  r.html = MimeWalk::ExtractText(message.data(), message.size(), 0);
  return r;
}

using test_support::ReadFile;

// The bytes SaveAttachment(k) writes, or "(none)" when it writes nothing.
std::string Saved(const std::string& message, int32_t k) {
  const char* path = "mime_walk_test_attachment.bin";
  // Removed beforehand so that the bytes read below can only come from this call.
  std::remove(path);
  bool written =
      MimeWalk::SaveAttachment(message.data(), message.size(), k, path) == email::FileSave::kSaved;
  std::string bytes = written ? ReadFile(path) : "(none)";
  std::remove(path);
  return bytes;
}

// Each part brings its own header and blank line; one that starts with CR LF has an empty header.
// The CR LF added after a part belongs to the next delimiter, which is why the expected texts end
// without it. Preamble and epilogue lie outside the delimiters and must never show up in a result.
// With close false the message just stops after the last part. A multipart nested in another needs
// a boundary of its own.
std::string Multipart(const std::string& type, const std::vector<std::string>& parts,
                      bool close = true, const std::string& boundary = "=_b") {
  // The boundary is quoted because it may hold "=", which a bare parameter value cannot.
  std::string m = "Content-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
  for (const std::string& p : parts) m += "--" + boundary + "\r\n" + p + "\r\n";
  if (close) m += "--" + boundary + "--\r\nepilogue\r\n";
  return m;
}

const char kPlain[] = "Content-Type: text/plain\r\n\r\nplain text";
const char kHtml[] = "Content-Type: text/html\r\n\r\n<p>html</p>";
// The base64 holds a CR LF, a NUL and a byte FF, so a save that treats the data as text would be
// noticed. The file name has two dots and must come back whole.
const char kPdf[] =
    "Content-Type: application/pdf\r\nContent-Disposition: attachment; "
    "filename=\"report.final.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg0KAP8=";

// The expected fields mirror Result: names in message order, and each text with its parts joined
// without a separator.
struct WalkCase {
  const char* name;
  std::string message;
  int32_t hasPlain, hasHtml;
  std::vector<std::string> names;
  std::string plain, html;
};

// Inside a multipart, text/plain and text/html without a name are bodies, and a name or filename
// turns them into attachments. A leaf without a name gets one from its place in the list and its
// type, as in "attachment2.txt" for the second. Under multipart/appledouble even unnamed text is
// an attachment. A message that is a single text part counts as a body only when it has a transfer
// encoding such as quoted-printable or base64.
TEST(MimeWalkTest, ClassifiesParts) {
  // Decoding leaves the character set alone: "caf=E9" gives the single byte E9, and "soft=" at a
  // line end joins with "ly" to "softly". Base64 text loses its CRs, so "a\r\nb\r\n" is expected
  // as "a\nb\n", while quoted-printable text keeps them.
  const WalkCase cases[] = {
      {"single part text without encoding is ignored",
       "Subject: x\r\nContent-Type: text/plain\r\n\r\nhello\r\n",
       0,
       0,
       {},
       "",
       ""},
      {"single part quoted-printable text is the body",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "caf=E9\r\nsoft=\r\nly\r\n",
       1,
       0,
       {},
       "caf\xE9\r\nsoftly\r\n",
       ""},
      {"single part base64 text drops CR",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nYQ0KYg0K\r\n",
       1,
       0,
       {},
       "a\nb\n",
       ""},
      {"alternative: both bodies",
       Multipart("multipart/alternative", {kPlain, kHtml}),
       1,
       1,
       {},
       "plain text",
       "<p>html</p>"},
      {"mixed with a pdf",
       Multipart("multipart/mixed", {kPlain, kPdf}),
       1,
       0,
       {"report.final.pdf"},
       "plain text",
       ""},
      {"text with a filename or a name is an attachment",
       Multipart("multipart/mixed",
                 {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt"
                  "\r\n\r\nA",
                  "Content-Type: text/plain; name=\"b.txt\"\r\n\r\nB"}),
       0,
       0,
       {"a.txt", "b.txt"},
       "",
       ""},
      {"image without names: named by its number and type",
       Multipart("multipart/mixed", {"Content-Type: image/png\r\n\r\nPNG"}),
       0,
       0,
       {"attachment1.png"},
       "",
       ""},
      {"appledouble: every leaf is an attachment",
       Multipart("multipart/appledouble",
                 {"Content-Type: application/applefile\r\n\r\nAF", kPlain}),
       0,
       0,
       {"attachment1.bin", "attachment2.txt"},
       "",
       ""},
      {"digest children default to messages",
       Multipart("multipart/digest",
                 {"\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nd1",
                  "\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n" +
                      std::string(kPdf) + "\r\n--in--"}),
       1,
       0,
       {"report.final.pdf"},
       "d1",
       ""},
      {"rfc822 inside mixed: its body is inline",
       Multipart("multipart/mixed", {kPlain,
                                     "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n"
                                     "Content-Type: text/html\r\n\r\ninner html"}),
       1,
       1,
       {},
       "plain text",
       "inner html"},
      {"two plain parts are joined",
       Multipart("multipart/mixed", {kPlain, "Content-Type: text/plain\r\n\r\n second"}),
       1,
       0,
       {},
       "plain text second",
       ""},
      {"type in any case, with and without parameters",
       Multipart("multipart/mixed",
                 {"Content-Type: TEXT/PLAIN; charset=\"x\"\r\n\r\nA",
                  "Content-Type: text/plain\r\n\r\nB", "Content-Type: Text/Html\r\n\r\nC"}),
       1,
       1,
       {},
       "AB",
       "C"},
      {"missing closing delimiter: all parts found",
       Multipart("multipart/mixed", {kPlain, kPdf}, false),
       1,
       0,
       {"report.final.pdf"},
       "plain text",
       ""},
      {"disposition filename on a later header line",
       Multipart("multipart/mixed",
                 {"Content-Disposition: inline\r\nContent-Type: text/plain; filename=x\r\n\r\nX"}),
       0,
       0,
       {"x"},
       "",
       ""},
      {"no content type inside a multipart: inline plain text",
       Multipart("multipart/mixed", {"\r\nno header"}),
       1,
       0,
       {},
       "no header",
       ""},
      {"a type without a slash takes the default",
       Multipart("multipart/mixed", {"Content-Type: garbage\r\n\r\nG"}),
       1,
       0,
       {},
       "G",
       ""},
      {"other text types are neither plain nor html",
       Multipart("multipart/mixed", {"Content-Type: text/enriched\r\n\r\nE"}),
       0,
       0,
       {},
       "",
       ""},
      {"message/partial and external-body are skipped",
       Multipart("multipart/mixed",
                 {"Content-Type: message/partial; id=1\r\n\r\nContent-Type: text/plain\r\n\r\nP",
                  "Content-Type: message/external-body\r\n\r\nx"}),
       0,
       0,
       {},
       "",
       ""},
      {"a part without a blank line keeps its body",
       Multipart("multipart/mixed", {"Content-Type: text/plain\r\nbody line"}),
       1,
       0,
       {},
       "body line",
       ""},
      {"nested multipart with the outer delimiter closing both",
       "Content-Type: multipart/mixed; boundary=out\r\n\r\n--out\r\n"
       "Content-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\n" +
           std::string(kPlain) + "\r\n--in\r\n" + kHtml + "\r\n--out\r\n" + kPdf + "\r\n--out--",
       1,
       1,
       {"report.final.pdf"},
       "plain text",
       "<p>html</p>"},
      {"transfer encoding on a multipart is ignored",
       "Content-Type: multipart/mixed; boundary=b\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "--b\r\n" +
           std::string(kPlain) + "\r\n--b--",
       1,
       0,
       {},
       "plain text",
       ""},
      {"boundary over 70 characters: no phantom part after the closing delimiter",
       Multipart("multipart/mixed", {kPdf}, true, std::string(80, 'L')),
       0,
       0,
       {"report.final.pdf"},
       "",
       ""},
      {"no boundary parameter: every -- line is a delimiter",
       "Content-Type: multipart/mixed\r\n\r\n--x\r\n" + std::string(kPlain) + "\r\n--y--",
       1,
       0,
       {},
       "plain text",
       ""},
  };
  // All five results are compared for every row, so a part taken for a body cannot also slip into
  // the attachment names unnoticed.
  for (const WalkCase& c : cases) {
    Result r = Walk(c.message);
    EXPECT_EQ(r.hasPlain, c.hasPlain) << c.name;
    EXPECT_EQ(r.hasHtml, c.hasHtml) << c.name;
    EXPECT_EQ(r.names, c.names) << c.name;
    EXPECT_EQ(r.plain, c.plain) << c.name;
    EXPECT_EQ(r.html, c.html) << c.name;
  }
}

TEST(MimeWalkTest, SaveAttachmentWritesThePartTheScanListed) {
  // The first part is a body and takes no number, so the PDF is 1, n.txt 2 and b.txt 3. The two
  // children of the nested multipart continue the same count as 4 and 5; it does not start again
  // at a deeper level.
  std::string message =
      Multipart("multipart/mixed",
                {kPlain, kPdf, "Content-Type: text/plain; name=n.txt\r\n\r\nline\r\nline2",
                 "Content-Type: text/plain; name=b.txt\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 "YQ0KYg0K",
                 Multipart("multipart/appledouble",
                           {"Content-Type: application/applefile\r\n\r\nAF",
                            "Content-Type: text/html\r\n"
                            "Content-Transfer-Encoding: "
                            "quoted-printable\r\n\r\nq=3D"},
                           true, "=_apple")});
  Result r = Walk(message);
  // Stops the test on a mismatch, since the numbers used below mean nothing unless the list is
  // this one.
  ASSERT_EQ(r.names, (std::vector<std::string>{"report.final.pdf", "n.txt", "b.txt",
                                              "attachment4.bin", "attachment5.html"}));
  // The explicit length of 8 keeps the NUL and the FF after it in the expected string.
  EXPECT_EQ(Saved(message, 1), std::string("%PDF\r\n\0\xFF", 8));
  // Without a transfer encoding the bytes are written as they stand, less the line end that
  // belongs to the delimiter.
  EXPECT_EQ(Saved(message, 2), "line\r\nline2");
  EXPECT_EQ(Saved(message, 3), "a\r\nb\r\n");  // a file keeps the CRs
  EXPECT_EQ(Saved(message, 4), "AF");
  EXPECT_EQ(Saved(message, 5), "q=");
  // Numbers outside 1 to 5 save nothing.
  EXPECT_EQ(Saved(message, 0), "(none)");
  EXPECT_EQ(Saved(message, -1), "(none)");
  EXPECT_EQ(Saved(message, 6), "(none)");
  // Relies on there being no folder "no-dir" in the working directory. The error code has to be
  // read directly afterwards, before another system call can replace it.
  EXPECT_EQ(MimeWalk::SaveAttachment(message.data(), message.size(), 1, "no-dir/x/y.bin"),
            email::FileSave::kCannotCreate);
  EXPECT_EQ(platform::GetLastErrorCode(), 3u);  // the folder does not exist
}

TEST(MimeWalkTest, DeepNestingIsBoundedAndSkippedWhole) {
  // 200 nested multiparts, an attachment at the bottom, then one at the top.
  std::string message;
  // Each round opens one more level inside the first part of the level before. The final "z"
  // matters because "b1" would otherwise match the start of "b10".
  for (int i = 0; i < 200; ++i) {
    // "b<i>z": no boundary is a prefix of another.
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "z\r\n\r\n--b" +
               std::to_string(i) + "z\r\n";
  }
  message += "Content-Type: image/gif; name=deep.gif\r\n\r\nGIF\r\n";
  // Closes the levels from the inside out. After b1 is closed the walk is back in the outermost
  // multipart, where a second part with top.png is added before b0 is closed.
  for (int i = 199; i >= 0; --i) {
    message += "--b" + std::to_string(i) + "z--\r\n";
    if (i == 0) break;
    if (i == 1) message += "--b0z\r\nContent-Type: image/png; name=top.png\r\n\r\nPNG\r\n";
  }
  Result r = Walk(message);
  // The part that nests too deep is dropped with everything in it, yet its sibling is still found.
  // SaveAttachment has to apply the same bound, or number 1 would mean deep.gif to it.
  EXPECT_EQ(r.names, std::vector<std::string>{"top.png"});
  EXPECT_EQ(Saved(message, 1), "PNG");

  // The same depth with message/rfc822 bodies.
  std::string nested;
  // Each header pair wraps the next as an attached message, so the named leaf lies 5000 levels
  // down. The walk must come back without listing it.
  for (int i = 0; i < 5000; ++i) nested += "Content-Type: message/rfc822\r\n\r\n";
  nested += "Content-Type: text/plain; name=x\r\n\r\nx";
  EXPECT_TRUE(Walk(nested).names.empty());
}

TEST(MimeWalkTest, WalksOnManyThreadsAtOnceAgree) {
  std::string message = Multipart("multipart/mixed", {kPlain, kPdf, kHtml});
  Result expected = Walk(message);
  std::vector<std::thread> threads;
  // Holds int and not bool: std::vector<bool> packs its elements into shared bytes, and threads
  // writing neighbouring ones would race.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The message and the expected result are shared and only read. t is captured by value because
    // the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      int good = 1;
      for (int i = 0; i < 300; ++i) {
        Result r = Walk(message);
        // One differing walk sets good to 0, and it stays 0 for the rest of the 300 rounds.
        good &= r.names == expected.names && r.plain == expected.plain && r.html == expected.html;
      }
      ok[t] = good;
    });
  }
  // All threads must have ended before ok is read and the locals they refer to go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace

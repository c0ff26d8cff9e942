// The names under which received attachments are listed and saved.
//
// SavedFileName turns an attachment's file name (UTF-8, as GetPartFileName
// gives it) into one every file system of ours can hold, in UTF-8:
//   - every letter of any script, every dot but leading ones, and the
//     extension stay;
//   - what a file system forbids becomes '_': \ / : * ? " < > |, control
//     bytes, leading dots (a hidden file on POSIX), trailing dots and spaces
//     (Windows drops them);
//   - a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any
//     letter case, alone or before an extension) gets '_' after it:
//     CON.txt becomes CON_.txt;
//   - a name longer than kMaxSavedNameBytes bytes loses letters at the end
//     of its base name (never inside a character), keeping its extension;
//   - a name that would be empty becomes "attachment" with the attachment's
//     number and an extension from its type: attachment2.pdf.
//
// Thread safety: plain functions.
#ifndef EMAIL_MIME_FILE_NAME_H_
#define EMAIL_MIME_FILE_NAME_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace email {

// Room is left for a temporary suffix within the usual 255 of a folder
// entry.
constexpr size_t kMaxSavedNameBytes = 200;

std::string SavedFileName(const std::string& name, int32_t number, const char* typeWord);

// The extension (without the dot) for a content type: pdf for
// application/pdf, txt for text/plain, the subtype when it is a short word
// of letters and digits, else bin.
std::string ExtensionForType(const char* typeWord);

// True when the `length` bytes at `text` are a reserved device name
// (without regard to letter case).
bool IsReservedDeviceName(const char* text, size_t length);

}  // namespace email

#endif  // EMAIL_MIME_FILE_NAME_H_

// Cleaning of attachment file names into the display names the application
// lists. A display name never names a file: attachments are saved to paths
// the application gives.
//
// SanitizeFileName (in place): '/' becomes '\' (after a drive prefix "X:",
// which stays); when the name starts with '\' the cleaning starts behind its
// last '\'; in every '\'-separated component only the first '.' is kept;
// "\..\" loses its dots to "XX"; characters other than ASCII letters,
// digits, space and - _ ^ $ ~ ! # % & { } @ ` ' ( ) are dropped; a base name
// that is a reserved device name (aux, con, nul, prn, com1-com4, lpt1-lpt3)
// loses its last character.
//
// Thread safety: plain functions.
#ifndef EMAIL_MIME_FILE_NAME_H_
#define EMAIL_MIME_FILE_NAME_H_

#include <cstddef>
#include <string>

namespace email {

void SanitizeFileName(std::string* name);

// True when the `length` bytes at `text` are a reserved device name
// (without regard to letter case).
bool IsReservedDeviceName(const char* text, size_t length);

}  // namespace email

#endif  // EMAIL_MIME_FILE_NAME_H_

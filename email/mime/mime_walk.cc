#include "email/mime/mime_walk.h"

namespace email {

// Interim: the walk finds nothing until the decoder lands.
void MimeWalk::Scan(const char*, size_t, ScanTarget*) {}
std::string MimeWalk::ExtractText(const char*, size_t, int32_t) { return std::string(); }
bool MimeWalk::SaveAttachment(const char*, size_t, int32_t, const char*) { return false; }

}  // namespace email

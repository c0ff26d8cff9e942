#include "email/mime/encoded_word.h"

namespace email {

std::string DecodeEncodedWord(const std::string& value) { return value; }

}  // namespace email

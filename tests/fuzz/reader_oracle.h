// Byte-at-a-time reference readings for the MIME fuzz target: a part read
// through NextChar alone, and the transfer decoders written the plain way,
// to compare with the block-reading code.
#ifndef TESTS_FUZZ_READER_ORACLE_H_
#define TESTS_FUZZ_READER_ORACLE_H_

#include <string>

#include "email/mime/part_reader.h"

namespace fuzz {

enum class Decoding { kCopy, kBase64, kBase64DropCr, kQuotedPrintable, kQuotedPrintableDropCr };

// Decodes the rest of the current part one NextChar at a time.
std::string ReferenceDecode(email::PartReader* reader, Decoding decoding);

}  // namespace fuzz

#endif  // TESTS_FUZZ_READER_ORACLE_H_

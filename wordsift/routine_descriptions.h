// The wordsift plug-in's routine descriptions for the user reference (read by
// our host's reference generator, never by the plug-in itself).
// Thread safety: constant data.
#ifndef WORDSIFT_ROUTINE_DESCRIPTIONS_H_
#define WORDSIFT_ROUTINE_DESCRIPTIONS_H_

#include "frame/routine_docs.h"

namespace wordsift {

const frame::PluginDocs& RoutineDocs();

}  // namespace wordsift

#endif  // WORDSIFT_ROUTINE_DESCRIPTIONS_H_

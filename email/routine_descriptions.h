// The email plug-in's routine descriptions for the user reference (read by
// our host's reference generator, never by the plug-in itself).
// Thread safety: constant data.
#ifndef EMAIL_ROUTINE_DESCRIPTIONS_H_
#define EMAIL_ROUTINE_DESCRIPTIONS_H_

#include "frame/routine_docs.h"

namespace email {

const frame::PluginDocs& RoutineDocs();

}  // namespace email

#endif  // EMAIL_ROUTINE_DESCRIPTIONS_H_

// The user reference of a plug-in (docs/email.md, docs/wordsift.md): the
// hand-written page of docs/notes/<plug-in>.md with its markers filled from
// the loaded plug-in's resources and tables (indexes, menu texts, resource
// identifiers, prompts, counts) and from the routine descriptions kept
// beside the routine tables.
//
// Thread safety: call on the thread that owns the Plugin.
#ifndef REFERENCE_REFERENCE_H_
#define REFERENCE_REFERENCE_H_

#include <string>

#include "host/host.h"

namespace reference {

// The whole reference page of `plugin` ("email" or "wordsift" by its
// identifier). Throws host::Error for an unknown plug-in or when a
// description does not match its routine (parameter count against the menu
// text).
std::string Reference(const host::Plugin& plugin);

// The first line where `expected` and `actual` differ, ignoring CR before
// LF ("" when equal), as "line N: expected ... / got ...".
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace reference

#endif  // REFERENCE_REFERENCE_H_

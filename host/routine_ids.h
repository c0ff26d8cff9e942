// Where each routine's menu text or expression name stands in a plug-in's
// string resources, by plug-in identifier.
//
// Thread safety: pure functions.
#ifndef HOST_ROUTINE_IDS_H_
#define HOST_ROUTINE_IDS_H_

#include <cstdint>

#include "host/host.h"

namespace host {

// Resource identifier of routine `index` of `kind` in the plug-in with
// `identifier` (RoutineTables::identifier); 0 when it has no text.
uint32_t RoutineTextId(uint32_t identifier, Kind kind, int index);

}  // namespace host

#endif  // HOST_ROUTINE_IDS_H_

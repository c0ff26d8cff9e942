// Stand-in routines for table entries whose routine is not built yet.
//
// Each does nothing and answers 0. Point a table entry at the real routine
// to replace one. Thread safety: any thread (they touch nothing).
#ifndef FRAME_STUBS_H_
#define FRAME_STUBS_H_

#include "frame/frame.h"

namespace frame {

inline int32_t FRAME_CALL NotBuiltCondition(ObjectRecord*, int32_t, int32_t) { return 0; }
inline int16_t FRAME_CALL NotBuiltAction(ObjectRecord*, int32_t, int32_t) { return 0; }
inline int32_t FRAME_CALL NotBuiltExpression(ObjectRecord*, int32_t) { return 0; }

}  // namespace frame

#endif  // FRAME_STUBS_H_

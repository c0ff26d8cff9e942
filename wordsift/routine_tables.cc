// The wordsift plug-in's routine tables. Entry i serves code i; replace a
// frame::NotBuilt* stub by the real routine when it is built.
#include "wordsift/routine_tables.h"

#include "frame/stubs.h"

namespace wordsift {

const frame::ConditionRoutine kConditions[kConditionCount] = {
    /*  0 */ frame::NotBuiltCondition,
    /*  1 */ frame::NotBuiltCondition,
    /*  2 */ frame::NotBuiltCondition,
    /*  3 */ frame::NotBuiltCondition,
    /*  4 */ frame::NotBuiltCondition,
    /*  5 */ frame::NotBuiltCondition,
    /*  6 */ frame::NotBuiltCondition,
    /*  7 */ frame::NotBuiltCondition,
    /*  8 */ frame::NotBuiltCondition,
};

const frame::ActionRoutine kActions[kActionCount] = {
    /*  0 */ frame::NotBuiltAction,
    /*  1 */ frame::NotBuiltAction,
    /*  2 */ frame::NotBuiltAction,
    /*  3 */ frame::NotBuiltAction,
    /*  4 */ frame::NotBuiltAction,
    /*  5 */ frame::NotBuiltAction,
    /*  6 */ frame::NotBuiltAction,
    /*  7 */ frame::NotBuiltAction,
    /*  8 */ frame::NotBuiltAction,
    /*  9 */ frame::NotBuiltAction,
    /* 10 */ frame::NotBuiltAction,
    /* 11 */ frame::NotBuiltAction,
    /* 12 */ frame::NotBuiltAction,
    /* 13 */ frame::NotBuiltAction,
    /* 14 */ frame::NotBuiltAction,
    /* 15 */ frame::NotBuiltAction,
    /* 16 */ frame::NotBuiltAction,
    /* 17 */ frame::NotBuiltAction,
    /* 18 */ frame::NotBuiltAction,
    /* 19 */ frame::NotBuiltAction,
    /* 20 */ frame::NotBuiltAction,
    /* 21 */ frame::NotBuiltAction,
    /* 22 */ frame::NotBuiltAction,
    /* 23 */ frame::NotBuiltAction,
    /* 24 */ frame::NotBuiltAction,
    /* 25 */ frame::NotBuiltAction,
};

const frame::ExpressionRoutine kExpressions[kExpressionCount] = {
    /*  0 */ frame::NotBuiltExpression,
    /*  1 */ frame::NotBuiltExpression,
    /*  2 */ frame::NotBuiltExpression,
    /*  3 */ frame::NotBuiltExpression,
    /*  4 */ frame::NotBuiltExpression,
    /*  5 */ frame::NotBuiltExpression,
    /*  6 */ frame::NotBuiltExpression,
    /*  7 */ frame::NotBuiltExpression,
    /*  8 */ frame::NotBuiltExpression,
    /*  9 */ frame::NotBuiltExpression,
};

// Object hooks; replace with the wordsift object's own.
int16_t CreateRunObject(frame::ObjectRecord*, const uint8_t*) { return 0; }
int16_t DestroyRunObject(frame::ObjectRecord*) { return 0; }

}  // namespace wordsift

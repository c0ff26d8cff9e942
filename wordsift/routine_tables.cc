// The wordsift plug-in's routine tables: entry i serves code i. The
// routines and the object hooks are in wordsift/routines.cc.
#include "wordsift/routine_tables.h"

#include "wordsift/routines.h"

namespace wordsift {

// Position decides the code, so a new condition goes at the end; inserting one would renumber
// those after it. Codes 3, 4, 6, 7 and 8 can share one routine because the number passed when an
// event is raised tells them apart. The header's extern declaration makes the table visible to
// other files; a const table is otherwise local to its own.
const frame::ConditionRoutine kConditions[kConditionCount] = {
    /*  0 */ ConditionFalse,
    /*  1 */ ConditionIsCorrect,
    /*  2 */ ConditionParseInProgress,
    /*  3 */ ConditionEvent,
    /*  4 */ ConditionEvent,
    /*  5 */ ConditionLoadingInBackground,
    /*  6 */ ConditionEvent,
    /*  7 */ ConditionEvent,
    /*  8 */ ConditionEvent,
};

// Keep the order equal to kActionDocs, which is matched by index. The compiler does not check the
// numbers in the comments.
const frame::ActionRoutine kActions[kActionCount] = {
    /*  0 */ ActionListSuggestions,
    /*  1 */ ActionLoadWordList,
    /*  2 */ ActionLoadInBackground,
    /*  3 */ ActionSaveNulSeparated,
    /*  4 */ ActionSaveLineSeparated,
    /*  5 */ ActionAddWord,
    /*  6 */ ActionRemoveWord,
    /*  7 */ ActionIgnoreWord,
    /*  8 */ ActionUnignoreWord,
    /*  9 */ ActionRelevanceLimits,
    /* 10 */ ActionGapCosts,
    /* 11 */ ActionModes,
    /* 12 */ ActionAddBase,
    /* 13 */ ActionRemoveBase,
    /* 14 */ ActionAddContraction,
    /* 15 */ ActionRemoveContraction,
    /* 16 */ ActionAutoParse,
    /* 17 */ ActionResumeParse,
    /* 18 */ ActionStopParse,
    /* 19 */ ActionCorrectWord,
    /* 20 */ ActionAddIgnoreKey,
    /* 21 */ ActionAddCheckKey,
    /* 22 */ ActionAddEscape,
    /* 23 */ ActionAddQuote,
    /* 24 */ ActionNeutralSettings,
    /* 25 */ ActionResetParseSettings,
};

// Slots 4, 6 and 9 answer a text, the others a number.
const frame::ExpressionRoutine kExpressions[kExpressionCount] = {
    /*  0 */ ExpressionContractionMode,
    /*  1 */ ExpressionMaxResults,
    /*  2 */ ExpressionRelevanceResults,
    /*  3 */ ExpressionStrCompare,
    /*  4 */ ExpressionSuggestion,
    /*  5 */ ExpressionLoadingPercentage,
    /*  6 */ ExpressionIncorrectWord,
    /*  7 */ ExpressionIncorrectIndex,
    /*  8 */ ExpressionIncorrectLen,
    /*  9 */ ExpressionParseString,
};

}  // namespace wordsift

// The wordsift plug-in's 9 conditions, 26 actions and 10 expressions, and
// its object hooks. Each routine is thin: it reads its parameters and calls
// the WordsiftObject whose address the object's record holds at offset 184.
//
// Thread safety: the host calls every routine and hook on its own thread.
// Nothing is thrown out of a routine; a routine on a record without an
// object does nothing and answers 0.
#ifndef WORDSIFT_ROUTINES_H_
#define WORDSIFT_ROUTINES_H_

#include <cstdint>

#include "frame/frame.h"

namespace wordsift {

class WordsiftObject;

// The object of a record, or null when none was created.
WordsiftObject* ObjectOf(frame::ObjectRecord* record);

// Conditions, by code.
int32_t FRAME_CALL ConditionFalse(frame::ObjectRecord* record, int32_t p1, int32_t p2);  // 0
// p1 is the word as a text parameter; the answer is 1 or 0.
int32_t FRAME_CALL ConditionIsCorrect(frame::ObjectRecord* record, int32_t p1, int32_t p2);
int32_t FRAME_CALL ConditionParseInProgress(frame::ObjectRecord* record, int32_t p1, int32_t p2);
// Answers 1 without looking at the record, so also on a record without an object.
int32_t FRAME_CALL ConditionEvent(frame::ObjectRecord* record, int32_t p1,
                                  int32_t p2);  // 3 4 6 7 8
// Concerns loads started through this record's object, although the dictionary they fill is
// shared.
int32_t FRAME_CALL ConditionLoadingInBackground(frame::ObjectRecord* record, int32_t p1,
                                                int32_t p2);

// Actions, by code (comments give the code).
int16_t FRAME_CALL ActionListSuggestions(frame::ObjectRecord* record, int32_t p1, int32_t p2);  // 0
// Loads on the host's thread, so the host waits until the file is read; ActionLoadInBackground
// avoids that wait.
int16_t FRAME_CALL ActionLoadWordList(frame::ObjectRecord* record, int32_t p1, int32_t p2);     // 1
int16_t FRAME_CALL ActionLoadInBackground(frame::ObjectRecord* record, int32_t p1,
                                          int32_t p2);  // 2
// Differs from ActionSaveLineSeparated in the mode it passes on, 0 here and 1 there.
int16_t FRAME_CALL ActionSaveNulSeparated(frame::ObjectRecord* record, int32_t p1,
                                          int32_t p2);  // 3
int16_t FRAME_CALL ActionSaveLineSeparated(frame::ObjectRecord* record, int32_t p1,
                                           int32_t p2);                                         // 4
// p1 is the word. This and the next three go to the shared dictionary and do not read the record,
// so they take effect without an object too.
int16_t FRAME_CALL ActionAddWord(frame::ObjectRecord* record, int32_t p1, int32_t p2);          // 5
int16_t FRAME_CALL ActionRemoveWord(frame::ObjectRecord* record, int32_t p1, int32_t p2);       // 6
int16_t FRAME_CALL ActionIgnoreWord(frame::ObjectRecord* record, int32_t p1, int32_t p2);       // 7
int16_t FRAME_CALL ActionUnignoreWord(frame::ObjectRecord* record, int32_t p1, int32_t p2);     // 8
// p1 is the least relevance, p2 the most results; expressions 2 and 1 read them back, in that
// order.
int16_t FRAME_CALL ActionRelevanceLimits(frame::ObjectRecord* record, int32_t p1, int32_t p2);  // 9
// p1 is the cost of starting a gap, p2 that of continuing it.
int16_t FRAME_CALL ActionGapCosts(frame::ObjectRecord* record, int32_t p1, int32_t p2);        // 10
// p1 is the contraction mode (0, 1 or 2), p2 the hyphen mode.
int16_t FRAME_CALL ActionModes(frame::ObjectRecord* record, int32_t p1, int32_t p2);           // 11
// p1 is a base such as "should". This and the next three act on the shared dictionary, without the
// record's object.
int16_t FRAME_CALL ActionAddBase(frame::ObjectRecord* record, int32_t p1, int32_t p2);         // 12
int16_t FRAME_CALL ActionRemoveBase(frame::ObjectRecord* record, int32_t p1, int32_t p2);      // 13
// p1 is an ending such as 've.
int16_t FRAME_CALL ActionAddContraction(frame::ObjectRecord* record, int32_t p1, int32_t p2);  // 14
int16_t FRAME_CALL ActionRemoveContraction(frame::ObjectRecord* record, int32_t p1,
                                           int32_t p2);                                      // 15
// Starts the parse on its own thread; the findings arrive as posted conditions 6, 7 and 8.
int16_t FRAME_CALL ActionAutoParse(frame::ObjectRecord* record, int32_t p1, int32_t p2);     // 16
// Needed after a condition 6, since the parse waits there until this or ActionStopParse is called.
int16_t FRAME_CALL ActionResumeParse(frame::ObjectRecord* record, int32_t p1, int32_t p2);   // 17
int16_t FRAME_CALL ActionStopParse(frame::ObjectRecord* record, int32_t p1, int32_t p2);     // 18
// p1 replaces the word reported last, so call this before ActionResumeParse, after which another
// word may take its place.
int16_t FRAME_CALL ActionCorrectWord(frame::ObjectRecord* record, int32_t p1, int32_t p2);   // 19
// This and ActionAddCheckKey take four parameters and fetch them through the record, so p1 and p2
// are not used.
int16_t FRAME_CALL ActionAddIgnoreKey(frame::ObjectRecord* record, int32_t p1, int32_t p2);  // 20
int16_t FRAME_CALL ActionAddCheckKey(frame::ObjectRecord* record, int32_t p1, int32_t p2);   // 21
int16_t FRAME_CALL ActionAddEscape(frame::ObjectRecord* record, int32_t p1, int32_t p2);     // 22
int16_t FRAME_CALL ActionAddQuote(frame::ObjectRecord* record, int32_t p1, int32_t p2);      // 23
// Takes five integers, fetched through the record in order; p1 and p2 are not used.
int16_t FRAME_CALL ActionNeutralSettings(frame::ObjectRecord* record, int32_t p1,
                                         int32_t p2);  // 24
int16_t FRAME_CALL ActionResetParseSettings(frame::ObjectRecord* record, int32_t p1,
                                            int32_t p2);  // 25

// Expressions, by code.
int32_t FRAME_CALL ExpressionContractionMode(frame::ObjectRecord* record, int32_t handle);    // 0
// -1 means no limit, so test for it before comparing counts.
int32_t FRAME_CALL ExpressionMaxResults(frame::ObjectRecord* record, int32_t handle);         // 1
int32_t FRAME_CALL ExpressionRelevanceResults(frame::ObjectRecord* record, int32_t handle);   // 2
// The one expression that uses handle: it needs it to fetch its two texts.
int32_t FRAME_CALL ExpressionStrCompare(frame::ObjectRecord* record, int32_t handle);         // 3
// The int32_t carries a text made by TextResult; a record without an object gives the empty text,
// not a plain 0.
int32_t FRAME_CALL ExpressionSuggestion(frame::ObjectRecord* record, int32_t handle);         // 4
int32_t FRAME_CALL ExpressionLoadingPercentage(frame::ObjectRecord* record, int32_t handle);  // 5
int32_t FRAME_CALL ExpressionIncorrectWord(frame::ObjectRecord* record, int32_t handle);      // 6
// Counts from 0; together with ExpressionIncorrectLen it marks the word's span in the text being
// parsed.
int32_t FRAME_CALL ExpressionIncorrectIndex(frame::ObjectRecord* record, int32_t handle);     // 7
int32_t FRAME_CALL ExpressionIncorrectLen(frame::ObjectRecord* record, int32_t handle);       // 8
int32_t FRAME_CALL ExpressionParseString(frame::ObjectRecord* record, int32_t handle);        // 9

}  // namespace wordsift

#endif  // WORDSIFT_ROUTINES_H_

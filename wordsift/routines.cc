/*
 * Turns the host's routine calls into calls on the WordsiftObject kept in a record or on the
 * shared dictionary. CreateRunObject stores the object that later routines find through ObjectOf,
 * and DestroyRunObject deletes it. Routines that need the object go through WithObject, those that
 * return text through TextExpression on top of it, and the actions that edit words, bases and
 * contractions through WithDictionary, which uses no record. Parameters come either as call
 * arguments or one at a time from the host, where the order of fetching matters. Events travel the
 * other way: the object is given an EventSink whose two functions hand conditions back to the
 * frame.
 */
#include "wordsift/routines.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "wordsift/dictionary.h"
#include "wordsift/routine_tables.h"
#include "wordsift/system_text.h"
#include "wordsift/wordsift_object.h"

namespace wordsift {

namespace {

// What the record holds at offset 184.
struct RecordFields {
  // Owned by the record: made in CreateRunObject, deleted in DestroyRunObject, null while there is
  // none.
  WordsiftObject* object;
};

// A null text becomes an empty view, since building a string_view from a null pointer is
// undefined. The view only borrows the host's characters, so a caller that needs them for longer
// must copy them.
std::string_view TextOf(int32_t param) {
  const char* text = frame::Text(param);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// Takes one parameter from the host per call, so the order of calls decides which parameter each
// one gets. The text is copied at once and does not depend on the host's memory afterwards.
std::string TextParameter(frame::ObjectRecord* record) {
  return std::string(TextOf(frame::GetParameter(record, frame::kParamOwnForm)));
}

// The void pointer is the record that CreateRunObject put into the EventSink, which is why the
// cast back is valid here and in PostEvent.
void TriggerEvent(void* record, int condition) {
  frame::TriggerCondition(static_cast<frame::ObjectRecord*>(record), condition);
}

void PostEvent(void* record, int condition) {
  frame::PostCondition(static_cast<frame::ObjectRecord*>(record), condition);
}

// Runs `body` on the record's object (0 without one). An exception goes on
// to the frame's barrier, which logs it and answers the failure value.
template <class Body>
int32_t WithObject(frame::ObjectRecord* record, Body body) {
  // The 0 for a missing object looks the same to the host as a body that really answers 0.
  WordsiftObject* object = ObjectOf(record);
  if (object == nullptr) return 0;
  return body(*object);
}

// The same for a routine that needs the dictionary only.
template <class Body>
int16_t WithDictionary(Body body) {
  // Works without an object in the record; with no shared dictionary the action does nothing and
  // still returns 0.
  Dictionary* dictionary = SharedDictionary();
  if (dictionary != nullptr) body(*dictionary);
  return 0;
}

// A text expression: the result is marked as text first (so that a stopped
// one still answers the empty text), then `read`'s text is copied into host
// memory.
template <class Read>
int32_t TextExpression(frame::ObjectRecord* record, Read read) {
  // Static because its address is returned to the host and must outlive this call.
  static const char kEmpty[1] = {0};
  frame::SetStringResult(record);
  std::string text;
  // Without an object the lambda never runs and text stays empty, so the host gets an empty
  // string. The lambda's 0 only satisfies WithObject's return type.
  WithObject(record, [&](WordsiftObject& o) {
    text = read(o);
    return 0;
  });
  // One byte more than the text for the closing NUL, which the copy below includes: "cat" takes 4
  // bytes, an empty text 1.
  char* memory = frame::AllocateString(record, static_cast<uint32_t>(text.size() + 1));
  if (memory == nullptr) return frame::TextResult(kEmpty);
  std::memcpy(memory, text.c_str(), text.size() + 1);
  return frame::TextResult(memory);
}

}  // namespace

// A null record and a record without an object both give null, so WithObject needs a single test
// for the two.
WordsiftObject* ObjectOf(frame::ObjectRecord* record) {
  return record == nullptr ? nullptr : frame::PluginFields<RecordFields>(record)->object;
}

// An object that cannot be built leaves the record without one: its
// routines then do nothing.
int16_t CreateRunObject(frame::ObjectRecord* record, const uint8_t* settings) {
  RecordFields* fields = frame::PluginFields<RecordFields>(record);
  // Cleared before the construction below: if that throws, the final assignment never happens and
  // ObjectOf must find null here, not leftover bytes.
  fields->object = nullptr;
  EventSink events{record, TriggerEvent, PostEvent};
  fields->object = new WordsiftObject(settings, SharedDictionary(), events);
  return 0;
}

int16_t DestroyRunObject(frame::ObjectRecord* record) {
  RecordFields* fields = frame::PluginFields<RecordFields>(record);
  delete fields->object;
  // Later routines then find no object and do nothing, and a second destroy deletes null, which
  // has no effect.
  fields->object = nullptr;
  return 0;
}

// ---- Conditions ----

int32_t FRAME_CALL ConditionFalse(frame::ObjectRecord*, int32_t, int32_t) { return 0; }

// Answers 0 both for a word found incorrect and for a record without an object.
int32_t FRAME_CALL ConditionIsCorrect(frame::ObjectRecord* record, int32_t p1, int32_t) {
  return WithObject(record, [&](WordsiftObject& o) { return o.IsWordCorrect(TextOf(p1)) ? 1 : 0; });
}

int32_t FRAME_CALL ConditionParseInProgress(frame::ObjectRecord* record, int32_t, int32_t) {
  return WithObject(record, [](WordsiftObject& o) { return o.ParseInProgress() ? 1 : 0; });
}

int32_t FRAME_CALL ConditionEvent(frame::ObjectRecord*, int32_t, int32_t) { return 1; }

int32_t FRAME_CALL ConditionLoadingInBackground(frame::ObjectRecord* record, int32_t, int32_t) {
  return WithObject(record, [](WordsiftObject& o) { return o.LoadingInBackground() ? 1 : 0; });
}

// ---- Actions: dictionary and suggestions ----

#define WORDSIFT_OBJECT_ACTION(name, call)                                       \
  int16_t FRAME_CALL name(frame::ObjectRecord* record, int32_t p1, int32_t p2) { \
    (void)p1;                                                                    \
    (void)p2;                                                                    \
    WithObject(record, [&](WordsiftObject& o) {                                  \
      call;                                                                      \
      return 0;                                                                  \
    });                                                                          \
    return 0;                                                                    \
  }

// The word reaches the dictionary in its form (UTF-8).
#define WORDSIFT_DICTIONARY_ACTION(name, method)                       \
  int16_t FRAME_CALL name(frame::ObjectRecord*, int32_t p1, int32_t) { \
    return WithDictionary([&](Dictionary& d) {                         \
      std::string room;                                                \
      d.method(SystemToWords(TextOf(p1), &room));                      \
    });                                                                \
  }

// In the object actions the second macro argument is pasted into a lambda that sees o, p1 and p2.
// p1 is a text where TextOf wraps it and a plain number otherwise, as in ActionGapCosts.
WORDSIFT_OBJECT_ACTION(ActionListSuggestions, o.ListSuggestions(TextOf(p1)))
WORDSIFT_OBJECT_ACTION(ActionLoadWordList, o.LoadWordList(std::string(TextOf(p1))))
WORDSIFT_OBJECT_ACTION(ActionLoadInBackground, o.LoadInBackground(std::string(TextOf(p1))))
WORDSIFT_OBJECT_ACTION(ActionSaveNulSeparated, o.SaveWordList(std::string(TextOf(p1)), 0))
WORDSIFT_OBJECT_ACTION(ActionSaveLineSeparated, o.SaveWordList(std::string(TextOf(p1)), 1))
WORDSIFT_DICTIONARY_ACTION(ActionAddWord, AddWord)
WORDSIFT_DICTIONARY_ACTION(ActionRemoveWord, RemoveWord)
WORDSIFT_DICTIONARY_ACTION(ActionIgnoreWord, IgnoreWord)
WORDSIFT_DICTIONARY_ACTION(ActionUnignoreWord, UnignoreWord)
WORDSIFT_OBJECT_ACTION(ActionRelevanceLimits, o.SetRelevanceLimits(p1, p2))
WORDSIFT_OBJECT_ACTION(ActionGapCosts, o.SetGapCosts(p1, p2))
WORDSIFT_OBJECT_ACTION(ActionModes, o.SetModes(p1, p2))
WORDSIFT_DICTIONARY_ACTION(ActionAddBase, AddBase)
WORDSIFT_DICTIONARY_ACTION(ActionRemoveBase, RemoveBase)
WORDSIFT_DICTIONARY_ACTION(ActionAddContraction, AddContraction)
WORDSIFT_DICTIONARY_ACTION(ActionRemoveContraction, RemoveContraction)

// ---- Actions: parse ----

WORDSIFT_OBJECT_ACTION(ActionAutoParse, o.AutoParse(TextOf(p1)))
WORDSIFT_OBJECT_ACTION(ActionResumeParse, o.ResumeParse())
WORDSIFT_OBJECT_ACTION(ActionStopParse, o.StopParse())
WORDSIFT_OBJECT_ACTION(ActionCorrectWord, o.CorrectLastWord(TextOf(p1)))
WORDSIFT_OBJECT_ACTION(ActionAddEscape, o.AddEscape(TextOf(p1)))
WORDSIFT_OBJECT_ACTION(ActionAddQuote, o.AddQuote(TextOf(p1)))
WORDSIFT_OBJECT_ACTION(ActionResetParseSettings, o.ResetParseSettings())

namespace {

// Four parameters, fetched in order before anything else: start, end, allow
// escapes (read, no effect: every key allows escapes), allow quotes.
void AddKeyAction(frame::ObjectRecord* record, bool check) {
  std::string start = TextParameter(record);
  std::string end = TextParameter(record);
  // The value is dropped but the fetch must stay, because parameters come in sequence. With "<",
  // ">", 1, 0 the quotes flag is 0; without this line it would receive the 1.
  frame::GetParameter(record, frame::kParamInteger);
  bool allowQuotes = frame::GetParameter(record, frame::kParamInteger) != 0;
  WithObject(record, [&](WordsiftObject& o) {
    o.AddKey(check, start, end, allowQuotes);
    return 0;
  });
}

}  // namespace

int16_t FRAME_CALL ActionAddIgnoreKey(frame::ObjectRecord* record, int32_t, int32_t) {
  AddKeyAction(record, false);
  return 0;
}

int16_t FRAME_CALL ActionAddCheckKey(frame::ObjectRecord* record, int32_t, int32_t) {
  AddKeyAction(record, true);
  return 0;
}

int16_t FRAME_CALL ActionNeutralSettings(frame::ObjectRecord* record, int32_t, int32_t) {
  bool flags[5];
  // Fetches all five before looking for the object; the reference is what stores each result. Any
  // nonzero value counts as true: 1, 0, 2, 0, 0 gives true, false, true, false, false.
  for (bool& flag : flags) flag = frame::GetParameter(record, frame::kParamInteger) != 0;
  WithObject(record, [&](WordsiftObject& o) {
    o.SetNeutralSettings(flags[0], flags[1], flags[2], flags[3], flags[4]);
    return 0;
  });
  return 0;
}

// ---- Expressions ----

int32_t FRAME_CALL ExpressionContractionMode(frame::ObjectRecord* record, int32_t) {
  // The braces refuse a narrowing conversion at compile time, should the member's type ever become
  // wider than 32 bits.
  return WithObject(record, [](WordsiftObject& o) { return int32_t{o.contractionMode()}; });
}

int32_t FRAME_CALL ExpressionMaxResults(frame::ObjectRecord* record, int32_t) {
  return WithObject(record,
                    [](WordsiftObject& o) { return int32_t{o.suggestSettings().maxResults}; });
}

int32_t FRAME_CALL ExpressionRelevanceResults(frame::ObjectRecord* record, int32_t) {
  return WithObject(record,
                    [](WordsiftObject& o) { return int32_t{o.suggestSettings().minRelevance}; });
}

int32_t FRAME_CALL ExpressionStrCompare(frame::ObjectRecord* record, int32_t handle) {
  // The first parameter must be fetched before the next one, hence two statements rather than two
  // arguments of one call, whose evaluation order is not fixed. Each text is copied before the
  // host is called again.
  std::string first(TextOf(frame::FirstExpressionParameter(record, frame::kParamText, handle)));
  std::string second(TextOf(frame::NextExpressionParameter(record, frame::kParamText, handle)));
  return WithObject(record, [&](WordsiftObject& o) { return o.StrCompare(first, second); });
}

int32_t FRAME_CALL ExpressionSuggestion(frame::ObjectRecord* record, int32_t) {
  return TextExpression(record, [](WordsiftObject& o) { return o.suggestion(); });
}

int32_t FRAME_CALL ExpressionLoadingPercentage(frame::ObjectRecord* record, int32_t) {
  return WithObject(record, [](WordsiftObject& o) { return o.loadingPercentage(); });
}

int32_t FRAME_CALL ExpressionIncorrectWord(frame::ObjectRecord* record, int32_t) {
  return TextExpression(record, [](WordsiftObject& o) { return o.incorrectWord(); });
}

int32_t FRAME_CALL ExpressionIncorrectIndex(frame::ObjectRecord* record, int32_t) {
  return WithObject(record, [](WordsiftObject& o) { return o.incorrectIndex(); });
}

int32_t FRAME_CALL ExpressionIncorrectLen(frame::ObjectRecord* record, int32_t) {
  return WithObject(record, [](WordsiftObject& o) { return o.incorrectLen(); });
}

int32_t FRAME_CALL ExpressionParseString(frame::ObjectRecord* record, int32_t) {
  return TextExpression(record, [](WordsiftObject& o) { return o.parseString(); });
}

}  // namespace wordsift

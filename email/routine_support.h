// Small helpers shared by the email routines: parameter fetching in the
// host's calling rules and text results.
//
// Thread safety: the host's thread (they use the record's host services and
// the object's returned text).
#ifndef EMAIL_ROUTINE_SUPPORT_H_
#define EMAIL_ROUTINE_SUPPORT_H_

#include <cstdint>
#include <string>
#include <utility>

#include "email/email_object.h"
#include "frame/frame.h"

namespace email {

// A text parameter, or "" for a null address.
inline const char* TextOrEmpty(int32_t param) {
  const char* text = frame::Text(param);
  return text != nullptr ? text : "";
}

// The next action parameter (kind -1: each in its own form).
inline int32_t NextActionInteger(frame::ObjectRecord* record) {
  return frame::GetParameter(record, frame::kParamOwnForm);
}
inline std::string NextActionText(frame::ObjectRecord* record) {
  return TextOrEmpty(frame::GetParameter(record, frame::kParamOwnForm));
}

// Fetches an expression's parameters one by one, in order.
class ExpressionParams {
 public:
  ExpressionParams(frame::ObjectRecord* record, int32_t handle)
      : record_(record), handle_(handle) {}
  int32_t Integer() { return Fetch(frame::kParamInteger); }
  std::string Text() { return TextOrEmpty(Fetch(frame::kParamText)); }

 private:
  int32_t Fetch(int32_t kind) {
    bool first = first_;
    first_ = false;
    return first ? frame::FirstExpressionParameter(record_, kind, handle_)
                 : frame::NextExpressionParameter(record_, kind, handle_);
  }

  frame::ObjectRecord* record_;
  int32_t handle_;
  bool first_ = true;
};

// The shared empty text result.
inline int32_t EmptyText() {
  static const char kEmpty[] = "";
  return frame::TextResult(kEmpty);
}
// A built text: copied into the object's returned text, valid until the
// object's next text expression.
inline int32_t BuiltText(EmailObject* object, std::string text) {
  object->returnedText = std::move(text);
  return frame::TextResult(object->returnedText.c_str());
}
// A stored text, returned where it is stored.
inline int32_t StoredText(const std::string& text) { return frame::TextResult(text.c_str()); }

}  // namespace email

#endif  // EMAIL_ROUTINE_SUPPORT_H_

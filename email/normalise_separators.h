// Tidies a recipients text before it is parsed: runs of the separators ','
// and ';' shrink to a single ',', and one separator at either end goes.
//
//   1. Replace ",," by ","  until none is left, then likewise ",;", ";,"
//      and ";;" (each by ",").
//   2. Repeat step 1 while a pass replaced anything.
//   3. Drop a first character that is ',' or ';', then a last one.
//
// A single ';' between two names stays; spaces are not separators.
//
// Thread safety: a pure function.
#ifndef EMAIL_NORMALISE_SEPARATORS_H_
#define EMAIL_NORMALISE_SEPARATORS_H_

#include <string>

namespace email {

std::string NormaliseSeparators(std::string text);

}  // namespace email

#endif  // EMAIL_NORMALISE_SEPARATORS_H_

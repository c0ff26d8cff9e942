// Tidies a recipients text before it is parsed: runs of the separators ','
// and ';' shrink to a single ',', and one separator at either end goes.
// Quoted strings, comments and angle brackets are copied as they are (a
// comma in "Smith, John" is no separator), and in a group ("Team: a@x.org,
// b@y.org;") a run holding ';' keeps that ';' as the group's end.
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

// The syntax check behind the is-valid-address condition.
#ifndef EMAIL_BASE_ADDRESS_CHECK_H_
#define EMAIL_BASE_ADDRESS_CHECK_H_

namespace email {

// 1 when `text` has the shape of an address: at least five characters, only
// ASCII letters, digits, '.', '@' and '_'; at most one '@', neither it nor a
// '.' first or last, and no '.' directly before '@' or before/after another
// '.', no '.' directly after '@'. An '@' is not required. Null is invalid.
int IsValidAddress(const char* text);

}  // namespace email

#endif  // EMAIL_BASE_ADDRESS_CHECK_H_

// A list whose elements never move: each element lives in its own
// allocation, so an element's address (and that of the texts inside it)
// stays valid while other elements are added or removed, until that very
// element is removed or the list is destroyed. The message under
// composition keeps its recipients and custom header lines in these, since
// their texts are handed to the host where they are stored.
//
// Copies are deep. Adding is all or nothing (a failed push_back leaves the
// list as it was).
//
// Thread safety: none (as a std::vector).
#ifndef EMAIL_SMTP_STABLE_LIST_H_
#define EMAIL_SMTP_STABLE_LIST_H_

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace email {

template <class T>
class StableList {
  using Items = std::vector<std::unique_ptr<T>>;

 public:
  class const_iterator {
   public:
    explicit const_iterator(typename Items::const_iterator at) : at_(at) {}
    const T& operator*() const { return **at_; }
    const T* operator->() const { return at_->get(); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    typename Items::const_iterator at_;
  };

  StableList() = default;
  StableList(const StableList& other) {
    items_.reserve(other.items_.size());
    for (const auto& item : other.items_) items_.push_back(std::make_unique<T>(*item));
  }
  StableList& operator=(const StableList& other) {
    StableList copy(other);
    items_.swap(copy.items_);
    return *this;
  }
  StableList(StableList&&) noexcept = default;
  StableList& operator=(StableList&&) noexcept = default;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](size_t i) const { return *items_[i]; }
  T& operator[](size_t i) { return *items_[i]; }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

  void push_back(T value) {
    auto item = std::make_unique<T>(std::move(value));
    items_.push_back(std::move(item));
  }
  void erase(size_t i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }

 private:
  Items items_;
};

}  // namespace email

#endif  // EMAIL_SMTP_STABLE_LIST_H_

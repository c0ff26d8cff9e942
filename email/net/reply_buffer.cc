#include "email/net/reply_buffer.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace email {
namespace {

// One receive never asks for more than this; the socket hands over far less
// per call anyway.
constexpr size_t kMaxRoom = size_t{1} << 20;
// Memory allocated before any data has arrived, at most.
constexpr size_t kMaxFirstAllocation = size_t{32} << 20;

}  // namespace

ReplyBuffer::ReplyBuffer(size_t nominalSize, size_t growthStep)
    : nominal_(std::max<size_t>(nominalSize, 2)), step_(std::max<size_t>(growthStep, 1)) {}

bool ReplyBuffer::Reserve(size_t bytes) {
  if (bytes <= data_.size()) return true;
  try {
    if (bytes > data_.capacity()) {
      size_t grown =
          data_.empty() ? std::min(nominal_, kMaxFirstAllocation) : data_.capacity() * 2;
      data_.reserve(std::max(grown, bytes));
    }
    // Only the room offered is zero-filled (its pages first touched), just
    // before the data that fills it arrives: a large message is not written
    // over once in advance.
    data_.resize(bytes);
  } catch (const std::exception&) {  // out of memory: the read fails
    return false;
  }
  return true;
}

char* ReplyBuffer::Room(int* room) {
  size_t want = nominal_ - held_ - 1;
  size_t offer = std::min(want, kMaxRoom);
  if (!Reserve(held_ + offer + 1)) return nullptr;
  room_ = static_cast<int>(offer);
  fullRoom_ = offer == want;
  *room = room_;
  return &data_[held_];
}

void ReplyBuffer::Commit(int received) {
  held_ += static_cast<size_t>(received);
  data_[held_] = '\0';
  // A receive that took all the room it was given may have left more
  // behind: make more room for the next one.
  if (received == room_ && fullRoom_) nominal_ += step_;
  room_ = 0;
}

bool ReplyBuffer::EndsWith(std::string_view terminator) const {
  if (held_ < terminator.size()) return false;
  return std::memcmp(data_.data() + held_ - terminator.size(), terminator.data(),
                     terminator.size()) == 0;
}

void ReplyBuffer::CutTail(size_t count) {
  held_ -= std::min(count, held_);
  if (!data_.empty()) data_[held_] = '\0';
}

bool ReplyBuffer::BeginsWithOk() const {
  if (held_ < 3) return false;
  const char* p = data_.data();
  return p[0] == '+' && (p[1] == 'O' || p[1] == 'o') && (p[2] == 'K' || p[2] == 'k');
}

bool ReplyBuffer::BeginsWithOkExactly() const {
  return held_ >= 3 && std::memcmp(data_.data(), "+OK", 3) == 0;
}

std::string ReplyBuffer::Text() const { return std::string(data()); }

std::string ReplyBuffer::TakeAll() {
  data_.resize(held_);
  std::string all = std::move(data_);
  data_.clear();
  held_ = 0;
  return all;
}

}  // namespace email

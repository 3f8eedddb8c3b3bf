/*
 * Collects bytes in pending_ across calls to Feed until a newline completes a message, so a
 * message may arrive in pieces; one call can return several messages or none, and an empty line
 * gives an empty message.
 */
#include "tools/siminstr/MessageSplitter.h"

namespace siminstr {

std::vector<std::string> MessageSplitter::Feed(const char* data, size_t size) {
  std::vector<std::string> messages;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      messages.push_back(std::move(pending_));
      pending_.clear();
    } else if (pending_.size() < kMaxMessageBytes) {
      pending_ += c;
    } else {
      pending_.clear();
      ++discarded_;
    }
  }
  return messages;
}

std::string MessageSplitter::TakeRest() {
  std::string rest = std::move(pending_);
  pending_.clear();
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  return rest;
}

}  // namespace siminstr

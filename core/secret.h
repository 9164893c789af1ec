// Secret: text or bytes that are wiped from memory when freed. Never format
// one into a message or a log line. Every buffer a Secret owns is wiped
// before it goes: the heap blocks it grows out of (through its allocator),
// its inline small-string buffer (on destruction and when moved from), and
// the std::string it was made from. So a Secret can be built piece by piece
// (decoded key material, re-armoured key text) without leaving copies.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel {

// Wipes each block before handing it back.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* block, std::size_t n) noexcept {
    OPENSSL_cleanse(block, n * sizeof(T));
    std::allocator<T>().deallocate(block, n);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

class Secret {
 public:
  Secret() = default;
  // Copies text and wipes it, inline buffer included: the caller's copy goes.
  explicit Secret(std::string text) : text_(text.data(), text.size()) { wipe(text); }
  Secret(const char* data, std::size_t size) : text_(data, size) {}
  Secret(const Secret& other) : text_(other.text_) {}
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe(text_);
      text_ = other.text_;
    }
    return *this;
  }
  // A short text moves by copying its inline buffer; the source's is wiped.
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  ~Secret() { wipe(text_); }

  std::string_view view() const { return text_; }
  // Null-terminated, for C interfaces that take a password or key text.
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

  // For building one up: a buffer that outgrows its block leaves it wiped.
  char* data() { return text_.data(); }
  void resize(std::size_t size) { text_.resize(size); }
  Secret& append(std::string_view more) {
    text_.append(more);
    return *this;
  }

 private:
  using Text = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  // The whole buffer, not only the text: a short one sits in the inline buffer.
  template <class S>
  static void wipe(S& text) noexcept {
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
  }

  Text text_;
};

}  // namespace ostrel

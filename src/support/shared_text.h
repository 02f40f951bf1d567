// A text that many hold and none changes, shared rather than copied. A
// question's target and preview are as long as the client's argument
// (megabytes for a long URL or command), and the snapshot carrying them is
// taken every few seconds while the question waits. Texts are equal when
// their characters are; one that both share is known equal without reading
// it. Safe to read from any thread, as a const std::string is.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace nurlo {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  // The text `owner` holds, kept alive with it for as long as this lives.
  SharedText(std::shared_ptr<const void> owner, const std::string& text) : text_(std::move(owner), &text) {}

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return str().empty(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }

 private:
  static const std::string& none() {
    static const std::string nothing;
    return nothing;
  }

  std::shared_ptr<const std::string> text_;  // none: the empty text
};

}  // namespace nurlo

// An opaque handle to one accessibility element of another process. Two
// handles obtained separately for the same element compare equal and hash
// alike, which is what element identity is built on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace nurlo {

class AXElement {
 public:
  // What an implementation keeps behind a handle (a retained platform
  // reference, or a node of the simulated desktop).
  class Ref {
   public:
    virtual ~Ref() = default;
    virtual bool equals(const Ref& other) const = 0;
    virtual std::size_t hash() const = 0;
  };

  AXElement() = default;
  explicit AXElement(std::shared_ptr<const Ref> ref) : ref_(std::move(ref)) {}

  explicit operator bool() const { return ref_ != nullptr; }
  const Ref* ref() const { return ref_.get(); }

  bool operator==(const AXElement& other) const {
    if (!ref_ || !other.ref_) return ref_ == other.ref_;
    return ref_ == other.ref_ || ref_->equals(*other.ref_);
  }
  std::size_t hash() const { return ref_ ? ref_->hash() : 0; }

 private:
  std::shared_ptr<const Ref> ref_;
};

}  // namespace nurlo

template <>
struct std::hash<nurlo::AXElement> {
  std::size_t operator()(const nurlo::AXElement& element) const noexcept { return element.hash(); }
};

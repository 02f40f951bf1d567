// The process's element ids: each distinct accessibility element gets one id
// for the life of the process, never reused; a look-up tells whether the
// element still lives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "accessibility/ax_element_reads.h"
#include "accessibility/element_selector.h"
#include "platform/ax_element.h"
#include "support/thread_annotations.h"

namespace nurlo {

// Safe to use from any thread: one lock guards the tables, and it is never
// held while an element is asked anything but the selector's attributes.
class ElementRegistry {
 public:
  struct Live {
    AXElement element;
  };
  struct Stale {};    // handed out, but the element no longer answers
  struct Unknown {};  // never handed out
  using Lookup = std::variant<Live, Stale, Unknown>;

  static ElementRegistry& shared();

  // A registry of its own (tests); the process uses shared().
  ElementRegistry() = default;
  ElementRegistry(const ElementRegistry&) = delete;
  ElementRegistry& operator=(const ElementRegistry&) = delete;

  // The element's id, handed out on first sight from 1 upwards.
  int64_t registerElement(const AXElement& element);
  // The same, taking the selector's attributes from what the caller has
  // already read of the element (a walk), so nothing is asked twice.
  int64_t registerElement(AXElementReads& reads);
  Lookup lookUp(int64_t id) const;
  // A sentence for the client; `hint` names the tool that hands out this kind
  // of id ("inspect_application" for windows, "inspect_window or find_element"
  // for elements).
  std::string explainMissing(int64_t id, const std::string& hint) const;
  // What was recorded when the id was handed out; absent for an unknown id.
  std::optional<ElementSelector> selector(int64_t id) const;

 private:
  mutable Mutex lock_;
  std::map<int64_t, AXElement> storage_ GUARDED_BY(lock_);
  std::unordered_map<AXElement, int64_t> ids_ GUARDED_BY(lock_);
  std::map<int64_t, ElementSelector> selectors_ GUARDED_BY(lock_);
  int64_t nextId_ GUARDED_BY(lock_) = 1;
};

}  // namespace nurlo

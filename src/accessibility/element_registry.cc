/*
 * Hands out numeric ids for accessibility elements and keeps, for each id, the element and a
 * selector describing it. Registering an element fills three maps under one lock; lookUp later
 * asks the element itself whether it still answers. An id whose element is gone keeps its
 * selector, which is what recovery searches with.
 */
#include "accessibility/element_registry.h"

#include "platform/platform.h"

namespace nurlo {
namespace {

// Runs while the registry lock is held, so nothing called here may come back into the registry. If
// the process or application cannot be found, bundleId stays empty and recovery has to consider
// every running application.
ElementSelector selectorOf(AXElementReads& reads) {
  ElementSelector selector;
  selector.role = reads.string("AXRole");
  selector.title = reads.nameLabel();
  selector.identifier = reads.string("AXIdentifier");
  if (auto pid = platform().accessibility().processId(reads.element()))
    if (auto app = platform().workspace().runningApplication(*pid)) selector.bundleId = app->bundleIdentifier;
  return selector;
}

}  // namespace

// Created on first use, and the language guarantees that threads arriving together see one
// instance.
ElementRegistry& ElementRegistry::shared() {
  static ElementRegistry registry;
  return registry;
}

int64_t ElementRegistry::registerElement(const AXElement& element) {
  AXElementReads reads(element);
  return registerElement(reads);
}

int64_t ElementRegistry::registerElement(AXElementReads& reads) {
  const AXElement& element = reads.element();
  // The lock stays held while the selector is read, so an id is never seen
  // without its selector.
  MutexLock guard(lock_);
  // An element already known keeps its id and the selector from its first registration, even if
  // its title has changed since.
  if (auto known = ids_.find(element); known != ids_.end()) return known->second;
  // The counter only goes up, so an id held by the agent is never given to a different element.
  const int64_t id = nextId_++;
  storage_.emplace(id, element);
  ids_.emplace(element, id);
  selectors_.emplace(id, selectorOf(reads));
  return id;
}

// Tells an id that was never issued from one whose element no longer answers. The element is
// copied out so the lock is free during the accessibility call, which may be slow.
ElementRegistry::Lookup ElementRegistry::lookUp(int64_t id) const {
  AXElement element;
  {
    MutexLock guard(lock_);
    auto found = storage_.find(id);
    if (found == storage_.end()) return Unknown{};
    element = found->second;
  }
  // Asked afresh every time: an element that timed out once may answer again.
  if (platform().accessibility().copyAttributeValue(element, "AXRole")) return Live{element};
  return Stale{};
}

// Looks the id up again, so the answer reflects this moment; an element that has begun answering
// since the caller's own check is reported as live.
std::string ElementRegistry::explainMissing(int64_t id, const std::string& hint) const {
  const std::string number = std::to_string(id);
  auto lookup = lookUp(id);
  if (std::holds_alternative<Unknown>(lookup)) return "No element registered with id " + number + ". Call " + hint + " first.";
  if (std::holds_alternative<Stale>(lookup))
    return "Element " + number +
           " is STALE: it was registered earlier, but the app has since destroyed it \u2014 a re-render, a "
           "navigation, or a closed menu will all do that. Call " +
           hint + " again to get a current id.";
  return "Element " + number + " is live.";
}

// Does not check that the element is alive, because a stale id is exactly when the selector is
// wanted.
std::optional<ElementSelector> ElementRegistry::selector(int64_t id) const {
  MutexLock guard(lock_);
  auto found = selectors_.find(id);
  if (found == selectors_.end()) return std::nullopt;
  return found->second;
}

}  // namespace nurlo

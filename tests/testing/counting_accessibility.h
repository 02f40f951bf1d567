// Test doubles around the accessibility seam: a platform that serves its
// accessibility from another object, and a decorator that counts every
// request made to the process it fronts.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace nurlo::testing {

// Everything from `base`, except accessibility.
class AccessibilityOverridePlatform final : public Platform {
 public:
  // The base platform is kept alive by shared ownership, but the accessibility object is only
  // referred to and must outlive this one.
  AccessibilityOverridePlatform(std::shared_ptr<Platform> base, Accessibility& accessibility)
      : base_(std::move(base)), accessibility_(accessibility) {}
  Accessibility& accessibility() override { return accessibility_; }
  Workspace& workspace() override { return base_->workspace(); }
  Displays& displays() override { return base_->displays(); }
  InputEvents& input() override { return base_->input(); }
  KeyMonitor& keyMonitor() override { return base_->keyMonitor(); }
  ScreenCapture& screenCapture() override { return base_->screenCapture(); }
  TextRecognition& textRecognition() override { return base_->textRecognition(); }
  ScriptRunner& scripts() override { return base_->scripts(); }
  DistributedNotifications& notifications() override { return base_->notifications(); }
  Clock& clock() override { return base_->clock(); }
  CommandLineTools& commandLineTools() override { return base_->commandLineTools(); }
  OverlaySurface& overlay() override { return base_->overlay(); }
  SystemAudioCapture& audioCapture() override { return base_->audioCapture(); }
  SpeechRecognition& speechRecognition() override { return base_->speechRecognition(); }

 private:
  std::shared_ptr<Platform> base_;
  Accessibility& accessibility_;
};

// Each counted call is tallied first and then passed on, so a request that fails counts as well.
// The trust check, the two element factories, the timeout setter and the process id lookup are
// passed on without counting. The lock guards the tallies alone and is released before the inner
// call, so calls from several threads can overlap in the inner object.
class CountingAccessibility final : public Accessibility {
 public:
  explicit CountingAccessibility(Accessibility& inner) : inner_(inner) {}

  // Attribute reads and action-name lists, each counted per element and name
  // ("AXActions" for the action names).
  int requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  // The greatest number of times any one attribute of any one element was read.
  int mostReadsOfOneAttribute() const {
    // Two reads of AXRole and one of AXTitle on the same element make three requests, but the
    // answer here is 2.
    std::lock_guard guard(lock_);
    // Stays 0 when nothing has been read since the start or the last reset.
    int most = 0;
    for (const auto& [key, count] : reads_) most = std::max(most, count);
    return most;
  }
  void reset() {
    // Both tallies are cleared under one lock, so no count from another thread can fall between
    // them.
    std::lock_guard guard(lock_);
    requests_ = 0;
    reads_.clear();
  }

  bool isProcessTrusted(bool prompt) override { return inner_.isProcessTrusted(prompt); }
  AXElement applicationElement(pid_t pid) override { return inner_.applicationElement(pid); }
  AXElement systemWideElement() override { return inner_.systemWideElement(); }
  void setMessagingTimeout(const AXElement& element, double seconds) override {
    inner_.setMessagingTimeout(element, seconds);
  }
  AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    count(element, std::string(attribute));
    return inner_.copyAttributeValue(element, attribute);
  }
  AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
    // Adds to the total only, so checks of whether an attribute is settable do not raise its read
    // count.
    count();
    return inner_.isAttributeSettable(element, attribute);
  }
  AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
    count();
    return inner_.setAttributeValue(element, attribute, value);
  }
  AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override {
    // The fixed name puts action lists in the same map as attribute reads, so repeated listing
    // also shows in mostReadsOfOneAttribute.
    count(element, "AXActions");
    return inner_.copyActionNames(element);
  }
  AXStatus performAction(const AXElement& element, std::string_view action) override {
    count();
    return inner_.performAction(element, action);
  }
  AXResult<AXElement> elementAtPosition(const AXElement& root, float x, float y) override {
    count();
    return inner_.elementAtPosition(root, x, y);
  }
  AXResult<pid_t> processId(const AXElement& element) override { return inner_.processId(element); }

 private:
  void count() {
    std::lock_guard guard(lock_);
    ++requests_;
  }
  void count(const AXElement& element, std::string name) {
    std::lock_guard guard(lock_);
    // Raised here and not through count(), which would take the same non-recursive mutex again and
    // deadlock.
    ++requests_;
    // The key is the element's hash with the name, so reads through separate AXElement objects
    // with equal hashes add to one tally. A new key starts from 0.
    ++reads_[{element.hash(), std::move(name)}];
  }

  // Not owned: the wrapped object must live as long as this one.
  Accessibility& inner_;
  // Mutable because the const readers lock it too.
  mutable std::mutex lock_;
  int requests_ = 0;
  std::map<std::pair<std::size_t, std::string>, int> reads_;
};

}  // namespace nurlo::testing

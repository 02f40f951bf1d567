// The adapter for the Chromium-family browsers: each operation is one
// generated AppleScript that picks a tab and reads it, steers it, or runs
// JavaScript in its page, without taking focus, raising the browser or
// moving the pointer. A browser that is not running is never started.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "adapters/app_adapter.h"

namespace nurlo {

class ChromeAdapter final : public AppAdapter {
 public:
  ChromeAdapter(std::string id, std::string applicationName, std::string bundleIdentifier)
      : id_(std::move(id)), applicationName_(std::move(applicationName)), bundleIdentifier_(std::move(bundleIdentifier)) {}

  // Chrome, Brave, Edge and Chromium.
  static const std::array<ChromeAdapter, 4>& family();
  static const std::array<std::string_view, 13>& operations();

  const std::string& id() const override { return id_; }
  const std::string& applicationName() const { return applicationName_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }

  ToolText invoke(const std::string& operation, const ToolArguments& arguments) const override;

  // The sentence for a script that failed, from its trimmed output.
  static std::string explainFailure(const std::string& output, const std::string& application, const std::string& doing);
  // The text as a JavaScript string literal, safe inside an inline script.
  static std::string javaScriptLiteral(std::string_view text);
  // Source that answers its value as text, "undefined", or the error sentinel.
  static std::string wrapJavaScript(std::string_view source);

 private:
  ToolText run(const std::string& program, const std::string& doing) const;
  std::string script(const std::string& body, const ToolArguments& arguments) const;
  ToolText runJavaScript(const std::string& source, const ToolArguments& arguments, const std::string& doing) const;
  std::string newTabScript(const std::string& url) const;
  std::string tabListScript() const;
  ToolText navigate(const ToolArguments& arguments) const;
  bool isRunning() const;

  std::string id_;
  std::string applicationName_;
  std::string bundleIdentifier_;
};

}  // namespace nurlo

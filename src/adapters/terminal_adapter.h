// The adapter for Terminal: open it.
#pragma once

#include <string>
#include <utility>

#include "adapters/app_adapter.h"

namespace nurlo {

class TerminalAdapter final : public AppAdapter {
 public:
  explicit TerminalAdapter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  // `open` is the one operation, with an optional `profile`; another name changes nothing and
  // comes back as a failed ToolText.
  ToolText invoke(const std::string& operation, const ToolArguments& arguments) const override;

 private:
  std::string id_;
};

}  // namespace nurlo

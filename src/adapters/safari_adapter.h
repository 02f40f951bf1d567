// The adapter for Safari: open an address with the default browser, list Safari's tabs.
#pragma once

#include <string>
#include <utility>

#include "adapters/app_adapter.h"

namespace nurlo {

class SafariAdapter final : public AppAdapter {
 public:
  explicit SafariAdapter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  ToolText invoke(const std::string& operation, const ToolArguments& arguments) const override;

 private:
  std::string id_;
};

}  // namespace nurlo

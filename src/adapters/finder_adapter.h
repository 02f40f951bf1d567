// The adapter for Finder: list a folder, move an item, reveal an item in a Finder window.
#pragma once

#include <string>
#include <utility>

#include "adapters/app_adapter.h"

namespace nurlo {

class FinderAdapter final : public AppAdapter {
 public:
  explicit FinderAdapter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  ToolText invoke(const std::string& operation, const ToolArguments& arguments) const override;

 private:
  std::string id_;
};

}  // namespace nurlo

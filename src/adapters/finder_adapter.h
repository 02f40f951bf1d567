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
  // Without judged places, a move reaches no hidden place of the home folder.
  ToolText invoke(const std::string& operation, const ToolArguments& arguments) const override;
  ToolText invokeJudged(const std::string& operation, const ToolArguments& arguments,
                        const JudgedPlaces& judgedPlaces) const override;

 private:
  std::string id_;
};

}  // namespace nurlo

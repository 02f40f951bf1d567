// A description of an element that outlives the element: workflows store it
// in place of an id, and recovery uses it to find the element again.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace nurlo {

struct ElementSelector {
  std::optional<std::string> role;
  std::optional<std::string> title;
  std::optional<std::string> identifier;
  std::optional<std::string> bundleId;
  std::optional<std::string> windowTitle;  // carried along; registration never fills it in
  bool operator==(const ElementSelector&) const = default;
};

// Absent fields are left out, never written as null; a missing key or null
// reads as absent, unknown keys are ignored.
void to_json(nlohmann::json& json, const ElementSelector& selector);
void from_json(const nlohmann::json& json, ElementSelector& selector);

}  // namespace nurlo

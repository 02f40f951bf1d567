/*
 * Converts selectors to and from JSON through one table that pairs each key with its member. Both
 * directions loop over that table, so a field added to the selector needs a row there to be stored
 * and read back.
 */
#include "accessibility/element_selector.h"

#include <nlohmann/json.hpp>

namespace nurlo {
namespace {

struct Field {
  const char* key;
  std::optional<std::string> ElementSelector::* member;
};

constexpr Field kFields[] = {{"role", &ElementSelector::role},
                             {"title", &ElementSelector::title},
                             {"identifier", &ElementSelector::identifier},
                             {"bundleId", &ElementSelector::bundleId},
                             {"windowTitle", &ElementSelector::windowTitle}};

}  // namespace

void to_json(nlohmann::json& json, const ElementSelector& selector) {
  json = nlohmann::json::object();
  for (const auto& field : kFields)
    if (const auto& value = selector.*field.member) json[field.key] = *value;
}

void from_json(const nlohmann::json& json, ElementSelector& selector) {
  // Clearing first keeps old fields from surviving, and leaves an empty selector when the JSON is
  // not an object.
  selector = {};
  if (!json.is_object()) return;
  for (const auto& field : kFields) {
    auto it = json.find(field.key);
    // A value of another type, such as a number, reads as absent instead of throwing.
    if (it != json.end() && it->is_string()) selector.*field.member = it->get<std::string>();
  }
}

}  // namespace nurlo

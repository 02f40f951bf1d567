// One standing permission a session holds; its lifetime is also the answer
// a confirmation card gives to allow.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kit/uuid.h"

namespace nurlo::kit {

struct Grant {
  enum class Lifetime { once, session, persistent };

  Uuid id;
  std::string summary;
  std::string scope;
  Lifetime lifetime = Lifetime::once;

  bool operator==(const Grant&) const = default;
};

}  // namespace nurlo::kit

template <>
struct std::hash<nurlo::kit::Grant> {
  size_t operator()(const nurlo::kit::Grant& grant) const noexcept;
};

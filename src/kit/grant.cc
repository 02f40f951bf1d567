/*
 * Hashes the same four fields that equality compares, so equal grants always get the same hash.
 */
#include "kit/grant.h"

#include "kit/hash_combine.h"

size_t std::hash<nurlo::kit::Grant>::operator()(const nurlo::kit::Grant& grant) const noexcept {
  size_t seed = 0;
  nurlo::kit::hashCombine(seed, grant.id);
  nurlo::kit::hashCombine(seed, grant.summary);
  nurlo::kit::hashCombine(seed, grant.scope);
  nurlo::kit::hashCombine(seed, grant.lifetime);
  return seed;
}

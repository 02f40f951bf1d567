/*
 * Hashes a client from the fields its equality compares, with the state hashed by its own
 * specialisation.
 */
#include "kit/mcp_client.h"

#include "kit/hash_combine.h"

size_t std::hash<nurlo::kit::MCPClient::State>::operator()(const nurlo::kit::MCPClient::State& state) const noexcept {
  // The index tells apart the alternatives that carry no data; only Error has a message to fold in
  // as well.
  size_t seed = state.index();
  if (const auto* error = std::get_if<nurlo::kit::MCPClient::Error>(&state))
    nurlo::kit::hashCombine(seed, error->message);
  return seed;
}

size_t std::hash<nurlo::kit::MCPClient>::operator()(const nurlo::kit::MCPClient& client) const noexcept {
  size_t seed = 0;
  nurlo::kit::hashCombine(seed, client.id);
  nurlo::kit::hashCombine(seed, client.name);
  nurlo::kit::hashCombine(seed, client.detail);
  nurlo::kit::hashCombine(seed, client.state);
  nurlo::kit::hashCombine(seed, client.configurable);
  return seed;
}

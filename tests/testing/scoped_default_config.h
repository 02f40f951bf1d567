// Makes the default configuration of the current home the active one for the
// life of the object and puts back the configuration active before. The
// active configuration is process-wide and outlives a test, so a test that
// reads it, or changes it, holds one of these after its ScopedHome: what it
// finds then names its own home, whatever ran before it in the process.
#pragma once

#include "config/server_config.h"

namespace nurlo::testing {

class ScopedDefaultConfig {
 public:
  ScopedDefaultConfig() : saved_(activeConfig()) { setActiveConfig(ServerConfig{}); }
  ~ScopedDefaultConfig() { setActiveConfig(saved_); }
  ScopedDefaultConfig(const ScopedDefaultConfig&) = delete;
  ScopedDefaultConfig& operator=(const ScopedDefaultConfig&) = delete;

 private:
  ServerConfig saved_;
};

}  // namespace nurlo::testing

// A fixture for tools that read the configuration and the home folder: each
// test gets the default configuration and a fresh home (`home` is its
// canonical path), and the configuration in force before is put back after.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "config/server_config.h"
#include "security/path_canonicalization.h"
#include "testing/scoped_home.h"

namespace nurlo::testing {

class DefaultConfigHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = activeConfig();
    setActiveConfig(ServerConfig{});
    home = PathCanonicalization::canonicalPath(scopedHome.path());
  }
  void TearDown() override { setActiveConfig(saved_); }

  std::string at(const std::string& relative) const { return home + "/" + relative; }

  ScopedHome scopedHome;
  std::string home;

 private:
  ServerConfig saved_;
};

}  // namespace nurlo::testing

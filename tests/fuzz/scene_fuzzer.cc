// A scene file for the simulated desktop as a test's author may have written
// it: the loader either builds the desktop or names what is wrong, and no
// number in it may overflow on the way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_environment.h"
#include "platform/simulated/scene_loader.h"

using namespace nurlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto scene = SceneLoader::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!scene) fuzzing::require(!scene.error().empty(), "a scene is refused without a reason");
  return 0;
}

// What a worker maps by the time it has answered initialize: libraries only
// some tools need are opened when a tool first needs them, never at start-up.
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/nurlo_process.h"

namespace nurlo::testing {
namespace {

TEST(StartUpLibraries, AnInitializedWorkerHasNotMappedTheDrawingOrAudioLibraries) {
  NurloProcess worker({});
  ASSERT_TRUE(worker.request("initialize", initializeParams()).contains("result"));
  std::ifstream maps("/proc/" + std::to_string(worker.pid()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  ASSERT_NE(mapped.find("libc.so"), std::string::npos);
  for (const char* library : {"libcairo", "libfontconfig", "libfreetype", "libpixman", "libX11", "libxcb", "libtesseract",
                              "libleptonica", "liblept", "libjpeg", "libpng", "libz.so", "libpocketsphinx",
                              "libsphinxbase", "libsndfile", "libsamplerate", "libicui18n", "libicuuc", "libicudata",
                              "libspdlog", "android/libssl", "android/libcrypto", "liburiparser", "libgumbo", "libfmt"}) {
#if defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer main sets ICU's common library up before any
    // other thread starts, whose lazy tables it cannot otherwise see guarded.
    if (std::string_view(library) == "libicuuc" || std::string_view(library) == "libicudata") continue;
#endif
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Without sanitizers the worker carries its own C++ library.
  EXPECT_EQ(mapped.find("libstdc++"), std::string::npos);
#endif
}

}  // namespace
}  // namespace nurlo::testing

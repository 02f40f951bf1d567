// The application's windows live in a module of their own, loaded only in the
// application role, so a worker that an MCP client spawns never maps Qt. The
// module uses the executable's copy of everything else (its singletons
// included), which the executable exports for it.
#pragma once

#include <expected>
#include <string>

namespace nurlo::AppModule {

// The module's file, installed beside the executable.
inline constexpr const char* fileName = "nurlo-app.so";
// Its entry point: int (int argc, char** argv), the application's run.
inline constexpr const char* entryName = "nurloRunApplication";

using Entry = int (*)(int argc, char** argv);

// The module's path beside the running executable.
std::string path();

// Loads the module and finds its entry point; otherwise the line that tells
// the user why: a module that was never built is named with the command that
// builds it, any other failure with the loader's reason.
std::expected<Entry, std::string> load();

// "the app's windows are not built: <module> is missing. Build them with: ..."
// for an executable at `executable`: a build folder of this source tree
// (build/<preset>/nurlo) names its own preset, anything else the release one.
std::string notBuilt(const std::string& executable, const std::string& module);

}  // namespace nurlo::AppModule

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

// The module's path beside the running executable.
std::string path();

// Loads the module and runs the application; its exit status, or why the
// module could not be loaded.
std::expected<int, std::string> run(int argc, char** argv);

}  // namespace nurlo::AppModule

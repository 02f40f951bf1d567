// Where this build tree put what the tests drive and read. The paths live in
// one generated source per build tree (build_paths.cc.in), not on the compile
// lines, so that worktrees share one compiler cache.
#pragma once

namespace nurlo::testing {

const char* nurloBinary();    // the built nurlo executable
const char* testSourceDir();  // tests/ in the source tree
const char* npmDir();         // the pinned MCP SDK client's node_modules parent
const char* screenshotDir();  // where widget tests save their screenshots

}  // namespace nurlo::testing

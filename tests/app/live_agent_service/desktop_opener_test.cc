/*
 * Puts a shell script named xdg-open in a temporary folder, has DesktopOpener::open search a path
 * ending in that folder, and compares both the returned flag and the argument the script wrote to
 * a file.
 */
#include "app/live_agent_service/desktop_opener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/file_io.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

TEST(DesktopOpener, OpensWithTheOpenerOnThePathAndSaysWhenThereIsNone) {
  testing::TempDir bin;
  const std::string said = bin.file("said");
  struct Case {
    const char* name;
    const char* script;  // none: no opener on the path
    bool opened;
  };
  const Case cases[] = {
      {"opens", "#!/bin/sh\nprintf %s \"$1\" > '{said}'\n", true},
      {"fails", "#!/bin/sh\nprintf %s \"$1\" > '{said}'\nexit 4\n", false},
      {"missing", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without these two removals the missing row would find the opener and the output of the row
    // before.
    std::filesystem::remove(said);
    std::filesystem::remove(bin.file("xdg-open"));
    if (c.script) {
      std::string script = c.script;
      // The 6 is the length of {said}.
      script.replace(script.find("{said}"), 6, said);
      ASSERT_TRUE(FileIO::writeAtomically(bin.file("xdg-open"), script, 0755));
    }
    EXPECT_EQ(DesktopOpener::open("/home/u/.nurlo", "/nowhere:" + bin.path()), c.opened);
    EXPECT_EQ(FileIO::read(said).value_or("(not run)"), c.script ? "/home/u/.nurlo" : "(not run)");
  }
}

}  // namespace
}  // namespace nurlo

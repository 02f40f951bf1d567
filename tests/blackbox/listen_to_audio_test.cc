// listen_to_audio as a client calls it over stdio: the simulated desktop
// plays a recording of a person speaking while the capture runs, and the
// worker transcribes it on the device. The temporary folder stays empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// "he was not an ill disposed young man", read aloud, from Debian's
// recogniser test data. (The recogniser hears too little in synthetic speech.)
constexpr const char* kSpeech =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

class ListenToAudio : public ::testing::Test {
 protected:
  void start(const json& scene, bool audio) {
    fs::create_directory(folder.file("tmp"));
    std::ofstream(folder.file("scene.json")) << scene.dump();
    std::map<std::string, std::string> env = {
        {"NURLO_SCENE", folder.file("scene.json")}, {"QORVEL_CONFIRM", "allow"}, {"TMPDIR", folder.file("tmp")}};
    if (audio) env["QORVEL_AUDIO"] = "1";
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = env});
    worker->request("initialize", initializeParams());
  }

  // Listening and decoding take a while on a busy machine: wait up to a minute.
  ToolReply listen(json arguments) {
    ToolReply reply = callTool(*worker, "listen_to_audio", std::move(arguments), std::chrono::seconds(60));
    EXPECT_TRUE(fs::is_empty(folder.file("tmp")));
    return reply;
  }

  TempDir folder;
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(ListenToAudio, TranscribesWhatThePlayingSpeechSays) {
  start({{"systemAudio", {{"sound", kSpeech}}}}, true);
  ToolReply reply = listen({{"seconds", 3}});
  EXPECT_FALSE(reply.isError);
  const std::string heading = "Transcript of 3s of system audio:\n\n";
  ASSERT_TRUE(reply.text.starts_with(heading)) << reply.text;
  const std::string transcript = " " + reply.text.substr(heading.size()) + " ";
  bool heard = false;
  for (const char* word : {"was", "not", "ill", "disposed", "young", "man"})
    heard = heard || transcript.find(" " + std::string(word) + " ") != std::string::npos;
  EXPECT_TRUE(heard) << transcript;

  EXPECT_EQ(listen({{"seconds", 1}, {"locale", "fr-FR"}}).text,
            "No speech recogniser exists for fr-FR. Pass a different locale, for example en-US.");
}

TEST_F(ListenToAudio, NothingPlayingIsNoAudioAtAll) {
  start(json::object(), true);
  EXPECT_EQ(listen({{"seconds", 1}}).text,
            "Captured no audio at all. Nothing was playing, or the output is routed to a device this cannot see.");
}

TEST_F(ListenToAudio, SwitchedOffItRecordsNothing) {
  start({{"systemAudio", {{"sound", kSpeech}}}}, false);
  ToolReply reply = listen({{"seconds", 1}});
  EXPECT_TRUE(reply.isError);
  EXPECT_TRUE(reply.text.starts_with("Policy denied this action: Audio capture is disabled. Restart with "
                                     "QORVEL_AUDIO=1 or set capabilities.audio to true.\n\n"))
      << reply.text;
}

}  // namespace
}  // namespace nurlo::testing

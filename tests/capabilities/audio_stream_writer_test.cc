/*
 * Feeds buffers to an AudioStreamWriter as an audio stream would and then looks at the file on
 * disk. The first usable buffer creates the file and sets its format, finish closes the recording,
 * and the first failure is kept as the reason.
 */
#include "capabilities/audio_stream_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/audio_samples.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

namespace fs = std::filesystem;

// The buffer is a view of the samples and holds no copy, so the vector must live as long as the
// buffer is used.
AudioSampleBuffer stereo(const std::vector<float>& samples, double rate = 48'000) {
  return {true, AudioFormat{rate, 2}, std::span<const float>(samples)};
}

TEST(AudioStreamWriter, WritesAPrivateFileOfTheFirstBuffersFormat) {
  TempDir folder;
  const std::string path = folder.file("take.caf");
  // Two channels of 4,800 frames. Of the five buffers sent, two are written, which makes 9,600
  // frames.
  const std::vector<float> samples(2 * 4'800, 0.5f);
  {
    AudioStreamWriter writer(path);
    writer.didOutputAudio({false, AudioFormat{48'000, 2}, std::span<const float>(samples)});  // not valid
    writer.didOutputAudio({true, std::nullopt, std::span<const float>(samples)});              // no format
    writer.didOutputAudio(stereo(samples, 44'100));
    writer.didOutputAudio(stereo(samples, 44'100));
    writer.finish();
    writer.didOutputAudio(stereo(samples, 44'100));  // after the end: dropped
    EXPECT_EQ(writer.writtenFrames(), 9'600);
    EXPECT_EQ(writer.sampleRate(), 44'100);
    EXPECT_FALSE(writer.firstFailure());
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto read = AudioSamples::readFile(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->frameCount(), 9'600);
  EXPECT_EQ(read->channelCount, 2);
  EXPECT_EQ(read->sampleRate, 44'100);
}

TEST(AudioStreamWriter, NeverWritesThroughALinkOrOverAFileAndKeepsTheFirstFailure) {
  TempDir folder;
  std::ofstream(folder.file("victim")) << "keep me";
  fs::create_symlink(folder.file("victim"), folder.file("link.caf"));
  const std::vector<float> samples(2 * 480, 0.5f);
  // A link and a plain file are both refused as already existing. The "later" error then must not
  // replace that first reason.
  for (const char* name : {"link.caf", "victim"}) {
    AudioStreamWriter writer(folder.file(name));
    writer.didOutputAudio(stereo(samples));
    writer.didStopWithError("later");
    writer.finish();
    EXPECT_EQ(writer.writtenFrames(), 0);
    EXPECT_EQ(writer.firstFailure(), "File exists") << name;
  }
  std::ifstream victim(folder.file("victim"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep me");

  AudioStreamWriter writer(folder.file("take.caf"));
  // The samples are an error here instead of data, and its text becomes the first failure.
  writer.didOutputAudio({true, AudioFormat{48'000, 2}, std::unexpected(std::string("no buffer list"))});
  writer.didStopWithError("interrupted");
  EXPECT_EQ(writer.firstFailure(), "no buffer list");
}

}  // namespace
}  // namespace nurlo::testing

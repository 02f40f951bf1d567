/*
 * Turns a recorded speech file into one final text, delivered from a worker thread.
 * recognizeFile() makes a task whose thread starts at once; run() gets 16-bit samples from
 * decoderInput(), passes them to decode() and hands the text, or the first error met, to the
 * handler. Two signals end a task early: the stop token breaks off decoding between chunks, while
 * cancelled_, guarded by lock_, keeps the handler from being called.
 */
#include "platform/pocketsphinx_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pocketsphinx_library.h"
#include "support/audio_samples.h"
#include "support/thread_annotations.h"

namespace nurlo {
namespace {

constexpr const char* kModelFolder = "/usr/share/pocketsphinx/model/en-us";
constexpr double kDecoderRate = 16'000;
constexpr size_t kChunk = 4'096;  // samples handed to the decoder at a time

std::expected<std::vector<int16_t>, std::string> decoderInput(const std::string& path) {
  auto read = AudioSamples::readFile(path);
  if (!read) return std::unexpected(read.error());
  auto mono = read->converted(kDecoderRate, 1);
  if (!mono) return std::unexpected(mono.error());
  std::vector<int16_t> samples(mono->interleaved.size());
  // Clamping comes before scaling so that a sample beyond full scale cannot overflow 16 bits: 1.5
  // becomes 32767, 0.5 becomes 16384 and -1.0 becomes -32767.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(mono->interleaved[i], -1.0f, 1.0f) * 32767.0f));
  return samples;
}

// The best hypothesis of the whole recording; none when stopped.
std::expected<std::optional<std::string>, std::string> decode(const std::vector<int16_t>& samples,
                                                              std::stop_token stop) {
  const auto& sphinx = PocketsphinxLibrary::shared();
  if (!sphinx) return std::unexpected(sphinx.error());
  const std::string folder = kModelFolder;
  cmd_ln_t* config = sphinx->configInit(nullptr, sphinx->args(), 1, "-hmm", (folder + "/en-us").c_str(), "-lm",
                                        (folder + "/en-us.lm.bin").c_str(), "-dict",
                                        (folder + "/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) return std::unexpected("the recogniser's settings were refused");
  ps_decoder_t* decoder = sphinx->init(config);
  if (!decoder) {
    sphinx->configFree(config);
    return std::unexpected("the US English model in " + folder + " could not be loaded");
  }
  std::optional<std::string> text;
  if (sphinx->startUtterance(decoder) >= 0) {
    bool stopped = false;
    // 10,000 samples go in as 4,096, 4,096 and 1,808. The stop is looked at before each chunk, so
    // during this loop it waits at most for the chunk in hand.
    for (size_t at = 0; at < samples.size(); at += kChunk) {
      if (stop.stop_requested()) {
        stopped = true;
        break;
      }
      sphinx->processRaw(decoder, samples.data() + at, std::min(kChunk, samples.size() - at), 0, 0);
    }
    sphinx->endUtterance(decoder);
    if (!stopped) {
      int32 score = 0;
      const char* hypothesis = sphinx->hypothesis(decoder, &score);
      // A null hypothesis becomes an empty text, which keeps "nothing was heard" apart from the
      // unset text left by a stop or a failed start.
      text = hypothesis ? hypothesis : "";
    }
  }
  sphinx->free(decoder);
  sphinx->configFree(config);
  if (!text && !stop.stop_requested()) return std::unexpected("the recogniser could not start");
  return text;
}

class PocketsphinxTask final : public SpeechRecognitionTask {
 public:
  PocketsphinxTask(std::string path, SpeechResultHandler handler)
      : handler_(std::move(handler)), worker_([this, path = std::move(path)](std::stop_token stop) { run(path, stop); }) {}

  // The flag goes up before the stop, so a result that is just ready is dropped. The thread is
  // joined when worker_ is destroyed, so destruction waits for run() to return.
  ~PocketsphinxTask() override {
    cancel();
    worker_.request_stop();
  }

  void cancel() override {
    MutexLock guard(lock_);
    cancelled_ = true;
  }

 private:
  void run(const std::string& path, std::stop_token stop) {
    std::expected<SpeechRecognitionResult, std::string> outcome;
    if (auto samples = decoderInput(path); !samples) {
      outcome = std::unexpected(samples.error());
    } else if (auto text = decode(*samples, stop); !text) {
      outcome = std::unexpected(text.error());
    } else if (!*text) {
      return;
    } else {
      outcome = SpeechRecognitionResult{**text, true};
    }
    // The handler runs with the lock held: once cancel() has returned on another thread, no call
    // is under way and none will follow.
    MutexLock guard(lock_);
    if (!cancelled_) handler_(std::move(outcome));
  }

  Mutex lock_;
  bool cancelled_ GUARDED_BY(lock_) = false;
  SpeechResultHandler handler_ GUARDED_BY(lock_);
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace

std::unique_ptr<SpeechRecognitionTask> PocketsphinxRecognizer::recognizeFile(const std::string& path, bool, bool,
                                                                            SpeechResultHandler handler) {
  return std::make_unique<PocketsphinxTask>(path, std::move(handler));
}

}  // namespace nurlo

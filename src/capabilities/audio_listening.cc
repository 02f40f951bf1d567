/*
 * Records what the machine plays into a temporary file, has that file transcribed, and turns the
 * outcome into reply text. The first overload picks the system's temporary folder and hands over
 * to the second. That one checks the opt-in, bounds the length and names the file, then runs the
 * record and transcribe steps in a helper. The helper may return early at several points, so the
 * file is deleted by its caller, after the reply has been built.
 */
#include "capabilities/audio_listening.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "capabilities/speech_transcription.h"
#include "capabilities/system_audio_recording.h"
#include "config/server_config.h"
#include "cursor/agent_cursor.h"
#include "session/session_manager.h"
#include "support/ascii_text.h"

namespace nurlo {
namespace {

constexpr double kDefaultSeconds = 10;
constexpr double kShortest = 1;
constexpr double kLongest = 60;
constexpr double kTranscriptionTimeout = 60;

ToolText captureFailureReply(const AudioCaptureError& error) {
  switch (error.kind) {
    case AudioCaptureError::Kind::noDisplay:
      return ToolText::failed("No display is available to attach an audio capture to.");
    case AudioCaptureError::Kind::nothingCaptured:
      return ToolText::failed(
          "Captured no audio at all. Nothing was playing, or the output is routed to a device this cannot see.");
    case AudioCaptureError::Kind::streamFailed:
      return ToolText::failed("System audio capture failed: " + error.description +
                              ". This needs Screen Recording permission for the app that started this server, in "
                              "System Settings, then Privacy & Security.");

    case AudioCaptureError::Kind::cancelled:
      return ToolText::failed("Listening was cancelled.");
  }
  // Reached when the kind matches no case above, so the caller still gets a reply with the
  // description in it.
  return ToolText::failed("System audio capture failed: " + error.description);
}

std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

ToolText listen(double seconds, const std::optional<std::string>& locale, std::stop_token stop,
                   const std::string& path) {
  // Cut towards zero, not rounded, for the messages: 2.7 seconds reads as "2s". The recording
  // itself gets the full 2.7.
  const std::string whole = std::to_string(static_cast<long long>(std::trunc(seconds)));
  setStatus("🎧 Listening for " + whole + "s");
  auto recording = recordSystemAudio(seconds, path, stop);
  if (!recording) return captureFailureReply(recording.error());

  setStatus("📝 Transcribing");
  auto transcript = transcribeAudioFile(path, locale, kTranscriptionTimeout);
  if (!transcript) return ToolText::failed(transcript.error().message());
  std::string text(AsciiText::trimmed(*transcript));
  if (!text.empty()) return "Transcript of " + whole + "s of system audio:\n\n" + text;
  // The buffers' own rate, whatever the capture was asked for.
  const double captured = static_cast<double>(recording->frames) / recording->sampleRate;
  // Frames over rate gives the real length, so 220500 frames at 44100 reads as "5.0s" even when 10
  // seconds were asked for. The gap tells the reader that part of the time had no audio.
  return "Listened for " + whole + "s and captured " + oneDecimal(captured) + "s of audio, but found no speech in it.";
}

}  // namespace

ToolText listenToSystemAudio(std::optional<double> seconds, const std::optional<std::string>& locale,
                                std::stop_token stop) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // The error_code overload reports a missing temporary folder here instead of throwing.
  if (error) folder = "/tmp";
  return listenToSystemAudio(seconds, locale, std::move(stop), folder.string());
}

ToolText listenToSystemAudio(std::optional<double> seconds, const std::optional<std::string>& locale,
                                std::stop_token stop, const std::string& temporaryFolder) {
  // The opt-in is checked before a path is made or a capture begins, so a refusal leaves nothing
  // behind.
  if (!activeConfig().policy.audioEnabled) {
    return ToolText::refused(
        "Audio capture is switched off. It is opt-in because it records everything this Mac plays, including "
        "calls and other people's voices. To enable it, restart the server with QORVEL_AUDIO=1 or set "
        "capabilities.audio to true in ~/.nurlo/config.json.");
  }
  // An absent length becomes 10, 0.2 becomes 1 and 300 becomes 60.
  const double length = std::clamp(seconds.value_or(kDefaultSeconds), kShortest, kLongest);
  // A fresh UUID for each call keeps two calls running at once from sharing a recording.
  const std::string path =
      (std::filesystem::path(temporaryFolder) / ("nurlo-listen-" + newUUID() + ".caf")).string();
  // The reply is held instead of returned directly, so that the removal below runs for each of the
  // helper's outcomes.
  ToolText reply = listen(
length, locale, std::move(stop), path);
  // Without an error_code, remove would throw when the deletion fails. A file that was never
  // created is no error to it.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return reply;
}

}  // namespace nurlo

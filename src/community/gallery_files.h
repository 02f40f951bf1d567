// The layouts of the gallery folder's three files: compact JSON arrays with
// dates as UTC date-time text to the whole second.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/gallery_post.h"

namespace nurlo::GalleryFiles {

// A report as stored: the reason is kept as whatever text the file holds.
struct StoredReport {
  std::string postID;
  std::string reason;
  std::chrono::system_clock::time_point at;

  bool operator==(const StoredReport&) const = default;
};

// Each decoder gives none when any element lacks a key or has a value of
// another type (a date that is not date-time text included): one bad element
// makes the whole file unreadable.
std::optional<std::vector<kit::GalleryPost>> decodePosts(const std::string& bytes);
std::string encodePosts(const std::vector<kit::GalleryPost>& posts);

std::optional<std::vector<StoredReport>> decodeReports(const std::string& bytes);
std::string encodeReports(const std::vector<StoredReport>& reports);

std::optional<std::vector<std::string>> decodeBlocks(const std::string& bytes);
std::string encodeBlocks(const std::vector<std::string>& creatorIDs);

}  // namespace nurlo::GalleryFiles

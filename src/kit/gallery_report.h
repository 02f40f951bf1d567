// One report of a gallery post.
#pragma once

#include <chrono>
#include <string>

#include "kit/gallery_report_reason.h"

namespace nurlo::kit {

struct GalleryReport {
  std::string postID;
  GalleryReportReason reason = GalleryReportReason::other;
  std::chrono::system_clock::time_point at;

  bool operator==(const GalleryReport&) const = default;
};

}  // namespace nurlo::kit

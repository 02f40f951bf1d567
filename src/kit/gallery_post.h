// One published workflow in the local gallery.
#pragma once

#include <chrono>
#include <string>

namespace nurlo::kit {

struct GalleryPost {
  std::string id;
  std::string creatorID;
  std::string creatorName;  // the creator's display name when publishing
  std::string title;
  std::string body;
  std::chrono::system_clock::time_point createdAt;

  bool operator==(const GalleryPost&) const = default;
};

}  // namespace nurlo::kit

// Why a gallery post is reported, in the order the report sheet lists them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class GalleryReportReason { spam, harassment, illegal, other };

std::string_view toString(GalleryReportReason reason);
// The raw text exactly; a label or "Spam" gives none.
std::optional<GalleryReportReason> galleryReportReasonFrom(std::string_view text);
std::string_view label(GalleryReportReason reason);
const std::vector<GalleryReportReason>& galleryReportReasons();

}  // namespace nurlo::kit

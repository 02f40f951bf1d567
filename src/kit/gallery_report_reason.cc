/*
 * Converts report reasons to and from their raw texts and labels through one table, and lists them
 * for display.
 */
#include "kit/gallery_report_reason.h"

namespace nurlo::kit {
namespace {

struct Row {
  GalleryReportReason reason;
  std::string_view raw;
  std::string_view label;
};

// Rows must stay in enum order, because toString and label use the enum value as the index; the
// text lookup compares row by row instead.
constexpr Row kRows[] = {
    {GalleryReportReason::spam, "spam", "Spam or misleading"},
    {GalleryReportReason::harassment, "harassment", "Harassment or hate"},
    {GalleryReportReason::illegal, "illegal", "Illegal or dangerous"},
    {GalleryReportReason::other, "other", "Something else"},
};

}  // namespace

std::string_view toString(GalleryReportReason reason) { return kRows[static_cast<size_t>(reason)].raw; }

std::optional<GalleryReportReason> galleryReportReasonFrom(std::string_view text) {
  for (const Row& row : kRows)
    if (row.raw == text) return row.reason;
  return std::nullopt;
}

std::string_view label(GalleryReportReason reason) { return kRows[static_cast<size_t>(reason)].label; }

// Built on the first call and shared afterwards. The list is separate from the table, so a new
// reason must be added to both.
const std::vector<GalleryReportReason>& galleryReportReasons() {
  static const std::vector<GalleryReportReason> all = {GalleryReportReason::spam, GalleryReportReason::harassment,
                                                       GalleryReportReason::illegal, GalleryReportReason::other};
  return all;
}

}  // namespace nurlo::kit

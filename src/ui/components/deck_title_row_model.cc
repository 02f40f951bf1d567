/*
 * Works out the row's values once, at construction; nothing here updates them when the client
 * count changes later.
 */
#include "ui/components/deck_title_row_model.h"

namespace nurlo::ui {

DeckTitleRowModel::DeckTitleRowModel(int connectedCount, bool chatAvailable, bool hasChatAction)
    : chipText(clientCountText(connectedCount)), showsChat(chatAvailable && hasChatAction) {}

std::string DeckTitleRowModel::clientCountText(int connectedCount) {
  if (connectedCount == 0) return "No clients";
  if (connectedCount == 1) return "1 client";
  // From two up the plural form fits.
  return std::to_string(connectedCount) + " clients";
}

}  // namespace nurlo::ui

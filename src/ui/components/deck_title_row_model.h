// What the title row shows: the client chip's text and whether it offers
// the Chat button.
#pragma once

#include <string>

namespace nurlo::ui {

struct DeckTitleRowModel {
  DeckTitleRowModel(int connectedCount, bool chatAvailable, bool hasChatAction);

  static std::string clientCountText(int connectedCount);  // "No clients", "1 client", "12 clients"

  std::string chipText;
  bool showsChat;  // only with both the flag and the callback
};

}  // namespace nurlo::ui

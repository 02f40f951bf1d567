// The launch agent that starts a worker at login, and the support folder.
#pragma once

namespace nurlo {

// Moves ~/.qorvel to ~/.nurlo when only the old folder exists.
void migrateLegacySupportDirectory();

}  // namespace nurlo

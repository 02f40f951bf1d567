// ICU builds its data tables (locale, normaliser, character breaks, case
// mapping) once, on first use, behind a guard inside the library that the
// thread sanitizer cannot see. Building them before any other thread starts
// means no two threads ever meet at that guard, so the sanitizer has nothing
// to misread as a race.
#pragma once

namespace nurlo::IcuStartup {

// Call once, early in main, while the process has one thread.
void initialize();

}  // namespace nurlo::IcuStartup

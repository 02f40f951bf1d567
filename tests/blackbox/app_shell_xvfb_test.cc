// The application role on a virtual X display, driven from outside through
// AT-SPI and xdotool by tests/blackbox/app_shell_xvfb.py. Each scenario runs
// on its own display and session bus: first start and onboarding; a worker's
// confirmations answered by key, a card that stays under the pointer
// while more questions arrive, and the emergency stop; saved flows renamed
// and deleted; true status on Live and a long grant's scope read whole; the
// status item in a tray; a high-risk card's grants given by a click, and a
// Shell card's code box holding long commands whole; a flow's fields stored
// as shown when left or run; a card's facts read with their labels, Escape
// leaving it, and Live's hero naming the asker with its own clock; a
// replayed flow's burst offering no flow it cannot make; a burst's calls of
// one second newest first, each saying the start of its result; every button
// a pointer's target tall, every title and status word readable; a copy
// step naming both its places, its title level with the others', and a run
// held by the emergency stop shown as stopped; every button labelled by a
// symbol alone, and Live's Start, readable; the onboarding's words readable
// on every step; boxes and fields on the deck's themed grounds; a Shell
// command's lines marked wherever they break inside a word; the focus kept
// near the control that went, and its ring whole around the control; an
// alert's text in a readable column; Live's objects kept while what they
// show stands; a card opened or brought back above the main window with
// the keyboard; the emergency stop's chord typed on the display; every
// field's edge readable in light and dark; flows read as a list's items
// and their merge controls as check boxes, and a card's Risk and
// Reversible labelled by their captions; a first question's card above the
// onboarding, answering nothing while it cannot be seen, with and without a
// window manager; the onboarding back above the main window once a
// question asked during it is answered, with and without a window manager;
// and the keyboard given back to the main window when a sheet or a card
// closes, and kept on a client's row through its Connect and a refresh; Live's orb drawing nothing while the main window
// is covered; a plain card on a 1280x720 screen as tall as what it holds,
// with nothing to scroll; a refresh telling a screen reader of no name that
// did not change; a card whose asker ended, by a stop signal or killed, gone
// within 2 s for the next worker's, placed on a 1366x768 screen as a new
// sheet is; a question of one 400 kB word, or of a 64 kB or 4 kB path,
// shown at little cost with the application then at rest, its answers and
// grant link inside the card, the URL's preview one focused object; a
// card's text holding a right-to-left override read with its marks and in
// the order it runs, light and dark; a Shell command padded with a run of
// blanks showing what follows it in the box's view, the padding counted; a model reply of one
// 900,000-letter word or 60 kB in three scripts shown, and the chat opened
// again over it, with under a second of the main thread, a worker's card
// shown meanwhile; a suspended
// asker's card offering no Allow while the stop is on; a listener client's
// card gone with its connection, its write undone even when an answer comes;
// reading the mailbox costing what changes, so 2,000 files of ended askers or
// 16 questions of a 4 MB URL leave the idle application near its figure with
// none; a card that stays and answers when the main window closes, with and
// without a window manager, and a question that reaches the user once the
// runtime folder or ~/.nurlo is moved aside; the onboarding's Skip closing it
// at once while another process holds ~/.nurlo locked, the setting saved
// once the lock is free; a question naming an application by 3.9 MB
// refused without the main thread, one of 64 KiB asked at a path's cost;
// a client named with 100 wide letters leaving Live, Activity and Clients
// within the least window; flows a client renamed with hidden characters
// listed with each as its mark, and one of 3.9 MB by its start; a client's call of a 4 MB argument, or a
// capture of one left on disk, costing the window nothing it can see; a
// question that cannot be put where the application reads it refused at
// once in words that say so, and asked again once the application's look
// has mended the path; the card above the More sheet and an alert opened
// before it and over it, answered by a click, with and without a window
// manager; 400 chat exchanges whose last hundred take the main thread
// what the first did; typing meant for the More sheet's form or Activity's
// Filter, as a card comes or while it waits, allowing nothing, with and
// without a window manager; a held-press card allowing nothing by key or
// click, its session grant given by a held press; a Shell command whose
// tail follows 300 drawn lines shown in the box's view or its length said; the title row, Live
// and the Clients tab counting two HTTP clients and a worker alike beside the
// assistant; the Ollama row's Connect with a refusing ollmcp and with none
// saying so, its row still not set up, trying again when pressed again; the
// row saying it asks a slow ollmcp, whose run a second press does not
// repeat, and whose hidden characters and long word show marked and
// wrapped, every Connect inside the window; a
// pile of 200 pending captures costing the start what their rows cost; a
// card that takes the keyboard back from the More sheet, the keyboard
// anywhere inside it, allowing nothing by Ctrl+Return at once, with and
// without a window manager; a held-press card allowing nothing by any
// accessibility action, a held key or a press begun before it showed; a
// press begun on any allow of a held-press card in its first half second,
// held on, giving nothing; a long command's length, or its parts' steps,
// seen on a 1280x720 card without a scroll; and a card coming while a person
// types in another program's window leaving them the keyboard, and taking
// keys once they click it, its first click no answer, with and without a
// window manager.
// The screenshots go beside the widget tests' offscreen ones, named xvfb-*.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class AppShellUnderXvfb : public ::testing::TestWithParam<const char*> {};

TEST_P(AppShellUnderXvfb, Scenario) {
  for (const char* program : {"Xvfb", "xdotool", "xwininfo", "trayer", "dbus-run-session"}) {
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
  }
  if (std::string(GetParam()).ends_with("_openbox") && !onPath("openbox")) {
    GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
  }
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const std::string screenshots = (fs::path(nurlo::testing::nurloBinary()).parent_path() / "screenshots").string();
  // exec: the script then is this process's child and ends with it.
  const std::string command = std::string("exec /usr/bin/python3 ") + nurlo::testing::testSourceDir() + "/blackbox/app_shell_xvfb.py " +
                              nurlo::testing::nurloBinary() + " " + screenshots + " " + GetParam() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << output;
  // What failed goes first: a long run's log may be cut where it is shown.
  std::string failed;
  for (size_t at = output.find("FAILED:"); at != std::string::npos; at = output.find("FAILED:", at + 1)) {
    failed += output.substr(at, output.find('\n', at) - at) + "\n";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << failed << output;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AppShellUnderXvfb,
                         ::testing::Values("onboarding", "confirmations", "flows", "status", "tray", "layout",
                                           "cards", "keyboard", "edits", "questions", "replay", "activity",
                                           "readable", "flow_steps", "symbols", "onboarding_words",
                                           "surfaces", "shell_wrap", "focus", "rings", "live", "long_texts",
                                           "card_on_top", "stop_chord", "field_edges", "roles", "pages",
                                           "first_question", "first_question_openbox", "onboarding_question",
                                           "onboarding_question_openbox", "keyboard_back", "clients_keyboard",
                                           "clients_keyboard_openbox",
                                           "orb_covered", "card_fits", "quiet_refresh", "gone_asker",
                                           "long_word", "long_reply", "hidden_marks", "padded_commands", "stopped_asker",
                                           "stopped_listener",
                                           "gone_listener", "mailbox_cost", "unseen_question",
                                           "unseen_question_openbox", "saved_under_lock", "long_names",
                                           "wide_names", "flow_names", "capture_cost", "unasked_question",
                                           "card_above_windows", "card_above_windows_openbox", "chat_cost",
                                           "stray_keys", "stray_keys_openbox", "held_grants", "long_commands",
                                           "client_counts", "ollama_connect", "ollama_asking", "capture_pile", "saved_pile",
                                           "rearmed",
                                           "rearmed_openbox", "held_only", "held_up_as_it_came",
                                           "held_up_as_it_came_openbox", "held_up_click", "scope_keys", "stray_clicks", "stray_clicks_openbox", "held_keys",
                                           "held_keys_openbox", "keyboard_elsewhere", "keyboard_elsewhere_openbox",
                                           "early_holds", "early_holds_openbox"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace nurlo::testing

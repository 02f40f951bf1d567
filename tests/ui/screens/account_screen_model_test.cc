// The Account section's calls, the password that does not outlive its use,
// and the delete confirmation.
#include "ui/screens/account_screen_model.h"

#include <gtest/gtest.h>

#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/scripted_agent_service.h"

namespace nurlo::ui {
namespace {

using Strings = std::vector<std::string>;

kit::AccountSnapshot ana() { return {"id-ana", "Ana", "ana@example.com", {}}; }

// The screen clears nothing as it sends: a refused attempt leaves every
// field as typed, so the user mends one and tries again.
TEST(AccountScreenModel, ButtonsSendTheFieldsAsTypedAndClearNothing) {
  struct Case {
    const char* button;
    const char* name;
    const char* email;
    const char* password;
    const char* call;
  };
  // Spaces, capitals and empty fields reach the service untouched, and the five-letter "short" is
  // sent as well: the model checks nothing itself. Signing in leaves the name out of the call even
  // when one is typed.
  const Case cases[] = {
      {"create", "", "", "", "registerAccount [] [] []"},
      {"create", " Ana ", "Ana@Example.com ", "hunter22x", "registerAccount [ Ana ] [Ana@Example.com ] [hunter22x]"},
      {"signIn", "Ana", "ana@example.com", "short", "loginAccount [ana@example.com] [short]"},
      {"signIn", "", "", "", "loginAccount [] []"},
  };
  for (const auto& c : cases) {
    ScriptedAgentService service;
    AccountScreenModel model(service);
    model.name = c.name;
    model.email = c.email;
    model.setPassword(c.password);
    // The std::string makes this compare the text; two const char pointers would be compared by
    // address.
    if (std::string(c.button) == "create")
      model.createAccount();
    else
      model.signIn();
    EXPECT_EQ(service.calls, (Strings{c.call}));
    // A refusal is played by setting the error while nobody is signed in. Reconciling then finds
    // the same signed-out state as before, so it has no reason to drop the password.
    service.communityError = "Password must be at least 8 characters.";
    model.reconcile();
    EXPECT_EQ(model.password(), c.password) << c.call;
    EXPECT_EQ(model.name, c.name);
    EXPECT_EQ(model.email, c.email);
  }
}

TEST(AccountScreenModel, SigningOutClearsThePasswordButKeepsNameAndEmail) {
  ScriptedAgentService service;
  service.signedIn = ana();
  AccountScreenModel model(service);
  model.name = "Ana";
  model.email = "ana@example.com";
  model.setPassword("typed again");
  // The test calls no reconcile after this, so signOut has to empty the password itself and not
  // wait for the service to announce the change.
  model.signOut();
  EXPECT_EQ(service.calls, (Strings{"logoutAccount"}));
  EXPECT_EQ(model.password(), "");
  EXPECT_EQ(model.name, "Ana");
  EXPECT_EQ(model.email, "ana@example.com");
}

// The password lives until it has signed in, and never past the account:
// a signed-out Mac offers no one-click sign-in.
TEST(AccountScreenModel, SigningInOrOutTakesThePasswordWithIt) {
  // What clears the password is a change between signed out and signed in, seen from one reconcile
  // to the next. Here the states run none, none, Ana, none: the first reconcile keeps the password
  // and the other two clear it.
  ScriptedAgentService service;
  AccountScreenModel model(service);
  model.setPassword("still signed out");
  model.reconcile();
  EXPECT_EQ(model.password(), "still signed out") << "nothing signed in or out";
  service.signedIn = ana();
  model.reconcile();
  EXPECT_EQ(model.password(), "") << "signed in";
  // Typed after the sign-in was noticed, so only the sign-out that follows can clear it.
  model.setPassword("typed while signed in");
  service.signedIn.reset();  // deleted, or signed out elsewhere
  model.reconcile();
  EXPECT_EQ(model.password(), "");
}

TEST(AccountScreenModel, DeleteAsksFirstAndCancelCallsNothing) {
  ScriptedAgentService service;
  service.signedIn = ana();
  AccountScreenModel model(service);
  // Asking only raises the flag. Cancelling and confirming both lower it, and of the three only
  // confirming reaches the service, which is why the calls are checked after each step.
  model.askToDelete();
  EXPECT_TRUE(model.confirmingDelete());
  EXPECT_TRUE(service.calls.empty());
  model.cancelDelete();
  EXPECT_FALSE(model.confirmingDelete());
  EXPECT_TRUE(service.calls.empty());
  model.askToDelete();
  model.confirmDelete();
  EXPECT_FALSE(model.confirmingDelete());
  EXPECT_EQ(service.calls, (Strings{"deleteAccount"}));
}

TEST(AccountScreenModel, ErrorLineIsTheServicesCommunityError) {
  ScriptedAgentService service;
  AccountScreenModel model(service);
  EXPECT_EQ(model.errorLine(), std::nullopt);
  // Set after the model was built: the line is read from the service when asked for, not kept from
  // construction.
  service.communityError = "Password must be at least 8 characters.";
  EXPECT_EQ(model.errorLine(), "Password must be at least 8 characters.");
}

TEST(AccountScreenModel, OverThePreviewServiceTheFormTurnsIntoTheAccount) {
  MockAgentService service(kit::AgentStatus::ready);
  AccountScreenModel model(service);
  // The model is told of changes from outside. Without this subscription nothing here would call
  // reconcile, and the password would outlast the sign-in checked below.
  service.subscribe([&] { model.reconcile(); });
  EXPECT_EQ(model.account(), std::nullopt);
  model.name = "Ana";
  model.email = "ana@example.com";
  model.setPassword("correct horse");
  model.createAccount();
  MainQueue::drain();  // the service publishes on the main queue
  ASSERT_TRUE(model.account().has_value());
  EXPECT_EQ(model.account()->displayName, "Ana");
  EXPECT_EQ(model.password(), "") << "signed in with it";
  model.setPassword("typed while signed in");
  model.signOut();
  // Checked without draining the queue again: the account and the password are gone as soon as
  // signOut returns.
  EXPECT_EQ(model.account(), std::nullopt);
  EXPECT_EQ(model.password(), "");
  EXPECT_EQ(model.name, "Ana");
}

}  // namespace
}  // namespace nurlo::ui

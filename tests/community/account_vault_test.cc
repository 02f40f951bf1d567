/*
 * Drives AccountVault against real files in a temporary folder and checks both what its calls
 * return and what they leave in registry.json and session.json. Some tests build accounts through
 * registerAccount; others write the JSON by hand first, to reach stored forms that registration
 * doesn't produce. A second AccountVault on the same folder stands for a restarted process,
 * because the signed-in account is found again from the session's address and the registry. Most
 * tests sign in or out in sequence on one vault, so the order of their steps matters.
 */
#include "community/account_vault.h"

#include <gtest/gtest.h>
#include <openssl/base64.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "community/account_registry_file.h"
#include "community/password_kdf.h"
#include "support/file_io.h"
#include "testing/pipe_wait_probe.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using Kind = AccountVaultError::Kind;

// Base64 turns four characters into at most three bytes, so a buffer as long as the text is large
// enough and is cut to the decoded length afterwards. Malformed text fails the test without
// stopping it.
std::vector<uint8_t> fromBase64(const std::string& text) {
  std::vector<uint8_t> bytes(text.size());
  size_t length = 0;
  EXPECT_TRUE(EVP_DecodeBase64(bytes.data(), &length, bytes.size(), reinterpret_cast<const uint8_t*>(text.data()),
                               text.size()));
  bytes.resize(length);
  return bytes;
}

// EVP_EncodeBlock writes four characters for every three bytes begun, plus a terminating zero that
// its return value leaves out. The buffer has room for both: 32 bytes need 44 characters and the
// zero, and get 68. The resize then drops the zero and the rest.
std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.size() * 2 + 4, '\0');
  text.resize(EVP_EncodeBlock(reinterpret_cast<uint8_t*>(text.data()), bytes.data(), bytes.size()));
  return text;
}

// The mask removes the file type bits but keeps setuid, setgid and sticky, so a comparison with
// 0600 also shows that those are unset.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The files in the folder whose name starts with the prefix.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
  // Subfolders aren't searched and the order of the entries is unspecified, so check the count
  // before taking the first one.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().string());
  return found;
}

class AccountVaultTest : public ::testing::Test {
 protected:
  // Has to stay ahead of the paths: members are initialised in the order they are declared, and
  // the paths are built from this one.
  testing::TempDir temp;
  std::string folder = temp.file("home/.nurlo/account");
  std::string registry = folder + "/registry.json";
  std::string session = folder + "/session.json";

  // Reads the file again on each call, so it shows what is on disk now. The read is dereferenced
  // unchecked, so the registry must exist by then.
  nlohmann::json storedRegistry() const { return nlohmann::json::parse(*FileIO::read(registry)); }
};

TEST(PasswordKDF, ScryptMatchesKnownAnswersAtTheStatedCost) {
  // RFC 7914's third vector (first 32 bytes), and one made with the cost new
  // digests use, so that a lowered cost cannot pass unnoticed.
  const std::string rfcSalt = "SodiumChloride";
  // Comparing 32 bytes of a longer vector works because scrypt ends in PBKDF2, whose shorter
  // outputs are prefixes of its longer ones.
  auto rfc = PasswordKDF::derive("pleaseletmein", {reinterpret_cast<const uint8_t*>(rfcSalt.data()), rfcSalt.size()},
                                 "scrypt:N=16384,r=8,p=1");
  ASSERT_TRUE(rfc);
  EXPECT_EQ(base64(*rfc), "cCO9yzr9c0hGHAbNgf046/2o+7qQT44+qbVD9lRdofI=");

  EXPECT_EQ(PasswordKDF::current(), "scrypt:N=131072,r=8,p=1");
  std::vector<uint8_t> salt(16);
  // Counts 0 to 15, a fixed salt that makes the digest below reproducible.
  for (size_t index = 0; index < salt.size(); ++index) salt[index] = static_cast<uint8_t>(index);
  auto digest = AccountVault::hash("correct horse", salt);
  ASSERT_TRUE(digest);
  EXPECT_EQ(base64(*digest), "TGvJUUU1CgfkAA5rR1GVoLnHJ8JaBRe7wqx27cEOQmw=");

  // Names we do not know, and costs beyond what a sign-in may spend, give none.
  for (const char* kdf : {"argon2id", "scrypt:N=131072,r=8", "scrypt:N=131073,r=8,p=1", "scrypt:N=1073741824,r=8,p=1",
                          "scrypt:N=16384,r=8,p=1000", "scrypt:N=16384,r=8,p=1 "})
    EXPECT_FALSE(PasswordKDF::derive("pw", salt, kdf)) << kdf;
  // The bounds around the current cost, both ways: scrypt's interactive
  // minimum at the least, twice the memory or the work at the most.
  const std::pair<const char*, bool> costs[] = {
      {"scrypt:N=16384,r=8,p=1", true},   {"scrypt:N=131072,r=8,p=1", true}, {"scrypt:N=262144,r=8,p=1", true},
      {"scrypt:N=131072,r=8,p=2", true},  {"scrypt:N=2048,r=64,p=1", true},  {"scrypt:N=8192,r=8,p=4", false},
      {"scrypt:N=2,r=8,p=1", false},      {"scrypt:N=1024,r=8,p=4", false},  {"scrypt:N=131072,r=8,p=3", false},
      {"scrypt:N=524288,r=8,p=1", false}, {"scrypt:N=65536,r=64,p=4", false},
  };
  // Memory grows with N times r, and the lower bound goes by that product without p. N=2048,r=64
  // gives 131072, the same as N=16384,r=8, and passes; N=8192,r=8,p=4 gives 65536 and is refused
  // although p brings its total work to 262144. Upwards, p=2 doubles the work of the current cost
  // and passes, while p=3 does not.
  for (const auto& [kdf, accepted] : costs) EXPECT_EQ(PasswordKDF::accepts(kdf), accepted) << kdf;
}

// A record written outside this program with a cost out of bounds, too low
// or too high, is refused at once: neither taken as a password's digest nor
// computed for seconds.
TEST_F(AccountVaultTest, AStoredCostOutOfBoundsIsRefusedAtOnce) {
  std::vector<uint8_t> salt(16, 5);
  for (const char* kdf : {"scrypt:N=2,r=8,p=1", "scrypt:N=65536,r=64,p=4"}) {
    // json::array keeps the outer braces a list, while the inner pairs, each starting with a
    // string, become an object. The hash is 32 bytes long like a real digest, so the cost is what
    // sets this record apart.
    nlohmann::json record = nlohmann::json::array({{{"id", "6B1A3C1E-0000-4000-8000-000000000002"},
                                                    {"displayName", "Low"},
                                                    {"email", "low@ex.com"},
                                                    {"salt", base64(salt)},
                                                    {"passwordHash", base64(std::vector<uint8_t>(32, 1))},
                                                    {"createdAt", 700000000.0},
                                                    {"passwordKDF", kdf}}});
    FileIO::writeAtomically(registry, record.dump());
    AccountVault vault(folder);
    auto result = vault.login("low@ex.com", "any password");
    ASSERT_FALSE(result) << kdf;
    // A kind of its own, distinct from wrongPassword: the caller can tell that the password was
    // not judged at all.
    EXPECT_EQ(result.error().kind, Kind::digestRefused) << kdf;
    EXPECT_FALSE(vault.snapshot());
  }
}

// An address stored in other letters (by hand, or by an older build) still
// owns it: another spelling can't register a second account, which would
// then sign in as the first.
TEST_F(AccountVaultTest, AnAddressStoredInOtherLettersIsStillTaken) {
  std::vector<uint8_t> salt(16, 3);
  // A real digest is needed here because the owner signs in at the end of the test.
  auto digest = AccountVault::hash("owner password", salt);
  ASSERT_TRUE(digest);
  nlohmann::json record = nlohmann::json::array({{{"id", "6B1A3C1E-0000-4000-8000-000000000003"},
                                                  {"displayName", "Ada"},
                                                  {"email", "Ada@Example.COM"},
                                                  {"salt", base64(salt)},
                                                  {"passwordHash", base64(*digest)},
                                                  {"createdAt", 700000000.0},
                                                  {"passwordKDF", std::string(PasswordKDF::current())}}});
  FileIO::writeAtomically(registry, record.dump());
  AccountVault vault(folder);
  // Neither spelling equals the stored text, so both attempts are caught only if the stored
  // address is normalised for the comparison as well as the typed one.
  for (const char* spelling : {"ada@example.com", " ADA@EXAMPLE.COM "}) {
    auto taken = vault.registerAccount("Mallory", spelling, "mallory's password");
    ASSERT_FALSE(taken) << spelling;
    EXPECT_EQ(taken.error().kind, Kind::emailTaken) << spelling;
  }
  EXPECT_FALSE(vault.snapshot());
  EXPECT_EQ(storedRegistry().size(), 1u);
  // The address leads to Ada's record, so the answer is wrongPassword; a second account would have
  // let this password in.
  EXPECT_EQ(vault.login("ada@example.com", "mallory's password").error().kind, Kind::wrongPassword);
  auto owner = vault.login("ada@EXAMPLE.com", "owner password");
  // A streamed message is evaluated only when its assertion fails, so error() isn't called on a
  // successful result here or in the similar checks below.
  ASSERT_TRUE(owner) << owner.error().message();
  EXPECT_EQ(owner->displayName, "Ada");
  EXPECT_EQ(vault.snapshot(), owner);
}

// A pipe or an oversized file under the registry's name is read as no
// registry, never waited on, and set aside at the next write.
TEST_F(AccountVaultTest, APipeOrAnOversizedRegistryIsNeitherWaitedOnNorRead) {
  // mkfifo doesn't create parent folders, so the folder has to be there first.
  FileIO::ensureDirectory(folder);
  ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0);
  const std::string pipe = folder + "/pipe-link";
  std::filesystem::create_hard_link(registry, pipe);
  // Watches the pipe through its second name, which stays in place when registry.json is moved
  // aside. It has to exist before the vault does, so that it covers the first read.
  testing::PipeWaitProbe probe({pipe});
  {
    AccountVault vault(folder);
    EXPECT_FALSE(vault.snapshot());
    EXPECT_EQ(vault.login("al@ex.com", "correct horse").error().kind, Kind::noAccount);
    ASSERT_TRUE(vault.registerAccount("Al", "al@ex.com", "correct horse"));
  }
  // The vault's scope has closed by now, so the probe's answer covers everything that vault did.
  EXPECT_FALSE(probe.finish()) << "a read waited on the pipe";
  std::filesystem::remove(pipe);
  // What was moved aside is the pipe itself; the link was removed first, but its name wouldn't
  // match the prefix anyway.
  EXPECT_EQ(filesStartingWith(folder, "registry.json.corrupt-").size(), 1u);
  EXPECT_EQ(storedRegistry().size(), 1u);

  // Past 4 MiB the file is not read at all.
  const std::string stored = *FileIO::read(registry);
  // Takes off the closing bracket, adds 4194304 spaces and closes the array again. Blanks between
  // JSON tokens mean nothing, so the text stays valid while its length passes 4 MiB by the size of
  // the original.
  const std::string padded = stored.substr(0, stored.size() - 1) + std::string(4 << 20, ' ') + "]";
  // The decoder takes this text, so the noAccount below comes from the size limit on reading and
  // not from bad JSON.
  ASSERT_EQ(AccountRegistryFile::decode(padded)->size(), 1u) << "valid, only too large";
  FileIO::writeAtomically(registry, padded);
  AccountVault vault(folder);
  EXPECT_FALSE(vault.snapshot());
  EXPECT_EQ(vault.login("al@ex.com", "correct horse").error().kind, Kind::noAccount);
}

TEST_F(AccountVaultTest, RegistersANormalisedAccountAndSignsItIn) {
  AccountVault vault(folder);
  // createdAt counts seconds from the start of 2001 in UTC, which is 978307200 seconds after the
  // 1970 epoch of std::time.
  const double before = static_cast<double>(std::time(nullptr)) - 978307200.0;
  // A name of nothing but blanks gives way to the normalised address, which is why both fields are
  // expected to be equal.
  auto account = vault.registerAccount("   ", "  Al@Ex.COM ", "correct horse");
  ASSERT_TRUE(account) << account.error().message();
  EXPECT_EQ(account->email, "al@ex.com");
  EXPECT_EQ(account->displayName, "al@ex.com");
  EXPECT_EQ(account->id.size(), 36u);
  EXPECT_EQ(vault.snapshot(), account);

  const std::string text = *FileIO::read(registry);
  // The registry is written compactly on a single line, and the prefix check below depends on
  // that.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(text.starts_with("[{\"id\":\"" + account->id + "\",\"displayName\":\"al@ex.com\",\"email\":\"al@ex.com\","
                                                             "\"salt\":\""))
      << text;
  nlohmann::json stored = storedRegistry();
  ASSERT_EQ(stored.size(), 1u);
  std::vector<std::string> keys;
  // Plain nlohmann::json sorts its keys by name, which would hide the order in the file;
  // ordered_json keeps it.
  const auto inOrder = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : inOrder[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "email", "salt", "passwordHash", "createdAt",
                                            "passwordKDF"}));
  auto salt = fromBase64(stored[0]["salt"]);
  EXPECT_EQ(salt.size(), 16u);
  // Hashing again with the salt read from the file shows that the stored salt is the one the
  // digest was made with. Without it the account could not sign in later.
  EXPECT_EQ(fromBase64(stored[0]["passwordHash"]), *AccountVault::hash("correct horse", salt));
  EXPECT_EQ(stored[0]["passwordKDF"], "scrypt:N=131072,r=8,p=1");
  const double createdAt = stored[0]["createdAt"];
  EXPECT_GE(createdAt, before - 1);
  EXPECT_LE(createdAt, before + 60);

  EXPECT_EQ(*FileIO::read(session), "{\"email\":\"al@ex.com\"}");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(registry), 0600u);
  EXPECT_EQ(modeOf(session), 0600u);

  // A second account keeps the order of registration.
  vault.logout();
  // Registering signs the new account in, so the logout above is required: a signed-in vault
  // refuses to register another.
  ASSERT_TRUE(vault.registerAccount(" Bo ", "bo@ex.com", "another one"));
  stored = storedRegistry();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["email"], "al@ex.com");
  EXPECT_EQ(stored[1]["displayName"], "Bo");
  // Each account draws its own salt, so equal passwords would not give equal digests.
  EXPECT_NE(stored[0]["salt"], stored[1]["salt"]);
}

TEST_F(AccountVaultTest, RegistrationChecksRunInTheirOrder) {
  AccountVault vault(folder);
  ASSERT_TRUE(vault.registerAccount("Al", "al@ex.com", "correct horse"));
  // Signed in comes first, even before a malformed address.
  EXPECT_EQ(vault.registerAccount("", "nope", "short").error().message(), "Sign out before creating another account.");
  vault.logout();

  // The last one is a woman, a joiner and a laptop: one character.
  const std::string eightEmoji = "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83"
                                 "\xF0\x9F\x98\x84\xF0\x9F\x98\x85\xF0\x9F\x98\x86"
                                 "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
  // An empty error means that the registration has to succeed.
  struct Case {
    const char* email;
    std::string password;
    std::optional<Kind> error;
  };
  const Case cases[] = {
      {"a@b", "long enough", Kind::invalidEmail},     // "@" without "."
      {"a.b", "long enough", Kind::invalidEmail},     // "." without "@"
      {"a@b", "short", Kind::invalidEmail},           // the address before the password
      {"x@y.z", "1234567", Kind::passwordTooShort},   // seven characters
      {"AL@EX.COM", "short", Kind::passwordTooShort}, // the password before the taken address
      {" AL@EX.COM", " 123456 ", Kind::emailTaken},   // blanks count: six characters are eight with them
      {"emoji@ex.com", eightEmoji, std::nullopt},     // eight characters of many bytes each
  };
  // There is no logout between rows, so a row that succeeds must stay last: it signs its account
  // in, and each later row would then get the sign-out message whatever it holds. The taken
  // address relies on the account registered before the loop.
  for (const auto& row : cases) {
    auto result = vault.registerAccount("", row.email, row.password);
    if (row.error) {
      ASSERT_FALSE(result) << row.email;
      EXPECT_EQ(result.error(), AccountVaultError::of(*row.error)) << row.email << ": " << result.error().message();
    } else {
      EXPECT_TRUE(result) << row.email << ": " << result.error().message();
    }
  }
  EXPECT_EQ(AccountVaultError::of(Kind::invalidEmail).message(), "Enter an email address that contains @.");
  EXPECT_EQ(AccountVaultError::of(Kind::passwordTooShort).message(), "Use at least 8 characters.");
  EXPECT_EQ(AccountVaultError::of(Kind::emailTaken).message(), "That email already has an account on this Mac.");
  // The account made at the start and the emoji one; the refused rows stored nothing.
  EXPECT_EQ(storedRegistry().size(), 2u);
}

TEST_F(AccountVaultTest, SignsInByAnyCapitalisationAndRefusesWrongPasswords) {
  {
    // This vault ends with Bo signed in and is destroyed, so the next one can know him only from
    // the files.
    AccountVault vault(folder);
    ASSERT_TRUE(vault.registerAccount("Al", "al@ex.com", "correct horse"));
    vault.logout();
    ASSERT_TRUE(vault.registerAccount("Bo", "bo@ex.com", "battery staple"));
  }
  AccountVault vault(folder);
  EXPECT_EQ(vault.snapshot()->email, "bo@ex.com");  // the session outlives the process

  EXPECT_EQ(vault.login("al@ex.com", "Correct horse").error().message(), "That password does not match.");
  // A failed sign-in leaves the current session as it was.
  EXPECT_EQ(vault.snapshot()->email, "bo@ex.com");
  EXPECT_EQ(vault.login("nobody@ex.com", "correct horse").error().message(), "No account exists for that email.");
  // Another account signs in over the current one.
  auto account = vault.login(" \tAL@Ex.Com\n", "correct horse");
  // Unlike registering, signing in needs no logout first. The address was also stripped of a tab
  // and a newline, not just spaces.
  ASSERT_TRUE(account) << account.error().message();
  EXPECT_EQ(account->displayName, "Al");
  EXPECT_EQ(*FileIO::read(session), "{\"email\":\"al@ex.com\"}");
  EXPECT_EQ(vault.snapshot(), account);

  // A session file written with capitals still finds its record.
  FileIO::writeAtomically(session, "{\"email\":\"BO@EX.COM\"}");
  EXPECT_EQ(AccountVault(folder).snapshot()->displayName, "Bo");

  // An unreadable registry knows no account and nobody is signed in.
  FileIO::writeAtomically(registry, "[{\"id\":");
  EXPECT_FALSE(AccountVault(folder).snapshot());
  // This vault was opened while the registry was still good, yet it finds no account either: login
  // goes by the file as it is now and not by records kept from before.
  EXPECT_EQ(vault.login("al@ex.com", "correct horse").error().kind, Kind::noAccount);
}

TEST_F(AccountVaultTest, AnOldSingleHashRecordSignsInAndIsRehashed) {
  std::vector<uint8_t> salt(16, 7);
  // The record below has no passwordKDF field, and that absence is what marks its hash as the old
  // digest.
  const auto legacy = PasswordKDF::legacyDigest("old password", salt);
  nlohmann::json old = nlohmann::json::array({{{"id", "6B1A3C1E-0000-4000-8000-000000000001"},
                                               {"displayName", "Old"},
                                               {"email", "old@ex.com"},
                                               {"salt", base64(salt)},
                                               {"passwordHash", base64(legacy)},
                                               {"createdAt", 700000000.5}}});
  FileIO::writeAtomically(registry, old.dump());
  AccountVault vault(folder);
  EXPECT_EQ(vault.login("old@ex.com", "old passwore").error().kind, Kind::wrongPassword);
  EXPECT_FALSE(storedRegistry()[0].contains("passwordKDF"));  // nothing changes without the password

  // A rehash needs the plain password, which is at hand only during a sign-in that succeeds. That
  // is why the wrong password above left the record alone.
  auto account = vault.login("old@ex.com", "old password");
  ASSERT_TRUE(account) << account.error().message();
  nlohmann::json stored = storedRegistry();
  EXPECT_EQ(stored[0]["passwordKDF"], "scrypt:N=131072,r=8,p=1");
  // The new digest is made with the old salt, and the other fields keep their values. The half
  // second in createdAt survives exactly because a double can hold 700000000.5.
  EXPECT_EQ(stored[0]["salt"], base64(salt));
  EXPECT_EQ(fromBase64(stored[0]["passwordHash"]), *AccountVault::hash("old password", salt));
  EXPECT_EQ(stored[0]["createdAt"], 700000000.5);
  EXPECT_EQ(stored[0]["id"], "6B1A3C1E-0000-4000-8000-000000000001");

  vault.logout();
  // This sign-in is checked against the rewritten scrypt digest, and the wrong password below must
  // still fail against it.
  EXPECT_TRUE(vault.login("OLD@ex.com", "old password"));
  vault.logout();
  EXPECT_EQ(vault.login("old@ex.com", "old passwore").error().kind, Kind::wrongPassword);
}

TEST_F(AccountVaultTest, AnUnreadableRegistryIsMovedAsideNotLost) {
  // One object lacking "salt" spoils the whole file.
  const std::string broken =
      R"([{"id":"A","displayName":"Al","email":"al@ex.com","passwordHash":"AAAA","createdAt":1},)"
      R"({"id":"B","displayName":"Bo","email":"bo@ex.com","salt":"AAAA","passwordHash":"AAAA","createdAt":1}])";
  FileIO::ensureDirectory(folder);
  FileIO::writeAtomically(registry, broken);
  // Bo's own record is complete. That he is neither signed in nor found shows that decoding is all
  // or nothing: one bad record hides the good ones too.
  FileIO::writeAtomically(session, "{\"email\":\"bo@ex.com\"}");
  AccountVault vault(folder);
  EXPECT_FALSE(vault.snapshot());
  EXPECT_EQ(vault.login("bo@ex.com", "whatever pw").error().kind, Kind::noAccount);
  EXPECT_EQ(*FileIO::read(registry), broken);  // reading leaves it alone

  // The first write is what moves the unreadable file aside. The new registry starts with this
  // account alone, and the old bytes stay whole under the other name.
  ASSERT_TRUE(vault.registerAccount("", "new@ex.com", "new password"));
  auto aside = filesStartingWith(folder, "registry.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(*FileIO::read(aside[0]), broken);
  ASSERT_EQ(storedRegistry().size(), 1u);
  EXPECT_EQ(storedRegistry()[0]["email"], "new@ex.com");
}

// A date the system clock cannot hold (some 292 years either side of 1970)
// makes its record unreadable like any other bad value; one it can, reads.
TEST_F(AccountVaultTest, DatesBeyondTheClockMakeTheRegistryUnreadable) {
  // Holds one record whose fields are otherwise readable, so createdAt alone decides the outcome.
  const auto registryAt = [](double createdAt) {
    return nlohmann::json::array({{{"id", "A"}, {"displayName", "Al"}, {"email", "al@ex.com"}, {"salt", "AAAA"},
                                   {"passwordHash", "AAAA"}, {"createdAt", createdAt}}})
        .dump();
  };
  // The limit of 292 years is about 9.22e9 seconds from 1970, and createdAt starts 978307200
  // seconds later. So 9.3e9 lands near 1.03e10 and -1.1e10 near -1.0e10, both outside, while 7e9
  // lands near 7.98e9 and -4e9 near -3.0e9, both inside.
  for (double beyond : {-1e12, -1.1e10, 9.3e9, 1e12}) {
    EXPECT_FALSE(AccountRegistryFile::decode(registryAt(beyond))) << beyond;
  }
  for (double within : {-4e9, 0.0, 7e9}) {
    auto records = AccountRegistryFile::decode(registryAt(within));
    ASSERT_TRUE(records) << within;
    // Compares records and not text, so the round trip must keep every compared value but need not
    // repeat the input's formatting.
    EXPECT_EQ(AccountRegistryFile::decode(AccountRegistryFile::encode(*records)), records) << within;
  }
}

TEST_F(AccountVaultTest, SignsOutAndDeletesTheCurrentAccount) {
  AccountVault vault(folder);
  // With nobody signed in there is nothing to delete, which is reported with the same error as an
  // unknown address.
  EXPECT_EQ(vault.deleteCurrent().error().message(), "No account exists for that email.");
  vault.logout();
  vault.logout();  // twice, and with no session file, is fine

  ASSERT_TRUE(vault.registerAccount("Al", "al@ex.com", "correct horse"));
  vault.logout();
  EXPECT_FALSE(vault.snapshot());
  EXPECT_FALSE(FileIO::exists(session));
  // Al is still in the registry, but deletion applies to the signed-in account, so it fails once
  // he has signed out.
  EXPECT_EQ(vault.deleteCurrent().error().kind, Kind::noAccount);

  ASSERT_TRUE(vault.registerAccount("Bo", "bo@ex.com", "battery staple"));
  // The result carries the address of the deleted account. Deleting also ends the session and
  // removes its file, and leaves the other records in place.
  EXPECT_EQ(vault.deleteCurrent(), "bo@ex.com");
  EXPECT_FALSE(vault.snapshot());
  EXPECT_FALSE(FileIO::exists(session));
  ASSERT_EQ(storedRegistry().size(), 1u);
  EXPECT_EQ(storedRegistry()[0]["email"], "al@ex.com");
  EXPECT_EQ(vault.login("bo@ex.com", "battery staple").error().kind, Kind::noAccount);
}

TEST_F(AccountVaultTest, FailuresToDrawOrWriteAreReported) {
  {
    // The second argument replaces the source of random bytes; returning false stands for a failed
    // draw. Registration has to stop there, before it writes anything, since an account can't do
    // without its salt.
    AccountVault vault(folder, [](std::span<uint8_t>) { return false; });
    auto result = vault.registerAccount("Al", "al@ex.com", "correct horse");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::randomUnavailable);
    EXPECT_EQ(result.error().message(),
              "The secure random number generator failed, so no account was created. Try again.");
    EXPECT_FALSE(FileIO::exists(registry));
    EXPECT_FALSE(vault.snapshot());
  }
  {
    // The registry cannot be written: nothing is stored and nobody signs in.
    const std::string blocked = temp.file("plain-file");
    // A plain file stands where a folder is needed, so nothing can be created beneath it. Unlike
    // permission bits, this also holds when the tests run as root.
    FileIO::writeAtomically(blocked, "x");
    AccountVault vault(blocked + "/account");
    auto result = vault.registerAccount("Al", "al@ex.com", "correct horse");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::fileFailure);
    EXPECT_NE(result.error().message().find("registry.json"), std::string::npos) << result.error().message();
    EXPECT_FALSE(vault.snapshot());
  }
  {
    // Only session.json cannot be written: the account is stored and signed
    // in for this process, and the failure is still reported.
    std::filesystem::create_directories(session + "/in-the-way");
    // session.json is now a folder with something in it, so a file can neither be written there
    // nor renamed over it, while registry.json beside it stays writable.
    AccountVault vault(folder);
    auto result = vault.registerAccount("Al", "al@ex.com", "correct horse");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("session.json"), std::string::npos) << result.error().message();
    // An error from registerAccount therefore doesn't prove that no account was made. The registry
    // is written before the session, and a caller has to look at snapshot() to tell this case from
    // the one above.
    EXPECT_EQ(vault.snapshot()->email, "al@ex.com");
    EXPECT_EQ(storedRegistry().size(), 1u);
  }
}

}  // namespace
}  // namespace nurlo

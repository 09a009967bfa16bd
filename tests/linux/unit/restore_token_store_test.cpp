// The kept restore token: replaced whole, readable by this user alone, and
// a file that holds anything but a token gives none (what it holds would
// go to the portal as it stands).
#include "platform/linux/portal/restore_token_store.hpp"

#include "../scoped_env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace dirudo::platform::linux_backend {
namespace {

// Every test gets a fresh directory, so no token carries over from one to the next.
class RestoreTokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dirudo-token.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // ASSERT cannot be used in a function that returns a value. If stat fails, the zeroed struct
  // gives mode 0, which matches none of the modes expected below.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(RestoreTokenStoreTest, KeepsTheLastTokenForThisUserAlone) {
  // None of the directories below dir_ exist yet, so save has to create them, and the one that
  // holds the token must end up closed to other users.
  const RestoreTokenStore store(dir_ / "state" / "dirudo" / "screencast-restore-token");
  EXPECT_EQ(store.load(), "") << "no file yet";
  ASSERT_TRUE(store.save("4e9e6a5c-1c33-4b0e-9d0c-3f1f2b7c8a11"));
  EXPECT_EQ(store.load(), "4e9e6a5c-1c33-4b0e-9d0c-3f1f2b7c8a11");
  ASSERT_TRUE(store.save("second"));
  EXPECT_EQ(store.load(), "second");
  EXPECT_EQ(mode_of(store.path()), 0600u);
  EXPECT_EQ(mode_of(store.path().parent_path()), 0700u);
  // No file with the .new suffix may stay behind after a save, as it could hold a copy of the
  // token.
  EXPECT_FALSE(std::filesystem::exists(store.path().string() + ".new"));
}

TEST_F(RestoreTokenStoreTest, AFileThatHoldsNoTokenGivesNone) {
  const RestoreTokenStore store(dir_ / "token");
  struct Case {
    const char* what;
    std::string text;
    std::string loaded;
  };
  const Case cases[] = {
      {"a token and its newline", "abc-123\n", "abc-123"},
      {"nothing", "", ""},
      {"a space inside", "abc 123\n", ""},
      {"a control character", std::string("abc\x01", 4), ""},
      {"bytes beyond ASCII", "t\xc3\xa9l\xc3\xa9", ""},
      {"too long for a token", std::string(600, 'a'), ""},
  };
  for (const Case& c : cases) {
    // The text is written straight to the file because save refuses most of these rows, and load
    // has to cope with a file that something else has changed.
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(store.load(), c.loaded) << c.what;
  }
  EXPECT_FALSE(store.save("not a token")) << "nothing that could not be read back is kept";
  EXPECT_FALSE(store.save(""));
}

using dirudo::testing::ScopedEnv;

TEST(RestoreTokenPath, FollowsTheStateDirectory) {
  {
    // This override lives in its own block so that it ends before the relative value is set.
    ScopedEnv state("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(RestoreTokenStore::default_path(),
              std::filesystem::path("/somewhere/state/dirudo/screencast-restore-token"));
  }
  // A relative one is not a state directory.
  ScopedEnv state("XDG_STATE_HOME", "relative");
  // HOME is fixed so that the fallback path does not depend on who runs the test.
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(RestoreTokenStore::default_path(),
            std::filesystem::path("/home/someone/.local/state/dirudo/screencast-restore-token"));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend

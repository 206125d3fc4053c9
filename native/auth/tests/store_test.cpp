// Against the real Secret Service: run inside a private D-Bus session with an unlocked
// keyring (see the integration test command); skipped without a session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "auth/session_store.hpp"

namespace quorlen::auth {
namespace {

// Works on the store's default service names, so each run deletes whatever session the keyring
// holds, both before and after a test. That is why it belongs in a private session.
class StoredSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(store_.remove());
  }
  void TearDown() override {
    // TearDown runs even when SetUp has skipped, so the bus is checked again.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) (void)store_.remove();
  }
  // Reads through secret-tool instead of SessionStore, so the tests see what really lies in the
  // keyring. A missing entry prints nothing and comes back as an empty string.
  static std::string lookup(const char* service) {
    std::string command = std::string("secret-tool lookup service ") + service +
                          " account session.v1 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
  }
  // The token sits in single quotes on a shell line, so it must not contain one. printf adds no
  // newline that would become part of the secret.
  static void plant_legacy(const std::string& token) {
    const std::string command = "printf %s '" + token +
                                "' | secret-tool store --label=legacy service "
                                "io.tessavine.editor.auth account session.v1";
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::optional<std::string> load() {
    auto loaded = store_.load();
    EXPECT_TRUE(loaded) << loaded.error();
    // The outer check is a store that failed, already reported above; the inner one is a store
    // with nothing in it.
    if (!loaded || !*loaded) return std::nullopt;
    return (*loaded)->str();
  }
  SessionStore store_;
};

TEST_F(StoredSession, WriteReadDelete) {
  EXPECT_EQ(load(), std::nullopt);
  ASSERT_TRUE(store_.store(app::SecretString(std::string("token-one"))));
  EXPECT_EQ(load(), "token-one");
  EXPECT_EQ(lookup(kSessionService), "token-one");
  ASSERT_TRUE(store_.store(app::SecretString(std::string("token-two"))));
  EXPECT_EQ(load(), "token-two");
  ASSERT_TRUE(store_.remove());
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_TRUE(store_.remove());  // nothing stored is no failure
}

TEST_F(StoredSession, LegacyEntryMovesOnce) {
  plant_legacy("legacy-token");
  EXPECT_EQ(load(), "legacy-token");
  EXPECT_EQ(lookup(kSessionService), "legacy-token");
  EXPECT_EQ(lookup(kLegacySessionService), "");
  // The old entry is gone by now, so this answer comes from the current one.
  EXPECT_EQ(load(), "legacy-token");
}

TEST_F(StoredSession, CurrentEntryWinsAndDeleteRemovesBoth) {
  ASSERT_TRUE(store_.store(app::SecretString(std::string("current"))));
  plant_legacy("legacy");
  EXPECT_EQ(load(), "current");
  // With a current entry present, load leaves the old one where it is.
  EXPECT_EQ(lookup(kLegacySessionService), "legacy");
  // Both must go: a surviving old entry would be picked up by the next load and bring the session
  // back.
  ASSERT_TRUE(store_.remove());
  EXPECT_EQ(lookup(kSessionService), "");
  EXPECT_EQ(lookup(kLegacySessionService), "");
}

TEST_F(StoredSession, SizeLimitCountsUtf16Bytes) {
  struct Case {
    std::string token;
    bool stored;
  };
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\U0001F600";
  // The limit is 2560 bytes of UTF-16. 1280 letters at 2 bytes fill it exactly, as do 640 emoji at
  // 4, and one more letter makes 2562. The last token is short but refused for its NUL; its length
  // is passed explicitly because the literal would otherwise end there.
  const Case cases[] = {
      {std::string(1280, 't'), true},
      {std::string(1281, 't'), false},
      {astral, true},
      {astral + "t", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto outcome = store_.store(app::SecretString(c.token));
    EXPECT_EQ(outcome.has_value(), c.stored) << c.token.size();
    if (!outcome) {
      EXPECT_EQ(outcome.error(), kStorageUnavailable);
    }
  }
}

TEST(Utf16Length, CountsSurrogatePairsAndRefusesBadUtf8) {
  EXPECT_EQ(utf16_byte_length("ab"), 4u);
  // Two characters of one unit each make 4 bytes, although they take 5 in UTF-8.
  EXPECT_EQ(utf16_byte_length("\u00e9\u20ac"), 4u);
  EXPECT_EQ(utf16_byte_length("\U0001F600"), 4u);
  EXPECT_EQ(utf16_byte_length("\xff"), std::nullopt);
  EXPECT_EQ(utf16_byte_length("\xed\xa0\x80"), std::nullopt);  // a lone surrogate
}

}  // namespace
}  // namespace quorlen::auth

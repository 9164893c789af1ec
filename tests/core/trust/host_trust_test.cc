/*
 * Runs HostTrust over an in-memory keyring and checks when a server's key passes, is asked about
 * or is refused. verify() looks up the address in one JSON entry: the same fingerprint passes,
 * another one throws HostKeyChanged, and an unknown address goes to the TrustAsk callback, whose
 * yes is written into the entry. adopt() and forget() change that same entry without asking. The
 * callbacks answer either at once or when the test completes them, so a test can change the entry
 * while a question is open.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/models/format_error.h"
#include "core/ssh/errors.h"
#include "core/trust/host_trust.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

using test::await;

// A SHA-256 digest has 32 bytes, which makes 43 base64 characters once the padding is left off.
const std::string kKeyA = "SHA256:" + std::string(43, 'A');
// Also 43 characters: 26 letters, 10 digits, + and /, then 5 more letters.
const std::string kKeyB = "SHA256:abcdefghijklmnopqrstuvwxyz0123456789+/ABCDE";

// A trust question the test answers when it likes.
struct Asker {
  std::vector<std::string> asked;  // trustIds, in the order asked
  // Runs parallel to asked: answers[i] belongs to the question in asked[i] and stays open until
  // the test completes it.
  std::vector<Completer<bool>> answers;

  // The callback keeps a pointer to this Asker, so the Asker has to outlive every verification
  // that may still ask.
  TrustAsk ask() {
    return [this](Endpoint endpoint, std::string, std::string) {
      asked.push_back(endpoint.trustId());
      answers.emplace_back();
      return answers.back().task();
    };
  }
  // Answers at once. The optional count tells a test whether it was asked at all, which the result
  // alone does not show.
  static TrustAsk always(bool answer, int* count = nullptr) {
    return [answer, count](Endpoint, std::string, std::string) {
      if (count) ++*count;
      return readyTask(answer);
    };
  }
};

class HostTrustTest : public ::testing::Test {
 protected:
  std::string stored() const {
    auto found = secure->entries.find("trusted-hosts.v1");
    return found == secure->entries.end() ? "<none>" : found->second;
  }

  std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
  // Declared after secure because its initializer uses it, and members are initialized in the
  // order of declaration.
  HostTrust trust{DeviceVault(secure)};
};

TEST_F(HostTrustTest, FirstUseAsksOnceThenAnyAccountOnTheSameAddressAndPortPasses) {
  int asked = 0;
  await(trust.verify(Endpoint::parse("alice@Web1.LAN"), "ssh-ed25519", kKeyA, Asker::always(true, &asked)));
  // The account is dropped, the host name put in lower case and the missing port filled in as 22.
  // The member name is itself JSON text, hence the escaped quotes.
  EXPECT_EQ(stored(), R"({"[\"web1.lan\",22]":")" + kKeyA + R"("})");
  await(trust.verify(Endpoint::parse("bob@web1.lan:22"), "ssh-ed25519", kKeyA, Asker::always(true, &asked)));
  EXPECT_EQ(asked, 1);
  // Another port is another service, trusted on its own; new members go last.
  await(trust.verify(Endpoint::parse("bob@web1.lan:2222"), "ssh-ed25519", kKeyB, Asker::always(true, &asked)));
  EXPECT_EQ(asked, 2);
  auto entries = await(trust.entries());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.begin()->first, R"(["web1.lan",22])");
  EXPECT_EQ(std::next(entries.begin())->second, kKeyB);
}

TEST_F(HostTrustTest, AChangedKeyIsBlockedWithoutAskingOrWriting) {
  await(trust.verify(Endpoint::parse("a@web1"), "rsa-sha2-512", kKeyA, Asker::always(true)));
  const std::string before = stored();
  int asked = 0;
  try {
    // The key type differs from the remembered one as well, yet this is a changed key and not a
    // second entry: an address has one fingerprint, whatever the algorithm. The callback would say
    // yes, so the refusal cannot come from the user.
    await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyB, Asker::always(true, &asked)));
    FAIL() << "not blocked";
  } catch (const HostKeyChanged& changed) {
    EXPECT_EQ(changed.remembered, kKeyA);
    EXPECT_EQ(changed.presented, kKeyB);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(stored(), before);
}

TEST_F(HostTrustTest, DeclinedOrMalformedKeysAreNotStored) {
  EXPECT_THROW(await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, Asker::always(false))),
               TrustDeclined);
  // One character short, another prefix, padding in place of the last character, and a trailing
  // newline. The callback agrees each time, so only the check of the form can refuse them.
  for (const std::string& bad : {"SHA256:" + std::string(42, 'A'), "MD5:" + std::string(43, 'A'),
                                 "SHA256:" + std::string(42, 'A') + "=", kKeyA + "\n"}) {
    try {
      await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", bad, Asker::always(true)));
      FAIL() << bad;
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Invalid server fingerprint.");
    }
  }
  EXPECT_EQ(stored(), "<none>");
}

TEST_F(HostTrustTest, AdoptAddsOnlyAddressesWithoutAnEntryAndNeverReplacesOne) {
  await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, Asker::always(true)));
  const std::string web1 = Endpoint::parse("a@web1").trustId(), web2 = Endpoint::parse("a@web2:2200").trustId();
  // The result counts entries added, not entries offered: web1 is already known, so of the two
  // only web2 counts.
  EXPECT_EQ(await(trust.adopt({{web1, kKeyB}, {web2, kKeyB}})), 1u);
  const TrustEntries entries = await(trust.entries());
  EXPECT_EQ(entries.at(web1), kKeyA) << "a key trusted here stays";
  EXPECT_EQ(entries.at(web2), kKeyB);
  int asked = 0;
  // The callback would decline, so verify passes only if the adopted entry is enough by itself.
  await(trust.verify(Endpoint::parse("b@web2:2200"), "ssh-ed25519", kKeyB, Asker::always(false, &asked)));
  EXPECT_EQ(asked, 0);
  EXPECT_THROW(await(trust.adopt({{Endpoint::parse("a@web3").trustId(), "SHA256:short"}})), FormatError);
  EXPECT_EQ(await(trust.entries()).size(), 2u);
}

TEST_F(HostTrustTest, ForgetRemovesOnlyTheFingerprintStillStored) {
  await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, Asker::always(true)));
  const std::string id = Endpoint::parse("a@web1").trustId();
  // The caller names the fingerprint it means to remove. When the stored one differs, nothing
  // changes and nothing is thrown.
  await(trust.forget(id, kKeyB));
  EXPECT_EQ(await(trust.entries()).size(), 1u);
  await(trust.forget(id, kKeyA));
  EXPECT_EQ(stored(), "{}");
}

TEST_F(HostTrustTest, TwoNewServersAskOneAfterTheOther) {
  Asker asker;
  auto first = trust.verify(Endpoint::parse("a@one"), "ssh-ed25519", kKeyA, asker.ask());
  auto second = trust.verify(Endpoint::parse("a@two"), "ssh-ed25519", kKeyB, asker.ask());
  test::runUntil([&] { return asker.asked.size() == 1; });
  // Gives a second question the chance to appear. Without running the loop further, the next check
  // would pass too early to mean anything.
  test::drain();
  EXPECT_EQ(asker.asked.size(), 1u) << "second dialog while the first is open";
  asker.answers[0].complete(true);
  test::runUntil([&] { return asker.asked.size() == 2; });
  asker.answers[1].complete(true);
  await(second);
  await(first);
  EXPECT_EQ(await(trust.entries()).size(), 2u) << "the second write kept the first one's member";
}

// Another running copy writes the entry while this one's user is asked: the
// answer goes into the entry as stored by then, under the copies' lock.
TEST_F(HostTrustTest, AnAnswerIsWrittenIntoTheEntryAsStoredWhenTheUserAnswers) {
  int locks = 0;
  // This lock shuts nobody out: it counts the requests and hands back an empty holder at once.
  HostTrust shared(DeviceVault(secure), [&] {
    ++locks;
    return readyTask(std::shared_ptr<void>());
  });
  const std::string other = Endpoint::parse("a@other").trustId();
  struct Case {
    std::string storedMeanwhile;  // the other copy's fingerprint for the same server, or none
    bool changed;
  };
  // The user says yes in all three rounds. With nothing stored meanwhile the key is added, with
  // the same key stored verify passes, and with another key stored it throws in spite of the
  // answer.
  for (const Case& c : {Case{"", false}, Case{kKeyA, false}, Case{kKeyB, true}}) {
    secure->entries.clear();
    Asker asker;
    auto verifying = shared.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, asker.ask());
    // The entry may be replaced only once the question is open; any sooner and the first lookup
    // would already find it.
    ASSERT_TRUE(test::runUntil([&] { return asker.asked.size() == 1; }));
    nlohmann::ordered_json meanwhile = {{other, kKeyB}};
    if (!c.storedMeanwhile.empty()) meanwhile[Endpoint::parse("a@web1").trustId()] = c.storedMeanwhile;
    secure->entries["trusted-hosts.v1"] = meanwhile.dump();
    asker.answers[0].complete(true);
    if (c.changed) {
      EXPECT_THROW(await(verifying), HostKeyChanged) << "another copy trusted another key meanwhile";
      EXPECT_EQ(stored(), meanwhile.dump());
    } else {
      await(verifying);
      EXPECT_EQ(await(shared.entries()).size(), 2u) << "the other copy's member stays";
    }
  }
  // One lock for each of the three verifications. The entries() calls in between take none.
  EXPECT_EQ(locks, 3);
  await(shared.forget(other, kKeyB));
  EXPECT_EQ(locks, 4) << "forget changes the entry under the lock too";
}

TEST_F(HostTrustTest, AnUnreadableStoreFailsWithoutWritingAndDoesNotBlockTheQueue) {
  // A list instead of an object, a fingerprint that is not a string, and text that is not JSON.
  // None of them may pass for an empty entry, or the user would be asked and the text overwritten.
  for (const char* bad : {"[]", "{\"x\":1}", "not json"}) {
    secure->entries["trusted-hosts.v1"] = bad;
    int asked = 0;
    auto failed = trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, Asker::always(true, &asked));
    // Waits without await, which would throw, so that the failure can be read from the task.
    test::runUntil([&] { return failed.ready(); });
    EXPECT_TRUE(failed.failed()) << bad;
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stored(), bad);
  }
  secure->entries.erase("trusted-hosts.v1");
  // The same HostTrust whose earlier verifications failed takes this one, so a failure does not
  // hold up those queued behind it.
  EXPECT_NO_THROW(await(trust.verify(Endpoint::parse("a@web1"), "ssh-ed25519", kKeyA, Asker::always(true))));
}

}  // namespace
}  // namespace ostrel

// The files page's plain rules: the size text, entry kinds, the order of a
// listing, the online rule, and the speed and time left of a transfer from
// reports at given times.
#include <gtest/gtest.h>

#include "core/files/remote_listing.h"
#include "core/files/transfer_rate.h"

namespace ostrel {
namespace {

TEST(FileSize, FollowsTheTable) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},    {1024, "1.0 KB"},          {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {5368709120, "5120.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSize(bytes), text) << bytes;
}

SftpName named(const std::string& name, std::optional<uint32_t> permissions) {
  SftpName entry;
  entry.filename = name;
  entry.attrs.permissions = permissions;
  return entry;
}

TEST(EntryKinds, ComeFromTheFileTypeBits) {
  const std::pair<std::optional<uint32_t>, EntryKind> cases[] = {
      {040755, EntryKind::folder},     {0120777, EntryKind::link}, {0100644, EntryKind::file},
      {std::nullopt, EntryKind::file}, {020666, EntryKind::file},  {0140755, EntryKind::file},
  };
  for (const auto& [permissions, kind] : cases) EXPECT_EQ(entryKind(named("x", permissions).attrs), kind);
}

std::vector<std::string> order(const std::vector<SftpName>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.filename);
  return names;
}

TEST(Listing, DropsDotsAndPutsFoldersFirstByLowerCase) {
  const auto listed =
      listedEntries({named("zebra", 0100644), named(".", 040755), named("README", 0100644), named("alpha", 0100644),
                     named("zeta", 040755), named("..", 040755), named(".hidden", 0100644), named("apple", 0100644),
                     named("Docs", 040755), named("link", 0120777), named("\xc3\x89t\xc3\xa9", 0100644),
                     named("\xc3\xa9"
                           "clair",
                           0100644)});
  EXPECT_EQ(order(listed),
            (std::vector<std::string>{"Docs", "zeta", ".hidden", "alpha", "apple", "link", "README", "zebra",
                                      "\xc3\xa9"
                                      "clair",
                                      "\xc3\x89t\xc3\xa9"}));
}

TEST(Listing, NamesEqualButForCaseKeepTheServersOrder) {
  EXPECT_EQ(order(listedEntries({named("b", 0100644), named("A", 0100644), named("a", 0100644)})),
            (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(order(listedEntries({named("a", 0100644), named("A", 0100644)})), (std::vector<std::string>{"a", "A"}));
}

TEST(Listing, NamesThatAreNotUtf8StillSort) {
  EXPECT_EQ(order(listedEntries({named("b\xff", 0100644), named("A\xfe", 0100644)})),
            (std::vector<std::string>{"A\xfe", "b\xff"}));
}

TEST(OnlineRule, NeedsTheCapturedConnectionOnline) {
  EXPECT_TRUE(filesOnline(SessionStatus::online, 1, 1));
  EXPECT_FALSE(filesOnline(SessionStatus::online, 2, 1)) << "reconnected since";
  EXPECT_FALSE(filesOnline(SessionStatus::offline, 1, 1));
  EXPECT_FALSE(filesOnline(SessionStatus::connecting, 1, 1));
}

using namespace std::chrono_literals;

TEST(TransferRate, SpeedOverTheWindowAndTimeLeft) {
  const TransferRate::Clock::time_point t0{};
  TransferRate rate;
  rate.report(t0, 0);
  EXPECT_FALSE(rate.bytesPerSecond()) << "one report";
  rate.report(t0 + 500ms, 5'000'000);
  EXPECT_FALSE(rate.bytesPerSecond()) << "too short a span";
  rate.report(t0 + 2s, 20'000'000);
  ASSERT_TRUE(rate.bytesPerSecond());
  EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 10'000'000.0);
  EXPECT_EQ(rate.remaining(80'000'000), 6s);
  EXPECT_FALSE(rate.remaining(0)) << "unknown total";
  EXPECT_FALSE(rate.remaining(10)) << "total already passed";

  // The window slides: a stall 10 s later counts only its own last seconds.
  rate.report(t0 + 10s, 20'000'000);
  rate.report(t0 + 12s, 20'000'000);
  ASSERT_TRUE(rate.bytesPerSecond());
  EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 0.0);
  EXPECT_FALSE(rate.remaining(80'000'000)) << "no progress, no estimate";

  rate.report(t0 + 13s, 1000);  // fewer bytes: a new transfer
  EXPECT_FALSE(rate.bytesPerSecond());
}

TEST(TransferRate, Text) {
  const struct {
    std::optional<double> speed;
    std::optional<std::chrono::seconds> left;
    const char* text;
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {850, std::nullopt, "850 B/s"},
      {12.3 * 1048576, 60s, "12.3 MB/s \u00b7 1 min left"},
      {2048, 0s, "2.0 KB/s \u00b7 1 s left"},
      {2048, 45s, "2.0 KB/s \u00b7 45 s left"},
      {2048, 150s, "2.0 KB/s \u00b7 3 min left"},
      {2048, 3 * 3600s + 20 * 60s, "2.0 KB/s \u00b7 3 h 20 min left"},
  };
  for (const auto& c : cases) EXPECT_EQ(rateText(c.speed, c.left), c.text);
}

}  // namespace
}  // namespace ostrel

// The readers of OpenSSH's client files, as tables over the forms the
// ssh_config(5) and sshd(8) manuals describe: each case writes a fixture
// home folder and compares the resolved hosts and the notes, shown as short
// strings so that a failing case prints what it read. Hashed known_hosts
// names and fingerprints come from OpenSSH's ssh-keygen (-H, -l).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/ssh_config/known_hosts.h"
#include "core/ssh_config/ssh_config.h"
#include "core/ssh_config/ssh_import.h"
#include "tests/support/local_files.h"
#include "tests/support/ssh_servers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// "alias -> user@hostName:port [jump] {identity files relative to home}"
std::string summary(const ConfigHost& host, const fs::path& home) {
  // A "-" stands for a user or port that the configuration leaves unset. An unset port therefore
  // looks different from a written "Port 22", and the cases can tell the two apart.
  std::string out = host.alias + " -> " + host.user.value_or("-") + "@" + host.hostName + ":" +
                    (host.port ? std::to_string(*host.port) : "-");
  if (host.proxyJump) out += " jump=" + *host.proxyJump;
  for (const fs::path& file : host.identityFiles) out += " id=" + fs::relative(file, home).string();
  return out;
}

// "file:line reason", the file relative to home.
std::string summary(const ImportNote& note, const fs::path& home) {
  return fs::relative(note.file, home).string() + ":" + std::to_string(note.line) + " " + note.reason;
}

// A temporary home folder filled from a map of relative file names to their texts. Parent folders
// are created as needed, so a case can name ".ssh/conf.d/a.conf" directly; an empty map leaves the
// home without even a .ssh folder.
class Home {
 public:
  explicit Home(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
      fs::create_directories((dir_.path() / name).parent_path());
      test::writeFile(dir_.path() / name, text);
    }
  }
  // The local user is fixed as "me", so the token %u gives the same text on any machine.
  SshHome home() const { return {dir_.path(), "me"}; }
  const fs::path& path() const { return dir_.path(); }

 private:
  test::TempDir dir_;
};

TEST(SshConfigWords, SplitsAsOpenSshDoes) {
  // No value means a quote that is never closed, which is an error; an empty list means a line
  // without words, which is not. A pair of quotes with nothing between them is still one word, an
  // empty one.
  const struct {
    const char* line;
    std::optional<std::vector<std::string>> words;
  } cases[] = {
      {"a b\tc", std::vector<std::string>{"a", "b", "c"}},
      {"  \"C:/my keys/id\"  x", std::vector<std::string>{"C:/my keys/id", "x"}},
      {"'single quoted' \"a\\\"b\"", std::vector<std::string>{"single quoted", "a\"b"}},
      {"value # a comment", std::vector<std::string>{"value"}},
      {"val#ue", std::vector<std::string>{"val#ue"}},  // "#" only starts a comment at a word
      {"\"\"", std::vector<std::string>{""}},
      {"\"open", std::nullopt},
      {"", std::vector<std::string>{}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitConfigWords(c.line), c.words) << c.line;
}

TEST(SshConfigPatterns, MatchWildcardsNegationsAndAnyCase) {
  // A negation that matches wins over any other match: "bastion" fits "*" and is still refused by
  // "!bastion". Each "?" takes exactly one character, so "web?" covers web1 but not web10. Square
  // brackets are plain characters here, not a set, since known_hosts writes names with a port as
  // "[db]:2222".
  const struct {
    const char* name;
    std::vector<std::string> patterns;
    bool matches;
  } cases[] = {
      {"web1.example.com", {"*.example.com"}, true},
      {"WEB1.Example.com", {"web?.example.com"}, true},
      {"web10.example.com", {"web?.example.com"}, false},
      {"bastion", {"*", "!bastion"}, false},
      {"web", {"*", "!bastion"}, true},
      {"web", {"!bastion"}, false},  // a negation alone matches nothing
      {"[db]:2222", {"[db]:2222"}, true},
      {"db", {"[db]:2222"}, false},
      {"a", {"*b*", "a*"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesPatterns(c.name, c.patterns), c.matches) << c.name;
}

// For each setting the first value found wins, across all matching blocks in file order. In the
// template case app.corp takes its user and jump host from the first block, so "User app" comes
// too late, while Port 2022 is the first port it meets. The negation keeps legacy.corp out of that
// first block, so it gets "User app" and no jump host. Identity files are the exception: they add
// up.
TEST(SshConfig, ResolvesHostsAsOpenSshAppliesTheirBlocks) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    // Hosts are expected in the order they are first named, included files at the place of their
    // Include. In the Include case, "User from-extra" stands before any Host line of its file, so
    // it belongs to the includer's "main"; the block "other" ends with that file, and Port 2201
    // goes to "main" again. Names that differ only in case are one host: "DUP" adds nothing to
    // "dup".
    std::vector<std::string> hosts;
    // The whole list is compared, so an unexpected note fails a case just as a missing one does.
    // An Include that hits a limit again and again is noted once for each line and reason, not
    // once for each time it was read.
    std::vector<std::string> notes;
  } cases[] = {
      {"first value wins, keyword in any case, = or spaces",
       {{".ssh/config",
         "# my servers\n"
         "Host web\n"
         "  HOSTNAME=web.example.com\n"
         "  user deploy\n"
         "  Port = 2200\n"
         "  Port 2300\n"
         "  HostName other\n"}},
       {"web -> deploy@web.example.com:2200"},
       {}},
      {"a template's settings apply to the hosts it matches, in file order",
       {{".ssh/config",
         "Host *.corp !legacy.corp\n"
         "  User corp\n"
         "  ProxyJump gate.corp\n"
         "Host app.corp legacy.corp\n"
         "  User app\n"
         "  Port 2022\n"
         "Host *\n"
         "  Port 22\n"
         "  User nobody\n"}},
       {"app.corp -> corp@app.corp:2022 jump=gate.corp", "legacy.corp -> app@legacy.corp:2022"},
       {}},
      {"lines before the first Host apply to every host",
       {{".ssh/config", "User everyone\nHost a b\n  HostName %h.example.org\n"}},
       {"a -> everyone@a.example.org:-", "b -> everyone@b.example.org:-"},
       {}},
      {"identity files add up with ~ and tokens; ProxyJump none stops later values",
       {{".ssh/config",
         "Host box\n"
         "  HostName box.example.net\n"
         "  User admin\n"
         "  IdentityFile ~/.ssh/id_%h\n"
         "  IdentityFile %d/keys/%u-%r-%n-%p\n"
         "  IdentityFile \"keys/with space\"\n"
         "  IdentityFile %x\n"
         "  ProxyJump none\n"
         "Host *\n"
         "  ProxyJump jump\n"}},
       {"box -> admin@box.example.net:- id=.ssh/id_box.example.net id=keys/me-admin-box-22 id=keys/with space"},
       {".ssh/config:7 the token %x is not supported"}},
      {"Include: relative to ~/.ssh, globs in order, the includer's block resumes after",
       {{".ssh/config",
         "Include conf.d/*.conf\n"
         "Host main\n"
         "  Include extra\n"
         "  Port 2201\n"},
        {".ssh/conf.d/b.conf", "Host b-host\n  User bee\n"},
        {".ssh/conf.d/a.conf", "Host a-host\n  User ay\n"},
        {".ssh/extra", "User from-extra\nHost other\n  User oth\n"}},
       {"a-host -> ay@a-host:-", "b-host -> bee@b-host:-", "main -> from-extra@main:2201", "other -> oth@other:-"},
       {}},
      {"an Include that includes itself stops at the depth limit",
       {{".ssh/config", "Host loop\nInclude config\n"}},
       {"loop -> -@loop:-"},
       {".ssh/config:2 Include nested too deep"}},
      {"a file that includes itself again and again stops at the file limit",
       {{".ssh/config", "Host loop\nInclude config config\nInclude config\n"}},
       {"loop -> -@loop:-"},
       {".ssh/config:2 Include nested too deep", ".ssh/config:3 Include nested too deep",
        ".ssh/config:2 Include reads too many files", ".ssh/config:3 Include reads too many files"}},
      {"Match blocks are skipped and reported line by line",
       {{".ssh/config",
         "Host real\n"
         "  User r\n"
         "Match host real exec \"true\"\n"
         "  User m\n"
         "  Include nothing\n"
         "Host after\n"}},
       {"real -> r@real:-", "after -> -@after:-"},
       {".ssh/config:3 Match blocks are not read", ".ssh/config:4 in a Match block", ".ssh/config:5 in a Match block"}},
      {"nothing is refused silently",
       {{".ssh/config",
         "Host x\n"
         "  ServerAliveInterval 30\n"
         "  Port 99999\n"
         "  User \"unclosed\n"
         "  User a b\n"
         "Host\n"
         "Include missing/*.conf\n"
         "Host *.nowhere\n"
         "  User ghost\n"}},
       {"x -> -@x:-"},
       {".ssh/config:2 not imported", ".ssh/config:3 not a port from 1 to 65535", ".ssh/config:4 a quote is not closed",
        ".ssh/config:5 needs exactly one value", ".ssh/config:6 Host needs a pattern",
        ".ssh/config:7 no file matches missing/*.conf", ".ssh/config:9 applies to no host found"}},
      {"a repeated alias is one host",
       {{".ssh/config", "Host dup\n  User one\nHost DUP\n  User two\n"}},
       {"dup -> one@dup:-"},
       {}},
      {"no config file", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Home home(c.files);
    // In the last case this file does not exist. That is an ordinary state, not an error: the
    // result is empty and has no notes.
    const SshConfig config = readSshConfig(home.path() / ".ssh/config", home.home());
    std::vector<std::string> hosts, notes;
    for (const ConfigHost& host : config.hosts) hosts.push_back(summary(host, home.path()));
    for (const ImportNote& note : config.notes) notes.push_back(summary(note, home.path()));
    EXPECT_EQ(hosts, c.hosts);
    EXPECT_EQ(notes, c.notes);
  }
}

// Each key is written as a known_hosts line has it after the host names: type, space, base64 data.
// The kPrint constant with the same letter is that key's fingerprint. A and B are both Ed25519
// keys, so tests can revoke one and keep the other; C is ECDSA, for the cases that depend on the
// type.
constexpr const char* kKeyA = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAgb522g6qvEn8SH1UTgoHnB4QkAkeu6fwJhX0VsjsSd";
constexpr const char* kPrintA = "SHA256:PVCO8tYLI3V3JbbRPznijMnmpXqy3eD6o+bRIM+uW5s";
constexpr const char* kKeyB = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINXpT84oAalgwexZAmkegfLq9cvERzCRx6UBmqghi1sw";
constexpr const char* kPrintB = "SHA256:L9h20WI3uDtj2DZt7FkRJDUoX4BvTzvFMz6GIFi7ecs";
constexpr const char* kKeyC =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBL4MhBdOfDq04HjwmPyFLcXHRirl+5sO7TtPdVQ39sjp3J2h/c/"
    "jo1UeV89LzRZUT1y90h9haz30cOfVDi4lM88=";
constexpr const char* kPrintC = "SHA256:/6oNj7ty2QeqWIXafwODMSZhAuN5E9gP12IVRHNSE4A";

TEST(KnownHosts, FindsKeysByPlainAndHashedNames) {
  // Names hashed by ssh-keygen -H: web.example.com, 10.0.0.5 (key A) and
  // [db.example.com]:2222 (key B).
  const std::string text = std::string() + "|1|XScQ6ylkmnLWSP18J0u4coPrEa8=|KqDYgTqgZqiuwQaVE33O6Y9tsAI= " + kKeyA +
                           "\n" + "|1|lBl65FiI7ycSF6S7Psi7IRIPhNU=|9Reu3yPTJSCKMuNzfWKFfVvibk8= " + kKeyA + "\n" +
                           "|1|TlEmriEX8z5H5PArH/D6Mk8TxcY=|zTZ8jfuoAV7vWHbed99N23V6N6U= " + kKeyB + "\n" +
                           "# a comment\n\n" + "plain.example.org,192.0.2.7 " + kKeyB + " user@laptop\n" +
                           "[plain.example.org]:2200 " + kKeyC + "\n" + "*.wild.example,!no.wild.example " + kKeyC +
                           "\n" + "[*.ported.example]:* " + kKeyA + "\n";
  const KnownHosts known = KnownHosts::parse(text, "known_hosts");
  // Port 22 is looked up under the bare name, any other port as "[host]:port". So x.ported.example
  // at 2022 becomes "[x.ported.example]:2022" and fits the pattern "[*.ported.example]:*", while
  // at 22 the bare name has no brackets and fits nothing. For the same reason plain.example.org
  // has key B at 22 and key C at 2200.
  const struct {
    const char* host;
    int port;
    std::vector<std::string> prints;
  } cases[] = {
      {"web.example.com", 22, {kPrintA}},
      {"10.0.0.5", 22, {kPrintA}},
      {"web.example.com", 2222, {}},  // a hashed name includes its port
      {"db.example.com", 2222, {kPrintB}},
      {"db.example.com", 22, {}},
      {"plain.example.org", 22, {kPrintB}},
      {"192.0.2.7", 22, {kPrintB}},
      {"plain.example.org", 2200, {kPrintC}},
      {"a.wild.example", 22, {kPrintC}},
      {"no.wild.example", 22, {}},
      {"x.ported.example", 2022, {kPrintA}},
      {"x.ported.example", 22, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> prints;
    // Keys are compared as a list, so a lookup that also returned the key of another line would
    // fail.
    for (const KnownHostKey& key : known.keysFor(c.host, c.port)) prints.push_back(key.fingerprint);
    EXPECT_EQ(prints, c.prints) << c.host << ":" << c.port;
  }
  // Comments and empty lines are passed over without a note; only lines that look like entries and
  // cannot be used are reported.
  EXPECT_TRUE(known.notes().empty());
}

TEST(KnownHosts, ReportsEveryLineItDoesNotUseAndNeverOffersARevokedKey) {
  const std::string text = std::string() + "@revoked * " + kKeyB + "\n" +                   // 1
                           "@cert-authority *.example.com " + kKeyC + "\n" +                // 2
                           "@other host " + kKeyA + "\n" +                                  // 3
                           "host-only\n" +                                                  // 4
                           "old.example 1024 35 1234567\n" +                                // 5: SSH-1 RSA
                           "broken ssh-ed25519 AAAA!!!\n" +                                 // 6
                           "mislabelled ssh-rsa " + std::string(kKeyA).substr(12) + "\n" +  // 7
                           "|1|bm90LWEtaGFzaA==| " + kKeyA + "\n" +                         // 8
                           "|2|x|y " + kKeyA + "\n" +                                       // 9
                           "revoked.example " + kKeyB + "\n" +                              // 10: kept out by line 1
                           "fine.example " + kKeyA + "\n" +                                 // 11
                           " \f \v\n";                                                      // 12: no word at all
  // The name given here is only a label for the notes; the text comes from memory and no such file
  // is opened.
  const KnownHosts known = KnownHosts::parse(text, "kh");
  std::vector<std::string> notes;
  for (const ImportNote& note : known.notes())
    notes.push_back(note.file + ":" + std::to_string(note.line) + " " + note.reason);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "kh:1 revoked key: never trusted", "kh:2 certificate authorities are not imported",
                       "kh:3 unknown marker @other", "kh:4 not a known host line", "kh:5 SSH-1 keys are not supported",
                       "kh:6 the key is damaged or not of its type", "kh:7 the key is damaged or not of its type",
                       "kh:8 a damaged hashed host name", "kh:9 an unknown kind of hashed host name",
                       "kh:12 not a known host line"}));
  EXPECT_TRUE(known.revoked(kPrintB));
  EXPECT_TRUE(known.keysFor("revoked.example", 22).empty());
  // Stops the test if the list is empty, since the next line reads its first element.
  ASSERT_EQ(known.keysFor("fine.example", 22).size(), 1u);
  EXPECT_EQ(known.keysFor("fine.example", 22)[0].type, "ssh-ed25519");
}

TEST(SshImportPlan, OffersOnlyAnEd25519KeyAndMarksHostsAlreadySaved) {
  // Each host tests one rule. "both" names a missing key file before an existing one and has known
  // keys of two types. "ecdsa-only" has no Ed25519 key, "two-keys" has two with one of them
  // revoked, "saved" matches a stored host, and "[bad" cannot become an address. The text in
  // id_both is no key at all: planning needs the file to exist, not to be readable as a key.
  const Home home(
      {{".ssh/config",
        "Host both\n  HostName both.example\n  User u\n  IdentityFile ~/.ssh/gone\n  IdentityFile ~/.ssh/id_both\n"
        "Host ecdsa-only\n  User u\n"
        "Host two-keys\n  User u\n"
        "Host saved\n  HostName saved.example\n  User u\n  Port 2200\n  ProxyJump hop@both:2022\n"
        "Host [bad\n"},
       {".ssh/id_both", "not read here"},
       {".ssh/known_hosts", std::string("both.example ") + kKeyC + "\nboth.example " + kKeyA + "\necdsa-only " + kKeyC +
                                "\ntwo-keys " + kKeyA + "\ntwo-keys " + kKeyB + "\n@revoked x " + kKeyB + "\n"}});
  // Shares only user, host name and port with the configured "saved". Label and group differ, so a
  // match shows that the address decides.
  const std::vector<Host> saved = {Host{
      .id = "s", .endpoint = Endpoint::parse("u@saved.example:2200"), .label = "", .group = "", .keyId = std::nullopt}};
  const SshImport plan = planSshImport(home.home(), saved);
  // Five Host blocks give four hosts, because "[bad" is left out and reported. The indexes below
  // rely on this count and on the order of the file.
  ASSERT_EQ(plan.hosts.size(), 4u);
  const ImportedHost& both = plan.hosts[0];
  // The configuration gives no port, and the display form does not add one.
  EXPECT_EQ(both.host.endpoint.display(), "u@both.example");
  EXPECT_EQ(both.host.label, "both");
  EXPECT_EQ(both.host.group, "SSH config");
  // The first IdentityFile does not exist, so the plan takes the next one that does.
  EXPECT_EQ(both.identityFile, home.path() / ".ssh/id_both");
  ASSERT_TRUE(both.knownKey);
  // known_hosts lists the ECDSA key C before key A for this host. The Ed25519 key is picked by its
  // type, not by its place in the file.
  EXPECT_EQ(both.knownKey->fingerprint, kPrintA);
  EXPECT_FALSE(both.alreadySaved);

  EXPECT_FALSE(plan.hosts[1].knownKey);
  // Without a key to offer, the note tells the user which type was found instead.
  EXPECT_NE(plan.hosts[1].knownKeyNote.find("ecdsa-sha2-nistp256"), std::string::npos);
  // Key B is revoked: the one Ed25519 key left is offered.
  ASSERT_TRUE(plan.hosts[2].knownKey);
  // The @revoked line names only the host "x", yet key B is also kept from "two-keys": a
  // revocation holds for the key, whatever host it is listed under.
  EXPECT_EQ(plan.hosts[2].knownKey->fingerprint, kPrintA);
  EXPECT_TRUE(plan.hosts[3].alreadySaved);
  // The jump is kept as written in the configuration; finding the host it refers to is the work of
  // jumpHostId().
  EXPECT_EQ(plan.hosts[3].proxyJump, "hop@both:2022");
  EXPECT_NE(plan.hosts[0].host.id, plan.hosts[1].host.id);

  // The note's text is added in brackets here, since it tells which host or line is meant.
  std::vector<std::string> notes;
  for (const ImportNote& note : plan.notes) notes.push_back(summary(note, home.path()) + " [" + note.text + "]");
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                ".ssh/config:1 the key file " + (home.path() / ".ssh/gone").string() + " does not exist [Host both]",
                ".ssh/config:15 [bad: Enter a hostname or IP address. [Host [bad]",
                ".ssh/known_hosts:6 revoked key: never trusted [@revoked x " + std::string(kKeyB) + "]"}));
}

TEST(SshImportPlan, JumpHostIsTheLastHopByAliasOrByAddress) {
  const auto host = [](const std::string& id, const std::string& address, const std::string& label) {
    return Host{.id = id, .endpoint = Endpoint::parse(address), .label = label, .group = "", .keyId = std::nullopt};
  };
  // The label holds the alias from the configuration, and a jump can name a host by it.
  const std::vector<ImportedHost> imported = {ImportedHost(host("i1", "ops@gate.example.com", "gate")),
                                              ImportedHost(host("i2", "ops@inner.example.com:2200", "inner"))};
  // These hosts have no label, so a jump can find them only by address.
  const std::vector<Host> saved = {host("s1", "root@[2001:db8::1]:2022", ""), host("s2", "me@saved.example", "")};
  const struct {
    const char* proxyJump;
    std::optional<std::string> id;
  } cases[] = {
      {"gate", "i1"},
      {"gate,inner", "i2"},  // the target is reached through the last hop
      {"ops@GATE.example.com", "i1"},
      {"inner.example.com:2200", "i2"},
      {"inner.example.com:22", std::nullopt},
      {"other@gate.example.com", std::nullopt},
      {"ssh://me@saved.example", "s2"},
      {"[2001:db8::1]:2022", "s1"},
      {"nowhere", std::nullopt},
  };
  // A jump that fits no host gives no id, instead of a guess at the nearest one.
  for (const auto& c : cases) EXPECT_EQ(jumpHostId(c.proxyJump, imported, saved), c.id) << c.proxyJump;
}

}  // namespace
}  // namespace ostrel

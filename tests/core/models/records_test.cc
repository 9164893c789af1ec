/*
 * Pins down the stored JSON of preferences, hosts, snippets and keys, together with host copying,
 * snippet rendering and the texts of the enumerators. Documents go through fromJson and are
 * checked by field, or values go through json() and are compared as dumped text, so key order and
 * number form are part of what is tested. Tables of small documents separate input that falls back
 * to a default from input that must throw. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/records.h"

namespace ostrel {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

TEST(Preferences, DefaultsDumpInTheStoredForm) {
  // The comparison is on text, so it also fixes the number forms: fontSize is written with a
  // fraction, 20.0, while desktopFontDefault is the integer 20.
  EXPECT_EQ(Preferences().json().dump(),
            R"({"keepalive":30,"timeout":20,"fontSize":20.0,"desktopFontDefault":20,"commandColors":true,)"
            R"("preferredKey":null,"keys":["Esc","Tab","Ctrl","Alt","←","↓","↑","→","/","|"]})");
  // Missing keys take the same values as a default-constructed object, so an empty document is a
  // valid one.
  EXPECT_EQ(Preferences::fromJson(Json::object()).json(), Preferences().json());
}

TEST(Preferences, RoundTripsEditedSettings) {
  Preferences edited;
  // Each value here except desktopFontDefault differs from its default, so a field that is written
  // but not read back shows up in the second dump. Zero must stay zero and not turn into the
  // default 30.
  edited.keepalive = 0;
  edited.timeout = 180;
  edited.fontSize = 13.5;
  edited.commandColors = false;
  edited.preferredKey = "k1";
  edited.keys = {"→", "Tab"};
  const std::string text = edited.json().dump();
  EXPECT_EQ(text, R"({"keepalive":0,"timeout":180,"fontSize":13.5,"desktopFontDefault":20,"commandColors":false,)"
                  R"("preferredKey":"k1","keys":["→","Tab"]})");
  EXPECT_EQ(Preferences::fromJson(parse(text)).json().dump(), text);

  edited.fontSize = 14;  // a chosen 14 survives because the writer marks the document
  EXPECT_EQ(Preferences::fromJson(edited.json()).fontSize, 14.0);
}

// A stored 14 is kept only when desktopFontDefault is 20 beside it; with that key missing or null
// it reads as 20.0, whether written 14 or 14.0. Other sizes, such as 16 and 12.5, need no marker.
// A null or missing fontSize gives 20.0.
TEST(Preferences, FontSizeRule) {
  struct Case {
    std::string document;
    double fontSize;
  };
  const std::vector<Case> cases = {
      {R"({"fontSize":14})", 20.0},
      {R"({"fontSize":14.0})", 20.0},
      {R"({"fontSize":14,"desktopFontDefault":null})", 20.0},
      {R"({"fontSize":14,"desktopFontDefault":20})", 14.0},
      {R"({"fontSize":16})", 16.0},
      {R"({"fontSize":12.5})", 12.5},
      {R"({"fontSize":null})", 20.0},
      {R"({"desktopFontDefault":20})", 20.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(Preferences::fromJson(parse(c.document)).fontSize, c.fontSize);
  }
}

// For commandColors only a JSON false turns the colours off; 0, "false" and null all read as true.
// A keys value that is not an array gives the defaults, while an array is filtered:
// ["Tab","F1","Tab","Esc"] loses the unknown F1 and the second Tab and becomes Tab, Esc. Matching
// is case-sensitive, and an array left empty stays empty instead of falling back.
TEST(Preferences, ReadsLenientlyWhereTheFormatSaysSo) {
  struct Case {
    std::string document;
    bool commandColors;
    std::vector<std::string> keys;
  };
  // The default key row is the whole allowed list in its own order, so a change to allowedKeys()
  // changes the defaults too.
  const auto defaults = Preferences::allowedKeys();
  const std::vector<Case> cases = {
      {R"({"commandColors":false})", false, defaults},
      {R"({"commandColors":true})", true, defaults},
      {R"({"commandColors":0})", true, defaults},
      {R"({"commandColors":"false"})", true, defaults},
      {R"({"commandColors":null})", true, defaults},
      {R"({"keys":["Tab","F1","Tab","Esc"]})", true, {"Tab", "Esc"}},
      {R"({"keys":["|","/","←"]})", true, {"|", "/", "←"}},
      {R"({"keys":["tab","ESC"]})", true, {}},
      {R"({"keys":[]})", true, {}},
      {R"({"keys":"Tab"})", true, defaults},
      {R"({"keys":{"0":"Tab"}})", true, defaults},
      {R"({"keys":null})", true, defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const Preferences read = Preferences::fromJson(parse(c.document));
    EXPECT_EQ(read.commandColors, c.commandColors);
    EXPECT_EQ(read.keys, c.keys);
  }

  // Null numbers take their default, but a negative timeout is neither clamped nor refused. A
  // desktopFontDefault of the wrong type does not fail the read either.
  const Preferences read = Preferences::fromJson(
      parse(R"({"keepalive":null,"timeout":-3,"preferredKey":null,"desktopFontDefault":"anything"})"));
  EXPECT_EQ(read.keepalive, 30);
  EXPECT_EQ(read.timeout, -3);
  EXPECT_FALSE(read.preferredKey);
  // The largest signed 64-bit value still reads exactly; the next test shows that one more is
  // refused.
  EXPECT_EQ(Preferences::fromJson(parse(R"({"keepalive":9223372036854775807})")).keepalive, INT64_MAX);
}

// Integers must be JSON integers within the signed 64-bit range. 30.0 is not rounded, and
// 18446744073709551615 must throw, where a plain cast to signed would give -1. A non-string inside
// keys fails the whole read, unlike an unknown string, which is just dropped.
TEST(Preferences, WrongTypesFailTheRead) {
  const std::vector<std::string> documents = {
      R"([])",
      R"("settings")",
      R"({"keepalive":30.0})",
      R"({"keepalive":"30"})",
      R"({"keepalive":true})",
      R"({"keepalive":9223372036854775808})",
      R"({"timeout":18446744073709551615})",
      R"({"timeout":[20]})",
      R"({"fontSize":"20"})",
      R"({"fontSize":true})",
      R"({"preferredKey":5})",
      R"({"preferredKey":false})",
      R"({"keys":["Tab",1]})",
      R"({"keys":["Tab",null]})",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    // The macro accepts a throw from parse as well as from fromJson, so a document added to this
    // table must be well-formed JSON to test the type rules.
    EXPECT_ANY_THROW(Preferences::fromJson(parse(document)));
  }
}

TEST(Host, WritesEveryKeyInOrder) {
  const std::string full = R"({"id":"h1","address":"admin@[fe80::1%eth0]:2222","label":"Lab","group":"Racks",)"
                           R"("environment":"Production","favorite":true,"keyId":"k1","tmux":true})";
  // The IPv6 address carries a zone and a port, so the brackets must be put back on writing for
  // the text to match.
  const Host host = Host::fromJson(parse(full));
  EXPECT_EQ(host.endpoint.port(), 2222);
  EXPECT_EQ(host.json().dump(), full);

  // Only the host part is lower-cased: Root@DB1 is written as Root@db1, with the user name's case
  // kept and no port added.
  const Host minimal = Host::fromJson(parse(R"({"id":"h2","address":"Root@DB1"})"));
  EXPECT_EQ(minimal.json().dump(),
            R"({"id":"h2","address":"Root@db1","label":"","group":"","environment":"Development",)"
            R"("favorite":false,"keyId":null,"tmux":false})");
  // For the optional keys null means the same as leaving the key out, and the result is written
  // with the defaults filled in.
  const Host nulls = Host::fromJson(
      parse(R"({"id":"h2","address":"Root@db1","label":null,"group":null,"environment":null,"favorite":null,)"
            R"("keyId":null,"tmux":null})"));
  EXPECT_EQ(nulls.json(), minimal.json());
}

// jumpHostId, useAgent and forwardAgent are left out of the JSON while they hold none, true and
// false. This differs from label or keyId, which are written even when empty or null, so a host
// without special connection options keeps the shorter form.
TEST(Host, ConnectionOptionsAreStoredOnlyWhenTheyDifferFromTheirDefaults) {
  const Host old = Host::fromJson(parse(R"({"id":"h","address":"u@db1","keyId":null,"tmux":false})"));
  EXPECT_EQ(old.jumpHostId, std::nullopt);
  EXPECT_TRUE(old.useAgent);
  EXPECT_FALSE(old.forwardAgent);
  // The search is for part of a key name, so "Agent" covers both useAgent and forwardAgent.
  EXPECT_EQ(old.json().dump().find("Agent"), std::string::npos);
  EXPECT_EQ(old.json().dump().find("jump"), std::string::npos);

  const std::string full = R"({"id":"h","address":"u@db1","label":"","group":"","environment":"Development",)"
                           R"("favorite":false,"keyId":null,"tmux":false,"jumpHostId":"bastion",)"
                           R"("useAgent":false,"forwardAgent":true})";
  const Host host = Host::fromJson(parse(full));
  EXPECT_EQ(host.jumpHostId, "bastion");
  EXPECT_FALSE(host.useAgent);
  EXPECT_TRUE(host.forwardAgent);
  EXPECT_EQ(host.json().dump(), full);
  EXPECT_EQ(host.duplicate().jumpHostId, "bastion");

  // Null must give each option its own default, which for useAgent is true and not false.
  const Host nulls =
      Host::fromJson(parse(R"({"id":"h","address":"u@db1","jumpHostId":null,"useAgent":null,"forwardAgent":null})"));
  EXPECT_TRUE(nulls.useAgent);
  EXPECT_FALSE(nulls.forwardAgent);
  EXPECT_EQ(nulls.jumpHostId, std::nullopt);
}

// A space in the user name or a question mark in the host is accepted from a stored profile, but
// the address must still split into a user name and a host. The error raised for a bad one keeps
// its own type and message.
TEST(Host, StoredAddressSkipsCharacterChecksButMustParse) {
  const Host spaced = Host::fromJson(parse(R"({"id":"h","address":"my user@web?1:2200"})"));
  EXPECT_EQ(spaced.endpoint.username(), "my user");
  EXPECT_EQ(spaced.endpoint.host(), "web?1");

  try {
    Host::fromJson(parse(R"({"id":"h","address":"db1"})"));
    // Reached only when nothing was thrown; without it the test would pass if the address were
    // accepted.
    ADD_FAILURE() << "accepted";
  } catch (const EndpointInputError& error) {
    EXPECT_EQ(error.message(), "Enter your SSH username.");
  }
}

// Only id and address are required, and neither may be null. Booleans are strict here: 1, 0 and
// "yes" throw, whereas Preferences reads a non-boolean commandColors as true.
TEST(Host, WrongTypesOrMissingKeysFailTheRead) {
  const std::vector<std::string> documents = {
      R"([])",
      R"({"address":"u@db1"})",
      R"({"id":null,"address":"u@db1"})",
      R"({"id":7,"address":"u@db1"})",
      R"({"id":"h"})",
      R"({"id":"h","address":null})",
      R"({"id":"h","address":["u@db1"]})",
      R"({"id":"h","address":"u@db1","label":1})",
      R"({"id":"h","address":"u@db1","group":false})",
      R"({"id":"h","address":"u@db1","environment":{}})",
      R"({"id":"h","address":"u@db1","favorite":"yes"})",
      R"({"id":"h","address":"u@db1","favorite":1})",
      R"({"id":"h","address":"u@db1","keyId":false})",
      R"({"id":"h","address":"u@db1","tmux":0})",
      R"({"id":"h","address":"u@db1","jumpHostId":5})",
      R"({"id":"h","address":"u@db1","useAgent":"no"})",
      R"({"id":"h","address":"u@db1","forwardAgent":1})",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_ANY_THROW(Host::fromJson(parse(document)));
  }
}

TEST(Host, DuplicateIsANewProfileNamedAfterTheTitle) {
  const Host original = Host::fromJson(
      parse(R"({"id":"h1","address":"root@db1:2200","group":"Data","environment":"Staging","favorite":true,)"
            R"("keyId":"k1","tmux":true})"));
  // The document has no label, so the title falls back to the bare host, without user name or
  // port: root@db1:2200 gives db1. The copy's label is built from that title.
  EXPECT_EQ(original.title(), "db1");
  const Host copy = original.duplicate();
  EXPECT_EQ(copy.label, "db1 copy");
  EXPECT_FALSE(copy.favorite);
  EXPECT_NE(copy.id, original.id);
  EXPECT_EQ(copy.id.size(), 32u);
  EXPECT_EQ(copy.endpoint, original.endpoint);
  EXPECT_EQ(copy.group, "Data");
  EXPECT_EQ(copy.environment, "Staging");
  EXPECT_EQ(copy.keyId, "k1");
  EXPECT_TRUE(copy.tmux);

  // With a label set, both the title and the copy's name come from it instead of the host.
  Host labelled = original;
  labelled.label = "Primary";
  EXPECT_EQ(labelled.title(), "Primary");
  EXPECT_EQ(labelled.duplicate().label, "Primary copy");
  // Each call makes a fresh id, so several copies of one host can be told apart.
  EXPECT_NE(labelled.duplicate().id, labelled.duplicate().id);
}

// A placeholder is a name directly between double braces, starting with a letter or underscore;
// {{9x}}, {{ x }} and {{x-y}} are plain text. Names come back once each, in order of first use. In
// {{{a}}} the inner pair matches and the outer braces stay literal.
TEST(Snippet, ParametersInOrderOfFirstUse) {
  struct Case {
    std::string command;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"ls {{dir}} {{dir}}", {"dir"}},
      {"{{b}} {{a}} {{b}} {{_c9}}", {"b", "a", "_c9"}},
      {"{{9x}} {{ x }} {x} {{x-y}} {{}}", {}},
      {"{{{a}}}", {"a"}},
      {"ls", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Snippet snippet{.id = "s", .name = "n", .command = c.command};
    EXPECT_EQ(snippet.parameters(), c.names);
  }
}

// Each value becomes one single-quoted shell word, in which the shell expands nothing, so $(...)
// and backquotes stay text. A quote inside closes the word, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'. An empty value still gives '' and so keeps its place as an
// argument. Text that is not a placeholder, such as {{ x }}, is copied as it stands and needs no
// value.
TEST(Snippet, RenderQuotesEveryValue) {
  struct Case {
    std::string command;
    std::map<std::string, std::string> values;
    std::string rendered;
  };
  const std::vector<Case> cases = {
      {"ls {{dir}} {{dir}}", {{"dir", "a b"}}, "ls 'a b' 'a b'"},
      {"echo {{x}}", {{"x", ""}}, "echo ''"},
      {"echo {{x}}", {{"x", "it's"}}, R"(echo 'it'\''s')"},
      {"echo {{x}}", {{"x", "$(rm -rf ~); `id`"}}, "echo '$(rm -rf ~); `id`'"},
      {"\u00E9cho {{x}}|{{y}} ", {{"x", "\u20AC"}, {"y", "1"}}, "\u00E9cho '\u20AC'|'1' "},
      {"{{{a}}}", {{"a", "v"}}, "{'v'}"},
      {"uptime", {}, "uptime"},
      {"echo {{ x }}", {}, "echo {{ x }}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Snippet snippet{.id = "s", .name = "n", .command = c.command};
    EXPECT_EQ(snippet.render(c.values), c.rendered);
  }
}

// The message tells which side was at fault. A command is refused for a line separator, for a
// control character including tab, and for being empty or blank, where U+3000 counts as blank. A
// value is refused when it is missing or holds a break such as U+0085.
TEST(Snippet, RenderRefusesMultiLineCommandsAndValues) {
  const std::string badCommand = "A snippet must be one editable command line.";
  const std::string badValue = "Enter a single-line value for every parameter.";
  struct Case {
    std::string command;
    std::map<std::string, std::string> values;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ls\nrm {{x}}", {{"x", "a"}}, badCommand},
      {"ls\t-l", {}, badCommand},
      {"ls\xE2\x80\xA8", {}, badCommand},
      {"", {}, badCommand},
      {" \xE3\x80\x80 ", {}, badCommand},
      {"echo {{x}}", {}, badValue},
      {"echo {{x}} {{y}}", {{"x", "a"}}, badValue},
      {"echo {{x}}", {{"x", "a\nb"}}, badValue},
      {"echo {{x}}", {{"x", "\xC2\x85"}}, badValue},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the control characters, so a failing case can be read in the trace.
    SCOPED_TRACE(testing::PrintToString(c.command));
    try {
      Snippet{.id = "s", .name = "n", .command = c.command}.render(c.values);
      ADD_FAILURE() << "rendered";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST(Snippet, JsonFormAndTheDefaultSnippet) {
  const std::string text =
      R"({"id":"service-logs","name":"Follow service logs","command":"journalctl -fu {{service}}"})";
  EXPECT_EQ(defaultSnippet().json().dump(), text);
  EXPECT_EQ(Snippet::fromJson(parse(text)).json().dump(), text);
  EXPECT_EQ(defaultSnippet().parameters(), std::vector<std::string>{"service"});

  // All three keys are required strings; null is not taken as an empty command, unlike a host's
  // null label.
  for (const std::string document : {R"({"id":"s","name":"n"})", R"({"id":"s","name":"n","command":null})",
                                     R"({"id":"s","name":1,"command":"c"})", R"([])"}) {
    SCOPED_TRACE(document);
    EXPECT_ANY_THROW(Snippet::fromJson(parse(document)));
  }
}

TEST(KeyInfo, JsonFormAndRequiredKeys) {
  const std::string text = R"({"id":"k1","name":"Laptop","publicKey":"ssh-ed25519 AAAAC3Nz me","encrypted":true})";
  const KeyInfo key = KeyInfo::fromJson(parse(text));
  EXPECT_TRUE(key.encrypted);
  EXPECT_EQ(key.json().dump(), text);

  // encrypted has no default: a missing, null or string value throws instead of being read as
  // false.
  for (const std::string document :
       {R"({"id":"k","name":"n","publicKey":"p"})", R"({"id":"k","name":"n","publicKey":"p","encrypted":null})",
        R"({"id":"k","name":"n","publicKey":"p","encrypted":"true"})",
        R"({"id":"k","name":"n","publicKey":5,"encrypted":false})"}) {
    SCOPED_TRACE(document);
    EXPECT_ANY_THROW(KeyInfo::fromJson(parse(document)));
  }
}

// The texts are spelled out here, so renaming an enumerator along with its text fails the test.
TEST(Enumerations, ValueNamesAreTheFixedTexts) {
  EXPECT_EQ(name(EndpointField::address), "address");
  EXPECT_EQ(name(EndpointField::username), "username");
  EXPECT_EQ(name(EndpointField::port), "port");
  EXPECT_EQ(name(SessionStatus::connecting), "connecting");
  EXPECT_EQ(name(SessionStatus::online), "online");
  EXPECT_EQ(name(SessionStatus::offline), "offline");
  EXPECT_EQ(name(ShellKind::fresh), "fresh");
  EXPECT_EQ(name(ShellKind::newTmux), "newTmux");
  EXPECT_EQ(name(ShellKind::attachedTmux), "attachedTmux");
  // Both lists are in the same order and compared as a whole, so a mismatch shows all the names
  // together.
  const std::vector<std::string_view> diagnostics = {
      name(Diagnostic::connectionStarted), name(Diagnostic::connected),        name(Diagnostic::connectionFailed),
      name(Diagnostic::hostKeyBlocked),    name(Diagnostic::connectionClosed), name(Diagnostic::transferCompleted),
      name(Diagnostic::transferCancelled), name(Diagnostic::transferFailed)};
  EXPECT_EQ(diagnostics, (std::vector<std::string_view>{"connectionStarted", "connected", "connectionFailed",
                                                        "hostKeyBlocked", "connectionClosed", "transferCompleted",
                                                        "transferCancelled", "transferFailed"}));
}

}  // namespace
}  // namespace ostrel

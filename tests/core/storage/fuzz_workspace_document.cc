// Fuzz target for the stored workspace document: the input is the stored
// text. Whatever it holds, reading it either fails with an exception the
// loader handles (it catches std::exception and reports the preferences
// unreadable) or gives a document whose text reads back as the same
// document, and merging it with itself or with the defaults keeps the
// identities the merge promises (for records with distinct ids).
// LLVMFuzzerTestOneInput is the libFuzzer entry point; without libFuzzer,
// main() runs a bounded, deterministic random corpus built from valid
// documents with pieces replaced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/storage/workspace_document.h"
#include "tests/support/fuzz_main.h"

namespace {

using namespace ostrel;

size_t documentsRead = 0, refused = 0;

using ostrel::fuzz::check;

template <class Record>
bool uniqueIds(const std::vector<Record>& records) {
  std::set<std::string> ids;
  for (const Record& r : records) {
    if (!ids.insert(r.id).second) return false;
  }
  return true;
}

void checkDocument(const WorkspaceDocument& document) {
  const std::string text = document.text();
  try {
    check(WorkspaceDocument::parse(text).text() == text, "a document written and read back is the same document");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    check(false, "a document written is refused when read back");
  }
  // The merge matches records by id; the program never makes two with one
  // id, and a document that has them loses all but the last in a merge.
  if (!uniqueIds(document.hosts) || !uniqueIds(document.snippets) || !uniqueIds(document.keys)) return;
  const WorkspaceDocument defaults;
  check(mergeDocuments(document, document, document).text() == text, "merging a document with itself keeps it");
  check(mergeDocuments(defaults, defaults, document).text() == text, "merge(base, base, theirs) is theirs");
  check(mergeDocuments(defaults, document, defaults).text() == text, "merge(base, mine, base) is mine");
  (void)mergeDocuments(document, defaults, document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::running("workspace-fuzz-failure.bin", data, size);
  WorkspaceDocument document;
  try {
    document = WorkspaceDocument::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    ++refused;
    return 0;
  }
  ++documentsRead;
  checkDocument(document);
  return 0;
}

#ifndef OSTREL_LIBFUZZER
namespace {

const std::vector<std::string> documents = {
    R"({"hosts":[],"snippets":[],"keys":[],"settings":{}})",
    R"({"hosts":[{"id":"h1","address":"me@web:2222","label":"web","group":"","environment":"Production","favorite":true,"keyId":"k1","tmux":false}],"snippets":null,"keys":[{"id":"k1","name":"laptop","publicKey":"ssh-ed25519 AAAA","encrypted":true}]})",
    R"({"settings":{"keepalive":30,"timeout":20,"fontSize":14.5,"commandColors":false,"preferredKey":"k1","keys":["Esc","Tab","|"]}})",
    R"({"snippets":[{"id":"s1","name":"disk","command":"df -h {{path}}"}]})",
    R"([])",
};
const std::vector<std::string> values = {
    "null",         "0",      "-1", "1e999", "18446744073709551616", "3.5",         "\"\"",     "\"x\"",
    "true",         "[]",     "{}", "[{}]",  "\"\\u0000\"",          "\"\\ud800\"", "\"\xff\"", "{\"id\":\"h1\"}",
    "[{\"id\":1}]", "[null]",
};

}  // namespace

// See replayFuzzArguments for the arguments.
int main(int argc, char** argv) {
  unsigned seed = 20261219;
  if (const auto replayed = ostrel::test::replayFuzzArguments(argc, argv, seed)) return *replayed;
  std::mt19937 rng(seed);
  const int rounds = 20000;
  for (int round = 0; round < rounds; ++round) {
    std::string input = documents[rng() % documents.size()];
    for (int changes = int(rng() % 3); changes > 0; --changes) {
      // A value after a colon, or in a list, replaced by another.
      const size_t at = input.find_first_of(":[", rng() % input.size());
      if (at == std::string::npos) break;
      const size_t end = input.find_first_of(",}]", at + 1);
      if (end == std::string::npos) break;
      input.replace(at + 1, end - at - 1, values[rng() % values.size()]);
    }
    if (rng() % 8 == 0) input.resize(rng() % input.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  check(documentsRead > 1000 && refused > 1000, "the corpus reaches documents and refusals");
  std::printf("%d inputs passed; %zu read, %zu refused\n", rounds, documentsRead, refused);
  return 0;
}
#endif

// WorkspaceDocument: the stored form of the workspace, the compact JSON text
//   {"hosts":[...],"snippets":[...],"keys":[...],"settings":{...}}
// as plain values, and the merge that lets several running copies of the
// program write it without undoing each other. Pure values: safe on any
// thread.
#pragma once

#include <string>
#include <vector>

#include "core/models/records.h"

namespace ostrel {

struct WorkspaceDocument {
  // The defaults, also what "no stored document" means.
  std::vector<Host> hosts;
  std::vector<Snippet> snippets{defaultSnippet()};
  std::vector<KeyInfo> keys;
  Preferences settings;

  // Throws on text that is not JSON or not of the stored shape (see
  // records.h for the records' own errors). Absent or null parts keep their
  // defaults.
  static WorkspaceDocument parse(const std::string& text);
  // The compact JSON text, keys in the order above.
  std::string text() const;
};

// This copy's changes from base to mine, applied over theirs (the document
// as stored now): hosts, snippets and keys added, replaced or removed by id
// since base are applied (a replaced record goes last, as an edit does; one
// that theirs already holds unchanged stays where it is), every other record
// is taken from theirs; each settings field that mine changed since base
// overrides theirs. merge(base, base, theirs) is theirs, merge(base, mine,
// base) is mine.
WorkspaceDocument mergeDocuments(const WorkspaceDocument& base, const WorkspaceDocument& mine,
                                 const WorkspaceDocument& theirs);

}  // namespace ostrel

// The file dialogs scripted at the service boundary: each dialog takes the
// next queued answer (nullopt is a cancel), or, while hold is set, waits
// until the test gives one. A dialog nobody scripted fails the test's step.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/ports/file_picker.h"

namespace ostrel::test {

class ScriptedPicker : public FilePicker {
 public:
  std::deque<std::optional<std::filesystem::path>> answers;  // next dialogs' answers, in order
  std::vector<std::string> suggested;                        // names the save dialogs were given
  bool hold = false;                                         // the next dialogs wait for give()
  int opened = 0;                                            // open dialogs shown

  Task<std::optional<std::filesystem::path>> openFile(std::string) override {
    ++opened;
    return next();
  }
  Task<std::optional<std::filesystem::path>> saveLocation(std::string, std::string suggestedName) override {
    suggested.push_back(std::move(suggestedName));
    return next();
  }
  // Answers the dialog waiting while hold was set.
  void give(std::optional<std::filesystem::path> answer) { held_.complete(std::move(answer)); }

 private:
  Task<std::optional<std::filesystem::path>> next() {
    if (hold) return held_.task();
    if (answers.empty()) throw std::logic_error("a dialog nobody scripted");
    auto answer = answers.front();
    answers.pop_front();
    return readyTask(std::move(answer));
  }

  Completer<std::optional<std::filesystem::path>> held_;
};

}  // namespace ostrel::test

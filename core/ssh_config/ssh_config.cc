/*
 * Turns a config file and its includes into resolved hosts in two passes. First readFile and
 * readLine collect conditions, settings, concrete hosts and notes in one Reader. Then resolve
 * walks the settings for each host in reading order, which has to wait until reading is done
 * because a later Host block can still add to an earlier host. Settings and notes draw from one
 * counter, so notes found while resolving can be sorted back into reading order. resolve moves the
 * collected data out, so a Reader serves one run.
 */
#include "core/ssh_config/ssh_config.h"

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <tuple>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxWords = 256;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Once a first non-blank character exists, find_last_not_of finds one too, so the length is at
  // least 1.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Greedy match that backtracks to the latest "*": star is its place, resume the text position it
// currently gives up at. On a mismatch the "*" swallows one more character and matching restarts
// behind it. For "web12" and "*1?", the "*" grows over "web", then "1" and "?" take "12". Case
// counts here, so callers lower both sides.
bool wildcardMatch(const std::string& text, const std::string& pattern) {
  std::size_t t = 0, p = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Such a pattern still decides which hosts a block applies to, but adds no host to the list.
bool isTemplate(const std::string& pattern) {
  return pattern.empty() || pattern[0] == '!' || pattern.find_first_of("*?") != std::string::npos;
}

// When a line applies: to every host, to hosts its Host patterns match, or
// never (inside a Match block).
struct Condition {
  enum class Kind { all, patterns, never } kind = Kind::all;
  std::vector<std::string> patterns;

  bool matches(const std::string& alias) const {
    if (kind == Kind::all) return true;
    if (kind == Kind::never) return false;
    return matchesPatterns(alias, patterns);
  }
};

struct SettingLine {
  // An index into conditions_, not a pointer, since that vector grows while lines are read.
  std::size_t condition;
  std::string keyword;  // lower case
  std::string value;    // the first argument
  std::size_t order;    // reading order, for the notes
  ImportNote where;
};

struct OrderedNote {
  std::size_t order;
  ImportNote note;
};

class Reader {
 public:
  explicit Reader(const SshHome& home) : home_(home) { conditions_.push_back({}); }

  void readFile(const fs::path& file, int depth, std::size_t condition, bool required);
  SshConfig resolve();

 private:
  // condition is in and out: a Host or Match line switches it for the lines that follow in the
  // same file.
  void readLine(const std::string& raw, const std::string& file, int number, int depth, std::size_t& condition);
  void include(const std::vector<std::string>& args, const ImportNote& where, int depth, std::size_t condition);
  void note(const ImportNote& where, std::string reason) {
    // A file read more than once says the same thing once.
    if (!noted_.emplace(where.file, where.line, reason).second) return;
    ImportNote n = where;
    n.reason = std::move(reason);
    notes_.push_back({order_++, std::move(n)});
  }
  std::optional<fs::path> expandIdentity(const std::string& value, const ConfigHost& host, std::string& bad) const;

  const SshHome& home_;
  std::vector<Condition> conditions_;  // [0]: every host
  std::vector<SettingLine> settings_;
  std::vector<ConfigHost> hosts_;
  std::vector<OrderedNote> notes_;
  std::size_t order_ = 0;
  int filesRead_ = 0;
  // File, line and reason already reported, because an Include can bring the same file in
  // repeatedly.
  std::set<std::tuple<std::string, int, std::string>> noted_;
};

// The reason stays empty for the caller to fill in.
ImportNote noteAt(const std::string& file, int line, const std::string& text) {
  ImportNote n;
  n.file = file;
  n.line = line;
  n.text = trim(text).substr(0, ImportNote::kMaxNoteText);
  return n;
}

// required is false just for the top-level config, whose absence is no problem; a file that
// Include found but that cannot be examined gets a note. The condition is passed by value and
// copied to current, so Host lines inside an included file do not leak into the file that includes
// it.
void Reader::readFile(const fs::path& file, int depth, std::size_t condition, bool required) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) {
    if (required) note(noteAt(file.string(), 0, ""), "could not be read");
    return;
  }
  if (size > kMaxConfigBytes) {
    note(noteAt(file.string(), 0, ""), "is too large to read");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    note(noteAt(file.string(), 0, ""), "could not be read");
    return;
  }
  // Counts files actually opened, over the whole run; include checks it before each further file.
  ++filesRead_;
  std::string raw;
  int number = 0;
  // A file's Host lines end with it: the includer's block goes on after.
  std::size_t current = condition;
  while (std::getline(in, raw)) readLine(raw, file.string(), ++number, depth, current);
}

void Reader::readLine(const std::string& raw, const std::string& file, int number, int depth, std::size_t& condition) {
  const ImportNote where = noteAt(file, number, raw);
  std::size_t at = 0;
  while (at < raw.size() && isSpace(raw[at])) ++at;
  if (at == raw.size() || raw[at] == '#') return;
  const std::size_t keywordStart = at;
  while (at < raw.size() && !isSpace(raw[at]) && raw[at] != '=') ++at;
  const std::string keyword = lower(raw.substr(keywordStart, at - keywordStart));
  while (at < raw.size() && isSpace(raw[at])) ++at;
  // At most one "=" is skipped, with white space allowed on both sides: "Port 22", "Port=22" and
  // "Port = 22" all leave "22" to split.
  if (at < raw.size() && raw[at] == '=') ++at;
  const std::optional<std::vector<std::string>> args = splitConfigWords(raw.substr(at));
  if (!args) return note(where, "a quote is not closed");

  if (keyword == "host") {
    if (args->empty()) return note(where, "Host needs a pattern");
    // The block is recorded even when it names no concrete host, because its settings may apply to
    // hosts from other blocks.
    conditions_.push_back({Condition::Kind::patterns, *args});
    condition = conditions_.size() - 1;
    for (const std::string& pattern : *args) {
      if (isTemplate(pattern)) continue;
      // Aliases are compared without case, as matchesPatterns does, so "Host Web" and a later
      // "Host web" give one host placed at the first line, and both blocks add to it.
      const bool known = std::any_of(hosts_.begin(), hosts_.end(),
                                     [&](const ConfigHost& h) { return lower(h.alias) == lower(pattern); });
      if (known) continue;
      ConfigHost host;
      host.alias = pattern;
      host.file = file;
      host.line = number;
      hosts_.push_back(std::move(host));
    }
    return;
  }
  if (keyword == "match") {
    // A Match block gets a condition that never holds, so the lines up to the next Host or Match
    // are noted instead of falling to the block before it.
    conditions_.push_back({Condition::Kind::never, {}});
    condition = conditions_.size() - 1;
    return note(where, "Match blocks are not read");
  }
  const bool inMatch = conditions_[condition].kind == Condition::Kind::never;
  if (keyword == "include") {
    if (args->empty()) return note(where, "Include needs a file");
    if (inMatch) return note(where, "in a Match block");
    return include(*args, where, depth, condition);
  }
  if (keyword != "hostname" && keyword != "user" && keyword != "port" && keyword != "identityfile" &&
      keyword != "proxyjump") {
    return note(where, "not imported");
  }
  if (inMatch) return note(where, "in a Match block");
  if (args->size() != 1) return note(where, "needs exactly one value");
  const std::string& value = args->front();
  if (keyword == "port") {
    // Five digits at most keep std::stoi within range (99999 at worst); the range check then
    // rejects 0 and 65536. resolve relies on this when it converts the value again.
    const bool digits = !value.empty() && value.size() <= 5 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(value) < 1 || std::stoi(value) > 65535) {
      return note(where, "not a port from 1 to 65535");
    }
  }
  settings_.push_back({condition, keyword, value, order_++, where});
}

void Reader::include(const std::vector<std::string>& args, const ImportNote& where, int depth, std::size_t condition) {
  // Together with the file count this ends a file that includes itself: the depth limit stops the
  // chain, the count stops the branching.
  if (depth + 1 > kMaxIncludeDepth) return note(where, "Include nested too deep");
  for (const std::string& arg : args) {
    std::string pattern = arg;
    if (pattern == "~" || pattern.rfind("~/", 0) == 0) {
      pattern = (home_.home / pattern.substr(std::min<std::size_t>(2, pattern.size()))).string();
    } else if (!pattern.empty() && pattern[0] != '/') {
      pattern = (home_.sshDir() / pattern).string();
    }
    glob_t found{};
    const int result = ::glob(pattern.c_str(), 0, nullptr, &found);
    // Frees the glob result on every way out of this round, including the early return for too
    // many files.
    const std::unique_ptr<glob_t, void (*)(glob_t*)> release(&found, ::globfree);
    if (result == GLOB_NOMATCH) {
      note(where, "no file matches " + arg);
      continue;
    }
    if (result != 0) {
      note(where, "could not look for " + arg);
      continue;
    }
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      if (filesRead_ >= kMaxIncludedFiles) return note(where, "Include reads too many files");
      // The included lines start under the includer's condition, so settings before their first
      // Host line belong to the block the Include stands in.
      readFile(found.gl_pathv[i], depth + 1, condition, true);
    }
  }
}

// Returns the path, or nothing with the reason in bad. It reads the host's name, user and port, so
// resolve calls it once these are final. With home "/home/u", alias "web" and no port,
// "~/.ssh/%n_%p" becomes "/home/u/.ssh/web_22".
std::optional<fs::path> Reader::expandIdentity(const std::string& value, const ConfigHost& host,
                                               std::string& bad) const {
  if (value.empty()) {
    bad = "is empty";
    return std::nullopt;
  }
  std::string text;
  std::size_t from = 0;
  if (value == "~" || value.rfind("~/", 0) == 0) {
    text = home_.home.string();
    // Only the "~" is skipped; the "/" after it is copied by the loop and separates the home
    // folder from the rest.
    from = 1;
  } else if (value[0] == '~') {
    bad = "~user paths are not supported";
    return std::nullopt;
  }
  for (std::size_t i = from; i < value.size(); ++i) {
    if (value[i] != '%') {
      text += value[i];
      continue;
    }
    // Steps onto the token letter, so the loop's own increment then passes it.
    if (++i == value.size()) {
      bad = "ends with a lone %";
      return std::nullopt;
    }
    switch (value[i]) {
      case '%': text += '%'; break;
      case 'd': text += home_.home.string(); break;
      case 'u': text += home_.localUser; break;
      case 'h': text += host.hostName; break;
      case 'n': text += host.alias; break;
      case 'r': text += host.user.value_or(home_.localUser); break;
      case 'p': text += std::to_string(host.port.value_or(22)); break;
      default: bad = std::string("the token %") + value[i] + " is not supported"; return std::nullopt;
    }
  }
  fs::path path(text);
  if (path.is_relative()) path = home_.home / path;
  return path;
}

SshConfig Reader::resolve() {
  // Marks settings that matched at least one host, even where an earlier value won; the others are
  // reported at the end.
  std::vector<bool> used(settings_.size(), false);
  for (ConfigHost& host : hosts_) {
    bool nameSet = false, jumpSet = false;
    std::vector<const SettingLine*> identities;
    for (std::size_t i = 0; i < settings_.size(); ++i) {
      const SettingLine& s = settings_[i];
      if (!conditions_[s.condition].matches(host.alias)) continue;
      used[i] = true;
      if (s.keyword == "hostname" && !nameSet) {
        nameSet = true;
        std::string name;
        for (std::size_t c = 0; c < s.value.size(); ++c) {
          // "%h" gives the alias and "%%" a percent sign: "%h.example.com" for "web" becomes
          // "web.example.com". Any other "%" stays as written.
          if (s.value[c] == '%' && c + 1 < s.value.size() && (s.value[c + 1] == 'h' || s.value[c + 1] == '%')) {
            name += s.value[++c] == 'h' ? host.alias : "%";
          } else {
            name += s.value[c];
          }
        }
        host.hostName = name;
      } else if (s.keyword == "user" && !host.user) {
        host.user = s.value;
      } else if (s.keyword == "port" && !host.port) {
        host.port = std::stoi(s.value);
      } else if (s.keyword == "proxyjump" && !jumpSet) {
        // "none" counts as the first value too: it leaves proxyJump unset, yet a later ProxyJump
        // must not fill it. A check on the optional alone could not tell the two apart.
        jumpSet = true;
        if (lower(s.value) != "none") host.proxyJump = s.value;
      } else if (s.keyword == "identityfile") {
        identities.push_back(&s);
      }
    }
    if (!nameSet) host.hostName = host.alias;
    // Tokens name the host's final settings, so they expand last.
    for (const SettingLine* s : identities) {
      std::string bad;
      if (auto path = expandIdentity(s->value, host, bad)) {
        // Two lines can expand to the same path; the first keeps its place.
        if (std::find(host.identityFiles.begin(), host.identityFiles.end(), *path) == host.identityFiles.end()) {
          host.identityFiles.push_back(std::move(*path));
        }
      } else if (std::none_of(notes_.begin(), notes_.end(),
                              [&](const OrderedNote& n) { return n.order == s->order; })) {
        notes_.push_back({s->order, s->where});
        notes_.back().note.reason = bad;
      }
    }
  }
  for (std::size_t i = 0; i < settings_.size(); ++i) {
    if (used[i]) continue;
    notes_.push_back({settings_[i].order, settings_[i].where});
    notes_.back().note.reason = "applies to no host found";
  }
  std::stable_sort(notes_.begin(), notes_.end(),
                   [](const OrderedNote& a, const OrderedNote& b) { return a.order < b.order; });
  SshConfig config;
  config.hosts = std::move(hosts_);
  for (OrderedNote& n : notes_) config.notes.push_back(std::move(n.note));
  return config;
}

}  // namespace

SshHome SshHome::current() {
  SshHome home;
  const passwd* entry = ::getpwuid(::getuid());
  // A relative HOME is passed over like an unset one. The login name comes from the password
  // database either way, and both fields stay empty when nothing supplies them.
  if (const char* fromEnv = std::getenv("HOME"); fromEnv && fromEnv[0] == '/') {
    home.home = fromEnv;
  } else if (entry && entry->pw_dir) {
    home.home = entry->pw_dir;
  }
  if (entry && entry->pw_name) home.localUser = entry->pw_name;
  return home;
}

SshConfig readSshConfig(const fs::path& file, const SshHome& home) {
  // The Reader keeps a reference to home, which outlives it here. Reading starts at depth 0 under
  // condition 0, the one that holds for every host.
  Reader reader(home);
  reader.readFile(file, 0, 0, false);
  return reader.resolve();
}

std::optional<std::vector<std::string>> splitConfigWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    // A "#" inside a word is kept: "a#b" is one word, "a #b" is "a" and a comment.
    if (i == line.size() || line[i] == '#') break;
    std::string word;
    char quote = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (!quote && isSpace(c)) break;
      // Works inside and outside quotes; a backslash before any other character is kept as it is.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"' || line[i + 1] == '\'')) {
        word += line[++i];
      } else if (!quote && (c == '"' || c == '\'')) {
        // Quotes join with the text around them, so a"b c"d is the one word "ab cd", and "" is an
        // empty word that still counts as an argument.
        quote = c;
      } else if (quote && c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    }
    if (quote) return std::nullopt;
    // Words past the limit are dropped, but scanning goes on so that an open quote is still
    // noticed.
    if (words.size() < kMaxWords) words.push_back(std::move(word));
  }
  return words;
}

bool matchesPatterns(const std::string& name, const std::vector<std::string>& patterns) {
  const std::string subject = lower(name);
  bool matched = false;
  for (const std::string& pattern : patterns) {
    const bool negated = !pattern.empty() && pattern[0] == '!';
    if (!wildcardMatch(subject, lower(negated ? pattern.substr(1) : pattern))) continue;
    // A matching negation decides at once, wherever it stands: "*.lan" with "!db.lan" takes
    // web.lan and refuses db.lan. A list of negations alone matches nothing.
    if (negated) return false;
    matched = true;
  }
  return matched;
}

}  // namespace ostrel

// Reading the user's OpenSSH client configuration (~/.ssh/config) into the
// concrete hosts it names. The file is a list of "Keyword argument..."
// lines (keyword in any case, "=" or white space after it, double or single
// quotes around arguments with spaces, "#" comments) split into conditional
// blocks by "Host" lines; lines before the first block apply to every host.
// "Include" reads more files (relative to ~/.ssh, with globs) in place, at
// most kMaxIncludeDepth deep. Every block whose patterns match a host's
// alias adds to it in file order, and the first value of a setting wins,
// as OpenSSH applies them; IdentityFile adds up. A Host pattern with a
// wildcard or a negation names no host of its own; "Match" blocks are not
// evaluated. Each line that the import does not use becomes a note.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A line that was not used, and why.
struct ImportNote {
  std::string file;
  int line = 0;
  std::string text;    // the line as written, trimmed, at most kMaxNoteText bytes
  std::string reason;  // e.g. "Match blocks are not read"
  static constexpr std::size_t kMaxNoteText = 200;
};

// One concrete host of the configuration, its settings resolved.
struct ConfigHost {
  std::string alias;     // the pattern of its Host line
  std::string hostName;  // HostName with %h expanded, or the alias
  std::optional<std::string> user;
  std::optional<int> port;
  // Tokens and "~" expanded, relative names taken from the home folder, in
  // the order they apply.
  std::vector<std::filesystem::path> identityFiles;
  // As written ("[user@]host[:port]" hops joined by commas); absent for
  // "none".
  std::optional<std::string> proxyJump;
  std::string file;  // where its Host line stands
  int line = 0;
};

struct SshConfig {
  std::vector<ConfigHost> hosts;  // in the order their Host lines first appear
  std::vector<ImportNote> notes;  // in reading order
};

// Who reads the file: the home folder (for "~", "%d" and the ~/.ssh of
// relative includes) and the local user name ("%u", and "%r" without User).
struct SshHome {
  std::filesystem::path home;
  std::string localUser;

  // The program's user: $HOME (or the password database's entry when it is
  // unset) and the login name.
  static SshHome current();
  std::filesystem::path sshDir() const { return home / ".ssh"; }
};

inline constexpr int kMaxIncludeDepth = 16;
// One import reads at most this many files: a file that includes itself
// more than once would otherwise be read exponentially often within the
// depth limit.
inline constexpr int kMaxIncludedFiles = 256;
// A file larger than this is not read (a note says so).
inline constexpr std::uintmax_t kMaxConfigBytes = 4u << 20;

// Reads file (usually home.sshDir() / "config"). A missing file yields an
// empty result; nothing throws for what the files hold.
SshConfig readSshConfig(const std::filesystem::path& file, const SshHome& home);

// Splits one line into its words as OpenSSH does: white space separates,
// quotes group, a backslash escapes a quote or backslash, a "#" starting a
// word ends the line. Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitConfigWords(const std::string& line);

// Whether name matches the comma-free pattern list in the way of Host lines
// and known_hosts names: "*" and "?" wildcards, case-insensitive, a "!"
// pattern that matches excluding it, and at least one positive match.
bool matchesPatterns(const std::string& name, const std::vector<std::string>& patterns);

}  // namespace ostrel

/*
 * Splits and joins server paths by their slashes alone; ".", ".." and links are not resolved.
 */
#include "core/sftp/remote_path.h"

namespace ostrel {

std::string remoteDirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a" leaves nothing here, which becomes "/" below; "a//b" leaves "a/", trimmed to "a".
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir.empty() ? "/" : std::string(dir);
}

std::string remoteJoin(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string joined(directory);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace ostrel

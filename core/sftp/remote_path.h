// POSIX path arithmetic on the server's paths, which are bytes and never
// local std::filesystem paths.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// "/a/b" -> "/a", "/a" -> "/", "a" -> ".", "/" -> "/", "a/b/" -> "a".
std::string remoteDirname(std::string_view path);
// directory joined with name by one slash; name is one file name.
std::string remoteJoin(std::string_view directory, std::string_view name);

}  // namespace ostrel

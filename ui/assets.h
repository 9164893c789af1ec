// The program's asset bundle: the folder "data/assets" of the bundle (beside
// lib/ and the launcher), holding fonts/ and brand/. Asset names are paths
// relative to it, e.g. "assets/brand/host-server.rgba" -> <root>/brand/...;
// the "assets/" prefix of the names used across the program is accepted.
// Main thread, except readAsset, which any thread may call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The asset folder: the one set by setAssetRoot, else data/assets found
// beside the folder of the library holding this code (lib/../data/assets),
// else beside the running executable. Empty when none exists.
std::filesystem::path assetRoot();
// Points assetRoot at another folder (tools and tests run outside the bundle).
void setAssetRoot(std::filesystem::path root);

// The whole file, or nothing when it is missing or unreadable.
std::optional<std::string> readAsset(const std::string& name);

// Adds the bundled fonts ("Roboto", "IBM Plex Mono") to this process's
// fontconfig set and tells Pango, so every later layout can use them.
// Returns false when the font folder is missing. Safe to call again.
bool registerAppFonts();

}  // namespace ostrel

/*
 * Finds the asset folder, reads files below it and gives its fonts to fontconfig. assetRoot
 * searches on first use and keeps the answer in chosenRoot, which setAssetRoot overwrites;
 * readAsset and registerAppFonts both go through it. A root set after the fonts were registered
 * changes later reads but not the fonts.
 */
#include "ui/assets.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace ostrel {

namespace {

std::mutex rootMutex;
// Unset means not searched yet; an empty path is a remembered failure, so the search is not
// repeated. Guarded by rootMutex.
std::optional<std::filesystem::path> chosenRoot;

std::filesystem::path existingAssets(const std::filesystem::path& candidate) {
  std::error_code ignored;
  return std::filesystem::is_directory(candidate, ignored) ? candidate : std::filesystem::path();
}

// The file this function's code was loaded from: the logic's shared library
// inside the bundle, or the executable when linked in statically.
std::filesystem::path ownObjectFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownObjectFile), &info) == 0 || !info.dli_fname) return {};
  std::error_code ignored;
  return std::filesystem::canonical(info.dli_fname, ignored);
}

std::filesystem::path findRoot() {
  const std::filesystem::path library = ownObjectFile();
  if (!library.empty()) {
    // Two parents up from the file: /opt/a/lib/x.so gives /opt/a/data/assets. A miss falls through
    // to the executable's own folder.
    if (auto found = existingAssets(library.parent_path().parent_path() / "data" / "assets"); !found.empty()) {
      return found;
    }
  }
  std::error_code ignored;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!exe.empty()) return existingAssets(exe.parent_path() / "data" / "assets");
  return {};
}

}  // namespace

std::filesystem::path assetRoot() {
  std::lock_guard lock(rootMutex);
  if (!chosenRoot) chosenRoot = findRoot();
  return *chosenRoot;
}

void setAssetRoot(std::filesystem::path root) {
  std::lock_guard lock(rootMutex);
  chosenRoot = std::move(root);
}

std::optional<std::string> readAsset(const std::string& name) {
  std::string_view relative = name;
  if (relative.starts_with("assets/")) relative.remove_prefix(7);
  const std::filesystem::path root = assetRoot();
  if (root.empty()) return std::nullopt;
  std::ifstream in(root / relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets failbit on text, not on in, so it yields an empty string rather than
  // nullopt.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool registerAppFonts() {
  static bool registered = false;
  if (registered) return true;
  const std::filesystem::path fonts = assetRoot() / "fonts";
  std::error_code ignored;
  // With an empty root, fonts would be the relative path "fonts" and could match a folder in the
  // working directory. Failures leave registered false, so a later call tries again.
  if (assetRoot().empty() || !std::filesystem::is_directory(fonts, ignored)) return false;
  if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(fonts.c_str()))) return false;
  // Pango may already have cached the font set (the launcher's window was
  // laid out before the logic started): make it look again.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  registered = true;
  return true;
}

}  // namespace ostrel

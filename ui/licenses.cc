#include "ui/licenses.h"

#include "ui/assets.h"

namespace ostrel {

namespace {

std::vector<LazyLicense>& registry() {
  static std::vector<LazyLicense> entries;
  return entries;
}

LazyLicense fromAsset(std::string package, std::string asset) {
  return {std::move(package), [asset = std::move(asset)] { return readAsset(asset).value_or(""); }};
}

}  // namespace

void registerLicenses(std::vector<LazyLicense> source) {
  auto& entries = registry();
  for (auto& entry : source) entries.push_back(std::move(entry));
}

void visitLicenses(const std::function<bool(const LicenseEntry&)>& visit) {
  // By index: a visitor may register more sources while it runs.
  for (std::size_t i = 0; i < registry().size(); ++i) {
    const LazyLicense lazy = registry()[i];
    if (!visit(LicenseEntry{lazy.package, lazy.readText()})) return;
  }
}

std::vector<LazyLicense> fontLicenses() {
  std::vector<LazyLicense> out;
  out.push_back(fromAsset("IBM Plex Mono", "assets/fonts/OFL.txt"));
  out.push_back(fromAsset("Roboto", "assets/fonts/Roboto-LICENSE.txt"));
  return out;
}

}  // namespace ostrel

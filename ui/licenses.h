// The open-source licences the program shows on its licences page. Sources
// register lazily: a licence's text is read only when a reader reaches that
// entry, and a reader that stops early reads nothing further. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

struct LicenseEntry {
  std::string package;
  std::string text;  // paragraphs separated by blank lines
};

struct LazyLicense {
  std::string package;
  std::function<std::string()> readText;
};

// Appends a source's entries after every earlier one.
void registerLicenses(std::vector<LazyLicense> source);

// Calls visit with each registered entry in order, reading its text just
// before; stops as soon as visit returns false.
void visitLicenses(const std::function<bool(const LicenseEntry&)>& visit);

// The bundled fonts' licences: "IBM Plex Mono" with "assets/fonts/OFL.txt",
// then "Roboto" with "assets/fonts/Roboto-LICENSE.txt". A missing file reads
// as an empty text.
std::vector<LazyLicense> fontLicenses();

// The libraries the program links or compiles in, each with the licence
// and copyright notice its distribution ships (on Debian the package's
// copyright file under /usr/share/doc); nlohmann-json, which is compiled in,
// carries its notice itself. A notice that cannot be read names the licence
// and where its text is published.
std::vector<LazyLicense> libraryLicenses();
// Where libraryLicenses reads the notices of the packages from.
inline constexpr const char* kLicenseNoticeDir = "/usr/share/doc";

}  // namespace ostrel

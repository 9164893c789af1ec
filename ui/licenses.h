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

}  // namespace ostrel

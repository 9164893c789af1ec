/*
 * Collects licence texts as name and closure pairs and hands them to a visitor one at a time.
 * fontLicenses and libraryLicenses build such lists without reading a file; registerLicenses
 * appends a list to one shared registry, and visitLicenses walks it, running a closure when its
 * entry's turn comes. Texts come from a bundled asset, from a notice file on the system or from a
 * string in the program. Nothing registers itself here, so a list must be passed to
 * registerLicenses before a visit can show it.
 */
#include "ui/licenses.h"

#include <fstream>
#include <sstream>

#include "ui/assets.h"

namespace ostrel {

namespace {

// Created on the first call, so code that registers during static initialisation still finds a
// constructed list. The list itself stays put, but references to its elements break when a
// registration makes the vector grow.
std::vector<LazyLicense>& registry() {
  static std::vector<LazyLicense> entries;
  return entries;
}

// The closure owns its copy of the asset path, so it can outlive this call. It reads the asset
// anew on each run, as nothing is cached.
LazyLicense fromAsset(std::string package, std::string asset) {
  return {std::move(package), [asset = std::move(asset)] { return readAsset(asset).value_or(""); }};
}

// The MIT (Expat) notice of nlohmann-json, which is compiled into the program.
constexpr const char* kNlohmannJsonNotice =
    "MIT License\n\nCopyright (c) 2013-2022 Niels Lohmann\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated "
    "documentation files (the \"Software\"), to deal in the Software without restriction, including without "
    "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the "
    "Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
    "conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all copies or substantial portions "
    "of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
    "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
    "THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
    "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
    "DEALINGS IN THE SOFTWARE.";

// The pointers refer to string literals, which lets the table be constexpr. distribution is used
// as a directory name, so it must match the installed package's name to the letter; a mismatch
// raises no error but quietly gives the short fallback text.
struct Library {
  const char* package;
  const char* distribution;  // the package whose notice is read
  const char* license;       // named when the notice cannot be read
  const char* url;
};

// What libostrel_app links (directly and through GTK), in a reader's order.
constexpr Library kLibraries[] = {
    {"GTK", "libgtk-3-0", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/gtk"},
    {"gtkmm", "libgtkmm-3.0-1v5", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/gtkmm"},
    {"GLib", "libglib2.0-0", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/glib"},
    {"glibmm", "libglibmm-2.4-1v5", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/glibmm"},
    {"libsigc++", "libsigc++-2.0-0v5", "GNU LGPL 2.1 or later", "https://github.com/libsigcplusplus/libsigcplusplus"},
    {"ATK", "libatk1.0-0", "GNU LGPL 2 or later", "https://gitlab.gnome.org/GNOME/atk"},
    {"atkmm", "libatkmm-1.6-1v5", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/atkmm"},
    {"Pango", "libpango-1.0-0", "GNU LGPL 2 or later", "https://gitlab.gnome.org/GNOME/pango"},
    {"pangomm", "libpangomm-1.4-1v5", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/pangomm"},
    {"cairo", "libcairo2", "GNU LGPL 2.1 or Mozilla Public License 1.1", "https://cairographics.org"},
    {"cairomm", "libcairomm-1.0-1v5", "GNU LGPL 2 or later", "https://cairographics.org/cairomm"},
    {"GdkPixbuf", "libgdk-pixbuf-2.0-0", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/gdk-pixbuf"},
    {"HarfBuzz", "libharfbuzz0b", "MIT (Old MIT)", "https://harfbuzz.github.io"},
    {"Fontconfig", "libfontconfig1", "MIT-style licence", "https://www.freedesktop.org/wiki/Software/fontconfig"},
    {"FreeType", "libfreetype6", "FreeType License or GNU GPL 2", "https://freetype.org"},
    {"pixman", "libpixman-1-0", "MIT", "https://www.pixman.org"},
    {"libepoxy", "libepoxy0", "MIT", "https://github.com/anholt/libepoxy"},
    {"libssh", "libssh-4", "GNU LGPL 2.1", "https://www.libssh.org"},
    {"libsecret", "libsecret-1-0", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/libsecret"},
    {"OpenSSL", "libssl3", "Apache License 2.0", "https://www.openssl.org/source/license.html"},
    {"PCRE2", "libpcre2-16-0", "BSD 3-clause with the PCRE2 exception", "https://github.com/PCRE2Project/pcre2"},
    {"utf8proc", "libutf8proc2", "MIT", "https://github.com/JuliaStrings/utf8proc"},
    {"GNU C++ library", "libstdc++6", "GNU GPL 3 with the GCC Runtime Library Exception", "https://gcc.gnu.org"},
    {"GNU C library", "libc6", "GNU LGPL 2.1 or later", "https://www.gnu.org/software/libc"},
};

std::string readNotice(const Library& library) {
  std::ifstream in(std::string(kLicenseNoticeDir) + "/" + library.distribution + "/copyright");
  std::stringstream text;
  if (in) text << in.rdbuf();
  // An empty file opens without trouble, and streaming it sets the fail state on text rather than
  // on in. The collected string is therefore checked as well, so that an empty notice also leads
  // to the fallback.
  if (in && !text.str().empty()) return text.str();
  return std::string(library.package) + " is distributed under the " + library.license +
         ". Its licence text and copyright notice are published at " + library.url + ".";
}

}  // namespace

// Duplicates are kept: registering the same list twice shows its entries twice.
void registerLicenses(std::vector<LazyLicense> source) {
  auto& entries = registry();
  for (auto& entry : source) entries.push_back(std::move(entry));
}

void visitLicenses(const std::function<bool(const LicenseEntry&)>& visit) {
  // By index: a visitor may register more sources while it runs.
  for (std::size_t i = 0; i < registry().size(); ++i) {
    // A copy, not a reference: visit may call registerLicenses, which can reallocate the vector
    // and would leave a reference dangling. Since the size is read again on each round, entries
    // added that way are visited in the same walk.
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

std::vector<LazyLicense> libraryLicenses() {
  std::vector<LazyLicense> out;
  for (const Library& library : kLibraries) {
    // The reference captured is to an element of kLibraries, which has static storage, and not to
    // something that ends with the loop. The closure therefore stays valid after this function
    // returns; a local table would not allow this.
    out.push_back({library.package, [&library] { return readNotice(library); }});
  }
  // Comes last and touches no file, so this notice is complete even where no package documentation
  // is installed.
  out.push_back({"nlohmann-json", [] { return std::string(kNlohmannJsonNotice); }});
  return out;
}

}  // namespace ostrel

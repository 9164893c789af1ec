// Makes the program's picture assets from code, so they can be remade and
// reviewed like any source:
//   - the server illustration of session cards, 168 x 144 raw RGBA rows from
//     top to bottom (assets/brand/host-server.rgba), drawn here with Cairo;
//   - the window icon (data/ostrel.png), the brand symbol on a square canvas;
//   - the desktop's icons of the same drawing in a hicolor theme folder
//     (data/icons/hicolor): <N>x<N>/apps/com.veldrane.ostrel.png at each size
//     the desktop asks for, and scalable/apps/com.veldrane.ostrel.svg.
// Usage: ostrel-brand-assets <host-server.rgba> <ostrel.png> <hicolor folder>
#include <cairo-svg.h>
#include <cairomm/cairomm.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ui/brand_art.h"

namespace {

constexpr int kWidth = 168;
constexpr int kHeight = 144;
constexpr int kIconSize = 256;
constexpr int kThemeSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
constexpr const char* kIconName = "com.veldrane.ostrel";

void rgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t color, double alpha = 1) {
  cr->set_source_rgba(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0, alpha);
}

void polygon(const Cairo::RefPtr<Cairo::Context>& cr, std::initializer_list<std::pair<double, double>> points) {
  cr->begin_new_path();
  bool first = true;
  for (auto [x, y] : points) {
    if (first) {
      cr->move_to(x, y);
    } else {
      cr->line_to(x, y);
    }
    first = false;
  }
  cr->close_path();
}

// A small server seen from the front left: a box with a lit top, a shaded
// side with vent slits, and three drive bays with status lights.
void drawServer(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The box's corners: front face x 26..118, y 38..128; depth goes up and
  // to the right by (24, -14).
  constexpr double fl = 26, fr = 118, ft = 38, fb = 128, dx = 24, dy = -14;

  // Ground shadow.
  cr->save();
  cr->translate(84, 131);
  cr->scale(64, 9);
  auto shadow = Cairo::RadialGradient::create(0, 0, 0, 0, 0, 1);
  shadow->add_color_stop_rgba(0, 0, 0, 0, 0.55);
  shadow->add_color_stop_rgba(1, 0, 0, 0, 0);
  cr->arc(0, 0, 1, 0, 2 * M_PI);
  cr->set_source(shadow);
  cr->fill();
  cr->restore();

  // Side and top faces.
  polygon(cr, {{fr, ft}, {fr + dx, ft + dy}, {fr + dx, fb + dy}, {fr, fb}});
  auto side = Cairo::LinearGradient::create(fr, 0, fr + dx, 0);
  side->add_color_stop_rgb(0, 0x2A / 255.0, 0x30 / 255.0, 0x36 / 255.0);
  side->add_color_stop_rgb(1, 0x1E / 255.0, 0x22 / 255.0, 0x27 / 255.0);
  cr->set_source(side);
  cr->fill();
  polygon(cr, {{fl, ft}, {fl + dx, ft + dy}, {fr + dx, ft + dy}, {fr, ft}});
  auto top = Cairo::LinearGradient::create(0, ft + dy, 0, ft);
  top->add_color_stop_rgb(0, 0x4A / 255.0, 0x52 / 255.0, 0x5A / 255.0);
  top->add_color_stop_rgb(1, 0x3A / 255.0, 0x41 / 255.0, 0x48 / 255.0);
  cr->set_source(top);
  cr->fill();

  // Vent slits on the side.
  rgb(cr, 0x0B0D10);
  for (int i = 0; i < 6; ++i) {
    const double y = ft + 16 + i * 12;
    polygon(cr, {{fr + 6, y - 3.5}, {fr + dx - 6, y - 3.5 - 8.2}, {fr + dx - 6, y - 0.5 - 8.2}, {fr + 6, y - 0.5}});
    cr->fill();
  }

  // Front face.
  cr->rectangle(fl, ft, fr - fl, fb - ft);
  auto front = Cairo::LinearGradient::create(0, ft, 0, fb);
  front->add_color_stop_rgb(0, 0x33 / 255.0, 0x39 / 255.0, 0x40 / 255.0);
  front->add_color_stop_rgb(1, 0x24 / 255.0, 0x29 / 255.0, 0x2E / 255.0);
  cr->set_source(front);
  cr->fill();

  // An accent band under the top edge.
  cr->rectangle(fl, ft, fr - fl, 5);
  rgb(cr, 0xFC5325);
  cr->fill();

  // Drive bays: a recessed slot, grip lines and a status light each.
  constexpr std::uint32_t lights[] = {0x0DBC79, 0x0DBC79, 0xFC5325};
  for (int bay = 0; bay < 3; ++bay) {
    const double y = ft + 14 + bay * 26;
    cr->rectangle(fl + 8, y, fr - fl - 16, 19);
    rgb(cr, 0x15191D);
    cr->fill();
    cr->rectangle(fl + 8, y + 18, fr - fl - 16, 1);
    rgb(cr, 0x48505A);
    cr->fill();
    rgb(cr, 0x3E454D);
    for (int g = 0; g < 5; ++g) {
      cr->rectangle(fl + 14 + g * 6, y + 5, 2.5, 9);
      cr->fill();
    }
    cr->arc(fr - 18, y + 9.5, 3.6, 0, 2 * M_PI);
    rgb(cr, lights[bay], 0.35);
    cr->fill();
    cr->arc(fr - 18, y + 9.5, 2.2, 0, 2 * M_PI);
    rgb(cr, lights[bay]);
    cr->fill();
  }

  // Edge highlights.
  cr->set_line_width(1);
  rgb(cr, 0x5C656E);
  cr->move_to(fl + 0.5, fb);
  cr->line_to(fl + 0.5, ft + 0.5);
  cr->line_to(fl + dx + 0.5, ft + dy + 0.5);
  cr->line_to(fr + dx - 0.5, ft + dy + 0.5);
  cr->stroke();
  rgb(cr, 0x6A737C);
  cr->move_to(fr, ft);
  cr->line_to(fr + dx - 0.5, ft + dy + 0.5);
  cr->stroke();
}

// Cairo's premultiplied pixels to straight RGBA; a fully transparent pixel
// takes the colour of a painted neighbour, so a smooth shading across the
// outline fades only in alpha, never through black.
std::vector<unsigned char> straightRgba(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
  surface->flush();
  std::vector<std::uint32_t> argb(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride());
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      if (a == 0) {
        argb[y * kWidth + x] = 0;
        continue;
      }
      const auto unpremultiply = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
      argb[y * kWidth + x] = (a << 24) | (unpremultiply((p >> 16) & 0xFF) << 16) |
                             (unpremultiply((p >> 8) & 0xFF) << 8) | unpremultiply(p & 0xFF);
    }
  }
  std::vector<bool> known(argb.size());
  for (std::size_t i = 0; i < argb.size(); ++i) known[i] = (argb[i] >> 24) != 0;
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<bool> next = known;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int i = y * kWidth + x;
        if (known[i]) continue;
        for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
          if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight || !known[ny * kWidth + nx]) continue;
          argb[i] = argb[ny * kWidth + nx] & 0x00FFFFFF;
          next[i] = grew = true;
          break;
        }
      }
    }
    known = std::move(next);
  }
  std::vector<unsigned char> out;
  out.reserve(argb.size() * 4);
  for (std::uint32_t p : argb) {
    out.insert(out.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                           static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)});
  }
  return out;
}

bool writeServerArt(const char* path) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kHeight);
  drawServer(Cairo::Context::create(surface));
  const std::vector<unsigned char> bytes = straightRgba(surface);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The symbol centred on a size x size canvas with a margin of 1/64 of it
// each side (4 pixels at 256).
void paintIcon(const Cairo::RefPtr<Cairo::Context>& cr, int size) {
  const double margin = size / 64.0;
  const double width = size - 2 * margin;
  cr->translate(margin, (size - ostrel::brandHeight(ostrel::BrandPart::symbol, width)) / 2);
  ostrel::paintBrand(cr, ostrel::BrandPart::symbol, width);
}

bool writePngIcon(const std::filesystem::path& path, int size) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size, size);
  paintIcon(Cairo::Context::create(surface), size);
  try {
    surface->write_to_png(path.string());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool writeSvgIcon(const std::filesystem::path& path) {
  try {
    auto surface = Cairo::SvgSurface::create(path.string(), kIconSize, kIconSize);
    // Plain user units, so the image is 256 by 256 of whatever the viewer uses.
    cairo_svg_surface_set_document_unit(surface->cobj(), CAIRO_SVG_UNIT_USER);
    paintIcon(Cairo::Context::create(surface), kIconSize);
    surface->finish();
    return surface->get_status() == CAIRO_STATUS_SUCCESS;
  } catch (const std::exception&) {
    return false;
  }
}

// False when one of the icons cannot be written.
bool writeThemeIcons(const std::filesystem::path& hicolor) {
  const auto iconIn = [&](const std::string& sizeFolder, const char* extension) {
    const std::filesystem::path folder = hicolor / sizeFolder / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder / (std::string(kIconName) + extension);
  };
  for (int size : kThemeSizes) {
    const std::string side = std::to_string(size);
    if (!writePngIcon(iconIn(side + "x" + side, ".png"), size)) return false;
  }
  return writeSvgIcon(iconIn("scalable", ".svg"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <host-server.rgba> <ostrel.png> <hicolor folder>\n", argv[0]);
    return 2;
  }
  if (!writeServerArt(argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  if (!writePngIcon(argv[2], kIconSize)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  if (!writeThemeIcons(argv[3])) {
    std::fprintf(stderr, "cannot write the icons in %s\n", argv[3]);
    return 1;
  }
  return 0;
}

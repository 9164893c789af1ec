// The brand marks, the backdrop and the server illustration, drawn into
// images and checked where it matters: sizes, what each part draws, the
// open counters, the dot field's strength, the mesh and its greys.
#include <algorithm>
#include <cmath>

#include "core/models/format_error.h"
#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/assets.h"
#include "ui/brand_art.h"
#include "ui/brand_paths.h"
#include "ui/server_art.h"

namespace ostrel {
namespace {

using test::GtkTest;
using test::pixelAt;

// Paints the brand marks, the backdrop and the server picture into off-screen images and judges
// them by single pixels. A paint function goes to test::drawImage(), or a live widget to
// test::drawWidget(), and pixelAt() returns 32-bit values with alpha in the top byte, then red,
// green and blue. The helpers split such a value, find the painted area or count pixels by colour.
// The channels are already multiplied by alpha, so they give the true colour only where alpha is
// 255. Paths, dots and the mesh are also checked as plain data.
int alphaOf(std::uint32_t p) { return static_cast<int>(p >> 24); }
int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

struct Box {
  // Starts inside out, so the first painted pixel sets all four edges. An image with nothing
  // painted keeps left greater than right. The right and bottom edges are inclusive.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

Box paintedBox(const Cairo::RefPtr<Cairo::ImageSurface>& image) {
  Box box;
  for (int y = 0; y < image->get_height(); ++y) {
    for (int x = 0; x < image->get_width(); ++x) {
      // Any trace of paint counts, including the faint pixels of a smoothed edge.
      if (alphaOf(pixelAt(image, x, y)) == 0) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Counts opaque pixels that pass test.
int count(const Cairo::RefPtr<Cairo::ImageSurface>& image, const std::function<bool(std::uint32_t)>& test) {
  int n = 0;
  for (int y = 0; y < image->get_height(); ++y) {
    for (int x = 0; x < image->get_width(); ++x) {
      const std::uint32_t p = pixelAt(image, x, y);
      // Half-covered edge pixels are left out: their channels are scaled down by alpha, so an
      // orange edge could pass for a dark one.
      if (alphaOf(p) == 255 && test(p)) ++n;
    }
  }
  return n;
}

// The limits leave room around the tile's gradient, whose red is about 252, green 81 to 84 and
// blue 36 to 38. The three colour tests exclude one another, so no pixel is counted for two parts.
bool isTileOrange(std::uint32_t p) { return red(p) > 230 && green(p) > 60 && green(p) < 110 && blue(p) < 60; }
bool isWordLight(std::uint32_t p) { return red(p) > 230 && green(p) > 230 && blue(p) > 220; }
bool isMonogramDark(std::uint32_t p) { return red(p) < 40 && green(p) < 45 && blue(p) < 50; }

TEST(BrandPaths, EachPathFillsItsStatedBounds) {
  struct Case {
    const char* name;
    const BrandPath& path;
    DesignBounds bounds;
  };
  const Case cases[] = {{"tile", brandTile(), {5, 4, 549, 523}},
                        {"monogram", brandDigits(), {55, 122, 499, 423}},
                        {"word", brandWord(), {3, 6, 1305, 426}}};
  for (const Case& c : cases) {
    const DesignBounds b = c.path.bounds();
    EXPECT_EQ(std::tuple(b.left, b.top, b.right, b.bottom),
              std::tuple(c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom))
        << c.name;
  }
}

TEST(BrandPaths, TheTileIsOneTwentyTwoPointPolygonWithItsStraightEdges) {
  // Asserted before front() is called, which needs at least one contour.
  ASSERT_EQ(brandTile().contours().size(), 1u);
  const Contour& tile = brandTile().contours().front();
  ASSERT_EQ(tile.size(), 22u);
  // Looks for two neighbouring points in the contour's own order, so an edge running the other way
  // is not found. The four edges below go round clockwise as seen on screen.
  const auto hasEdge = [&](DesignPoint from, DesignPoint to) {
    for (std::size_t i = 0; i < tile.size(); ++i) {
      // The remainder joins the last point to the first: after point 21 comes point 0.
      const DesignPoint a = tile[i], b = tile[(i + 1) % tile.size()];
      if (a.x == from.x && a.y == from.y && b.x == to.x && b.y == to.y) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasEdge({65, 4}, {488, 4}));
  EXPECT_TRUE(hasEdge({549, 69}, {549, 461}));
  EXPECT_TRUE(hasEdge({490, 523}, {63, 523}));
  EXPECT_TRUE(hasEdge({5, 464}, {5, 64}));
}

TEST_F(GtkTest, TheLockupAtWidth150Is150ByAbout41AndAHalf) {
  Brand brand(150);
  EXPECT_NEAR(brand.height(), 41.47, 0.01);
  int w = 0, h = 0;
  brand.get_size_request(w, h);
  EXPECT_EQ(w, 150);
  // The size request is in whole pixels, so 41.47 is rounded up; 41 would cut off the last partial
  // row.
  EXPECT_EQ(h, 42);
  // Drawn, the paint reaches the design box's edges scaled to 150: the tile
  // from x 0 and y 0, the name's last letter to x 149, the tile to y 41.
  const Box painted =
      paintedBox(test::drawImage(170, 60, [](const auto& cr) { paintBrand(cr, BrandPart::lockup, 150); }));
  // The canvas is larger than the lockup, so paint outside the box would show here as well. A
  // height of 41.47 touches rows 0 to 41.
  EXPECT_EQ(std::tuple(painted.left, painted.top, painted.right, painted.bottom), std::tuple(0, 0, 149, 41));
}

TEST_F(GtkTest, EachPartDrawsOnlyWhatItShould) {
  const auto draw = [](BrandPart part) {
    return test::drawImage(420, 180, [part](const auto& cr) { paintBrand(cr, part, 400); });
  };
  const auto symbol = draw(BrandPart::symbol), wordmark = draw(BrandPart::wordmark), lockup = draw(BrandPart::lockup);
  // The counts are only lower limits, proof that the part is there; the zeros below are the strict
  // half of the test.
  EXPECT_GT(count(symbol, isTileOrange), 1000);
  EXPECT_GT(count(symbol, isMonogramDark), 1000);
  EXPECT_EQ(count(symbol, isWordLight), 0) << "the symbol draws no name";
  EXPECT_EQ(count(wordmark, isTileOrange), 0) << "the wordmark draws no tile";
  EXPECT_EQ(count(wordmark, isMonogramDark), 0);
  EXPECT_GT(count(wordmark, isWordLight), 1000);
  // The limit is lower here because tile and name share the same 400 pixels of width.
  EXPECT_GT(count(lockup, isTileOrange), 100);
  EXPECT_GT(count(lockup, isWordLight), 100);
}

TEST_F(GtkTest, InnerContoursStayOpen) {
  // At scale 1: the middle of the name's "O" shows through, the middle of
  // the monogram's ring shows the tile.
  const auto word = test::drawImage(1310, 431, [](const auto& cr) { paintBrand(cr, BrandPart::wordmark, 1310); });
  EXPECT_EQ(alphaOf(pixelAt(word, 157, 216)), 0);
  // A point on the letter's stroke at the same height shows that the clear middle is a hole and
  // not a letter left undrawn.
  EXPECT_TRUE(isWordLight(pixelAt(word, 35, 216)));
  const auto symbol = test::drawImage(553, 527, [](const auto& cr) { paintBrand(cr, BrandPart::symbol, 553); });
  EXPECT_TRUE(isTileOrange(pixelAt(symbol, 373, 272)));
  // The same row crosses the ring itself, so both its colours are checked at one height.
  EXPECT_TRUE(isMonogramDark(pixelAt(symbol, 262, 272)));
  // The gradient runs from #FC5124 at the top-left to #FB5225 at the
  // bottom-right through #FC5426.
  EXPECT_EQ(pixelAt(symbol, 30, 30) & 0xFFFFFF, 0xFC5124u);
  // The mask drops alpha and leaves an exact colour comparison, unlike the ranges used above.
  EXPECT_EQ(pixelAt(symbol, 432, 100) & 0xFFFFFF, 0xFC5426u);
}

TEST_F(GtkTest, BrandArtIsOneLabelledImageOrHiddenFromAccessibility) {
  Brand brand(118);
  EXPECT_EQ(brand.get_accessible()->get_name(), "Ostrel");
  EXPECT_EQ(brand.get_accessible()->get_role(), Atk::ROLE_IMAGE);
  BrandArt plain(BrandPart::symbol, 40);
  // This role tells assistive technology to skip the widget, so a purely decorative mark is not
  // announced.
  EXPECT_EQ(plain.get_accessible()->get_role(), Atk::ROLE_REDUNDANT_OBJECT);
  EXPECT_EQ(plain.get_accessible()->get_name(), "");
}

TEST(Backdrop, DotsFadeTowardsTheMiddle) {
  const auto dots = backdropDots(400, 300);
  ASSERT_FALSE(dots.empty());
  // The list starts at the top-left dot, which has the full strength of 0.68.
  EXPECT_EQ(std::tuple(dots.front().x, dots.front().y, dots.front().opacity), std::tuple(3.0, 2.0, 0.68));
  // True if some dot lies less than 6 pixels away both across and down.
  const auto near = [&](double x, double y) {
    return std::any_of(dots.begin(), dots.end(),
                       [&](const BackdropDot& d) { return std::abs(d.x - x) < 6 && std::abs(d.y - y) < 6; });
  };
  EXPECT_FALSE(near(200, 150)) << "a dot in the middle";
  EXPECT_TRUE(near(398, 299)) << "no dot in the bottom-right corner";
  for (const BackdropDot& dot : dots) {
    // Dots that have faded out completely are not in the list at all, so a painter need not skip
    // them.
    EXPECT_GT(dot.opacity, 0);
    EXPECT_LE(dot.opacity, 0.68);
  }
}

TEST_F(GtkTest, TheTopLeftDotIsDrawnAtFullStrength) {
  // Ten times enlarged so the dot covers whole pixels: its centre pixel
  // carries the full 0.68 of the accent.
  const auto image = test::drawImage(60, 60, [](const auto& cr) {
    // The first dot at (3, 2) moves to (30, 20) and its radius of 0.65 grows to 6.5 pixels, so the
    // pixel at x 45 is well outside it.
    cr->scale(10, 10);
    paintBrandBackdrop(cr, 400, 300);
  });
  const std::uint32_t centre = pixelAt(image, 30, 20);
  EXPECT_NEAR(alphaOf(centre), 0.68 * 255, 1.5);
  // Red is stored multiplied by alpha: 0.68 × 252 is about 171, with room left for rounding.
  EXPECT_NEAR(red(centre), 0.68 * 0xFC, 1.5);
  EXPECT_EQ(alphaOf(pixelAt(image, 45, 20)), 0) << "the dot's radius is 0.65";
}

std::string rgbaBytes() {
  // Exactly the accepted length, all zero apart from the first pixel, so that pixel's byte order
  // can be read off the result.
  std::string bytes(ServerMesh::kBytes, '\0');
  bytes[0] = 0x11, bytes[1] = 0x22, bytes[2] = 0x33, bytes[3] = 0x44;
  return bytes;
}

TEST(ServerMeshFromRgba, OneVertexPerPixelAndTwoTrianglesPerCell) {
  const ServerMesh mesh = serverMeshFromRgba(rgbaBytes());
  // 168 columns by 144 rows.
  EXPECT_EQ(mesh.colors.size(), 24192u);
  // 167 × 143 cells lie between the vertices, with two triangles of three indices in each: 23881 ×
  // 6.
  EXPECT_EQ(mesh.indices.size(), 143286u);
  // The input bytes come as red, green, blue, alpha; the stored value has alpha on top.
  EXPECT_EQ(mesh.colors[0], 0x44112233u);
  // Vertices 0 and 1 are on the first row, 168 and 169 right below them; the two triangles share
  // the diagonal from 168 to 1.
  EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
            (std::vector<std::uint16_t>{0, 168, 1, 1, 168, 169}));
  // The last cell: pixel (166, 142).
  const std::uint16_t i = 142 * 168 + 166;
  // i is 24022, so i + 169 is 24191, the last vertex, which still fits 16 bits. The casts are
  // needed because the sums are ints and a braced list refuses to narrow them.
  EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.end() - 6, mesh.indices.end()),
            (std::vector<std::uint16_t>{i, static_cast<std::uint16_t>(i + 168), static_cast<std::uint16_t>(i + 1),
                                        static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 168),
                                        static_cast<std::uint16_t>(i + 169)}));
  EXPECT_EQ(ServerMesh::vertexX(i), 166);
  EXPECT_EQ(ServerMesh::vertexY(i), 142);
}

TEST(ServerMeshFromRgba, AnyOtherLengthIsRefused) {
  // Empty, one byte short and one byte over: the length has to match exactly.
  for (std::size_t size : {std::size_t{0}, ServerMesh::kBytes - 1, ServerMesh::kBytes + 1}) {
    try {
      serverMeshFromRgba(std::string(size, '\0'));
      // Reached only if nothing was thrown; an exception of another type leaves the test and fails
      // it too.
      ADD_FAILURE() << size << " bytes accepted";
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Invalid server artwork size");
    }
  }
}

TEST_F(GtkTest, ServerArtDrawsTheSharedMeshInColourOnlyWhenOnline) {
  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  ServerArt online(true), offline(false);
  column.pack_start(online, Gtk::PACK_SHRINK);
  column.pack_start(offline, Gtk::PACK_SHRINK);
  column.set_size_request(210, -1);
  window.add(column);
  window.show_all();
  // The mesh arrives while the main loop runs, so the loop has to turn before anything can be
  // drawn. Failure is asked about separately.
  ASSERT_TRUE(test::runUntil([] { return ServerArt::mesh().ready(); }));
  ASSERT_FALSE(ServerArt::mesh().failed());
  ASSERT_NE(ServerArt::loadedMesh(), nullptr);
  test::drain();
  EXPECT_EQ(online.get_allocated_width(), 210);
  // The height follows from the width: 210 × 6 / 7 = 180.
  EXPECT_EQ(online.get_allocated_height(), 180) << "7 : 6";

  const auto coloured = test::drawWidget(online), greyed = test::drawWidget(offline);
  const auto saturated = [](std::uint32_t p) { return std::abs(red(p) - blue(p)) > 60; };
  // A difference of 1 between channels is allowed for rounding.
  const auto grey = [](std::uint32_t p) {
    return std::abs(red(p) - green(p)) <= 1 && std::abs(green(p) - blue(p)) <= 1;
  };
  EXPECT_GT(count(coloured, saturated), 100) << "the online illustration shows its colours";
  // This also guards the next check, which an empty picture would pass.
  EXPECT_GT(count(greyed, [](std::uint32_t) { return true; }), 5000) << "the offline one is drawn";
  EXPECT_EQ(count(greyed, [&](std::uint32_t p) { return !grey(p); }), 0) << "offline, every pixel is grey";

  // A later illustration starts with the mesh already there.
  ServerArt later(true);
  // The same pointer, not an equal copy: illustrations share one mesh, and a later one has it
  // without waiting.
  EXPECT_EQ(ServerArt::loadedMesh(), ServerArt::mesh().get());
}

}  // namespace
}  // namespace ostrel

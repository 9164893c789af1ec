/*
 * Loads a raw picture in a worker, turns it into a coloured triangle mesh and paints that with
 * cairo, in colour or grey, inside a GTK widget. A widget starts with the remembered mesh if there
 * is one; otherwise it waits on the shared load and redraws when that succeeds. Drawing goes
 * through an image layer that is reused while the size, scale factor and online state stay the
 * same.
 */
#include "ui/server_art.h"

#include <cairo.h>

#include <cmath>

#include "core/async/worker.h"
#include "core/models/format_error.h"
#include "ui/assets.h"

namespace ostrel {

namespace {

constexpr const char* kAsset = "assets/brand/host-server.rgba";

Task<std::shared_ptr<const ServerMesh>> loadMesh() {
  // Reading and unpacking 96 KB is plain-value work: off the main thread.
  return runInWorker([]() -> std::shared_ptr<const ServerMesh> {
    const std::optional<std::string> bytes = readAsset(kAsset);
    return std::make_shared<const ServerMesh>(serverMeshFromRgba(bytes.value_or("")));
  });
}

std::shared_ptr<const ServerMesh>& remembered() {
  static std::shared_ptr<const ServerMesh> mesh;
  return mesh;
}

// Remembered before the shared load completes, so whoever sees it complete
// also finds the mesh for illustrations made later.
Task<std::shared_ptr<const ServerMesh>> loadAndRemember() {
  Task<std::shared_ptr<const ServerMesh>> loading = loadMesh();
  std::shared_ptr<const ServerMesh> mesh = co_await loading;
  remembered() = mesh;
  co_return mesh;
}

// Ending the patch after two lines makes cairo close it back to the first corner, so three corners
// give a triangle with the colours blended between them.
void addTriangle(cairo_pattern_t* pattern, const ServerMesh& mesh, std::size_t first) {
  cairo_mesh_pattern_begin_patch(pattern);
  for (unsigned corner = 0; corner < 3; ++corner) {
    const std::size_t v = mesh.indices[first + corner];
    if (corner == 0) {
      cairo_mesh_pattern_move_to(pattern, ServerMesh::vertexX(v), ServerMesh::vertexY(v));
    } else {
      cairo_mesh_pattern_line_to(pattern, ServerMesh::vertexX(v), ServerMesh::vertexY(v));
    }
    // Cairo takes straight, not premultiplied, colour here: 0x80FF0000 becomes red 1.0 with alpha
    // 128/255, about 0.5.
    const std::uint32_t c = mesh.colors[v];
    cairo_mesh_pattern_set_corner_color_rgba(pattern, corner, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                             (c & 0xFF) / 255.0, (c >> 24) / 255.0);
  }
  cairo_mesh_pattern_end_patch(pattern);
}

}  // namespace

ServerMesh serverMeshFromRgba(std::string_view bytes) {
  // The loop below reads four bytes per vertex without a bounds check, so it relies on this exact
  // length.
  if (bytes.size() != ServerMesh::kBytes) throw FormatError("Invalid server artwork size");
  constexpr std::size_t columns = ServerMesh::kColumns, rows = ServerMesh::kRows;
  ServerMesh mesh;
  mesh.colors.resize(columns * rows);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < mesh.colors.size(); ++i, p += 4) {
    // The bytes arrive as R, G, B, A and alpha moves to the top: 10 20 30 FF (hex) becomes
    // 0xFF102030.
    mesh.colors[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  mesh.indices.reserve((columns - 1) * (rows - 1) * 6);
  for (std::size_t y = 0; y + 1 < rows; ++y) {
    for (std::size_t x = 0; x + 1 < columns; ++x) {
      // The largest index is 168 * 144 - 1 = 24191, which fits 16 bits. At x = 2, y = 1 the
      // corners are 170, 171, 338 and 339, giving triangles (170, 338, 171) and (171, 338, 339),
      // which share the edge 171-338 and so leave no gap.
      const auto i = static_cast<std::uint16_t>(y * columns + x);
      const auto right = static_cast<std::uint16_t>(i + 1), below = static_cast<std::uint16_t>(i + columns);
      const auto diagonal = static_cast<std::uint16_t>(below + 1);
      mesh.indices.insert(mesh.indices.end(), {i, below, right, right, below, diagonal});
    }
  }
  return mesh;
}

void paintServerMesh(const Cairo::RefPtr<Cairo::Context>& cr, const ServerMesh& mesh, double w, double h, bool online) {
  cairo_t* c = cr->cobj();
  cairo_pattern_t* pattern = cairo_pattern_create_mesh();
  for (std::size_t first = 0; first + 2 < mesh.indices.size(); first += 3) addTriangle(pattern, mesh, first);

  cairo_save(c);
  cairo_rectangle(c, 0, 0, w, h);
  // Clipping comes before the group because cairo sizes the group's surface to the current clip.
  cairo_clip(c);
  cairo_push_group(c);
  // Vertices run from 0 to 167 across, so the divisor is one less than the column count: at w =
  // 334 the factor is 2 and the last vertex lands on the right edge. The scale must precede
  // cairo_set_source, which fixes the pattern to the transform in force at that moment.
  cairo_scale(c, w / (ServerMesh::kColumns - 1), h / (ServerMesh::kRows - 1));
  cairo_set_source(c, pattern);
  cairo_paint(c);
  // Popping the group also undoes the scale set inside it, so the result is painted back at its
  // own size.
  cairo_pattern_t* drawing = cairo_pop_group(c);
  if (!online) {
    // Grey applied with saturation blending keeps each pixel's luminosity
    // and drops its colour: the grey of luminosity 0.3 R + 0.59 G + 0.11 B.
    // Premultiplied values scale with alpha, so the sum stays premultiplied.
    cairo_surface_t* group = nullptr;
    cairo_pattern_get_surface(drawing, &group);
    cairo_surface_flush(group);
    cairo_surface_t* image = cairo_surface_map_to_image(group, nullptr);
    unsigned char* row = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const bool argb = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; argb && y < cairo_image_surface_get_height(image); ++y, row += stride) {
      auto* pixel = reinterpret_cast<std::uint32_t*>(row);
      for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
        const std::uint32_t p = pixel[x];
        // The weights add up to 256 and 128 rounds to nearest, so white stays 255 and the sum
        // cannot overflow a byte. Half-transparent red, 0x80800000, gives (77 * 128 + 128) >> 8 =
        // 39, stored as 0x80272727.
        const std::uint32_t lum = (77 * ((p >> 16) & 0xFF) + 151 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF) + 128) >> 8;
        pixel[x] = (p & 0xFF000000u) | (lum << 16) | (lum << 8) | lum;
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_surface_unmap_image(group, image);
  }
  cairo_set_source(c, drawing);
  cairo_paint(c);
  cairo_pattern_destroy(drawing);
  cairo_restore(c);
  cairo_pattern_destroy(pattern);
}

Task<std::shared_ptr<const ServerMesh>> ServerArt::mesh() {
  static const Task<std::shared_ptr<const ServerMesh>> shared = loadAndRemember();
  return shared;
}

std::shared_ptr<const ServerMesh> ServerArt::loadedMesh() { return remembered(); }

ServerArt::ServerArt(bool online) : online_(online), mesh_(loadedMesh()) {
  get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  if (!mesh_) awaitMesh();
}

void ServerArt::awaitMesh() {
  const Task<std::shared_ptr<const ServerMesh>> loading = mesh();
  loading.whenReady([this, loading, watch = lifetime_.watch()] {
    // The load can outlast this widget, so the watch is tested before any member is touched, and
    // failure is ruled out before get().
    if (!watch.alive() || loading.failed()) return;  // a failed load leaves the box empty, silently
    mesh_ = loading.get();
    layer_.clear();
    queue_draw();
  });
}

void ServerArt::setOnline(bool online) {
  if (online == online_) return;
  online_ = online;
  // The layer needs no reset here, because on_draw compares layerOnline_ with the new state and
  // repaints it.
  queue_draw();
}

Gtk::SizeRequestMode ServerArt::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void ServerArt::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A zero minimum lets the parent shrink the picture freely; the natural width matches the mesh's
  // 168 columns, for which the height comes out as 144.
  minimum = 0;
  natural = 168;
}

void ServerArt::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::lround(width / kAspectRatio));
}

bool ServerArt::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!mesh_) return true;
  const int width = get_allocated_width();
  const int height = static_cast<int>(std::lround(width / kAspectRatio));
  const int scale = std::max(1, get_scale_factor());
  if (width <= 0 || height <= 0) return true;
  if (!layer_ || layerWidth_ != width || layerHeight_ != height || layerScale_ != scale || layerOnline_ != online_) {
    // The layer holds device pixels while the device scale lets the mesh be painted in widget
    // units: 168 x 144 at scale 2 is stored as 336 x 288.
    layer_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(layer_->cobj(), scale, scale);
    paintServerMesh(Cairo::Context::create(layer_), *mesh_, width, height, online_);
    layerWidth_ = width;
    layerHeight_ = height;
    layerScale_ = scale;
    layerOnline_ = online_;
  }
  // Centres the picture in a taller allocation, rounded down to a whole unit so the layer is not
  // blurred by a half-pixel offset: 200 high with a 144 picture gives 28. A shorter allocation
  // gives a negative value, which is raised to 0, so the picture keeps its top and loses its
  // bottom.
  const double top = std::floor((get_allocated_height() - height) / 2.0);
  cr->set_source(layer_, 0, std::max(0.0, top));
  cr->paint();
  return true;
}

}  // namespace ostrel

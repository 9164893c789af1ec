// The server illustration of session cards: a 168 x 144 raw RGBA picture
// (the asset "assets/brand/host-server.rgba", rows top to bottom) turned
// into one smoothly shaded triangle mesh with a vertex per pixel, drawn in
// colour while the session is online and in greys otherwise.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"

namespace ostrel {

struct ServerMesh {
  static constexpr int kColumns = 168;
  static constexpr int kRows = 144;
  static constexpr std::size_t kBytes = std::size_t{kColumns} * kRows * 4;  // 96768

  // Vertex i = y * 168 + x sits at (x, y) with the pixel's colour, 0xAARRGGBB.
  std::vector<std::uint32_t> colors;
  // Three per triangle, two triangles per grid cell: (i, i+168, i+1) and
  // (i+1, i+168, i+169).
  std::vector<std::uint16_t> indices;

  static double vertexX(std::size_t vertex) { return static_cast<double>(vertex % kColumns); }
  static double vertexY(std::size_t vertex) { return static_cast<double>(vertex / kColumns); }
};

// Builds the mesh from the asset's bytes; any other length than kBytes throws
// FormatError "Invalid server artwork size". Any thread.
ServerMesh serverMeshFromRgba(std::string_view bytes);

// Draws mesh into the w x h box at cr's origin, scaled by (w / 167, h / 143);
// greys when online is false.
void paintServerMesh(const Cairo::RefPtr<Cairo::Context>& cr, const ServerMesh& mesh, double w, double h, bool online);

// The illustration as a view with the aspect ratio 7 : 6 that fills the width
// it gets. It is empty until the shared mesh has loaded, and stays empty when
// the load failed.
class ServerArt : public Gtk::DrawingArea {
 public:
  static constexpr double kAspectRatio = 7.0 / 6.0;

  explicit ServerArt(bool online);

  bool online() const { return online_; }
  void setOnline(bool online);

  // The process-wide load of the asset, started on first use and shared by
  // every illustration; a failure is kept for good.
  static Task<std::shared_ptr<const ServerMesh>> mesh();
  // The mesh once loaded (so later illustrations draw at once), else null.
  static std::shared_ptr<const ServerMesh> loadedMesh();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void awaitMesh();

  bool online_;
  std::shared_ptr<const ServerMesh> mesh_;
  // The drawing at the current size and state: the mesh is costly to
  // rasterise, so it is drawn once into its own layer and reused.
  Cairo::RefPtr<Cairo::ImageSurface> layer_;
  int layerWidth_ = 0, layerHeight_ = 0, layerScale_ = 0;
  bool layerOnline_ = false;
  Lifetime lifetime_;
};

}  // namespace ostrel

// A server artwork asset one byte short: the shared load fails once, every
// illustration stays empty, and nothing is shown to the user. Its own
// process, since the load is shared for the life of one.
#include <filesystem>
#include <fstream>

#include "tests/support/gtk_support.h"
#include "tests/support/main_loop_helpers.h"
#include "ui/assets.h"
#include "ui/common.h"
#include "ui/server_art.h"

namespace ostrel {
namespace {

TEST(ServerArtAsset, OneByteShortLeavesEveryIllustrationEmpty) {
  test::initGtk();
  const auto root = std::filesystem::temp_directory_path() / ("ostrel-short-asset-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "brand");
  {
    std::ifstream real(assetRoot() / "brand" / "host-server.rgba", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), ServerMesh::kBytes);
    std::ofstream(root / "brand" / "host-server.rgba", std::ios::binary).write(bytes.data(), bytes.size() - 1);
  }
  setAssetRoot(root);

  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  ServerArt first(true), second(false);
  column.pack_start(first, Gtk::PACK_SHRINK);
  column.pack_start(second, Gtk::PACK_SHRINK);
  column.set_size_request(168, -1);
  window.add(column);
  window.show_all();
  ASSERT_TRUE(test::runUntil([] { return ServerArt::mesh().ready(); }));
  test::drain();
  EXPECT_TRUE(ServerArt::mesh().failed());
  EXPECT_EQ(ServerArt::loadedMesh(), nullptr);
  ServerArt later(true);
  for (ServerArt* art : {&first, &second}) {
    EXPECT_EQ(art->get_allocated_height(), 144);
    const auto image = test::drawWidget(*art);
    for (int y = 0; y < image->get_height(); ++y) {
      for (int x = 0; x < image->get_width(); ++x) ASSERT_EQ(test::pixelAt(image, x, y), 0u) << x << "," << y;
    }
  }
  EXPECT_TRUE(openDialogs().empty()) << "no message about it";
  EXPECT_EQ(Gtk::Window::list_toplevels().size(), 1u);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel

#include "app/ostrel_app.h"

namespace ostrel {

OstrelApp::OstrelApp(std::shared_ptr<Workspace> workspace) : workspace_(std::move(workspace)) {
  get_style_context()->add_class("root-view");
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  title_.get_style_context()->add_class("title");
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(summary_, Gtk::PACK_SHRINK);
  add(column_);
  rebuild();
  changes_ = workspace_->listen([this] { rebuild(); });
}

void OstrelApp::rebuild() {
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  summary_.set_text(count(workspace_->hosts.size(), "saved server", "saved servers") + ", " +
                    count(workspace_->snippets.size(), "snippet", "snippets"));
}

}  // namespace ostrel

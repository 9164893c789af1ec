// The connection guide as a user meets it: pushed over the page that opened
// it, read top to bottom, and left with the back button, Alt+Left or the
// keyboard alone.
#include <gtest/gtest.h>

#include "tests/support/gtk_support.h"
#include "ui/connection_guide.h"
#include "ui/navigator.h"

namespace ostrel {
namespace {

class ConnectionGuideTest : public test::GtkTest {
 protected:
  void SetUp() override {
    navigator_ = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), opener_));
    window_.add(*navigator_);
    window_.set_default_size(900, 600);
    window_.show_all();
    test::sendFocusIn(window_);
    test::drain();
  }

  // Opens the guide from the first page, as the host form does.
  ConnectionGuide& open() {
    openConnectionGuide(opener_);
    test::drain();
    auto* guide = dynamic_cast<ConnectionGuide*>(&navigator_->top());
    if (!guide) throw std::logic_error("the guide is not on top");
    return *guide;
  }

  Gtk::Button opener_{"Help"};
  Gtk::Window window_;
  Navigator* navigator_ = nullptr;
};

TEST_F(ConnectionGuideTest, ShowsItsSixStepsInOrderUnderItsTitle) {
  ConnectionGuide& guide = open();
  EXPECT_EQ(navigator_->get_visible_child(), &guide);
  EXPECT_EQ(test::labelsWithClass(guide, "title"), std::vector<std::string>{"Connection guide"});
  const std::vector<std::string> titles = {"Choose an SSH account",  "Enter the server address",
                                           "Verify the fingerprint", "Sign in",
                                           "Open your files",        "If the connection fails"};
  EXPECT_EQ(test::labelsWithClass(guide, "title-large"), titles);
  const auto bodies = test::labelsWithClass(guide, "body-large");
  ASSERT_EQ(bodies.size(), 6u);
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], connectionGuideSteps()[i].body);
  EXPECT_NE(bodies[1].find("You can also type deploy@server.example.com. Leave Port blank for 22"), std::string::npos);
  EXPECT_NE(bodies[3].find("Settings → Key manager"), std::string::npos);
}

// Every way back returns to the opener and releases the guide.
TEST_F(ConnectionGuideTest, BackByButtonAltLeftOrKeyboardAlone) {
  Gtk::Button* back = open().bar().backButton();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->get_tooltip_text(), "Back");
  EXPECT_EQ(back->get_accessible()->get_name(), "Back");
  back->clicked();
  test::drain();
  EXPECT_EQ(navigator_->depth(), 1u);

  open();
  test::sendKey(window_, GDK_KEY_Left, GDK_MOD1_MASK);
  test::drain();
  EXPECT_EQ(navigator_->depth(), 1u) << "Alt+Left goes back";

  EXPECT_TRUE(open().bar().backButton()->has_focus()) << "the keyboard follows the user to the guide";
  test::sendKey(window_, GDK_KEY_Return);
  test::drain();
  EXPECT_EQ(navigator_->depth(), 1u) << "Enter on the focused back button goes back";
}

TEST_F(ConnectionGuideTest, WithoutANavigatorNothingOpens) {
  Gtk::Button loose("Help");
  openConnectionGuide(loose);
  EXPECT_EQ(navigator_->depth(), 1u);
}

}  // namespace
}  // namespace ostrel

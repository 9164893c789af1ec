// The wake-up watch on a private D-Bus session bus standing in for the
// system bus: this test owns logind's name there and sends its
// PrepareForSleep signal as logind does, and another connection forges it.
// The network monitor is GIO's own default one, whose change signal is
// raised as GIO raises it when a link comes or goes.
#include <gtest/gtest.h>

#include <giomm.h>

#include <string>

#include "app/resume_watch.h"
#include "tests/support/main_loop_helpers.h"

namespace ostrel {
namespace {

void sendPrepareForSleep(const Glib::RefPtr<Gio::DBus::Connection>& from, bool starting) {
  from->emit_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "",
                    Glib::VariantContainerBase::create_tuple(Glib::Variant<bool>::create(starting)));
  from->flush_sync();
}

TEST(ResumeWatch, WakingFromSleepAndANetworkThatCameBackTriggerAnAttempt) {
  Gio::init();
  const auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
  bool owned = false;
  const guint owner =
      Gio::DBus::own_name(Gio::DBus::BUS_TYPE_SESSION, "org.freedesktop.login1", {},
                          [&](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&) { owned = true; });
  ASSERT_TRUE(test::runUntil([&] { return owned; }));

  int woken = 0;
  ResumeWatch watch([&] { ++woken; }, Gio::DBus::BUS_TYPE_SESSION);

  // Going to sleep is no reason; a forger that is not logind is none either.
  // giomm's Address::get_for_bus_sync leaks the string GIO gives it.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(address, nullptr);
  const std::string sessionAddress = address;
  g_free(address);
  const auto forger = Gio::DBus::Connection::create_for_address_sync(
      sessionAddress,
      Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  sendPrepareForSleep(forger, false);
  sendPrepareForSleep(bus, true);
  sendPrepareForSleep(bus, false);
  ASSERT_TRUE(test::runUntil([&] { return woken >= 1; }));
  test::drain();
  EXPECT_EQ(woken, 1) << "only logind's wake-up counts";

  GNetworkMonitor* network = g_network_monitor_get_default();
  g_signal_emit_by_name(network, "network-changed", FALSE);
  EXPECT_EQ(woken, 1) << "no network is no reason to try";
  g_signal_emit_by_name(network, "network-changed", TRUE);
  EXPECT_EQ(woken, 2);
  Gio::DBus::unown_name(owner);
}

}  // namespace
}  // namespace ostrel

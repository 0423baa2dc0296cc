// The toggle against a real IBus daemon with the Hangul and US English engines, in a private
// D-Bus session and configuration directory.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <ibus.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "inputsource/toggle.h"
#include "platform/ibus/ibus_input_sources.h"
#include "support/child_process.h"
#include "support/wait_until.h"

namespace kovala_desktop_lib::inputsource {
namespace {

namespace fs = std::filesystem;
using kovala_test::ChildProcess;

// Deleter that drops one GObject reference when its unique_ptr goes out of scope; it serves both
// the GSettings and the IBusBus handles below.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The engines the user enabled, in the settings this process reads.
void enable_engines(const std::vector<const char*>& preload,
                    const std::vector<const char*>& order) {
    // GSETTINGS_BACKEND is set to "memory" in SetUpTestSuite, so these writes live only in this
    // process and never reach the user's real IBus settings.
    std::unique_ptr<GSettings, GObjectUnref> settings(
        g_settings_new("org.freedesktop.ibus.general"));
    // g_settings_set_strv takes a NULL-terminated array, so the lambda copies the list and appends
    // nullptr. For example, {"hangul"} becomes {"hangul", nullptr}, and an empty list becomes
    // {nullptr}, an empty strv. The temporary lives to the end of the full call, so data() stays
    // valid while it runs.
    auto with_end = [](std::vector<const char*> names) {
        names.push_back(nullptr);
        return names;
    };
    g_settings_set_strv(settings.get(), "preload-engines", with_end(preload).data());
    g_settings_set_strv(settings.get(), "engines-order", with_end(order).data());
}

// source_id gives nullopt for a null source, so this also covers the case where no current source
// can be had.
std::optional<std::string> current_engine(platform::InputSources& sources) {
    auto source = sources.current_source();
    return source_id(source.get());
}

class ToggleOnIBus : public ::testing::Test {
  protected:
    // Runs once before every test of the fixture. The directory name carries the process id, so
    // concurrent test runs do not share configuration or sockets.
    static void SetUpTestSuite() {
        root_ =
            new fs::path(fs::temp_directory_path() / ("kovala-ibus-" + std::to_string(getpid())));
        fs::create_directories(*root_ / "config");
        fs::create_directories(*root_ / "cache");
        // Set before the first GLib call, which reads them once.
        setenv("XDG_CONFIG_HOME", (*root_ / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (*root_ / "cache").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // The daemon is started below on this same address, read back through getenv.
        setenv("IBUS_ADDRESS", ("unix:path=" + (*root_ / "ibus").string()).c_str(), 1);

        // dbus-daemon prints its address on descriptor 1, here the pipe. Once the write end is
        // closed in this process, the child is its only writer.
        kovala_test::Pipe address;
        session_bus_ = new ChildProcess(
            {"dbus-daemon", "--session", "--nofork", "--print-address=1"}, address.write_end());
        address.close_write();
        // This must be set before ibus-daemon starts so that the daemon joins this private session
        // bus rather than the user's.
        setenv("DBUS_SESSION_BUS_ADDRESS",
               kovala_test::read_line(address.read_end(), std::chrono::seconds(10),
                                      "dbus-daemon (its bus address)")
                   .c_str(),
               1);
        // Hangul needs a configuration service; the in-memory one keeps the test's settings
        // private.
        daemon_ = new ChildProcess({"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                    "--config=/usr/libexec/ibus-memconf", "--address",
                                    std::getenv("IBUS_ADDRESS")});
    }

    // The IBus daemon goes first because it is a client of the session bus. The directory is
    // removed before the pointer naming it is freed.
    static void TearDownTestSuite() {
        delete daemon_;
        delete session_bus_;
        fs::remove_all(*root_);
        delete root_;
    }

    // The daemon may still be starting, so the connection is retried until
    // connect_ibus_input_sources returns non-null or wait_until gives up.
    void SetUp() override {
        ASSERT_TRUE(kovala_test::wait_until([&] {
            return (sources_ = platform::ibus::connect_ibus_input_sources()) != nullptr;
        })) << "ibus-daemon did not come up";
        // The Hangul engine quits when it starts before the daemon's configuration service.
        std::unique_ptr<IBusBus, GObjectUnref> bus(ibus_bus_new());
        // The check is made through a fresh bus handle and polled until the configuration
        // service's well-known name has an owner.
        ASSERT_TRUE(kovala_test::wait_until([&] {
            return ibus_bus_name_has_owner(bus.get(), IBUS_SERVICE_CONFIG) != 0;
        })) << "no IBus configuration service";
    }

    // Static raw pointers are shared by every test of the suite and freed in TearDownTestSuite;
    // sources_ is rebuilt for each test.
    static fs::path* root_;
    static ChildProcess* session_bus_;
    static ChildProcess* daemon_;
    std::unique_ptr<platform::InputSources> sources_;
};

fs::path* ToggleOnIBus::root_ = nullptr;
ChildProcess* ToggleOnIBus::session_bus_ = nullptr;
ChildProcess* ToggleOnIBus::daemon_ = nullptr;

// US English is selected first so that the starting engine is known. Three toggles then check both
// directions and a second round trip.
TEST_F(ToggleOnIBus, SwitchesBetweenHangulAndUsEnglishBothWays) {
    enable_engines({"xkb:us::eng", "hangul"}, {});
    auto english = sources_->enabled_sources_with_identifier("xkb:us::eng");
    ASSERT_TRUE(english && english->size() == 1);
    ASSERT_TRUE(sources_->select(*english->front()));
    ASSERT_EQ(current_engine(*sources_), "xkb:us::eng");

    toggle_korean_english();
    EXPECT_EQ(current_engine(*sources_), "hangul");
    toggle_korean_english();
    EXPECT_EQ(current_engine(*sources_), "xkb:us::eng");
    toggle_korean_english();
    EXPECT_EQ(current_engine(*sources_), "hangul");
}

// The expected order follows the engines: us and hangul come in their engines-order positions, de
// is not in that order and follows them, and fr is listed in the order but not preloaded, so it is
// absent.
TEST_F(ToggleOnIBus, EnabledEnginesFollowTheSwitcherOrder) {
    enable_engines({"hangul", "xkb:us::eng", "xkb:de::ger"},
                   {"xkb:us::eng", "xkb:fr::fra", "hangul"});
    auto enabled = sources_->enabled_sources();
    ASSERT_TRUE(enabled);
    std::vector<std::optional<std::string>> names;
    for (const auto& source : *enabled) names.push_back(source_id(source.get()));
    EXPECT_EQ(names,
              (std::vector<std::optional<std::string>>{"xkb:us::eng", "hangul", "xkb:de::ger"}));
}

// With no US English engine enabled there is no English target, so the toggle leaves Hangul
// selected.
TEST_F(ToggleOnIBus, KoreanWithoutUsEnglishEnabledStaysKorean) {
    enable_engines({"hangul"}, {});
    auto hangul = sources_->enabled_sources_with_identifier("hangul");
    ASSERT_TRUE(hangul && hangul->size() == 1);
    ASSERT_TRUE(sources_->select(*hangul->front()));
    toggle_korean_english();
    EXPECT_EQ(current_engine(*sources_), "hangul");
}

// No fixture runs here, so no daemon listens at this path. The argument-free toggle must return
// quietly when the connection yields null.
TEST(ToggleWithoutIBus, DoesNothingWhenNoDaemonAnswers) {
    setenv("IBUS_ADDRESS", "unix:path=/nonexistent/kovala-ibus", 1);
    EXPECT_EQ(platform::ibus::connect_ibus_input_sources(), nullptr);
    toggle_korean_english();  // returns without effect
}

}  // namespace
}  // namespace kovala_desktop_lib::inputsource

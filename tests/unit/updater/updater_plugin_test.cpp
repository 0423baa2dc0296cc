// The updater plugin end to end: a local HTTP server, real signatures and a temporary
// installation folder.
#include "framework/plugins/updater/updater_plugin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "support/loopback_port.h"
#include "support/wait_until.h"
#include "updater/fake_shell.h"
#include "updater/local_http_server.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::bytes_of;
using updater_test::FakeShell;
using updater_test::RecordedCall;
using updater_test::snapshot;
using updater_test::TarEntry;

using updater_test::LocalHttpServer;

// Gives each test a fresh install root holding version 0.2.12 behind a current symlink, plus a
// local HTTP server serving a newly built 0.3.0 package, and helpers that build shells, manifests
// and plugins against them. The keys and the QCoreApplication are shared by the whole suite, since
// each key costs a minisign run.
class UpdaterPluginTest : public ::testing::Test {
  protected:
    // argc and argv are static because QCoreApplication keeps references to them for as long as it
    // lives.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "updater_plugin_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        key_ = std::make_unique<updater_test::SigningKey>();
        // other_key_ is a second, unrelated key pair whose signatures the plugin must reject.
        other_key_ = std::make_unique<updater_test::SigningKey>();
    }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
        app_.reset();  // before static destruction takes Qt's own globals away
    }

    // Each test starts from root_/current pointing at kovala-desktop-0.2.12, which holds a file
    // containing "old". before_ records that layout so the failure cases can show it was left
    // exactly as it was.
    void SetUp() override {
        fs::create_directories(root_.path() / "kovala-desktop-0.2.12");
        updater_test::write_file(root_.path() / "kovala-desktop-0.2.12/kovala-desktop",
                                 bytes_of("old"));
        // The relative target makes read_symlink return a bare folder name, which is what the
        // tests compare against.
        fs::create_symlink("kovala-desktop-0.2.12", root_.path() / "current");
        before_ = snapshot(root_.path());

        // Incompressible content, so the download arrives in several pieces.
        std::mt19937 random(7);
        std::string blob(256 * 1024, '\0');
        // The fixed seed gives the same blob, and so the same package bytes and size, on every
        // run.
        for (auto& c : blob) c = static_cast<char>(random());
        const auto tarball =
            updater_test::make_tarball({{"kovala-desktop", TarEntry::Type::File, "new", 0755},
                                        {"data.bin", TarEntry::Type::File, blob}});
        // package_ keeps the tarball as a std::string, the form that server responses and substr
        // take.
        package_.assign(tarball.begin(), tarball.end());
        // SetUp serves only the package; each test serves its own /latest.json, or none at all.
        server_.serve("/kovala-desktop-0.3.0.tar.gz", {200, package_, ""});
    }

    // `limits` are extra settings keys, such as small timeouts.
    std::shared_ptr<FakeShell> shell_with(const std::string& endpoint,
                                          const Json& limits = Json::object()) {
        auto shell = std::make_shared<FakeShell>();
        // 0.2.12 is the running version that offered versions are compared against. An offer equal
        // to it or older is not an update.
        shell->mutable_context().package.version = {0, 2, 12, "", ""};
        Json settings = {{"endpoints", {endpoint}},
                         {"pubkey", key_->pubkey()},
                         {"windows", {{"installMode", "passive"}}},
                         {"installRoot", root_.path().string()}};
        // update() merges the extra keys over the defaults, so a test's limit replaces any key of
        // the same name.
        settings.update(limits);
        shell->mutable_context().settings.plugin_settings["updater"] = settings;
        return shell;
    }
    std::string manifest_for(const std::string& package_path, const std::string& signature) {
        // This starts from manifest() and swaps only the URL, so the signature still covers
        // package_ whatever is served at the new path.
        auto text = Json::parse(manifest("0.3.0", signature));
        text["platforms"]["linux-x86_64"]["url"] = server_.url(package_path);
        return text.dump();
    }
    std::string manifest(const std::string& version, const std::string& signature) {
        return Json{{"version", version},
                    {"notes", "Notes"},
                    {"pub_date", "2026-12-01T10:00:00Z"},
                    {"platforms",
                     {{"linux-x86_64",
                       {{"url", server_.url("/kovala-desktop-0.3.0.tar.gz")},
                        {"signature", updater_test::base64(signature)}}}}}}
            .dump();
    }

    // Calls the plugin and runs the event loop (the test server lives on it) until answered.
    CommandResult call(Plugin& plugin, const ShellHandle& shell, const std::string& command,
                       Json args = Json::object()) {
        // handle only starts the command and returns whether the plugin owns it; the answer
        // arrives later through the RecordedCall.
        RecordedCall recorded(command, std::move(args));
        EXPECT_TRUE(plugin.handle(recorded.call, shell));
        // The event loop has to be pumped here because the local server only answers while Qt
        // processes events. Each pass spends at most 20 ms before the result is checked again.
        const bool answered = kovala_test::wait_until([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return recorded.result().has_value();
        });
        EXPECT_TRUE(answered) << "`" << command << "` did not answer within 60 s";
        // A call that never answers still returns a failure result, so later assertions report it
        // instead of reading an empty optional.
        return recorded.result().value_or(
            CommandResult::failure("`" + command + "` did not answer within 60 s"));
    }
    std::shared_ptr<UpdaterPlugin> plugin(const ShellHandle& shell, bool allow_http = true) {
        // allow_http lets the plugin reach the plain-HTTP loopback server that these tests use.
        auto made = std::make_shared<UpdaterPlugin>(
            UpdaterPluginOptions{TransportPolicy{allow_http}, nullptr});
        EXPECT_TRUE(made->initialize(shell).ok());
        return made;
    }

    static inline std::unique_ptr<QCoreApplication> app_;
    static inline std::unique_ptr<updater_test::SigningKey> key_;
    static inline std::unique_ptr<updater_test::SigningKey> other_key_;
    updater_test::TempDir root_;
    std::map<std::string, std::string> before_;
    LocalHttpServer server_;
    std::string package_;
};

// The full path: check offers 0.3.0; download emits Started, several Progress events and Finished
// on the update's own event, then the end marker; install repoints current and leaves the old
// version's folder in place.
TEST_F(UpdaterPluginTest, OffersDownloadsWithProgressVerifiesAndInstalls) {
    server_.serve("/latest.json", {200, manifest("0.3.0", key_->sign(bytes_of(package_))), ""});
    auto shell = shell_with(server_.url("/latest.json"));
    auto updater = plugin(shell);

    const auto update = call(*updater, shell, "check");
    ASSERT_TRUE(update.ok()) << update.error_text();
    EXPECT_EQ(update.value().at("currentVersion"), "0.2.12");
    EXPECT_EQ(update.value().at("version"), "0.3.0");
    EXPECT_EQ(update.value().at("date"), "2026-12-01T10:00:00Z");
    EXPECT_EQ(update.value().at("body"), "Notes");
    EXPECT_EQ(update.value().at("rawJson").at("version"), "0.3.0");
    const auto rid = update.value().at("rid");

    const auto downloaded = call(*updater, shell, "download", {{"rid", rid}});
    ASSERT_TRUE(downloaded.ok()) << downloaded.error_text();

    auto events = shell->events();
    ASSERT_FALSE(events.empty());
    // The end marker must come last. It is popped so that everything left can be checked as events
    // of this one download.
    EXPECT_EQ(events.back().payload, (Json{{"event", kDownloadEndedEvent}}));
    events.pop_back();
    // At least Started, one Progress event and Finished; the incompressible blob makes the body
    // arrive in several pieces.
    ASSERT_GE(events.size(), 3u);
    std::uint64_t received = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e.event, download_event_name(rid.get<std::uint64_t>()));
        EXPECT_EQ(e.target, "main");
        if (e.payload.at("event") == "Progress") {
            received += e.payload.at("data").at("chunkLength").get<std::uint64_t>();
        }
    }
    EXPECT_EQ(events.front().payload,
              (Json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
    EXPECT_EQ(events.back().payload, (Json{{"event", "Finished"}}));
    // The chunk lengths summed over the Progress events must equal the package size, so no piece
    // was dropped or counted twice.
    EXPECT_EQ(received, package_.size());

    const auto installed = call(*updater, shell, "install", {{"rid", rid}});
    ASSERT_TRUE(installed.ok()) << installed.error_text();
    // Only the link changes on install; the previous version's folder still holds "old"
    // afterwards.
    EXPECT_EQ(fs::read_symlink(root_.path() / "current"), "kovala-desktop-0.3.0");
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/kovala-desktop"), "new");
    EXPECT_EQ(updater_test::read_file(root_.path() / "kovala-desktop-0.2.12/kovala-desktop"),
              "old");
}

TEST_F(UpdaterPluginTest, AnswersNullWhenNothingNewerIsOffered) {
    // An offer equal to the running 0.2.12 and one older than it both produce a null answer, not
    // an error.
    for (const char* version : {"0.2.12", "0.2.11"}) {
        server_.serve("/latest.json", {200, manifest(version, key_->sign(bytes_of(package_))), ""});
        auto shell = shell_with(server_.url("/latest.json"));
        const auto update = call(*plugin(shell), shell, "check");
        ASSERT_TRUE(update.ok()) << update.error_text();
        EXPECT_TRUE(update.value().is_null()) << version;
    }
}

TEST_F(UpdaterPluginTest, FailuresAreReportedAndChangeNothingOnDisk) {
    auto tampered = package_;
    // Flipping one bit in the middle makes the served bytes differ from the bytes the signature
    // covers.
    tampered[tampered.size() / 2] ^= 1;
    server_.serve("/tampered.tar.gz", {200, tampered, ""});
    const auto signature = key_->sign(bytes_of(package_));
    auto tampered_manifest = Json::parse(manifest("0.3.0", signature));
    tampered_manifest["platforms"]["linux-x86_64"]["url"] = server_.url("/tampered.tar.gz");

    const kovala_test::RefusingPort refusing;  // bound, never listening: held for the test

    struct Case {
        const char* name;
        std::string endpoint;
        std::string manifest;
        const char* error;
    };
    // Each case fails at a different stage: signature checks during download_and_install, manifest
    // parsing, platform lookup, or the fetch itself. Errors are matched as substrings.
    const Case cases[] = {
        {"tampered package", "/latest.json", tampered_manifest.dump(),
         "the update's signature does not match its contents"},
        {"another key", "/latest.json", manifest("0.3.0", other_key_->sign(bytes_of(package_))),
         "signed with a different key"},
        {"malformed manifest", "/latest.json", "{\"version\": \"0.3.0\", ",
         "invalid release manifest: not valid JSON"},
        {"no entry for this platform", "/latest.json",
         R"({"version": "0.3.0", "platforms": {"darwin-aarch64": {"url": "x", "signature": "y"}}})",
         "no package for platform \"linux-x86_64\""},
        {"refused connection",
         "http://127.0.0.1:" + std::to_string(refusing.port()) + "/latest.json", "",
         "Connection refused"},
        {"missing manifest", "/nothing.json", "", "could not fetch the release manifest"},
    };
    for (const auto& c : cases) {
        server_.serve("/latest.json", {200, c.manifest, ""});
        // An endpoint that starts with a slash is a path on the local server; the
        // refused-connection case is already a full URL.
        const auto endpoint = c.endpoint.starts_with("/") ? server_.url(c.endpoint) : c.endpoint;
        auto shell = shell_with(endpoint);
        auto updater = plugin(shell);
        auto result = call(*updater, shell, "check");
        // download_and_install is tried only when check succeeds, so each case is reported from
        // whichever step it breaks.
        if (result.ok()) {
            result =
                call(*updater, shell, "download_and_install", {{"rid", result.value().at("rid")}});
        }
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error_text().find(c.error), std::string::npos)
            << c.name << ": " << result.error_text();
        // Even after a failed download and install, the root must match the layout SetUp recorded.
        EXPECT_EQ(snapshot(root_.path()), before_) << c.name;
    }
}

TEST_F(UpdaterPluginTest, FetchesOnlyOverHttpsOutsideTests) {
    server_.serve("/latest.json", {200, manifest("0.3.0", key_->sign(bytes_of(package_))), ""});
    auto shell = shell_with(server_.url("/latest.json"));
    // With allow_http false, the loopback server's plain-HTTP manifest URL is refused before any
    // fetch.
    auto result = call(*plugin(shell, false), shell, "check");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error_text().find("refusing a connection that is not HTTPS"),
              std::string::npos)
        << result.error_text();

    // Even where plain HTTP to this machine is allowed, a redirect elsewhere must be HTTPS.
    server_.serve("/moved.json", {302, "", "http://192.0.2.1/latest.json"});
    shell = shell_with(server_.url("/moved.json"));
    result = call(*plugin(shell), shell, "check");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error_text().find("refusing a redirect to a connection that is not HTTPS"),
              std::string::npos)
        << result.error_text();

    EXPECT_TRUE(transport_allowed("https://dl.example/latest.json", {}));
    EXPECT_FALSE(transport_allowed("http://dl.example/latest.json", {}));
    EXPECT_FALSE(transport_allowed("http://127.0.0.1/latest.json", {}));
    EXPECT_FALSE(transport_allowed("http://dl.example/latest.json", {true}));
    EXPECT_FALSE(transport_allowed("ftp://127.0.0.1/latest.json", {true}));
}

TEST_F(UpdaterPluginTest, RefusesBadArgumentsAndUnknownCommands) {
    auto shell = shell_with(server_.url("/latest.json"));
    auto updater = plugin(shell);
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // Argument errors name the key and the command. A well-formed id the service never issued is
    // reported as unknown.
    const Case cases[] = {
        {"download", Json::object(),
         "invalid args `rid` for command `download`: missing required key rid"},
        {"install",
         {{"rid", "1"}},
         "invalid args `rid` for command `install`: expected an unsigned integer"},
        {"download_and_install", Json::array(),
         "invalid args `rid` for command `download_and_install`: the arguments are not an object"},
        {"install", {{"rid", 42}}, "no update with id 42"},
    };
    for (const auto& c : cases) {
        const auto result = call(*updater, shell, c.command, c.args);
        ASSERT_FALSE(result.ok()) << c.command;
        EXPECT_EQ(result.error_text(), c.error);
    }
    // handle returns false for a command the plugin does not own, so the shell can route it
    // elsewhere.
    RecordedCall other("close", Json::object());
    EXPECT_FALSE(updater->handle(other.call, shell));

    // A shell with no updater entry in its plugin settings fails initialize with a message naming
    // the missing entry.
    auto unset = std::make_shared<FakeShell>();
    const auto initialized = UpdaterPlugin().initialize(unset);
    ASSERT_FALSE(initialized.ok());
    EXPECT_EQ(initialized.error(), "invalid updater settings: the \"updater\" entry is missing");
}

// Resident memory of this process in bytes, from /proc: now, and at its peak since the last
// reset_peak_memory().
std::uint64_t memory_from_status(const std::string& field) {
    // Status values are in kB. A line "VmRSS:   1234 kB" gives 1234 * 1024 bytes: stoull skips the
    // blanks after the colon and stops at the unit. The result is 0 if the field is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(UpdaterPluginTest, SlowAndSilentServersAreCutOffWithTheirText) {
    const auto signature = key_->sign(bytes_of(package_));
    // The trickles never end, so only the limit under test can end the transfer: were it not
    // applied, the test would hang until its own timeout.
    LocalHttpServer::Response trickle_manifest{200, manifest("0.3.0", signature)};
    trickle_manifest.trickle_ms = 100;
    trickle_manifest.endless = true;
    LocalHttpServer::Response trickle_package{200, package_};
    trickle_package.trickle_ms = 100;
    trickle_package.endless = true;
    // This response announces package_.size() bytes but carries only the first 1000, for the case
    // where the package stops mid-way.
    LocalHttpServer::Response silent_package{200, package_.substr(0, 1000)};
    silent_package.announced_length = package_.size();
    silent_package.silent_after_body = true;
    // This response carries no body at all under the same announced length, for the headers-only
    // case.
    LocalHttpServer::Response silent_headers{200, ""};
    silent_headers.announced_length = package_.size();
    silent_headers.silent_after_body = true;

    // Each case leaves only the limit under test small, so however late a busy machine runs
    // the server's timers, only that limit can end the transfer.
    const Json deadlines = {
        {"manifestTimeoutSecs", 2}, {"downloadTimeoutSecs", 2}, {"stallTimeoutSecs", 120}};
    const Json stall = {
        {"manifestTimeoutSecs", 120}, {"downloadTimeoutSecs", 120}, {"stallTimeoutSecs", 1}};
    struct Case {
        const char* name;
        LocalHttpServer::Response manifest;
        LocalHttpServer::Response package;
        Json limits;
        std::string error;
    };
    // Every case except the trickling manifest serves a good manifest pointing at /p, so check
    // succeeds and the limit is met during download.
    const Case cases[] = {
        {"trickling manifest",
         trickle_manifest,
         {},
         deadlines,
         "the release manifest took longer than 2 s to arrive"},
        {"trickling package",
         {200, manifest_for("/p", signature)},
         trickle_package,
         deadlines,
         "could not download the update from " + server_.url("/p") +
             ": the update download took longer than 2 s"},
        {"package stops mid-way",
         {200, manifest_for("/p", signature)},
         silent_package,
         stall,
         "could not download the update from " + server_.url("/p") +
             ": the update server stopped answering"},
        {"headers only",
         {200, manifest_for("/p", signature)},
         silent_headers,
         stall,
         "the update server stopped answering"},
    };
    for (const auto& c : cases) {
        server_.serve("/latest.json", c.manifest);
        server_.serve("/p", c.package);
        auto shell = shell_with(server_.url("/latest.json"), c.limits);
        auto updater = plugin(shell);
        auto result = call(*updater, shell, "check");
        if (result.ok()) {
            result = call(*updater, shell, "download", {{"rid", result.value().at("rid")}});
        }
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error_text().find(c.error), std::string::npos)
            << c.name << ": " << result.error_text();
        // A transfer cut off by a limit must leave the install root exactly as SetUp made it.
        EXPECT_EQ(snapshot(root_.path()), before_) << c.name;
    }
}

TEST_F(UpdaterPluginTest, HugeAnswersAreRefusedWithFlatMemory) {
    const auto signature = key_->sign(bytes_of(package_));
    // kCap is 160 MiB, which is 167772160 bytes, the figure quoted in the expected errors.
    constexpr std::uint64_t kCap = 160ull * 1024 * 1024;
    LocalHttpServer::Response announced_huge{200, ""};
    // 2 GiB (2147483648 bytes) is announced. The expected answer quotes that figure, and the case
    // expects no Progress bytes, so the refusal comes before any body is reported.
    announced_huge.announced_length = 2ull * 1024 * 1024 * 1024;
    announced_huge.endless = true;
    LocalHttpServer::Response endless{200, ""};
    endless.endless = true;

    struct Case {
        const char* name;
        LocalHttpServer::Response package;
        std::string error;
        bool body_read;
    };
    const Case cases[] = {
        {"2 GiB announced", announced_huge,
         "the response is larger than 167772160 bytes (the server announced 2147483648)", false},
        {"endless body", endless, "the response is larger than 167772160 bytes", true},
    };
    server_.serve("/latest.json", {200, manifest_for("/p", signature)});
    for (const auto& c : cases) {
        server_.serve("/p", c.package);
        // maxPackageBytes sets the package cap that both cases run into.
        auto shell = shell_with(server_.url("/latest.json"), {{"maxPackageBytes", kCap}});
        auto updater = plugin(shell);
        const auto update = call(*updater, shell, "check");
        ASSERT_TRUE(update.ok()) << update.error_text();

        // The peak is reset just before the call, so growth measures the high-water mark during
        // this download above the resident size before it. It must stay under 64 MiB even though
        // up to kCap bytes pass through.
        reset_peak_memory();
        const auto baseline = memory_from_status("VmRSS");
        const auto result =
            call(*updater, shell, "download_and_install", {{"rid", update.value().at("rid")}});
        const auto growth = memory_from_status("VmHWM") - baseline;
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error_text().find(c.error), std::string::npos)
            << c.name << ": " << result.error_text();
        EXPECT_LT(growth, 64u * 1024 * 1024) << c.name;
        // RecordProperty puts the measured growth into the test's report, so it can be followed
        // across runs.
        RecordProperty(std::string(c.name) + " memory growth (bytes)", std::to_string(growth));

        // Every progress event came before the answer, closed by the end marker.
        auto events = shell->events();
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().payload, (Json{{"event", kDownloadEndedEvent}})) << c.name;
        std::uint64_t received = 0;
        for (const auto& e : events) {
            if (e.payload.at("event") == "Progress") {
                received += e.payload.at("data").at("chunkLength").get<std::uint64_t>();
            }
        }
        // For the endless body, the bytes reported must exceed half the cap and never exceed it.
        // With kCap at 167772160, the sum lies above 83886080 and at most 167772160, which shows
        // the refusal came from counting bytes as they arrived.
        if (c.body_read) {
            EXPECT_GT(received, kCap / 2) << c.name;
            EXPECT_LE(received, kCap) << c.name;
        } else {
            EXPECT_EQ(received, 0u) << c.name;
        }
        // Neither refusal may leave a staged package or any other change in the install root.
        EXPECT_EQ(snapshot(root_.path()), before_) << c.name;
    }
}

}  // namespace
}  // namespace kovala_framework::updater

// Downloads and installs packages of 100 MB and 1 GB through the updater plugin from a local
// server, and prints how far the process's resident memory rose above where it started. The
// package streams to disk, so the figure should not follow the package size.
#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/updater/updater_plugin.h"
#include "updater/fake_shell.h"
#include "updater/local_http_server.h"
#include "updater/updater_fixtures.h"

namespace {

namespace fs = std::filesystem;
using kovala_framework::Json;

// Finds a "Field:" line such as "VmHWM:   204800 kB". stoull skips the leading spaces and stops
// before " kB", so that line gives 204800 * 1024 bytes. A field that is not found gives 0.
std::uint64_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// An uncompressed tarball holding one file of `size` incompressible bytes, written in pieces.
void write_package(const fs::path& file, std::uint64_t size) {
    // Deleters, so the writer and the entry are freed on every return path.
    struct WriterFree {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    struct EntryFree {
        void operator()(archive_entry* e) const { archive_entry_free(e); }
    };
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    // Restricted pax with no compression filter, so the tarball is about as large as its payload.
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_open_filename(writer.get(), file.c_str());
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), "data.bin");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The size must be set before the header is written, and exactly that many data bytes must
    // follow.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_write_header(writer.get(), entry.get());
    // Written in 1 MiB pieces, so memory stays flat for any size. For 100,000,000 bytes that is 95
    // full pieces and a last one of 385,280 bytes, cut by the min below.
    std::vector<char> piece(1 << 20);
    std::uint32_t state = 11;
    for (std::uint64_t written = 0; written < size; written += piece.size()) {
        // Each byte is the high byte of a 32-bit linear congruential step. The fixed seed 11 gives
        // the same bytes on every run.
        for (auto& c : piece) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        archive_write_data(
            writer.get(), piece.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - written)));
    }
    archive_write_close(writer.get());
}

// The -x option names the detached signature file, file.minisig, which is read back. An empty
// string means minisign failed. The secret key has no password (see -W in main), so signing never
// waits for input.
std::string sign_file(const fs::path& key_dir, const fs::path& file) {
    const std::string command = "minisign -S -s " + (key_dir / "key.sec").string() + " -m " +
                                file.string() + " -x " + file.string() + ".minisig >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return updater_test::read_file(file.string() + ".minisig");
}

// The plugin may answer later through the event loop. Events are processed in 20 ms slices until a
// result is recorded, so a call that never answers never returns.
kovala_framework::CommandResult call(kovala_framework::Plugin& plugin,
                                     const kovala_framework::ShellHandle& shell,
                                     const std::string& command, Json args = Json::object()) {
    updater_test::RecordedCall recorded(command, std::move(args));
    plugin.handle(recorded.call, shell);
    while (!recorded.result()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *recorded.result();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    updater_test::TempDir work;
    const auto keys = work.path() / "keys";
    fs::create_directories(keys);
    // Makes a key pair with no password for this run only, inside the temporary directory.
    if (std::system(("minisign -G -W -p " + (keys / "key.pub").string() + " -s " +
                     (keys / "key.sec").string() + " >/dev/null 2>&1")
                        .c_str()) != 0) {
        std::fprintf(stderr, "minisign is needed\n");
        return 1;
    }
    // The whole key.pub file, base64-encoded, is the pubkey setting.
    const auto pubkey = updater_test::base64(updater_test::read_file(keys / "key.pub"));

    std::printf("updater: download and install through the plugin, resident memory above start\n");
    // Decimal megabytes: 100 and 1000 give 1e8 and 1e9 bytes, while results are printed in MiB.
    for (const std::uint64_t megabytes : {100ull, 1000ull}) {
        const auto package = work.path() / ("package-" + std::to_string(megabytes) + ".tar");
        write_package(package, megabytes * 1000 * 1000);
        const auto signature = sign_file(keys, package);
        const auto root = work.path() / ("root-" + std::to_string(megabytes));
        fs::create_directories(root);

        // A fresh server for each size, which serves the package file and a manifest whose
        // "signature" is the base64 of the .minisig file.
        updater_test::LocalHttpServer server;
        updater_test::LocalHttpServer::Response served;
        served.file = package.string();
        server.serve("/package.tar", served);
        server.serve("/latest.json",
                     {200, Json{{"version", "1.0.0"},
                                {"platforms",
                                 {{"linux-x86_64",
                                   {{"url", server.url("/package.tar")},
                                    {"signature", updater_test::base64(signature)}}}}}}
                               .dump()});

        auto shell = std::make_shared<updater_test::FakeShell>();
        shell->mutable_context().package.version = {0, 2, 12, "", ""};
        // maxPackageBytes is 4 << 30 = 4,294,967,296, above the 1 GB package.
        shell->mutable_context().settings.plugin_settings["updater"] = {
            {"endpoints", {server.url("/latest.json")}},
            {"pubkey", pubkey},
            {"installRoot", root.string()},
            {"maxPackageBytes", 4ull << 30}};
        kovala_framework::updater::UpdaterPlugin plugin(
            {kovala_framework::updater::TransportPolicy{true}, nullptr});
        if (!plugin.initialize(shell)) return 1;

        // Writing 5 to clear_refs resets the peak resident size (VmHWM) to the current one. VmHWM
        // then shows only this round's peak, not the package generation or the earlier round.
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto start = status_bytes("VmRSS");
        const auto began = std::chrono::steady_clock::now();
        const auto update = call(plugin, shell, "check");
        // download_and_install runs only after a successful check and is given the rid from the
        // check's answer. Otherwise the failed check is reported as the result.
        const auto done = update.ok() ? call(plugin, shell, "download_and_install",
                                             {{"rid", update.value().at("rid")}})
                                      : update;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const auto peak = status_bytes("VmHWM");
        if (!done.ok()) {
            std::printf("  %4llu MB package: failed: %s\n",
                        static_cast<unsigned long long>(megabytes), done.error_text().c_str());
            return 1;
        }
        // The peak above the start, and the start itself, in MiB (1048576 bytes).
        std::printf("  %4llu MB package: peak %.1f MiB above a start of %.1f MiB, %.1f s\n",
                    static_cast<unsigned long long>(megabytes), (peak - start) / 1048576.0,
                    start / 1048576.0, seconds);
        // Clears this round's install root and package, so the 1 GB round does not also hold the
        // 100 MB files on disk.
        fs::remove_all(root);
        fs::remove(package);
    }
    return 0;
}

#include "framework/pageapi/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/wait_until.h"

namespace kovala_framework {
namespace {

class RegularFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "regular-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string path(const char* name) const { return folder_ + "/" + name; }
    void write(const char* name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string folder_;
};

std::string error_of(const Result<Bytes>& result) {
    return result ? std::string("read ") + std::to_string(result.value().size()) + " bytes"
                  : result.error();
}

TEST_F(RegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
    write("small", "0123456789");
    write("seventeen", std::string(17, 'x'));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    { std::ofstream sparse(path("sparse")); }
    ASSERT_EQ(::truncate(path("sparse").c_str(), 64 * 1024 * 1024 + 1), 0);
    struct Case {
        std::string path;
        std::size_t limit;
        std::string outcome;
    };
    const Case cases[] = {
        {path("small"), 16, "read 10 bytes"},
        {path("seventeen"), 16, "the file is larger than 16 bytes"},
        {path("sparse"), 64 * 1024 * 1024, "the file is larger than 64 MiB"},
        {path("missing"), 16, ""},
        {path("small") + "/below", 16, ""},
        {path("fifo"), 16, "not a regular file"},
        {folder_, 16, "not a regular file"},
        {"/dev/zero", 16, "not a regular file"},
        // Files under /proc state no size; they are read up to the limit all the same.
        {"/proc/self/status", 8, "the file is larger than 8 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(read_regular_file(c.path, c.limit)), c.outcome) << c.path;
    EXPECT_EQ(read_regular_file(path("small"), 10).value(),
              Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

// True while the process sleeps in open(): a writer opening a FIFO waits there for a reader, and
// leaves the sleep the moment a reader opens the FIFO.
bool waits_in_open(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= text.size()) return false;
    std::string call;
    std::ifstream(proc + "/syscall") >> call;
    return text[name_end + 2] == 'S' && call == std::to_string(SYS_openat);
}

TEST_F(RegularFile, AFifoIsRefusedWithoutOpeningOrReadingIt) {
    // A writer waiting for a reader in open(): opening the FIFO, even to close it at once,
    // would let it go on.
    ASSERT_EQ(::mkfifo(path("waiting").c_str(), 0600), 0);
    kovala_test::ChildProcess waiting({"sh", "-c", "exec 3>\"$0\"", path("waiting")});
    ASSERT_TRUE(kovala_test::wait_until([&] { return waits_in_open(waiting.pid()); }))
        << "the writer never began to wait for a reader of the FIFO";
    EXPECT_EQ(error_of(read_regular_file(path("waiting"), 16)), "not a regular file");
    EXPECT_TRUE(waits_in_open(waiting.pid())) << "the writer was let go: the FIFO was opened";

    // A writer that never writes: a blocking read would wait for good.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int writer = ::open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(error_of(read_regular_file(path("fifo"), 16)), "not a regular file");
    EXPECT_EQ(error_of(read_regular_file("/proc/self/fd/" + std::to_string(reader), 16)),
              "not a regular file");
    ::close(writer);
    ::close(reader);
}

}  // namespace
}  // namespace kovala_framework

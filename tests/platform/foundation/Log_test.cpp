/*
 * Tests logLine, which writes each line to standard error behind a prefix with a timestamp and the
 * program's name and pid, unless setLogSink has installed a callback. A sink receives the bare
 * line, without the prefix or the newline. StandardErrorCapture points file descriptor 2 at a file
 * so a test can read back what went to standard error.
 */
#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "support/TempDir.h"

namespace plexora::platform {
namespace {

// Sends standard error to a file for the life of the object.
class StandardErrorCapture {
 public:
  // Keeps a duplicate of the real standard error in saved_, points descriptor 2 at the truncated
  // file, and then closes the now extra descriptor.
  explicit StandardErrorCapture(std::string path) : path_(std::move(path)) {
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorCapture() { restore(); }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Puts standard error back before reading, so nothing more goes into the file; a file that can't
  // be read gives an empty string.
  std::string finish() {
    restore();
    const Bytes bytes = readFile(path_).value_or(Bytes());
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      // -1 marks the capture as done, so the destructor does nothing after finish().
      saved_ = -1;
    }
  }

  std::string path_;
  int saved_ = -1;
};

class LogTest : public ::testing::Test {
 protected:
  // Removes any sink, so later tests log to standard error again.
  ~LogTest() override { setLogSink(nullptr); }
  plexora::testing::TempDir dir_;
};

TEST_F(LogTest, StandardErrorLinesCarryASystemLogPrefix) {
  StandardErrorCapture capture((dir_ / "stderr").string());
  logLine("first line");
  logLine("second line\n");
  const std::string written = capture.finish();

  // Matches the date, the time to the millisecond, the short program name, the pid, and then a
  // colon followed by a number. "second line\n" must still end in just one newline.
  const std::string prefix = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} " +
                             std::string(program_invocation_short_name) + "\\[" + std::to_string(::getpid()) +
                             ":[0-9]+\\] ";
  EXPECT_TRUE(std::regex_match(written, std::regex(prefix + "first line\n" + prefix + "second line\n")))
      << written;
}

TEST_F(LogTest, SinkReceivesLinesUntilRemoved) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  logLine("captured");

  StandardErrorCapture capture((dir_ / "stderr").string());
  setLogSink(nullptr);
  logLine("back on stderr");
  const std::string written = capture.finish();

  EXPECT_EQ(lines, std::vector<std::string>{"captured"});
  EXPECT_NE(written.find("back on stderr"), std::string::npos);
}

// The inner logLine has to go to standard error instead of calling the sink again, which is why
// the sink sees only "outer".
TEST_F(LogTest, LoggingFromInsideTheSinkDoesNotRecurse) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view line) {
    lines.emplace_back(line);
    logLine("from the sink");
  });
  StandardErrorCapture capture((dir_ / "stderr").string());
  logLine("outer");
  const std::string written = capture.finish();

  EXPECT_EQ(lines, std::vector<std::string>{"outer"});
  EXPECT_NE(written.find("from the sink"), std::string::npos);
}

// 8 threads log 200 lines each, 1600 in all. The vector has no lock of its own, so the count comes
// out right only if calls to the sink never overlap.
TEST_F(LogTest, SinkCallsFromManyThreadsAreSerialised) {
  std::vector<std::string> lines;  // deliberately unguarded
  setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        logLine("line");
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  setLogSink(nullptr);
  EXPECT_EQ(lines.size(), 1600u);
}

}  // namespace
}  // namespace plexora::platform

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testserver/TestServer.h"

extern char** environ;

namespace plexora::platform {
namespace {

using testserver::Response;

constexpr const char* kChildProgram = "opened_libraries_child";
constexpr const char* kAnswer = "fetched through the opened library";

// The child's exit status, -1 when it did not end by itself.
int runChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The child names what went wrong by its status (OpenedLibrariesChild.cpp):
// 3, 4 or 9 libcurl, the crypto library or Pango loaded at its start; 5, 7
// or 10 a wrong digest, a failed fetch or an unmeasured text; 6 the crypto
// library loaded by a digest; 8, 12 or 11 libcurl, the crypto library or
// Pango still not loaded after the fetch or the measure; 13 libcurl or Pango
// loaded by releasing what was never made.
TEST(OpenedLibrary, AHostStartsWithoutCurlCryptoOrPangoAndTheirFirstCallsOpenThem) {
  testserver::TestServer server;
  server.on("/answer", Response::text(200, kAnswer));
  server.start();
  // Built beside this program.
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / kChildProgram).string();

  EXPECT_EQ(runChild({program, server.url("answer"), kAnswer}), 0);
}

}  // namespace
}  // namespace plexora::platform

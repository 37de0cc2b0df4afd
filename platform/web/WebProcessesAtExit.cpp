#include "platform/web/WebProcessesAtExit.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace plexora::platform::detail {

namespace {

// The command name the engine's web-process program runs under.
constexpr const char* kWebProcessName = "WPEWebProcess";
constexpr const char* kProcessDirectory = "/proc";
constexpr const char* kStatFileName = "stat";

struct ProcessStat {
  std::string name;
  long parent = 0;
};

// /proc/PID/stat: "PID (NAME) STATE PPID ...", where NAME may hold spaces
// and parentheses of its own, so it ends at the last ")". None for a process
// that ended while it was read.
std::optional<ProcessStat> readProcessStat(const std::filesystem::path& directory) {
  std::ifstream file(directory / kStatFileName);
  std::ostringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return std::nullopt;
  }
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  ProcessStat stat;
  if (!(fields >> state >> stat.parent)) {
    return std::nullopt;
  }
  stat.name = text.substr(open + 1, close - open - 1);
  return stat;
}

bool isProcessNumber(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void killOwnWebProcesses() {
  const long self = ::getpid();
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(kProcessDirectory, failure)) {
    const std::string name = entry.path().filename().string();
    if (!isProcessNumber(name)) {
      continue;
    }
    const auto stat = readProcessStat(entry.path());
    if (stat && stat->parent == self && stat->name == kWebProcessName) {
      ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
  }
}

}  // namespace

void endWebProcessesAtExit() {
  static const bool installed = std::atexit(killOwnWebProcesses) == 0;
  (void)installed;
}

}  // namespace plexora::platform::detail

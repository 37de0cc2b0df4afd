// Starting another program, or this one again, with its standard output
// into a pipe the benchmark reads.
//
// Thread safety: any thread; the caller owns the pipe's read end and the
// child (it closes the one and waits for the other).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace plexora::bench {

struct ChildWithOutput {
  pid_t pid = -1;
  int output = -1;  // read end of the child's standard output
};

// `arguments` starts with the program's path. None when it could not start.
inline std::optional<ChildWithOutput> spawnWithOutputPipe(const std::vector<std::string>& arguments) {
  int output[2];
  if (arguments.empty() || ::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    return std::nullopt;
  }
  return ChildWithOutput{child, output[0]};
}

}  // namespace plexora::bench

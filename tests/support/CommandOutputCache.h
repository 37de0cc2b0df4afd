// The oracle's answers kept on disk between test processes: every test
// process asks ffprobe and ffmpeg about the same clips, and starting them
// (and decoding with them) cost the suite more than much of what it tests.
//
// A command's output is kept under the directory PLEXORA_ORACLE_CACHE names
// (nothing is kept without it), keyed by the command with each quoted file
// it names replaced by that file's contents' digest: a clip rewritten in
// place, or the same clip in another build tree, is keyed by what it holds.
// The tools themselves are not in the key: the directory is for one run of
// the suites (scripts/test.sh makes one), not for keeping across upgrades.
//
// Thread safety: any thread; processes share the directory (an entry is
// written whole under another name, then renamed into place).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plexora::testing {

// The key of `command`'s output, or none when it cannot be kept: not an
// ffprobe or ffmpeg run reading only the files it quotes and writing only to
// its standard output, or no cache directory.
std::optional<std::string> commandOutputCacheKey(const std::string& command);

std::optional<std::vector<uint8_t>> cachedCommandOutput(const std::string& key);

void keepCommandOutput(const std::string& key, const std::vector<uint8_t>& output);

}  // namespace plexora::testing

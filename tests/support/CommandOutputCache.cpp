#include "support/CommandOutputCache.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace plexora::testing {
namespace {

constexpr const char* kCommandOutputCacheVariable = "PLEXORA_ORACLE_CACHE";
// Runs that reach a server, write files, or take input other than the files
// they quote give another answer another time.
constexpr std::array kCommandOutputCacheRefusedTexts = {"http", " -y", "|", ";", "&", "$", "`", ">", "<", "concat"};

std::optional<std::filesystem::path> commandOutputCacheDirectory() {
  const char* directory = std::getenv(kCommandOutputCacheVariable);
  if (directory == nullptr || *directory == '\0') return std::nullopt;
  return std::filesystem::path(directory);
}

// Two 64-bit FNV-1a digests with different offsets: a clash of both over the
// few thousand answers a run keeps is not a concern.
struct CommandOutputDigest {
  uint64_t first = 14695981039346656037ULL;
  uint64_t second = 1099511628211ULL * 31;

  void add(const std::string& bytes) {
    for (const unsigned char byte : bytes) {
      first = (first ^ byte) * 1099511628211ULL;
      second = (second ^ byte) * 1099511628211ULL;
    }
    // The length ends each part, so that no two lists of parts run together.
    const std::string length = "/" + std::to_string(bytes.size()) + "/";
    for (const unsigned char byte : length) {
      first = (first ^ byte) * 1099511628211ULL;
      second = (second ^ byte) * 1099511628211ULL;
    }
  }

  std::string hex() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second));
    return text;
  }
};

// The whole file, read in one go.
template <typename Bytes>
std::optional<Bytes> commandOutputFileBytes(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  Bytes bytes(size, 0);
  const size_t read = size == 0 ? 0 : std::fread(bytes.data(), 1, size, file);
  std::fclose(file);
  if (read != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> commandOutputCacheKey(const std::string& command) {
  if (!commandOutputCacheDirectory()) return std::nullopt;
  if (command.rfind("ffprobe ", 0) != 0 && command.rfind("ffmpeg ", 0) != 0) return std::nullopt;
  for (const char* refused : kCommandOutputCacheRefusedTexts) {
    if (command.find(refused) != std::string::npos) return std::nullopt;
  }
  // ffmpeg writes its output to standard output only when named "-" last.
  if (command.rfind("ffmpeg ", 0) == 0 && command.substr(command.size() - 2) != " -") return std::nullopt;

  CommandOutputDigest digest;
  size_t from = 0;
  for (;;) {
    const size_t open = command.find('\'', from);
    digest.add(command.substr(from, open == std::string::npos ? std::string::npos : open - from));
    if (open == std::string::npos) break;
    const size_t close = command.find('\'', open + 1);
    if (close == std::string::npos) return std::nullopt;
    const std::string quoted = command.substr(open + 1, close - open - 1);
    // A quoted file stands for what it holds; other quoted texts (filters,
    // options) stand for themselves.
    if (const auto contents = commandOutputFileBytes<std::string>(quoted)) {
      digest.add("file:");
      digest.add(*contents);
    } else if (quoted.find('/') != std::string::npos) {
      return std::nullopt;  // a path to nothing: its answer is an error
    } else {
      digest.add("text:" + quoted);
    }
    from = close + 1;
  }
  return digest.hex();
}

std::optional<std::vector<uint8_t>> cachedCommandOutput(const std::string& key) {
  const auto directory = commandOutputCacheDirectory();
  if (!directory) return std::nullopt;
  return commandOutputFileBytes<std::vector<uint8_t>>(*directory / key);
}

void keepCommandOutput(const std::string& key, const std::vector<uint8_t>& output) {
  const auto directory = commandOutputCacheDirectory();
  if (!directory) return;
  std::error_code error;
  std::filesystem::create_directories(*directory, error);
  static std::atomic<uint64_t> parts{0};
  const std::filesystem::path part =
      *directory / (key + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(parts++));
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    if (!file) {
      std::filesystem::remove(part, error);
      return;
    }
  }
  std::filesystem::rename(part, *directory / key, error);
  if (error) std::filesystem::remove(part, error);
}

}  // namespace plexora::testing

#pragma once
// Helpers shared by the test programs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VadTest {

// A fresh folder under the system temporary folder, removed with its contents
// when the object goes out of scope.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// n samples of uniform noise in [-1, 1), the same for the same seed.
std::vector<float> UniformNoise(int n, unsigned seed);

// Writes `bytes` to `path` (replacing it).
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Sets the access and modification times of `path` to `seconds` since the
// epoch (a failure fails the test).
void SetModificationTime(const std::filesystem::path& path, std::int64_t seconds);

struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs argv[0] (found on PATH) with `argv`, no shell, standard error dropped;
// its exit status and standard output. nullopt when the program is not installed.
std::optional<ToolResult> RunTool(const std::vector<std::string>& argv);

}  // namespace VadTest

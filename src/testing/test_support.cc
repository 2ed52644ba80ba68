/*
 * Helpers for tests that run against real files: they read and write whole files as raw bytes,
 * mask the date in a report, and run the program in a given directory. A temporary directory and a
 * change of working directory are both undone by destructors, which use error codes so that
 * cleanup does not throw.
 */
#include "testing/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tallyrep::testing {

namespace fs = std::filesystem;

std::string readFileBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string withoutDate(std::string report) {
  // The date is taken as the last ten bytes of the second line. In "Title\r\nMade 01-02-2024\r\n"
  // the line ends at 22, so bytes 12 to 21 are replaced.
  const std::size_t lineStart = report.find("\r\n");
  const std::size_t lineEnd = lineStart == std::string::npos ? lineStart : report.find("\r\n", lineStart + 2);
  if (lineEnd != std::string::npos && lineEnd >= 10) report.replace(lineEnd - 10, 10, "MM-DD-YYYY");
  return report;
}

bool pathExists(const std::string& path) {
  std::error_code ignored;
  // Looks at the link itself, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take write permission away; give it back so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Changing permissions follows links, which could alter a target outside the directory.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
  fs::path target = fs::path(path_) / relative;
  fs::create_directories(target.parent_path());
  writeFileBytes(target.string(), bytes);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
  fs::current_path(directory);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

RunResult runTallyrep(const std::string& directory, const std::vector<std::string>& arguments) {
  return waitTallyrep(startTallyrep(directory, arguments));
}

}  // namespace tallyrep::testing

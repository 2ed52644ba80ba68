// A board home for the fuzz targets that run the program's file code: a directory of its own,
// in memory where the system offers it, removed at exit, with small file helpers.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"

inline void writeFile(const char* path, std::string_view bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline std::string readFile(const char* path) {
  std::string bytes;
  FILE* in = std::fopen(path, "rb");
  FUZZ_CHECK(in != nullptr);
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
  std::fclose(in);
  return bytes;
}

inline std::set<std::string> entries(const char* directory) {
  std::set<std::string> names;
  DIR* dir = ::opendir(directory);
  FUZZ_CHECK(dir != nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// The board home: a directory of its own, in memory where the system offers it, removed at
// exit. Runs enter it and leave it again, since libFuzzer names its files relative to the
// directory it was started in.
inline std::string boardHome;

inline void removeBoardHome() {
  ::unlink((boardHome + "/logs/server_binkp.log").c_str());
  ::unlink((boardHome + "/logs/fidopoll.log").c_str());
  ::unlink((boardHome + "/Tallyrep.Rpt").c_str());
  ::rmdir((boardHome + "/logs").c_str());
  ::rmdir(boardHome.c_str());
}

inline void makeBoardHome() {
  if (!boardHome.empty()) return;
  std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  pattern += "/tallyrep-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  boardHome = pattern;
  FUZZ_CHECK(::mkdir((boardHome + "/logs").c_str(), 0755) == 0);
  std::atexit(removeBoardHome);
}

// The current directory is the board home while it lives.
class InBoardHome {
 public:
  InBoardHome() : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
    FUZZ_CHECK(previous_ >= 0);
    FUZZ_CHECK(::chdir(boardHome.c_str()) == 0);
  }
  ~InBoardHome() {
    FUZZ_CHECK(::fchdir(previous_) == 0);
    ::close(previous_);
  }

 private:
  int previous_;
};


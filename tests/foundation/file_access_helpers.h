#pragma once
// What the tests of files' rights read off the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/file_access.h"
#include "tests/support/acl_text.h"
#include "tests/support/test_support.h"

namespace FileAccessTest {

// The rights of the file at `path`, read through a descriptor.
inline WideUse::CFileAccess AccessOfPath(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  EXPECT_TRUE(fd >= 0 && ::fstat(fd, &info) == 0) << path;
  const WideUse::CFileAccess access = WideUse::AccessOf(fd, info);
  if (fd >= 0) ::close(fd);
  return access;
}

// Whether the filesystem of `folder` takes ACLs.
inline bool TakesAcls(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "probe";
  VadTest::WriteFile(probe, "");
  const bool taken = VadTest::SetAclText(probe.string(), "u::rw,u:4102:r,g::-,m::r,o::-");
  std::filesystem::remove(probe);
  return taken;
}

}  // namespace FileAccessTest

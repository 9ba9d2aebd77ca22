#pragma once
// A real exFAT volume for tests of what a volume without owners, ACLs,
// extended attributes or hard links answers: an image made with mkfs.exfat
// (exfatprogs), mounted through a loop device by mount.exfat-fuse
// (exfat-fuse, FUSE). Every file there shows the mounting user's ids and a
// fixed mode; as root, FUSE wants a block device, hence the loop device.
//
// Best made in a child that entered mounts of its own (RunInChild,
// EnterPrivateMounts): no other process sees the volume, and the FUSE
// server, told to stop when its parent dies, unmounts it and lets the loop
// device go even when the child is killed.

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace VadTest {

class ExfatVolume {
 public:
  // Makes an image in `folder` and mounts it at folder/"volume", every file
  // there the caller's, its mode 0777 less `umask` (exfat-fuse takes umask,
  // dmask and fmask). SkipReason() says why not, where it could not.
  explicit ExfatVolume(const std::filesystem::path& folder, mode_t umask = 022) : mount_(folder / "volume") {
    const std::string mkfs = FindProgram("mkfs.exfat");
    const std::string fuse = FindProgram("mount.exfat-fuse");
    if (mkfs.empty()) {
      skip_ = "mkfs.exfat is not installed (exfatprogs)";
    } else if (fuse.empty()) {
      skip_ = "mount.exfat-fuse is not installed (exfat-fuse)";
    } else if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    } else if (::geteuid() != 0) {
      skip_ = "mount.exfat-fuse mounts an image through a loop device, which takes root";
    } else {
      Mount(folder, mkfs, fuse, umask);
    }
  }

  ~ExfatVolume() {
    if (server_ <= 0) return;
    if (::umount2(mount_.c_str(), 0) != 0) ::umount2(mount_.c_str(), MNT_DETACH);
    ::kill(server_, SIGTERM);
    int status = 0;
    while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  ExfatVolume(const ExfatVolume&) = delete;
  ExfatVolume& operator=(const ExfatVolume&) = delete;

  bool Mounted() const { return skip_.empty(); }
  const std::string& SkipReason() const { return skip_; }
  const std::filesystem::path& Path() const { return mount_; }

 private:
  static std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
    std::size_t at = 0;
    while (at <= folders.size()) {
      const std::size_t end = std::min(folders.find(':', at), folders.size());
      const std::string candidate = folders.substr(at, end - at) + "/" + name;
      if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
    return "";
  }

  // Runs `argv` with its output to `log`; its exit status, -1 when it did not run.
  static int Run(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    if (child < 0) return -1;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string LastLine(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    std::string last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return last;
  }

  // A free loop device on `image`, cleared by the kernel once its last user
  // closes it; -1 with `path` empty and the reason in skip_ where none.
  int AttachLoop(int image, std::string& path) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      skip_ = std::string("/dev/loop-control cannot be opened: ") + std::strerror(errno);
      return -1;
    }
    int loop = -1;
    // Another process may take the free device first.
    for (int attempt = 0; attempt < 8 && loop < 0; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      path = "/dev/loop" + std::to_string(number);
      loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (loop < 0) break;
      loop_config config {};
      config.fd = static_cast<__u32>(image);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) break;
      const int error = errno;
      ::close(loop);
      loop = -1;
      if (error != EBUSY) {
        errno = error;
        break;
      }
    }
    const int error = errno;
    ::close(control);
    if (loop < 0) {
      skip_ = "no loop device for the exFAT image: " + std::string(std::strerror(error));
      path.clear();
    }
    return loop;
  }

  void Mount(const std::filesystem::path& folder, const std::string& mkfs, const std::string& fuse, mode_t umask) {
    const std::string image = (folder / "exfat.img").string();
    const std::string log = (folder / "exfat.log").string();
    const int imageFd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (imageFd < 0 || ::ftruncate(imageFd, 16 << 20) != 0) {
      skip_ = "cannot make the exFAT image: " + std::string(std::strerror(errno));
      if (imageFd >= 0) ::close(imageFd);
      return;
    }
    if (Run({mkfs, image}, log) != 0) {
      skip_ = "mkfs.exfat failed: " + LastLine(log);
      ::close(imageFd);
      return;
    }
    std::string device;
    const int loop = AttachLoop(imageFd, device);
    ::close(imageFd);
    if (loop < 0) return;
    std::error_code ignored;
    std::filesystem::create_directory(mount_, ignored);
    char options[96];
    std::snprintf(options, sizeof options, "uid=%u,gid=%u,umask=%03o", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned>(::getegid()), static_cast<unsigned>(umask & 0777));
    // In the foreground (-d, its chatter to the log), so that it is ours to
    // stop, and stops with us.
    const std::vector<std::string> argv = {fuse, "-d", "-o", options, device, mount_.string()};
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (server_ < 0) skip_ = "cannot start mount.exfat-fuse: " + std::string(std::strerror(errno));
    // Mounted once the folder is the root of a volume of its own; a server
    // that ends first was refused.
    struct stat outer {};
    ::stat(folder.c_str(), &outer);
    for (int wait = 0; server_ > 0 && skip_.empty(); ++wait) {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = -1;
        skip_ = "mount.exfat-fuse was refused: " + LastLine(log);
        break;
      }
      struct stat inner {};
      if (::stat(mount_.c_str(), &inner) == 0 && inner.st_dev != outer.st_dev) break;
      if (wait == 400) {
        skip_ = "mount.exfat-fuse did not mount the image: " + LastLine(log);
        break;
      }
      const struct timespec pause = {0, 25 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    // The server holds the device now; it goes with the server.
    ::close(loop);
  }

  std::filesystem::path mount_;
  pid_t server_ = -1;
  std::string skip_;
};

}  // namespace VadTest

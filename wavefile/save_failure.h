#pragma once
// Raised by the writers when a byte of the file being written cannot be
// written, or a byte they copy cannot be read from its source. The file is
// then incomplete and must not replace anything; the code is the errno of
// the failure (EIO when the system gave none, ENODATA for a source that
// ended early, ESTALE for a source that is no longer the file it was).

#include <cerrno>
#include <string>
#include <system_error>

namespace RiffWave {

class CSaveFailure : public std::system_error {
 public:
  CSaveFailure(int errorNumber, const std::string& what)
      : std::system_error(errorNumber != 0 ? errorNumber : EIO, std::generic_category(), what) {}
};

}  // namespace RiffWave

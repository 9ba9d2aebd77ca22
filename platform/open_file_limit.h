#pragma once
// The number of files the process may hold open. Every copy of a recording's
// model (the undo history keeps many) holds its own descriptors on the source
// file, so the program raises the soft limit to the hard limit at start-up.

#include <cstdint>

namespace Platform {

// Raises the soft limit on open descriptors as far as the hard limit (and the
// kernel's ceiling) allow. Returns the soft limit in force afterwards, or -1
// when it cannot be queried. Call once, early, before threads start.
std::int64_t RaiseOpenFileLimit();

}  // namespace Platform

#pragma once
// Temporary: calls into label bar, scale, editing and document operations
// that other branches are adding. Each forwards when the operation exists
// and gives a neutral answer until then. Removed once they are all merged.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bitmap_dc.h"

namespace Pending {

#define VAD_PENDING_CALL(Name, ...)                                                  \
  template <class T, class... A>                                                     \
  auto Name(T& object, A&&... args) {                                                \
    if constexpr (requires { object.Name(std::forward<A>(args)...); })               \
      return object.Name(std::forward<A>(args)...);                                  \
    else                                                                             \
      return __VA_ARGS__;                                                            \
  }

VAD_PENDING_CALL(ScrollTo, void())
VAD_PENDING_CALL(GetMaxOrigin, std::int64_t{0})
VAD_PENDING_CALL(SetSelection, void())
VAD_PENDING_CALL(SetPlayPosition, void())
VAD_PENDING_CALL(SetSpectrogramTopFrequency, void())
VAD_PENDING_CALL(GetPlayStart, std::int64_t{0})

#undef VAD_PENDING_CALL

}  // namespace Pending

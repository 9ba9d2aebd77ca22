#include "document/time_ruler.h"

bool CTimeRuler::SetSampleRate(std::int32_t rate) {
  if (rate >= kMaxSampleRate) return false;
  m_sampleRate = rate;
  return true;
}

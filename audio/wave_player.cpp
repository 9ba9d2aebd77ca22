/*
 * Instantiates the document's default player once, for the extern declaration.
 */
#include "audio/wave_player.h"

namespace Wave {

template class CWavePlayer<RiffWave::CSampleReader, CDefaultWavePacketInterrupter, CDefaultWaveReaderTrails>;

}  // namespace Wave

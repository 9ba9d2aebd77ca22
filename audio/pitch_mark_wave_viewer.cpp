#include "audio/pitch_mark_wave_viewer.h"

// The one set of these templates the program uses, compiled once here.
template class Wave::CWaveViewerCache<RiffWave::CSampleReader>;
template class Wave::CWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;
template class Mark::CPitchMarkWaveViewer<RiffWave::CSampleReader, Wave::CWaveViewerCache<RiffWave::CSampleReader>>;

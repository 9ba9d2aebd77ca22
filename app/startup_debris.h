#pragma once
// Debris of our own earlier runs that ended badly (killed during a save or a
// cache build), removed at start-up: working copies of a save and their
// partial files in the private temporary folder, the folders of converted
// working copies of instances that are gone, and partial waveform and
// spectrogram caches, and the folders that stood in for the private
// temporary folder in runs that are gone. A file counts only when its name is one we make, no
// process holds a lock on it and it was not written in the last minute; the
// files of live instances stay, and so does every file named otherwise.

#include <string>

namespace StartupDebris {

// "VADEdit<number>.wav", and the hidden file a save writes it through,
// ".VADEdit<number>.wav.<number>.part".
bool IsWorkingCopyName(const std::string& name);
// "<key>_<FFT size>.svc.<number>.part", the name a cache is built under
// before it is renamed to "<key>_<FFT size>.svc" (and
// "<key>_<FFT size>-<number>.svc", the name earlier versions used).
bool IsPartialSpectrogramCacheName(const std::string& name);

// "<key>.wvc.part", the name a waveform cache is built under before it is
// renamed to "<key>.wvc".
bool IsPartialWaveCacheName(const std::string& name);

// Sweeps the folders; answers how many files and folders were removed.
int RemoveDebris(const std::string& tempFolder, const std::string& waveCacheFolder,
                 const std::string& spectrogramCacheFolder);

}  // namespace StartupDebris

// How close our aligner ("julius", run as the editor runs it) puts each
// phoneme boundary to where the speech synthesiser put it, and how much
// memory and time it takes on long recordings.
//
// The set: Japanese phrases spoken by espeak-ng at two speaking rates. The
// synthesiser reports every phoneme with its position in the output; its
// phonemes, mapped to ours, are the sequence the aligner is given and their
// positions the reference boundaries. Every third phrase (index 2, 5, 8, ...)
// is held out: it takes no part in tuning and is reported on its own.
//
// Two references. The synthesiser reports a stop or affricate where it is
// released; phonetic labelling starts it where its closure starts, where the
// sound before it falls silent. That labelling is the headline: every stop,
// affricate and q after a sound moves back to the onset of its silent
// closure, found in the synthesised audio (see ClosureOnset). The
// synthesiser's own positions, "release", are reported beside it.
//
// A boundary is the start of every unit after "silB" (the start of a pause or
// of "silE" is the end of the phoneme before it). Its class is that of the
// unit it starts: silence, vowel, stop/affricate, fricative or sonorant;
// "speech/silence" are the boundaries with a silence on either side. Beside
// our figures, the equal division: every unit of the sequence the same length.
//
// Then a 1-minute and a 10-minute recording (the phrases in turn, with
// pauses) are aligned once each: peak memory of the aligner (its maximum
// resident set) and its real-time factor (wall time / audio length; on a
// busy machine the CPU time / audio length beside it says more).
//
// Usage: bench_bench_aligner_accuracy [--list] [--no-long] [--keep FOLDER]
//   --list        also print every phrase's reference and aligned units
//   --no-long     leave out the long recordings
//   --keep DIR    write the recordings and dictionaries there and keep them
// The last lines ("summary ...") are what bench/report.sh reads.

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Each phrase exercises some of: voiced and voiceless stops, fricatives,
// nasals, long vowels, the moraic nasal, geminates and pauses (the commas).
const char* const kPhrases[] = {
    "さくらのはながさいています",     "きってをかってください",
    "ほんとうにせんせいです",         "おばあさんはじゅうにじにおちゃをのみました",
    "ふじさんのつぎはきょうとです",   "がっこうへいく、ゆうびんきょくもある",
    "ざっしをぜんぶよみました",       "どようびにでかけます",
    "あしたはあめがふるでしょう",     "ちいさなねこがにわにいる",
    "しんぶんをよんでから、ねます",   "ぼくはパンとぎゅうにゅうがすきです",
    "ひこうきはそらをとんでいます",   "みずうみのほとりで、さかなをつりました",
    "えきまでバスでいきましょう",     "らいねんのなつは、ほっかいどうへいきたい",
    "でんしゃがおくれています",       "たなかさんはびょういんにいます",
    "このへやはとてもしずかです",     "おとうさんはかいしゃにつとめています",
    "りんごとみかんをかいました",     "せっけんでてをあらいましょう",
    "にほんごのべんきょうはたのしい", "やまのうえに、ゆきがつもっている",
    "ぎんこうのまえでまっています",   "がくせいはしけんをうけました",
    "ちょっとまってください",         "こうえんでこどもがあそんでいる",
    "ろうかをはしらないでください",   "きのうはさむかったです",
    "ぜひ、またきてください",         "そのほんは、としょかんにあります",
    "ひゃくえんのきっぷをかう",       "みんなでうたをうたいました",
    "つくえのうえにペンがある",       "ぶたにくとやさいをいためる",
    "はっぱがかぜにゆれている",       "れいぞうこにぎゅうにゅうがない",
    "きょうは、とてもいいてんきです", "ふねがみなとにつきました",
    "おおきなこえで、へんじをする",   "じてんしゃでがっこうにかよう",
    "さっきからあめがふっている",     "むずかしいもんだいをといた",
    "よるになると、ほしがみえる",
};
constexpr int kPhraseCount = static_cast<int>(sizeof kPhrases / sizeof kPhrases[0]);
const int kRates[] = {150, 210};  // words per minute
bool HeldOut(int phrase) { return phrase % 3 == 2; }

constexpr int kRate = 16000;

// ---- phoneme classes

enum Class { kSilence, kVowel, kStop, kFricative, kSonorant, kClassCount };
const char* const kClassNames[] = {"silence", "vowel", "stop/affricate", "fricative", "sonorant"};

bool IsSilence(const std::string& u) { return u == "silB" || u == "silE" || u == "sp"; }

Class ClassOf(const std::string& u) {
  if (IsSilence(u)) return kSilence;
  if (u.find_first_of("aiueo") == 0) return kVowel;
  static const std::string stops[] = {"k", "g", "t", "d", "b", "p", "ch", "j", "ts", "q"};
  static const std::string fricatives[] = {"s", "sh", "z", "h", "f", "v"};
  const std::string head = u.size() == 2 && u[1] == 'y' ? u.substr(0, 1) : u;
  if (std::find(std::begin(stops), std::end(stops), head) != std::end(stops)) return kStop;
  if (std::find(std::begin(fricatives), std::end(fricatives), head) != std::end(fricatives)) return kFricative;
  return kSonorant;
}

// ---- the synthesiser

struct Unit {
  std::string name;
  double start = 0;  // seconds
};

struct Spoken {
  std::vector<std::int16_t> samples;  // at the synthesiser's rate
  std::vector<std::pair<std::string, double>> phonemes;
};
Spoken* g_spoken = nullptr;
int g_synthRate = 0;

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  if (wav && count > 0) g_spoken->samples.insert(g_spoken->samples.end(), wav, wav + count);
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_PHONEME)
      g_spoken->phonemes.emplace_back(std::string(e->id.string, strnlen(e->id.string, sizeof e->id.string)),
                                      e->audio_position / 1000.0);
  return 0;
}

Spoken Speak(const std::string& text, int rate) {
  Spoken spoken;
  g_spoken = &spoken;
  espeak_SetParameter(espeakRATE, rate, 0);
  espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  g_spoken = nullptr;
  return spoken;
}

// Where the run of silent samples that holds `at` (seconds) starts; `at`
// itself when the sound goes on there.
double SilenceBefore(const Spoken& spoken, double at) {
  std::size_t i = std::min(spoken.samples.size(), static_cast<std::size_t>(at * g_synthRate));
  if (i < spoken.samples.size() && spoken.samples[i] != 0) return at;
  while (i > 0 && spoken.samples[i - 1] == 0) --i;
  return static_cast<double>(i) / g_synthRate;
}

// Short-time energy (dB) of the clean synthesised speech every millisecond,
// over 5 ms centred on it.
std::vector<double> EnergyDb(const std::vector<std::int16_t>& samples) {
  const std::size_t perMs = kRate / 1000, half = perMs * 5 / 2;
  std::vector<double> db(samples.size() / perMs);
  for (std::size_t m = 0; m < db.size(); ++m) {
    const std::size_t centre = m * perMs + perMs / 2;
    const std::size_t from = centre > half ? centre - half : 0, to = std::min(samples.size(), centre + half);
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    db[m] = 10 * std::log10(sum / static_cast<double>(to - from) + 1);
  }
  return db;
}

// A closure is silent: 45 dB under the phrase's peak or less, for 10 ms at
// least, ending no more than 15 ms before the release at `release` (ms).
// Returns where it starts, not before `earliest` (ms); `release` when there
// is no such closure.
constexpr double kClosureUnderPeakDb = 45;
constexpr int kClosureLeastMs = 10, kClosureGapMs = 15;
int ClosureOnset(const std::vector<double>& db, double peak, int release, int earliest) {
  const auto silent = [&](int m) {
    return m >= 0 && m < static_cast<int>(db.size()) && db[m] <= peak - kClosureUnderPeakDb;
  };
  int end = release - 1;
  while (end >= release - kClosureGapMs && end > earliest && !silent(end)) --end;
  if (end < release - kClosureGapMs || end <= earliest) return release;
  int start = end;
  while (start - 1 > earliest && silent(start - 1)) --start;
  return end - start + 1 >= kClosureLeastMs ? start : release;
}

// Windowed-sinc resampling to 16000 Hz, cut off below the new Nyquist.
std::vector<std::int16_t> Resample(const std::vector<std::int16_t>& in, int from) {
  const double ratio = static_cast<double>(kRate) / from;
  const double cutoff = 0.95 * std::min(1.0, ratio);  // of the input's Nyquist
  const int half = 32;
  const std::size_t n = static_cast<std::size_t>(std::floor(in.size() * ratio));
  std::vector<std::int16_t> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = k / ratio;
    const long centre = static_cast<long>(std::floor(x));
    double sum = 0;
    for (long j = centre - half + 1; j <= centre + half; ++j) {
      if (j < 0 || j >= static_cast<long>(in.size())) continue;
      const double d = x - j;
      const double w = 0.5 + 0.5 * std::cos(M_PI * d / half);
      const double s = d == 0 ? cutoff : std::sin(M_PI * cutoff * d) / (M_PI * d);
      sum += in[static_cast<std::size_t>(j)] * s * w;
    }
    out[k] = static_cast<std::int16_t>(std::clamp(std::lround(sum), -32768L, 32767L));
  }
  return out;
}

// espeak-ng's Japanese phonemes in our names. A consonant said twice is a
// geminate: the first becomes q. Stress and syllable marks are dropped.
std::string MapPhoneme(std::string p) {
  p.erase(std::remove_if(p.begin(), p.end(), [](char c) { return c == '\'' || c == ',' || c == '%' || c == '='; }),
          p.end());
  static const std::map<std::string, std::string> table = {
      {"a", "a"},    {"i", "i"},     {"u", "u"},    {"e", "e"},    {"o", "o"},     {"a:", "a:"},  {"i:", "i:"},
      {"u:", "u:"},  {"e:", "e:"},   {"o:", "o:"},  {"N", "N"},    {"n^", "N"},    {"u~", "N"},   {"k", "k"},
      {"g", "g"},    {"s", "s"},     {"z", "z"},    {"t", "t"},    {"d", "d"},     {"n", "n"},    {"h", "h"},
      {"b", "b"},    {"p", "p"},     {"m", "m"},    {"j", "y"},    {"w", "w"},     {"r", "r"},    {"r`", "r"},
      {"*", "r"},    {"s\\", "sh"},  {"S", "sh"},   {"z\\", "j"},  {"d_z\\", "j"}, {"dZ", "j"},   {"t_s\\", "ch"},
      {"tS", "ch"},  {"t_s", "ts"},  {"ts", "ts"},  {"d_z", "z"},  {"dz", "z"},    {"p\\", "f"},  {"F", "f"},
      {"C", "h"},    {"k_j", "ky"},  {"g_j", "gy"}, {"n_j", "ny"}, {"h_j", "hy"},  {"C_j", "hy"}, {"m_j", "my"},
      {"r_j", "ry"}, {"r`_j", "ry"}, {"b_j", "by"}, {"p_j", "py"}, {"N\\", "N"},   {"M", "u"},    {"I", "i"},
      {"U", "u"},    {"V", "a"},     {"O", "o"},    {"E", "e"},
  };
  if (auto it = table.find(p); it != table.end()) return it->second;
  if (!p.empty() && p[0] == '_') return "sp";
  return "";
}

struct Phrase {
  int index = 0;
  int rate = 0;
  std::string text;
  std::vector<std::int16_t> samples;  // 16000 Hz
  std::vector<Unit> reference;        // silB, phonemes with "sp" at pauses, silE; stops from their closure
  std::vector<Unit> release;          // the same with the synthesiser's positions
  std::string unmapped;               // synthesiser phonemes we have no name for
};

Phrase MakePhrase(int index, int rate) {
  Phrase phrase;
  phrase.index = index;
  phrase.rate = rate;
  phrase.text = kPhrases[index];
  const Spoken spoken = Speak(phrase.text, rate);
  const std::vector<std::int16_t> speech = Resample(spoken.samples, g_synthRate);
  phrase.reference.push_back({"silB", 0});
  for (std::size_t e = 0; e < spoken.phonemes.size(); ++e) {
    const auto& [raw, at] = spoken.phonemes[e];
    Unit& last = phrase.reference.back();
    if (raw == "_j" && last.name.size() == 1 && last.name.find_first_of("kgnhbpmr") == 0) {
      last.name += "y";  // the glide of a palatalised consonant
      continue;
    }
    std::string name = MapPhoneme(raw);
    if (name.empty()) {
      phrase.unmapped += " " + raw;
      continue;
    }
    if (raw == "C" && (e + 1 >= spoken.phonemes.size() || spoken.phonemes[e + 1].first != "i")) name = "hy";
    if (name == "sp") {
      if (last.name == "silB" || last.name == "sp") continue;
      // Its reported place can lag behind the sound: the pause starts where
      // the synthesiser's output falls silent.
      phrase.reference.push_back({name, SilenceBefore(spoken, at)});
      continue;
    }
    if (last.name == "sp" && last.start >= at) {
      last = {name, at};  // a pause of no length
      continue;
    }
    if (name == last.name && (name == "n" || name == "m")) {
      last.name = "N";
    } else if (name == last.name && name != "N" && name.find_first_of("aiueo") == std::string::npos) {
      last.name = "q";
    }
    phrase.reference.push_back({name, at});
  }
  if (phrase.reference.back().name == "sp")
    phrase.reference.back().name = "silE";
  else
    phrase.reference.push_back({"silE", SilenceBefore(spoken, spoken.samples.size() / double(g_synthRate))});
  phrase.release = phrase.reference;
  // A stop after a pause has no closure of its own to show, and one after q
  // is released from q's.
  const std::vector<double> db = EnergyDb(speech);
  const double peak = db.empty() ? 0 : *std::max_element(db.begin(), db.end());
  for (std::size_t k = 1; k < phrase.reference.size(); ++k) {
    Unit& unit = phrase.reference[k];
    const Unit& before = phrase.reference[k - 1];
    if (ClassOf(unit.name) != kStop || IsSilence(before.name) || before.name == "q") continue;
    const int onset = ClosureOnset(db, peak, static_cast<int>(std::lround(unit.start * 1000)),
                                   static_cast<int>(std::lround(before.start * 1000)));
    unit.start = std::min(unit.start, onset / 1000.0);
  }
  // A recording starts and ends in silence, over the noise of the room.
  const std::size_t lead = kRate * 3 / 10;
  phrase.samples.assign(lead, 0);
  phrase.samples.insert(phrase.samples.end(), speech.begin(), speech.end());
  phrase.samples.resize(phrase.samples.size() + lead, 0);
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(index * 1000 + rate);
  for (std::int16_t& s : phrase.samples) {
    int noise = -4 * 32768;  // a sum of eight uniform draws, near Gaussian, sd about 30
    for (int k = 0; k < 8; ++k) noise += static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 16);
    s = static_cast<std::int16_t>(std::clamp(s + noise / 1100, -32768, 32767));
  }
  for (std::vector<Unit>* units : {&phrase.reference, &phrase.release})
    for (std::size_t k = 1; k < units->size(); ++k) (*units)[k].start += static_cast<double>(lead) / kRate;
  return phrase;
}

// ---- running the aligner

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool WriteWave(const std::string& path, const std::vector<std::int16_t>& samples) {
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string file = "RIFF";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](std::uint16_t v) {
    file += static_cast<char>(v);
    file += static_cast<char>(v >> 8);
  };
  put32(36 + bytes);
  file += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  file += "data";
  put32(bytes);
  file.append(reinterpret_cast<const char*>(samples.data()), bytes);
  return WriteFile(path, file.data(), file.size());
}

struct Run {
  bool ok = false;
  std::string output;
  double seconds = 0;
  double peakMiB = 0;
  double cpuSeconds = 0;  // the child's, user and system
};

// The program with its output captured, as the editor runs it; the peak
// memory is the child's own (wait4), not this program's.
Run RunProgram(const std::vector<std::string>& argv) {
  Run run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) != 0;)
      if (got > 0)
        run.output.append(buffer, static_cast<std::size_t>(got));
      else if (errno != EINTR)
        break;
  }
  close(pipeFds[0]);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = usage.ru_maxrss / 1024.0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string g_tools;   // the folder of the built tools
std::string g_folder;  // where the inputs go

// The units the aligner printed, with the editor's frame-to-time rule.
std::vector<Unit> ParseAlignment(const std::string& output) {
  static const std::regex line("\\[ *(\\d+) *(\\d+)\\] *[0-9.-]+ *(.*)$");
  std::vector<Unit> units;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t to = output.find('\n', from);
    if (to == std::string::npos) to = output.size();
    std::string text = output.substr(from, to - from);
    from = to + 1;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::smatch m;
    if (!std::regex_search(text, m, line, std::regex_constants::match_continuous)) continue;
    const int frame = std::stoi(m[1]);
    units.push_back({m[3], frame * 0.01 + (frame ? 0.0125 : 0.0)});
  }
  return units;
}

Run Align(const std::string& tag, const std::vector<std::int16_t>& samples, const std::vector<Unit>& units) {
  std::string phonemes;
  for (const Unit& u : units)
    if (u.name != "silB" && u.name != "silE") phonemes += (phonemes.empty() ? "" : " ") + u.name;
  const std::string dictionary = "0 [w_0] silB\n1 [w_1] " + phonemes + "\n2 [w_2] silE\n";
  const std::string wave = g_folder + tag + ".wav", list = g_folder + tag + ".txt", dict = g_folder + tag + ".dict";
  if (!WriteWave(wave, samples) || !WriteFile(list, wave.data(), wave.size()) ||
      !WriteFile(dict, dictionary.data(), dictionary.size())) {
    std::fprintf(stderr, "cannot write the inputs in %s\n", g_folder.c_str());
    std::exit(1);
  }
  return RunProgram({g_tools + "julius", "-h", g_tools + "hmmdefs_monof_mix16_gid.binhmm", "-dfa",
                     g_tools + "segmentation.dfa", "-v", dict, "-palign", "-input", "rawfile", "-filelist", list});
}

// ---- scoring

struct Tally {
  int n = 0, within20 = 0, within30 = 0, within50 = 0;
  double errorSum = 0, signedSum = 0;
  void Add(double error) {
    signedSum += error;
    error = std::abs(error);
    ++n;
    within20 += error <= 0.020;
    within30 += error <= 0.030;
    within50 += error <= 0.050;
    errorSum += error;
  }
  double Share(int count) const { return n ? 100.0 * count / n : 0; }
  double MeanMs() const { return n ? 1000 * errorSum / n : 0; }
  double BiasMs() const { return n ? 1000 * signedSum / n : 0; }
};

struct Score {
  Tally all, speechSilence, byClass[kClassCount];
  int phrases = 0, failed = 0;
  void Add(const std::vector<Unit>& reference, std::size_t k, double error) {
    all.Add(error);
    byClass[ClassOf(reference[k].name)].Add(error);
    if (IsSilence(reference[k].name) || IsSilence(reference[k - 1].name)) speechSilence.Add(error);
  }
};

// Each reference boundary's place in the aligner's units: the start of the
// same phoneme, or for a silence the end of the phoneme before it. Empty when
// the aligned phonemes are not the reference's.
std::vector<double> AlignedBoundaries(const std::vector<Unit>& reference, const std::vector<Unit>& aligned) {
  std::vector<std::size_t> speech;
  for (std::size_t i = 0; i < aligned.size(); ++i)
    if (!IsSilence(aligned[i].name)) speech.push_back(i);
  std::vector<double> times;
  std::size_t next = 0;  // speech units of `aligned` used so far
  for (std::size_t k = 1; k < reference.size(); ++k) {
    if (IsSilence(reference[k].name)) {
      if (next == 0 || speech[next - 1] + 1 >= aligned.size()) return {};
      times.push_back(aligned[speech[next - 1] + 1].start);
    } else {
      if (next >= speech.size() || aligned[speech[next]].name != reference[k].name) return {};
      times.push_back(aligned[speech[next++]].start);
    }
  }
  if (next != speech.size()) return {};
  return times;
}

// Every unit the same share of the recording.
std::vector<double> EqualDivision(const std::vector<Unit>& reference, double length) {
  std::vector<double> times;
  for (std::size_t k = 1; k < reference.size(); ++k) times.push_back(length * k / reference.size());
  return times;
}

void PrintScore(const std::string& title, const Score& ours, const Score& equal) {
  std::printf("\n%s: %d phrases, %d failed\n", title.c_str(), ours.phrases, ours.failed);
  std::printf("  %-16s %6s | %7s %7s %7s %8s %8s | %7s %7s %7s %8s\n", "boundary before", "n", "<=20ms", "<=30ms",
              "<=50ms", "mean", "bias", "eq<=20", "eq<=30", "eq<=50", "eq mean");
  auto row = [](const char* name, const Tally& t, const Tally& e) {
    std::printf(
        "  %-16s %6d | %6.1f%% %6.1f%% %6.1f%% %6.1fms %+6.1fms | "
        "%6.1f%% %6.1f%% %6.1f%% %6.1fms\n",
        name, t.n, t.Share(t.within20), t.Share(t.within30), t.Share(t.within50), t.MeanMs(), t.BiasMs(),
        e.Share(e.within20), e.Share(e.within30), e.Share(e.within50), e.MeanMs());
  };
  row("all", ours.all, equal.all);
  row("speech/silence", ours.speechSilence, equal.speechSilence);
  for (int c = 0; c < kClassCount; ++c) row(kClassNames[c], ours.byClass[c], equal.byClass[c]);
}

void PrintSummary(const std::string& name, const Score& s, const Score& equal) {
  const Tally& stop = s.byClass[kStop];
  std::printf(
      "summary %s: phrases %d failed %d boundaries %d within20 %.1f "
      "within30 %.1f within50 %.1f mean %.1f "
      "speech_silence_within20 %.1f stop_within20 %.1f stop_mean %.1f "
      "equal_within20 %.1f equal_within50 %.1f equal_speech_silence_within20 %.1f "
      "equal_stop_within20 %.1f\n",
      name.c_str(), s.phrases, s.failed, s.all.n, s.all.Share(s.all.within20), s.all.Share(s.all.within30),
      s.all.Share(s.all.within50), s.all.MeanMs(), s.speechSilence.Share(s.speechSilence.within20),
      stop.Share(stop.within20), stop.MeanMs(), equal.all.Share(equal.all.within20),
      equal.all.Share(equal.all.within50), equal.speechSilence.Share(equal.speechSilence.within20),
      equal.byClass[kStop].Share(equal.byClass[kStop].within20));
}

std::string UnitList(const std::vector<Unit>& units) {
  std::string text;
  for (const Unit& u : units) {
    char item[64];
    std::snprintf(item, sizeof item, " %s@%.0f", u.name.c_str(), u.start * 1000);
    text += item;
  }
  return text;
}

// A long recording: phrases in turn (each starts and ends in silence), to
// `seconds`, scored as the phrases are.
void LongRun(const std::vector<Phrase>& phrases, double seconds) {
  const std::size_t length = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> samples;
  std::vector<Unit> units = {{"silB", 0}};
  double end = 0;  // where the speech of the last phrase ends
  for (std::size_t i = 0;; i = (i + 1) % phrases.size()) {
    const Phrase& p = phrases[i];
    if (samples.size() + p.samples.size() > length) break;
    const double offset = static_cast<double>(samples.size()) / kRate;
    if (units.size() > 1) units.push_back({"sp", end});
    for (std::size_t k = 1; k + 1 < p.reference.size(); ++k)
      units.push_back({p.reference[k].name, p.reference[k].start + offset});
    end = p.reference.back().start + offset;
    samples.insert(samples.end(), p.samples.begin(), p.samples.end());
  }
  const std::size_t speech = samples.size();
  samples.resize(length, 0);
  // The rest is room noise: the end of the last phrase, which is silence, over
  // again.
  for (std::size_t i = speech; i < length; ++i) samples[i] = samples[i - kRate / 10];
  units.push_back({"silE", end});
  const Run run = Align("long_" + std::to_string(static_cast<int>(seconds)), samples, units);
  const std::vector<Unit> aligned = ParseAlignment(run.output);
  const std::vector<double> times = AlignedBoundaries(units, aligned);
  Score score;
  if (!times.empty())
    for (std::size_t k = 1; k < units.size(); ++k) score.Add(units, k, times[k - 1] - units[k].start);
  std::printf(
      "summary long %.0f s: ok %d units %zu peak_mib %.1f wall_s %.2f "
      "rtf %.4f cpu_s %.2f cpu_rtf %.4f within20 %.1f within50 %.1f "
      "speech_silence_within20 %.1f\n",
      seconds, run.ok && !times.empty() ? 1 : 0, units.size(), run.peakMiB, run.seconds, run.seconds / seconds,
      run.cpuSeconds, run.cpuSeconds / seconds,
      score.all.Share(score.all.within20), score.all.Share(score.all.within50),
      score.speechSilence.Share(score.speechSilence.within20));
  if (!run.ok) std::printf("  aligner output: %.400s\n", run.output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false, longRuns = true;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0)
      list = true;
    else if (std::strcmp(argv[i], "--no-long") == 0)
      longRuns = false;
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
      keep = argv[++i];
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  std::string bench(self);
  bench.resize(bench.rfind('/'));
  g_tools = bench.substr(0, bench.rfind('/') + 1);  // bench/ lies beside the programs
  char temp[] = "/tmp/vad_align_accuracy_XXXXXX";
  if (keep.empty() && !mkdtemp(temp)) return 1;
  g_folder = (keep.empty() ? std::string(temp) : keep) + "/";

  g_synthRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
  if (g_synthRate <= 0 || espeak_SetVoiceByName("ja") != EE_OK) {
    std::fprintf(stderr, "espeak-ng cannot speak Japanese\n");
    return 1;
  }
  espeak_SetSynthCallback(OnSynth);

  std::vector<Phrase> phrases;
  for (int rate : kRates)
    for (int i = 0; i < kPhraseCount; ++i) phrases.push_back(MakePhrase(i, rate));
  espeak_Terminate();

  // [part: tuning, held out][reference: closure onsets, releases]
  Score ours[2][2], equal[2][2];
  for (const Phrase& p : phrases) {
    const int part = HeldOut(p.index) ? 1 : 0;
    const std::string tag = "p" + std::to_string(p.index) + "_" + std::to_string(p.rate);
    const Run run = Align(tag, p.samples, p.reference);
    const std::vector<Unit> aligned = ParseAlignment(run.output);
    const std::vector<double> times = AlignedBoundaries(p.reference, aligned);
    const std::vector<double> even = EqualDivision(p.reference, p.samples.size() / static_cast<double>(kRate));
    if (list || !run.ok || times.empty() || !p.unmapped.empty()) {
      std::printf("%s %s%s%s\n  ref:%s\n  rel:%s\n  got:%s\n", tag.c_str(), p.text.c_str(),
                  p.unmapped.empty() ? "" : "  unmapped:", p.unmapped.c_str(), UnitList(p.reference).c_str(),
                  UnitList(p.release).c_str(), UnitList(aligned).c_str());
      if (!run.ok) std::printf("  aligner output: %.400s\n", run.output.c_str());
    }
    for (int convention = 0; convention < 2; ++convention) {
      const std::vector<Unit>& reference = convention == 0 ? p.reference : p.release;
      Score& score = ours[part][convention];
      ++score.phrases;
      ++equal[part][convention].phrases;
      if (!run.ok || times.empty()) {
        ++score.failed;
        continue;
      }
      for (std::size_t k = 1; k < reference.size(); ++k) {
        score.Add(reference, k, times[k - 1] - reference[k].start);
        equal[part][convention].Add(reference, k, even[k - 1] - reference[k].start);
      }
    }
  }
  const char* const parts[] = {"tuning part (phrases 0, 1, 3, 4, ...; ours, then equal division)",
                               "held-out part (phrases 2, 5, 8, ...)"};
  for (int part = 0; part < 2; ++part) {
    PrintScore(std::string(parts[part]) + ", stops from their closure", ours[part][0], equal[part][0]);
    PrintScore(std::string(parts[part]) + ", stops from their release", ours[part][1], equal[part][1]);
  }
  std::printf("\n");
  if (longRuns) {
    LongRun(phrases, 60);
    LongRun(phrases, 600);
  }
  const char* const names[] = {"tuning", "held-out"};
  for (int part = 0; part < 2; ++part) {
    PrintSummary(names[part], ours[part][0], equal[part][0]);
    PrintSummary(std::string(names[part]) + " release", ours[part][1], equal[part][1]);
  }
  if (keep.empty()) {
    const std::string rm = "rm -rf '" + std::string(temp) + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", temp);
  }
  return 0;
}

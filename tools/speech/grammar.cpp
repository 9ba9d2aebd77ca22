#include "tools/speech/grammar.h"

#include <algorithm>

#include "tools/speech/tool_files.h"

namespace SpeechTools {

int Grammar::AddWord(std::string name, std::string phones) {
  words.push_back({std::move(name), std::move(phones)});
  return static_cast<int>(words.size()) - 1;
}

// Most recordings begin and end in silence. A pause inside must be earned
// by the sound: a cheap one lets the silence swallow weak sounds such as a
// leading m, and a real pause still wins by far.
constexpr double kSilenceTaken = 0.9;
constexpr double kPauseTaken = 1e-6;

Grammar AlignmentGrammar(const std::vector<std::string>& units, bool openEnd) {
  Grammar g;
  const int n = static_cast<int>(units.size());
  // State 2i is before unit i, 2i + 1 after it; the pause leads on to 2i + 2.
  g.stateCount = 2 * n + 1;
  g.start = 0;
  g.final = 2 * n;
  const int pause = g.AddWord(kPauseWord, kSilencePhone);
  for (int i = 0; i < n; ++i) {
    const std::vector<std::string> phones = PhonesFor(units[i]);
    if (phones.empty()) throw ToolError("unknown phoneme \"" + units[i] + "\"");
    const int word = g.AddWord("p" + std::to_string(i), JoinPhones(phones));
    if (IsSilenceUnit(units[i])) {
      g.arcs.push_back({2 * i, 2 * i + 1, kSilenceTaken, word});
      g.arcs.push_back({2 * i, 2 * i + 1, 1 - kSilenceTaken, -1});
    } else {
      g.arcs.push_back({2 * i, 2 * i + 1, 1.0, word});
    }
    g.arcs.push_back({2 * i + 1, 2 * i + 2, kPauseTaken, pause});
    g.arcs.push_back({2 * i + 1, 2 * i + 2, 1 - kPauseTaken, -1});
    if (openEnd && 2 * i + 2 < g.final) g.arcs.push_back({2 * i + 2, g.final, 1.0, -1});
  }
  return g;
}

int MinimumFrames(const std::vector<std::string>& units) {
  int frames = 0;
  for (const std::string& unit : units)
    if (!IsSilenceUnit(unit)) frames += 3 * static_cast<int>(PhonesFor(unit).size());
  return frames;
}

Grammar MoraLoopGrammar() {
  Grammar g;
  // 0 start, 1 after a mora, 2 after q, 3 end, 4 where a mora must follow
  // (after the leading silence or a pause): no sentence and no pause is
  // followed by q.
  g.stateCount = 5;
  g.start = 0;
  g.final = 3;
  const int silence = g.AddWord("sil", kSilencePhone);
  const int pause = g.AddWord(kPauseWord, kSilencePhone);
  g.arcs.push_back({0, 4, 0.5, silence});
  g.arcs.push_back({0, 4, 0.5, -1});
  g.arcs.push_back({1, 3, 0.05, silence});
  g.arcs.push_back({1, 3, 0.05, -1});
  g.arcs.push_back({1, 4, 0.05, pause});

  const std::vector<Mora>& moras = Moras();
  static const std::vector<std::string> voiceless = {"k", "s", "sh", "t", "ch", "ts", "p", "ky", "py"};
  std::vector<int> plain, afterQ;
  for (std::size_t k = 0; k < moras.size(); ++k) {
    std::vector<std::string> phones;
    for (const std::string& p : moras[k].phonemes)
      for (const std::string& phone : PhonesFor(p)) phones.push_back(phone);
    const int word = g.AddWord("m" + std::to_string(k), JoinPhones(phones));
    if (moras[k].phonemes == std::vector<std::string>{"q"}) {
      g.arcs.push_back({1, 2, 0.02, word});
      continue;
    }
    plain.push_back(word);
    const std::string& first = moras[k].phonemes.front();
    if (moras[k].phonemes.size() == 2 &&
        std::find(voiceless.begin(), voiceless.end(), first) != voiceless.end())
      afterQ.push_back(word);
  }
  const double each = 1.0 / static_cast<double>(plain.size());
  for (int word : plain) {
    g.arcs.push_back({1, 1, 0.83 * each, word});
    g.arcs.push_back({4, 1, each, word});
  }
  for (int word : afterQ) g.arcs.push_back({2, 1, 1.0 / static_cast<double>(afterQ.size()), word});
  return g;
}

}  // namespace SpeechTools

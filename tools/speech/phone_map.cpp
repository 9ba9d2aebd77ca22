#include "tools/speech/phone_map.h"

#include <map>

namespace SpeechTools {

namespace {

// Japanese o is a pure back vowel: AO is nearer than the diphthong OW. The
// flap r sounds like the American flapped d. q, the held closure before a
// consonant, is a short silence.
const std::map<std::string, std::vector<std::string>>& PhoneTable() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"a", {"AA"}},        {"i", {"IY"}},        {"u", {"UW"}},        {"e", {"EH"}},
      {"o", {"AO"}},        {"a:", {"AA", "AA"}}, {"i:", {"IY", "IY"}}, {"u:", {"UW", "UW"}},
      {"e:", {"EH", "EH"}}, {"o:", {"AO", "AO"}}, {"N", {"N"}},         {"q", {kSilencePhone}},
      {"k", {"K"}},         {"s", {"S"}},         {"t", {"T"}},         {"n", {"N"}},
      {"h", {"HH"}},        {"m", {"M"}},         {"y", {"Y"}},         {"r", {"D"}},
      {"w", {"W"}},         {"g", {"G"}},         {"z", {"Z"}},         {"d", {"D"}},
      {"b", {"B"}},         {"p", {"P"}},         {"f", {"F"}},         {"v", {"V"}},
      {"sh", {"SH"}},       {"ch", {"CH"}},       {"j", {"JH"}},        {"ts", {"T", "S"}},
      {"silB", {kSilencePhone}}, {"silE", {kSilencePhone}}, {"sp", {kSilencePhone}},
  };
  return table;
}

}  // namespace

std::vector<std::string> PhonesFor(const std::string& phoneme) {
  const auto& table = PhoneTable();
  if (auto it = table.find(phoneme); it != table.end()) return it->second;
  // A palatalised consonant (ky, ny, ry, ...) is the plain consonant followed by Y.
  static const std::string palatalising = "kgsztdnhbpmr";
  if (phoneme.size() == 2 && phoneme[1] == 'y' && palatalising.find(phoneme[0]) != std::string::npos) {
    std::vector<std::string> phones = table.at(phoneme.substr(0, 1));
    phones.push_back("Y");
    return phones;
  }
  return {};
}

bool IsSilenceUnit(const std::string& unit) { return unit == "silB" || unit == "silE" || unit == "sp"; }

std::string JoinPhones(const std::vector<std::string>& phones) {
  std::string text;
  for (const std::string& p : phones) {
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

const std::vector<Mora>& Moras() {
  static const std::vector<Mora> moras = [] {
    // Rows of the kana table: consonant, then the kana for a i u e o ("" where
    // the syllable is not written with this consonant).
    struct Row {
      const char* consonant;
      const char* kana[5];
    };
    static const Row rows[] = {
        {"", {"あ", "い", "う", "え", "お"}},
        {"k", {"か", "き", "く", "け", "こ"}},
        {"s", {"さ", "", "す", "せ", "そ"}},
        {"sh", {"しゃ", "し", "しゅ", "しぇ", "しょ"}},
        {"t", {"た", "", "", "て", "と"}},
        {"ch", {"ちゃ", "ち", "ちゅ", "ちぇ", "ちょ"}},
        {"ts", {"", "", "つ", "", ""}},
        {"n", {"な", "に", "ぬ", "ね", "の"}},
        {"h", {"は", "ひ", "", "へ", "ほ"}},
        {"f", {"", "", "ふ", "", ""}},
        {"m", {"ま", "み", "む", "め", "も"}},
        {"y", {"や", "", "ゆ", "", "よ"}},
        {"r", {"ら", "り", "る", "れ", "ろ"}},
        {"w", {"わ", "", "", "", ""}},
        {"g", {"が", "ぎ", "ぐ", "げ", "ご"}},
        {"z", {"ざ", "", "ず", "ぜ", "ぞ"}},
        {"j", {"じゃ", "じ", "じゅ", "じぇ", "じょ"}},
        {"d", {"だ", "", "", "で", "ど"}},
        {"b", {"ば", "び", "ぶ", "べ", "ぼ"}},
        {"p", {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}},
        {"ky", {"きゃ", "", "きゅ", "", "きょ"}},
        {"ny", {"にゃ", "", "にゅ", "", "にょ"}},
        {"hy", {"ひゃ", "", "ひゅ", "", "ひょ"}},
        {"my", {"みゃ", "", "みゅ", "", "みょ"}},
        {"ry", {"りゃ", "", "りゅ", "", "りょ"}},
        {"gy", {"ぎゃ", "", "ぎゅ", "", "ぎょ"}},
        {"by", {"びゃ", "", "びゅ", "", "びょ"}},
        {"py", {"ぴゃ", "", "ぴゅ", "", "ぴょ"}},
    };
    static const char* vowels[5] = {"a", "i", "u", "e", "o"};
    std::vector<Mora> all;
    for (const Row& row : rows) {
      for (int v = 0; v < 5; ++v) {
        if (*row.kana[v] == '\0') continue;
        Mora mora;
        if (*row.consonant) mora.phonemes.push_back(row.consonant);
        mora.phonemes.push_back(vowels[v]);
        mora.kana = row.kana[v];
        all.push_back(std::move(mora));
      }
    }
    all.push_back({{"N"}, "ん"});
    all.push_back({{"q"}, "っ"});
    return all;
  }();
  return moras;
}

}  // namespace SpeechTools

#include "foundation/string_table.h"

#include <sys/stat.h>

#include "platform/text.h"

namespace WideUse {
namespace {

// The folder that holds the last element of path, with a trailing '/'; one
// trailing '/' of path is ignored, so a folder path and the same path with
// its '/' give the same parent. "" when path has no folder part.
std::string ParentFolder(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsExistingNonFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The CP932 key for a UTF-8 program text; false when the text holds a
// character CP932 cannot write, which no key can then match.
bool ToKey(const std::string& utf8, std::string& key) {
  bool exact = true;
  key = Platform::Utf8ToCp932(utf8, &exact);
  return exact;
}

// Cuts a CP932 text to what a buffer of `buffer` bytes holds, never inside a
// double-byte character.
void CutToBuffer(std::string& text, size_t buffer) {
  if (text.size() < buffer) return;
  size_t end = 0;
  while (end < text.size()) {
    size_t n = Cp932CharLength(text, end);
    if (end + n > buffer - 1) break;
    end += n;
  }
  text.resize(end);
}

}  // namespace

CStringTable& CStringTable::GetInstance() {
  static CStringTable table;
  return table;
}

CStringTable::CStringTable() { text_.SetUnescapeOnParse(true); }

bool CStringTable::LoadFile(const std::string& path, bool append) {
  CCriticalSectionLock lock(lock_);
  std::string file = path;
  if (!IsExistingNonFolder(file)) file = ParentFolder(ParentFolder(path)) + FileName(path);
  return text_.Load(file, append);
}

std::string CStringTable::Translate(const std::string& utf8) {
  CCriticalSectionLock lock(lock_);
  int index = text_.FindSection("Text");
  std::string key;
  if (index < 0 || !ToKey(utf8, key)) return utf8;
  return text_.GetSection(index).GetStringUtf8(key, utf8, true);
}

bool CStringTable::TranslateWindow(IWindowTextNode* window) {
  CCriticalSectionLock lock(lock_);
  int index = text_.FindSection("Window");
  if (index < 0 || !window) return false;
  TranslateTree(*window, text_.GetSection(index), false);
  return true;
}

void CStringTable::TranslateTree(IWindowTextNode& window, const CIniSection& section,
                                 bool withSiblings) {
  // Siblings are walked in a loop, children by recursion: the depth is that
  // of the tree, whatever the number of controls in one window.
  std::unique_ptr<IWindowTextNode> sibling;
  for (IWindowTextNode* node = &window; node;) {
    std::string key;
    if (ToKey(node->GetText(), key)) {
      CutToBuffer(key, kWindowTextBuffer);
      if (!key.empty() && section.HasKey(key)) node->SetText(section.GetStringUtf8(key, "", true));
    }
    if (auto child = node->GetFirstChild()) TranslateTree(*child, section, true);
    if (!withSiblings) break;
    sibling = node->GetNextSibling();
    node = sibling.get();
  }
}

}  // namespace WideUse

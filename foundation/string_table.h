#pragma once
// The process's language table: replaces the program's English message and
// window texts by their translations from the language file "String.jpn".
//
// The file is an INI-like text (foundation/ini_text.h) in CP932 with two
// sections: "Text" for messages and "Window" for window texts. Keys are the
// texts exactly as the program has them, matched byte for byte with case;
// keys and values are unescaped when the file is parsed, and values once more
// when they are handed out. With no file loaded every text passes unchanged.
//
// Every operation holds one re-entrant lock, so worker threads may translate
// their failure texts while the user-interface thread translates too.

#include <memory>
#include <string>

#include "foundation/critical_section.h"
#include "foundation/ini_text.h"

namespace WideUse {

// One window of a window tree, seen by the language table. Texts are UTF-8.
// Children are the windows inside this one (not the windows it owns).
class IWindowTextNode {
 public:
  virtual ~IWindowTextNode() = default;
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& utf8) = 0;
  // Null when there is none.
  virtual std::unique_ptr<IWindowTextNode> GetFirstChild() const = 0;
  virtual std::unique_ptr<IWindowTextNode> GetNextSibling() const = 0;
};

class CStringTable {
 public:
  // Window texts are compared as read into a buffer of this many bytes
  // (CP932, including the terminator): longer texts are cut.
  static constexpr size_t kWindowTextBuffer = 1024;

  // The one table of the process, created on first use.
  static CStringTable& GetInstance();

  // A table of its own; the program uses GetInstance.
  CStringTable();
  CStringTable(const CStringTable&) = delete;
  CStringTable& operator=(const CStringTable&) = delete;

  // Loads the language file. When path does not exist or names a folder, the
  // same file name one folder further up is loaded instead. True when a file
  // was loaded. An empty file loaded without append empties the table.
  bool LoadFile(const std::string& path, bool append);

  // The translation of a message from section "Text", or text unchanged.
  // Any thread.
  std::string Translate(const std::string& utf8);

  // Replaces the texts of window and of every window inside it (depth first,
  // not its own siblings) from section "Window". False for a null window or a
  // table without that section. Call on the thread that owns the windows.
  bool TranslateWindow(IWindowTextNode* window);

 private:
  void TranslateTree(IWindowTextNode& window, const CIniSection& section, bool withSiblings);

  CIniText text_;
  CCriticalSectionHolder lock_;
};

}  // namespace WideUse

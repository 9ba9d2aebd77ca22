#pragma once
// Loads a shared library on demand and looks up its functions.

#include <string>

namespace WideUse {

// Owns at most one loaded shared library (dlopen), freed on Free, on a
// successful Load of another one, and on destruction.
class CLibrary {
 public:
  CLibrary() = default;
  ~CLibrary();
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  // Loads `fileName` (a path, or a bare name searched the system's way;
  // the current directory is not searched unless the environment asks for
  // it). On failure the library loaded before, if any, stays loaded.
  bool Load(const std::string& fileName);
  void Free();
  bool IsLoaded() const { return m_module != nullptr; }
  // The address of the symbol `name`; null when nothing is loaded or the
  // library has no such symbol.
  void* GetProcAddress(const std::string& name) const;

 private:
  void* m_module = nullptr;
};

}  // namespace WideUse

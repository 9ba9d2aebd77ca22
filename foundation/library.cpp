/*
 * Wraps dlopen, dlsym and dlclose around the one handle in m_module, which Free closes and resets
 * to null.
 */
#include "foundation/library.h"

#include <dlfcn.h>

namespace WideUse {

CLibrary::~CLibrary() { Free(); }

bool CLibrary::Load(const std::string& fileName) {
  if (fileName.empty()) return false;  // dlopen(NULL) would answer the program itself
  void* module = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  // The old library is freed only after the new handle exists, so a failed load keeps it.
  Free();
  m_module = module;
  return true;
}

void CLibrary::Free() {
  if (m_module) ::dlclose(m_module);
  m_module = nullptr;
}

void* CLibrary::GetProcAddress(const std::string& name) const {
  if (!m_module) return nullptr;
  return ::dlsym(m_module, name.c_str());
}

}  // namespace WideUse

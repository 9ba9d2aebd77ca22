/*
 * Checks a wrapper that loads a shared library by file name, looks up symbols in it and frees it.
 * Lookups answer null with nothing loaded, after Free, or for an unknown symbol; a failed Load
 * keeps the library loaded before, while a successful one replaces it.
 */
#include "foundation/library.h"

#include <gtest/gtest.h>

namespace {

using CosFunction = double (*)(double);

TEST(Library, LoadsLooksUpAndFrees) {
  WideUse::CLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.GetProcAddress("cos"), nullptr);

  ASSERT_TRUE(library.Load("libm.so.6"));
  auto cosine = reinterpret_cast<CosFunction>(library.GetProcAddress("cos"));
  ASSERT_NE(cosine, nullptr);
  // The cosine of zero is exactly one, so an exact comparison holds.
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.GetProcAddress("no_such_symbol_in_libm"), nullptr);

  library.Free();
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.GetProcAddress("cos"), nullptr);
  library.Free();  // twice is harmless
}

TEST(Library, AFailedLoadKeepsTheLibraryLoadedBefore) {
  WideUse::CLibrary library;
  ASSERT_TRUE(library.Load("libm.so.6"));
  for (const char* missing : {"libvad-no-such-library.so", "/no/such/folder/libm.so.6", ""}) {
    EXPECT_FALSE(library.Load(missing)) << missing;
    EXPECT_NE(library.GetProcAddress("cos"), nullptr) << missing;
  }
  // A successful load replaces it: libc has no cos.
  ASSERT_TRUE(library.Load("libc.so.6"));
  EXPECT_EQ(library.GetProcAddress("cos"), nullptr);
  EXPECT_NE(library.GetProcAddress("strlen"), nullptr);
}

}  // namespace

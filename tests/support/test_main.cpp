// One main for every test program: a QApplication on the offscreen platform,
// so tests that draw, make widgets or deliver posted commands run headless.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("VAD_BUILD_DIR")) qputenv("VAD_BUILD_DIR", VAD_DEFAULT_BUILD_DIR);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * The fixture's constructor makes bin and run folders inside a scratch folder, opens an INI
 * profile there and fills settings_ with these paths and a five-second query timeout. Tests may
 * change settings_ before StartApp, which builds the application from them. On teardown, a started
 * application is exited and the application-wide profile is cleared.
 */
#pragma once
// A scratch world for one application object in the shell's tests: its
// profile, program folder and instance folder, a message-box log, and the
// application started in it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/vuruze_app.h"
#include "platform/profile.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"

namespace AppTestSupport {

class AppWorldTest : public ::testing::Test {
 protected:
  AppWorldTest() {
    std::filesystem::create_directories(scratch_ / "bin");
    std::filesystem::create_directories(scratch_ / "run");
    profile_ = std::make_shared<Platform::IniProfile>(scratch_ / "VAD.ini");
    settings_.profile = profile_;
    settings_.programFolder = (scratch_ / "bin").string() + "/";
    settings_.instanceFolder = (scratch_ / "run").string() + "/";
    settings_.queryTimeout = std::chrono::seconds(5);
  }
  ~AppWorldTest() override {
    if (app_) app_->ExitInstance();
    Platform::SetApplicationProfile(nullptr);
  }

  // Builds the application from settings_ as they stand and checks that InitInstance returns
  // expected. The reference lasts until the fixture ends or StartApp is called again.
  CVuruzeApp& StartApp(const std::vector<std::string>& arguments, bool expected = true) {
    app_ = std::make_unique<CVuruzeApp>(settings_);
    EXPECT_EQ(app_->InitInstance(arguments), expected);
    return *app_;
  }
  // Writes the bytes to a file of that name in the scratch folder and returns its full path, ready
  // to pass as an argument to StartApp.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (scratch_ / name).string();
    VadTest::WriteFile(path, bytes);
    return path;
  }

  VadTest::ScratchFolder scratch_;
  std::shared_ptr<Platform::IniProfile> profile_;
  CVuruzeAppSettings settings_;
  DocTest::MessageLog log_;
  std::unique_ptr<CVuruzeApp> app_;
};

}  // namespace AppTestSupport

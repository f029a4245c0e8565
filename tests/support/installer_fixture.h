// A fresh installer run for a test: session and run state reset, a fake host and a
// fake front end installed, and a scratch folder made current (restored after).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/fake_host.h"
#include "support/fake_ui.h"

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes `text` the script (as the comment reader would).
  void SetScript(const std::string& text);
  // A file of `content` at `relative` below the scratch folder (folders created).
  void MakeFile(const std::string& relative, const std::string& content = "x");
  bool Exists(const std::string& relative) const;
  // The scratch folder as the OS layer names it (with '\').
  std::string HostScratch() const { return ToHostPath(scratch); }

  FakeHost host;
  ScopedFakeUi fake;
  std::string scratch;  // native path

 private:
  std::string savedFolder;
};

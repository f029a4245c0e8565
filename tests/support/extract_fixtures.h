// Shared set-up of the extraction tests: a scripted front end whose fatal stop
// unwinds back into the test, a fresh folder per test with a destination inside
// it, and helpers to build, run and inspect.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "support/archive_bytes.h"
#include "support/fake_ui.h"

// The fatal stop ends the process, as in the real program; tests of fatal paths
// run as death tests. The front end writes its log to stderr at that point, so
// the test can match the messages of the dying run.
class TranscriptUi : public FakeUi {
 public:
  void FatalStop() override;
};

// Options as the installer sets them: command 'X', all three times, security
// restoring; the destination is the test's folder. Masks are the caller's.
void SetInstallerDefaults(ExtractOptions& options, const std::string& destination);

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` as `fileName` in the test's root folder; returns the path.
  std::string WriteArchive(const std::string& fileName, const archive_bytes::Bytes& bytes);
  // Signature, main header, the blocks, an end block.
  static archive_bytes::Bytes Archive(const std::vector<archive_bytes::Bytes>& blocks,
                                      uint16_t mainFlags = 0);
  static archive_bytes::Bytes Stored(const std::string& name, const std::string& content,
                                     uint16_t flags = 0);

  // Runs the extraction of `archivePath` with installer defaults, after `adjust`
  // changed the options. Returns the recorded exit code.
  int Run(const std::string& archivePath,
          const std::function<void(ExtractOptions&)>& adjust = nullptr);

  // Every file and folder below the root, relative, with '/' separators.
  std::vector<std::string> TreeUnderRoot() const;
  std::vector<std::string> TreeUnderDestination() const;
  std::string ReadDestinationFile(const std::string& relative) const;
  bool DestinationHas(const std::string& relative) const;
  void WriteDestinationFile(const std::string& relative, const std::string& content) const;
  // Error lines of the log, in order.
  std::vector<std::string> ErrorLines() const;
  // Empties the destination for another run over the same archive.
  void ClearDestination() const;
  bool Logged(const std::string& text) const;
  // A death-test pattern that matches `text` literally.
  static std::string Literal(const std::string& text);

  TranscriptUi ui;
  std::string root;         // fresh per test
  std::string destination;  // root + "/dest"
  std::vector<std::string> masks = {"*"};  // file masks of the next Run
  uint32_t processed = 0;
};

/*
 * Checks ParseCommandLine against a table. Arguments that start with a dash and are longer than
 * one character are kept in order as options. The first other argument names the file to open, and
 * later ones are dropped. After "--" a dashed name counts as a file, and a lone "-" is a file. An
 * empty argument opens nothing.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, TheFirstArgumentThatIsNoOptionNamesTheFile) {
  using Command = CCommandLineInfo::Command;
  struct Case {
    std::vector<std::string> arguments;
    Command command;
    std::string file;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {{}, Command::FileNew, "", {}},
      {{"-p"}, Command::FileNew, "", {"-p"}},
      {{"take.wav"}, Command::FileOpen, "take.wav", {}},
      {{"/rec/a.wav", "/rec/b.wav"}, Command::FileOpen, "/rec/a.wav", {}},
      {{"-p", "a.wav", "-x"}, Command::FileOpen, "a.wav", {"-p", "-x"}},
      {{"--", "-odd.wav"}, Command::FileOpen, "-odd.wav", {}},
      {{"-"}, Command::FileOpen, "-", {}},
      {{""}, Command::FileNew, "", {}},
  };
  for (const Case& c : cases) {
    const CCommandLineInfo info = ParseCommandLine(c.arguments);
    EXPECT_EQ(info.command, c.command);
    EXPECT_EQ(info.fileName, c.file);
    EXPECT_EQ(info.options, c.options);
  }
}

}  // namespace

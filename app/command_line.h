#pragma once
// What the command line asks for: an empty document, or a file to open.
// Options begin with "-"; the first other argument names the file ("--"
// ends the options). Options are parsed and not acted on.

#include <string>
#include <vector>

struct CCommandLineInfo {
  enum class Command { FileNew, FileOpen };

  Command command = Command::FileNew;
  std::string fileName;
  std::vector<std::string> options;
};

// `arguments` without the program's own name.
CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments);

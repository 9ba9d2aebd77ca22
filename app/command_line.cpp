/*
 * Splits the arguments into options and at most one file to open.
 */
#include "app/command_line.h"

CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
  CCommandLineInfo info;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      info.options.push_back(argument);
    } else if (info.command == CCommandLineInfo::Command::FileNew && !argument.empty()) {
      info.command = CCommandLineInfo::Command::FileOpen;
      info.fileName = argument;
    }
  }
  return info;
}

// Runs console_runner.exe (built beside the test programs) and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ConsoleRun {
    int exitCode = -1;
    std::string out;  // standard output (a pipe), byte for byte
    std::string err;  // standard error (a file), byte for byte
};

// console_runner.exe ARGS..., each argument quoted when it holds a blank or is empty. Standard
// output is a pipe, as when a script reads what the console prints. Standard error is a file:
// Wine hands the standard error of the program that first needs the desktop to the desktop
// process, which outlives the runner, so a pipe there would stay open after the runner ends.
ConsoleRun runConsole(const std::vector<std::wstring>& arguments);

// What the runner prints on standard error when the command of these arguments (the first one after
// an optional /m:NAME) ends with a usage error: its syntax hint, as the message table words it.
std::string syntaxHint(const std::vector<std::wstring>& arguments);

// Runs console_runner.exe (built beside the test programs) and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ConsoleRun {
    int exitCode = -1;
    std::string out;  // standard output (a pipe), byte for byte
    std::string err;  // standard error (a pipe), byte for byte
};

// console_runner.exe ARGS..., each argument quoted when it holds a blank or is empty. Standard
// output and standard error are pipes, as when a script reads what the console prints.
ConsoleRun runConsole(const std::vector<std::wstring>& arguments);

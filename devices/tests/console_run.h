// Runs console_runner.exe (built beside the test programs) and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ConsoleRun {
    int exitCode = -1;
    std::string out;  // standard output, CRs dropped
    std::string err;  // standard error, CRs dropped
};

// console_runner.exe ARGS..., each argument quoted when it holds a blank or is empty.
ConsoleRun runConsole(const std::vector<std::wstring>& arguments);

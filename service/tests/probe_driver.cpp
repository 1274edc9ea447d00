// Drives one link keeper from standard input, for keelwatch_probe.sh: builds the keeper for the
// address given as the first argument (its own first check included), prints "ready", then
// answers every line "check" with 1 or 0, the result of one check, until "quit" or the end of
// the input.
#include <iostream>
#include <string>

#include "Manterconexao.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    Manterconexao keeper(argv[1]);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            break;
        if (line == "check")
            std::cout << (keeper.verificarConexao() ? 1 : 0) << std::endl;
    }
    return 0;
}

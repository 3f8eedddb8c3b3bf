/*
 * Hands RunSimInstr the arguments and standard streams; its result becomes the exit status.
 */
#include <iostream>

#include "tools/siminstr/SimInstr.h"

int main(int argc, char** argv) { return RunSimInstr(argc, argv, std::cout, std::cerr); }

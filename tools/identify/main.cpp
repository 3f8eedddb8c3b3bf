/*
 * Hands the command line and standard streams to the tool.
 */
#include <iostream>

#include "tools/identify/IdentifyTool.h"

int main(int argc, char** argv) { return RunIdentifyTool(argc, argv, std::cout, std::cerr); }

#include <iostream>

#include "tools/rsrcid/RsrcIdTool.h"

int main(int argc, char** argv) { return RunRsrcIdTool(argc, argv, std::cout, std::cerr); }

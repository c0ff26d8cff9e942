// mailsift-host: runs a script that drives a plug-in (see host/README.md).
//   mailsift-host <script file>     or     mailsift-host -   (standard input)
#include <fstream>
#include <iostream>

#include "host/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mailsift-host <script file | ->\n";
    return 2;
  }
  std::string name = argv[1];
  host::Script script(std::cout, std::cerr);
  if (name == "-") return script.Run(std::cin, "<stdin>");
  std::ifstream file(name);
  if (!file) {
    std::cerr << "mailsift-host: cannot open script " << name << "\n";
    return 2;
  }
  return script.Run(file, name);
}

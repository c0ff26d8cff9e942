// mailsift-reference: the user reference of a plug-in, made from the
// plug-in file (menu texts, prompts, counts), its routine descriptions and
// the hand-written page docs/notes/<plug-in>.md (both compiled in here).
//   mailsift-reference <email|wordsift|path> [--check <file>]
// `mailsift-host reference ...` runs this program (it stands beside the
// host in the build tree).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/host.h"
#include "reference/reference.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--check")) {
    std::cerr << "usage: mailsift-host reference <email|wordsift|path> [--check <file>]\n";
    return 2;
  }
  std::string name = argv[1];
  bool isPath = name.find_first_of("/\\.") != std::string::npos;
  try {
    host::Plugin plugin(isPath ? name : host::PluginPath(name));
    std::string page = reference::Reference(plugin);
    if (argc == 2) {
      std::cout << page;
      return 0;
    }
    std::ifstream file(argv[3], std::ios::binary);
    if (!file) {
      std::cerr << "mailsift-host: cannot open " << argv[3] << "\n";
      return 2;
    }
    std::stringstream committed;
    committed << file.rdbuf();
    std::string difference = reference::FirstDifference(committed.str(), page);
    if (difference.empty()) {
      std::cout << argv[3] << " is up to date\n";
      return 0;
    }
    std::cerr << argv[3] << " differs from the generated reference at " << difference
              << "\n(regenerate it with: bash tools/reference)\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "mailsift-host: " << e.what() << "\n";
    return 1;
  }
}

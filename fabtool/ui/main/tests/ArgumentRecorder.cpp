// Stands in for the companion program in tests: writes the arguments it was started with, one a
// line, to "arguments.txt" in the folder it was started in.
#include <fstream>

int main(int argc, char** argv) {
    std::ofstream out("arguments.txt");
    for (int i = 0; i < argc; ++i) out << '[' << argv[i] << "]\n";
    return 0;
}

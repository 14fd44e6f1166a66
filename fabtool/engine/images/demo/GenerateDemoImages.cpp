// Writes the demo product's firmware and table images into an assembled tool folder.
#include <cstdio>

#include "DemoProductImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tool folder>\n", argv[0]);
        return 2;
    }
    auto written = fabtool::engine::images::WriteDemoProductImages(argv[1]);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

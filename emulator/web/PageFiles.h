#pragma once
// The web console's page files, built into the program (see embed.cmake).
#include <cstddef>

namespace Orn::Emu {

struct PageFile {
    const char* path;   // "/index.html"
    const char* type;   // Content-Type
    const unsigned char* data;
    size_t size;
};
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

} // namespace Orn::Emu

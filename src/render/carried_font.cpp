// The font file in assets/ assembled into the program's read-only data, so
// that text never depends on the fonts installed on the machine. The build
// passes the file's path (cmake/deps/text.cmake) and rebuilds this file when
// the font changes.
#include <cstdint>
#include <span>

#include "render/text.hpp"

#ifndef VELQUIN_CARRIED_FONT
#error "VELQUIN_CARRIED_FONT must name the font file to carry"
#endif

asm(".section .rodata.velquin_carried_font,\"a\",@progbits\n"
    ".balign 16\n"
    ".global velquin_carried_font_begin\n"
    ".hidden velquin_carried_font_begin\n"
    "velquin_carried_font_begin:\n"
    ".incbin \"" VELQUIN_CARRIED_FONT "\"\n"
    ".global velquin_carried_font_end\n"
    ".hidden velquin_carried_font_end\n"
    "velquin_carried_font_end:\n"
    ".previous\n");

extern "C" const uint8_t velquin_carried_font_begin[];
extern "C" const uint8_t velquin_carried_font_end[];

namespace velquin::render::draw {

std::span<const uint8_t> carried_font_bytes() {
    return {velquin_carried_font_begin, velquin_carried_font_end};
}

}  // namespace velquin::render::draw

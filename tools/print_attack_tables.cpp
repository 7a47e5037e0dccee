// SPDX-License-Identifier: GPL-3.0-or-later
// Development tool: prints the sliding-attack tables as C++ source text, for
// checking them against a hand-written copy or pasting into another program.
//
//   print_attack_tables > tables.txt
#include <cstdio>

#include "bitboard.h"

namespace {

// Emits one element with its trailing comma, which C++ allows after the last item of an
// initializer list, so callers need no special case for the end of a row.
void printHex64(u64 v) {
    // Printing two halves through unsigned long works whether that type has 32 or 64 bits. The low
    // half must keep its zero padding: 0x100000002 comes out as 0x0000000100000002ull.
    std::printf("0x%08lx%08lxull,", static_cast<unsigned long>(highHalf(v)),
                static_cast<unsigned long>(lowHalf(v)));
}

void printMaskTable(const char* name, const std::array<u64, 64>& table) {
    std::printf("const u64 %s[64] = { \n", name);
    for (u64 v : table) {
        std::printf("\t ");
        printHex64(v);
        std::printf("\n");
    }
    std::printf("};\n");
}

// The name is pasted verbatim into the emitted declaration, so it must be a valid identifier.
void printLineTable(const char* name, const Table2<u64, 64, 8>& table) {
    std::printf("const u64 %s[64][8] = { // [occ64][file] \n", name);
    for (const auto& row : table) {
        std::printf("\t{ ");
        for (u64 v : row) printHex64(v);
        std::printf("},\n");
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    printMaskTable("diagonalMask", diagonalMask);
    printMaskTable("antidiagMask", antidiagMask);
    std::printf("const u8 firstRankAttacks[64][8] = { // [occ64][file] \n");
    for (int occ = 0; occ < 64; ++occ) {
        std::printf("\t{  // occ == %d \n", occ);
        // Padding to two digits keeps the columns aligned, so 5 prints as 0x05.
        for (int f = 0; f < 8; ++f) std::printf("0x%02x,", firstRankAttacks[occ][f]);
        std::printf("\t},\n");
    }
    std::printf("};\n");
    printLineTable("fillUpAttacks", fillUpAttacks);
    printLineTable("aFileAttacks", aFileAttacks);
    return 0;
}

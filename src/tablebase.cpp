// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy tables: the checked path, the library's probes, the root's choice.
#include "tablebase.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io.h"
#include "movelist.h"
#include "movepick.h"

int tableScore(TableResult result, int ply, bool rule50) {
    switch (result) {
    case TableResult::Win: return TABLE_WIN_SCORE - ply;
    case TableResult::CursedWin: return rule50 ? 1 : TABLE_WIN_SCORE - ply;
    case TableResult::BlessedLoss: return rule50 ? -1 : ply - TABLE_WIN_SCORE;
    case TableResult::Loss: return ply - TABLE_WIN_SCORE;
    default: return 0;
    }
}

#ifndef VALCOR_SYZYGY

TablebaseLoad loadTablebases(const std::string&) { return TablebaseLoad{}; }
int tablebasesLargest() { return 0; }
void setTablebaseProbeLimit(int pieces) { tablebaseSettings.probeLimit = pieces; }
TableResult probeWdl(const Position&) { return TableResult::Failed; }
bool probeRoot(const Position&, int, RootTableMoves&) { return false; }

#else

#include <tbprobe.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The library's tb_init frees the tables of the last path and reports
// "munmap" errors on standard error while doing so, with nothing wrong:
// standard error is shut for the call.
class QuietErrors {
public:
    QuietErrors() {
#if defined(__unix__) || defined(__APPLE__)
        std::fflush(stderr);
        saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
#endif
    }
    ~QuietErrors() {
#if defined(__unix__) || defined(__APPLE__)
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
#endif
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    int saved = -1;
};

bool initTables(const char* path) {
    QuietErrors quiet;
    return tb_init(path);
}

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

constexpr int MAX_TABLE_PIECES = 7;
// Positions probed per table when it is loaded, half with each side to
// move: one probe does not set up every part of a table (a pawn table has
// parts by the leading pawn's file), and 8 threads probing a table whose
// part is not set up crash about one run in three.
constexpr int WARM_SAMPLES = 128;
// Every table file is its header and data padded to 64 bytes, plus 16.
constexpr std::uintmax_t TABLE_SIZE_MODULUS = 64;
constexpr std::uintmax_t TABLE_SIZE_REMAINDER = 16;
constexpr unsigned char WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr unsigned char DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};

int largestLoaded = 0;
// The folder of links to the files that passed the checks: the library
// scans a folder by table names and would open a bad file as readily as a
// good one.
fs::path linkFolder;

struct LinkFolderCleanup {
    ~LinkFolderCleanup() {
        if (!linkFolder.empty()) {
            std::error_code ec;
            fs::remove_all(linkFolder, ec);
        }
    }
} linkFolderCleanup;

// "KQRvKP": kings first on both sides, at most seven pieces, the stronger side first or equal.
bool isTableName(const std::string& stem, int& pieces) {
    const std::size_t v = stem.find('v');
    if (v == std::string::npos || v == 0 || stem[0] != 'K' || v + 1 >= stem.size() || stem[v + 1] != 'K')
        return false;
    pieces = 0;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (i == v) continue;
        const char c = stem[i];
        if (c == 'K') {
            if (i != 0 && i != v + 1) return false;
        } else if (c != 'Q' && c != 'R' && c != 'B' && c != 'N' && c != 'P') {
            return false;
        }
        ++pieces;
    }
    return pieces >= 3 && pieces <= MAX_TABLE_PIECES;
}

// Empty when the file may be handed to the library, else why not.
std::string checkTableFile(const fs::path& file, bool wdl) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "is no regular file";
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return "cannot be read";
    if (size == 0) return "is empty";
    if (size % TABLE_SIZE_MODULUS != TABLE_SIZE_REMAINDER) return "is truncated";
    std::ifstream in(file, std::ios::binary);
    unsigned char magic[4] = {0, 0, 0, 0};
    if (!in.read(reinterpret_cast<char*>(magic), 4)) return "cannot be read";
    const unsigned char* expected = wdl ? WDL_MAGIC : DTZ_MAGIC;
    for (int i = 0; i < 4; ++i) {
        if (magic[i] != expected[i]) return "is no Syzygy table";
    }
    return {};
}

std::string makeLinkFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long tag = static_cast<unsigned long>(std::rand()) ^ static_cast<unsigned long>(attempt * 7919u);
        fs::path candidate = base / ("valcor-syzygy-" + std::to_string(tag));
        if (fs::create_directory(candidate, ec)) return candidate.string();
    }
    return {};
}

void unload() {
    if (largestLoaded > 0 || !linkFolder.empty()) initTables("");
    largestLoaded = 0;
    tablebasePieces = 0;
    if (!linkFolder.empty()) {
        std::error_code ec;
        fs::remove_all(linkFolder, ec);
        linkFolder.clear();
    }
}

// A legal position of the table's material (the sample-th of a fixed
// sequence, white to move in even ones), for the
// probes that set the table up; false when none was found quickly.
bool samplePosition(const std::string& stem, int sample, Position& pos) {
    const std::size_t v = stem.find('v');
    std::uint32_t state = 0x9E3779B9u + 0x6F4F2A35u * static_cast<std::uint32_t>(sample);
    for (int attempt = 0; attempt < 200; ++attempt) {
        char board[64];
        for (char& c : board) c = '1';
        bool placed = true;
        for (std::size_t i = 0; i < stem.size() && placed; ++i) {
            if (i == v) continue;
            const bool white = i < v;
            const char piece = static_cast<char>(white ? stem[i] : stem[i] + ('a' - 'A'));
            int square = -1;
            for (int tries = 0; tries < 64 && square < 0; ++tries) {
                state = state * 1664525u + 1013904223u;
                const int s = static_cast<int>(state >> 26);
                const bool pawn = stem[i] == 'P';
                if (board[s] != '1' || (pawn && (rankOf(s) == 0 || rankOf(s) == 7))) continue;
                square = s;
            }
            if (square < 0) placed = false;
            else board[square] = piece;
        }
        if (!placed) continue;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char c = board[rank * 8 + file];
                if (c == '1') {
                    ++empty;
                    continue;
                }
                if (empty) fen += static_cast<char>('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            if (rank > 0) fen += '/';
        }
        fen += sample % 2 == 0 ? " w - - 0 1" : " b - - 0 1";
        if (!pos.setFromFen(fen.c_str())) continue;
        const int k0 = pos.kingSquare[WHITE], k1 = pos.kingSquare[BLACK];
        const int df = fileOf(k0) - fileOf(k1), dr = rankOf(k0) - rankOf(k1);
        if (df >= -1 && df <= 1 && dr >= -1 && dr <= 1) continue;
        if (pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1)) continue;
        return true;
    }
    return false;
}

// The library keeps no locks of its own, and several threads probing at once
// have been seen to crash it even after every table was touched: every probe
// goes through this lock. Probes are rare (after captures and pawn moves in
// positions of few pieces), so the threads seldom meet here.
std::mutex probeLock;

unsigned probeWdlRaw(const Position& pos) {
    std::lock_guard<std::mutex> lock(probeLock);
    return tb_probe_wdl(pos.occupancy[WHITE], pos.occupancy[BLACK], pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK],
                        pos.pieces[QUEEN][WHITE] | pos.pieces[QUEEN][BLACK],
                        pos.pieces[ROOK][WHITE] | pos.pieces[ROOK][BLACK],
                        pos.pieces[BISHOP][WHITE] | pos.pieces[BISHOP][BLACK],
                        pos.pieces[KNIGHT][WHITE] | pos.pieces[KNIGHT][BLACK],
                        pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK], 0, 0,
                        static_cast<unsigned>(pos.epSquare), pos.side == WHITE);
}

TableResult resultOf(unsigned wdl) {
    switch (wdl) {
    case TB_LOSS: return TableResult::Loss;
    case TB_BLESSED_LOSS: return TableResult::BlessedLoss;
    case TB_DRAW: return TableResult::Draw;
    case TB_CURSED_WIN: return TableResult::CursedWin;
    case TB_WIN: return TableResult::Win;
    default: return TableResult::Failed;
    }
}

}  // namespace

int tablebasesLargest() { return largestLoaded; }

void setTablebaseProbeLimit(int pieces) {
    tablebaseSettings.probeLimit = pieces;
    tablebasePieces = largestLoaded < pieces ? largestLoaded : pieces;
}

TablebaseLoad loadTablebases(const std::string& path) {
    TablebaseLoad load;
    unload();
    if (path.empty()) return load;

    // The files that pass, by name: the first folder that has a name gives it.
    std::set<std::string> taken;
    std::vector<fs::path> good;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(PATH_SEPARATOR, start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            load.bad.push_back(echoText(folder) + " is no folder");
            continue;
        }
        for (fs::directory_iterator it(folder, ec), done; !ec && it != done; it.increment(ec)) {
            const fs::path file = it->path();
            const std::string extension = file.extension().string();
            const bool wdl = extension == ".rtbw";
            if (!wdl && extension != ".rtbz") continue;
            int pieces = 0;
            const std::string stem = file.stem().string();
            if (!isTableName(stem, pieces)) continue;
            const std::string name = file.filename().string();
            if (taken.count(name)) continue;
            const std::string fault = checkTableFile(file, wdl);
            if (!fault.empty()) {
                load.bad.push_back(echoText(file.string()) + " " + fault);
                continue;
            }
            taken.insert(name);
            good.push_back(fs::absolute(file, ec));
        }
    }
    if (good.empty()) return load;

    linkFolder = makeLinkFolder();
    bool linked = !linkFolder.empty();
    for (const fs::path& file : good) {
        if (!linked) break;
        std::error_code ec;
        fs::create_symlink(file, linkFolder / file.filename(), ec);
        if (ec) linked = false;
    }
    if (!linked) {
        // No links here (some Windows setups): the folders as given, checked all the same.
        if (!linkFolder.empty()) {
            std::error_code ec;
            fs::remove_all(linkFolder, ec);
            linkFolder.clear();
        }
        if (!load.bad.empty()) return load;  // the library would open the bad files
        if (!initTables(path.c_str())) return load;
    } else if (!initTables(linkFolder.string().c_str())) {
        return load;
    }
    largestLoaded = static_cast<int>(TB_LARGEST);

    // One probe per table on this thread: the library sets a table up on
    // its first probe without a lock.
    for (const fs::path& file : good) {
        if (file.extension() == ".rtbw") {
            ++load.wdlTables;
            Position pos;
            for (int sample = 0; sample < WARM_SAMPLES; ++sample) {
                if (samplePosition(file.stem().string(), sample, pos)) probeWdlRaw(pos);
            }
        } else {
            ++load.dtzTables;
        }
    }
    load.largest = largestLoaded;
    setTablebaseProbeLimit(tablebaseSettings.probeLimit);
    return load;
}

TableResult probeWdl(const Position& pos) { return resultOf(probeWdlRaw(pos)); }

bool probeRoot(const Position& pos, int halfmoves, RootTableMoves& out) {
    out = RootTableMoves{};
    const int limit = largestLoaded < tablebaseSettings.probeLimit ? largestLoaded : tablebaseSettings.probeLimit;
    if (limit == 0 || popCount(pos.occupancy[WHITE] | pos.occupancy[BLACK]) > limit) return false;
    if (pos.castlingRights() != 0 || pos.chess960) return false;
    // The library's checks would abort on a position whose side not to move is in check.
    if (pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1)) return false;
    unsigned results[TB_MAX_MOVES];
    std::lock_guard<std::mutex> lock(probeLock);
    // Without the fifty-move rule the counter does not matter.
    const unsigned rule50 = halfmoves < 0 || !tablebaseSettings.rule50 ? 0u : static_cast<unsigned>(halfmoves);
    const unsigned root = tb_probe_root(
        pos.occupancy[WHITE], pos.occupancy[BLACK], pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK],
        pos.pieces[QUEEN][WHITE] | pos.pieces[QUEEN][BLACK], pos.pieces[ROOK][WHITE] | pos.pieces[ROOK][BLACK],
        pos.pieces[BISHOP][WHITE] | pos.pieces[BISHOP][BLACK], pos.pieces[KNIGHT][WHITE] | pos.pieces[KNIGHT][BLACK],
        pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK], rule50, 0, static_cast<unsigned>(pos.epSquare),
        pos.side == WHITE, results);
    if (root == TB_RESULT_FAILED || root == TB_RESULT_CHECKMATE || root == TB_RESULT_STALEMATE) return false;

    MoveList list;
    generateMoves(pos, list);
    Position board = pos;
    // Each result names its move by squares and promotion; find ours.
    struct Ranked {
        Move move;
        unsigned wdl;
        unsigned dtz;
    };
    Ranked ranked[MAX_MOVES];
    int count = 0;
    for (int i = 0; i < TB_MAX_MOVES && results[i] != TB_RESULT_FAILED && count < MAX_MOVES; ++i) {
        const unsigned r = results[i];
        const int from = static_cast<int>(TB_GET_FROM(r)), to = static_cast<int>(TB_GET_TO(r));
        static constexpr int PROMOTION_KIND[5] = {NO_PIECE, QUEEN, ROOK, BISHOP, KNIGHT};
        const unsigned promotes = TB_GET_PROMOTES(r);
        const int promotion = promotes <= 4 ? PROMOTION_KIND[promotes] : -1;
        Move found = NO_MOVE;
        for (int m = 0; m < list.count && found == NO_MOVE; ++m) {
            const Move move = list.moves[m];
            if (moveFrom(move) == from && moveTo(move) == to && movePromotion(move) == promotion &&
                board.isLegal(move))
                found = move;
        }
        if (found == NO_MOVE) return false;  // the tables and the board disagree: trust neither
        ranked[count++] = Ranked{found, TB_GET_WDL(r), TB_GET_DTZ(r)};
    }
    if (count == 0) return false;
    unsigned best = 0;
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl > best) best = ranked[i].wdl;
    }
    // A win goes the shortest way to its next capture or pawn move, a loss
    // the longest; a draw may take any drawing move.
    const bool winning = best == TB_WIN || best == TB_CURSED_WIN;
    const bool losing = best == TB_LOSS || best == TB_BLESSED_LOSS;
    unsigned target = winning ? ~0u : 0u;
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl != best) continue;
        if (winning && ranked[i].dtz < target) target = ranked[i].dtz;
        if (losing && ranked[i].dtz > target) target = ranked[i].dtz;
    }
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl != best) continue;
        if ((winning || losing) && ranked[i].dtz != target) continue;
        out.keep[out.keepCount++] = ranked[i].move;
    }
    out.legalCount = count;
    out.result = resultOf(best);
    return true;
}

#endif

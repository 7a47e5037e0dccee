// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy tables: the checked path, the library's probes, the root's choice.
#include "tablebase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "io.h"
#include "movelist.h"
#include "movepick.h"
#include "platform.h"
#include "tablefile.h"

int tableScore(TableResult result, int ply, bool rule50) {
    switch (result) {
    case TableResult::Win: return TABLE_WIN_SCORE - ply;
    case TableResult::CursedWin: return rule50 ? 1 : TABLE_WIN_SCORE - ply;
    case TableResult::BlessedLoss: return rule50 ? -1 : ply - TABLE_WIN_SCORE;
    case TableResult::Loss: return ply - TABLE_WIN_SCORE;
    default: return 0;
    }
}

std::vector<std::string> splitTablePath(const std::string& path, char separator) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        std::size_t from = start, to = end;
        start = end + 1;
        while (from < to && (path[from] == ' ' || path[from] == '\t')) ++from;
        while (to > from && (path[to - 1] == ' ' || path[to - 1] == '\t')) --to;
        // A GUI may quote a folder with spaces in it.
        if (to - from >= 2 && path[from] == '"' && path[to - 1] == '"') ++from, --to;
        if (from < to) folders.push_back(path.substr(from, to - from));
    }
    return folders;
}

#ifndef VALCOR_SYZYGY

TablebaseLoad loadTablebases(const std::string&, int) { return TablebaseLoad{}; }
int tablebasesLargest() { return 0; }
void setTablebaseProbeLimit(int) {}
TableResult probeWdl(const Position&) { return TableResult::Failed; }
bool probeRoot(const Position&, int, bool, RootTableMoves&) { return false; }

#else

#include <tbprobe.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>


namespace fs = std::filesystem;

namespace {

// The library's tb_init frees the tables of the last path and reports
// "munmap" errors on standard error while doing so, with nothing wrong:
// standard error is shut for the call.
bool initTables(const char* path) {
    silenceStandardError(true);
    const bool loaded = tb_init(path);
    silenceStandardError(false);
    return loaded;
}

constexpr char PATH_SEPARATOR = PLATFORM_PATH_SEPARATOR;

constexpr int MAX_TABLE_PIECES = 7;
// Positions probed per table when it is loaded, half with each side to
// move: one probe does not set up every part of a table (a pawn table has
// parts by the leading pawn's file), and 8 threads probing a table whose
// part is not set up crash about one run in three.
constexpr int WARM_SAMPLES = 128;
// Plies without a capture or pawn move after which the game is drawn.
constexpr unsigned FIFTY_MOVE_LIMIT = 100;
// "valcor-syzygy-<process id>-<serial>" in the temporary folder.
const std::string LINK_FOLDER_PREFIX = "valcor-syzygy-";

int largestLoaded = 0;
// The folder of links to the files that passed the checks: the library
// scans a folder by table names and would open a bad file as readily as a
// good one.
fs::path linkFolder;
// The links and the folder, NUL-separated, for removal at a signal to end.
std::vector<char> linkFolderPaths;

void removeLinkFolder() {
    if (linkFolder.empty()) return;
    removeOnTermination(nullptr);
    std::error_code ec;
    fs::remove_all(linkFolder, ec);
    linkFolder.clear();
    linkFolderPaths.clear();
}

// At the program's end, after the engine and its threads: the library lets
// go of its files first, since Windows removes no hard link to a file still mapped.
struct LinkFolderCleanup {
    ~LinkFolderCleanup() {
        if (linkFolder.empty()) return;
        initTables("");
        removeLinkFolder();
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
    return tableFileFault(file.string(), file.stem().string(), wdl);
}

// The process id in a link folder's name, or 0 when the name is none.
long linkFolderOwner(const std::string& name) {
    if (name.compare(0, LINK_FOLDER_PREFIX.size(), LINK_FOLDER_PREFIX) != 0) return 0;
    const std::string rest = name.substr(LINK_FOLDER_PREFIX.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || dash + 1 == rest.size()) return 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
    }
    return std::strtol(rest.c_str(), nullptr, 10);
}

// Link folders left by engines that crashed or were killed: their process
// is gone, so nothing reads them any more.
void removeStaleLinkFolders(const fs::path& base) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(base, ec), done; !ec && it != done; it.increment(ec)) {
        const long owner = linkFolderOwner(it->path().filename().string());
        if (owner != 0 && owner != processId() && !processRunning(owner) && it->is_directory(ec)) {
            stale.push_back(it->path());
        }
    }
    for (const fs::path& folder : stale) fs::remove_all(folder, ec);
}

fs::path makeLinkFolder() {
    // Without a temporary folder the tables are read from their own folders.
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    removeStaleLinkFolders(base);
    static int serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / (LINK_FOLDER_PREFIX + std::to_string(processId()) + "-" + std::to_string(serial++));
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    return {};
}

// A link to file in the link folder: a symbolic link, else (Windows without
// the right to make one) a hard link, which needs the same volume.
bool linkTable(const fs::path& file) {
    const fs::path link = linkFolder / file.filename();
    std::error_code ec;
    fs::create_symlink(file, link, ec);
    if (!ec) return true;
    fs::create_hard_link(file, link, ec);
    return !ec;
}

void unload() {
    if (largestLoaded > 0 || !linkFolder.empty()) initTables("");
    largestLoaded = 0;
    tablebasePieces = 0;
    removeLinkFolder();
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

void setTablebaseProbeLimit(int pieces) { tablebasePieces = largestLoaded < pieces ? largestLoaded : pieces; }

TablebaseLoad loadTablebases(const std::string& path, int probeLimit) {
    TablebaseLoad load;
    unload();
    if (path.empty()) return load;

    // The files that pass, by name: the first folder that has a name gives it.
    struct Folder {
        std::string name;
        bool clean = true;  // no bad table file in it
        bool needed = false;
    };
    std::vector<Folder> folders;
    std::set<std::string> taken;
    std::vector<std::pair<fs::path, std::size_t>> good;  // with the folder it came from
    for (const std::string& folder : splitTablePath(path, PATH_SEPARATOR)) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            load.bad.push_back(echoText(folder) + " is no folder");
            continue;
        }
        folders.push_back(Folder{folder});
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
                folders.back().clean = false;
                continue;
            }
            taken.insert(name);
            good.emplace_back(fs::absolute(file, ec), folders.size() - 1);
        }
    }
    if (good.empty()) return load;

    // Each file is linked from the link folder; one that cannot be (no
    // links on this system or volume) is read from its own folder, when no
    // bad file lies beside it there.
    linkFolder = makeLinkFolder();
    auto addPath = [](const std::string& name) {
        linkFolderPaths.insert(linkFolderPaths.end(), name.c_str(), name.c_str() + name.size() + 1);
    };
    std::vector<fs::path> tables;
    for (const auto& [file, from] : good) {
        if (!linkFolder.empty() && linkTable(file)) {
            addPath((linkFolder / file.filename()).string());
            tables.push_back(file);
        } else if (folders[from].clean) {
            folders[from].needed = true;
            tables.push_back(file);
        } else {
            load.bad.push_back(file.string() + " cannot be linked away from the bad files beside it");
        }
    }
    std::string libraryPath;
    if (!linkFolderPaths.empty()) {
        addPath(linkFolder.string());
        linkFolderPaths.push_back('\0');
        removeOnTermination(linkFolderPaths.data());
        libraryPath = linkFolder.string();
    } else {
        removeLinkFolder();
    }
    for (const Folder& folder : folders) {
        if (!folder.needed) continue;
        if (!libraryPath.empty()) libraryPath += PATH_SEPARATOR;
        libraryPath += folder.name;
    }
    if (tables.empty() || !initTables(libraryPath.c_str())) return load;
    largestLoaded = static_cast<int>(TB_LARGEST);

    // One probe per table on this thread: the library sets a table up on
    // its first probe without a lock.
    for (const fs::path& file : tables) {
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
    setTablebaseProbeLimit(probeLimit);
    return load;
}

TableResult probeWdl(const Position& pos) { return resultOf(probeWdlRaw(pos)); }

bool probeRoot(const Position& pos, int halfmoves, bool rule50Counts, RootTableMoves& out) {
    out = RootTableMoves{};
    const int limit = tablebasePieces;
    if (limit == 0 || popCount(pos.occupancy[WHITE] | pos.occupancy[BLACK]) > limit) return false;
    if (pos.castlingRights() != 0 || pos.chess960) return false;
    // The library's checks would abort on a position whose side not to move is in check.
    if (pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1)) return false;
    unsigned results[TB_MAX_MOVES];
    std::lock_guard<std::mutex> lock(probeLock);
    // Without the fifty-move rule the counter does not matter.
    const unsigned rule50 = halfmoves < 0 || !rule50Counts ? 0u : static_cast<unsigned>(halfmoves);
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
    // A distance of 1 is a capture, a pawn move or a mate, and exact.
    out.atFiftyMoveEdge = rule50 != 0 && (best == TB_WIN || best == TB_LOSS) && target > 1 &&
                          target + rule50 == FIFTY_MOVE_LIMIT;
    return true;
}

#endif

// ---------------------------------------------------------------------------
// The tables at the root

void RootTables::setPath(const std::string& path, int probeLimit) {
    const TablebaseLoad load = loadTablebases(path, probeLimit);
    // A path of many bad folders is answered in one line.
    if (load.bad.size() == 1) {
        sendText("info string Syzygy: %s, passed over\n", load.bad[0].c_str());
    } else if (load.bad.size() > 1) {
        sendText("info string Syzygy: %s, passed over, and %lld more\n", load.bad[0].c_str(),
                 static_cast<long long>(load.bad.size() - 1));
    }
    if (path.empty()) {
        note.clear();
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "info string Syzygy: %d tables found (%d with distances), up to %d pieces\n",
                  load.wdlTables, load.dtzTables, load.largest);
    note = text;
}

std::string RootTables::takeNote() {
    std::string said;
    said.swap(note);
    return said;
}

void RootTables::probe(const Position& pos, int halfmoves, bool rule50, std::vector<Move>& searchMoves,
                       bool report) {
    known = false;
    atEdge = false;
    positionsRead = 0;
    if (tablebasesLargest() == 0) return;
    RootTableMoves ranked;
    if (!probeRoot(pos, halfmoves, rule50, ranked)) return;
    // Every legal move's position was read from the tables.
    positionsRead = ranked.legalCount;
    if (ranked.keepCount == 0) return;
    std::vector<Move> kept;
    for (int i = 0; i < ranked.keepCount; ++i) {
        const Move move = ranked.keep[i];
        if (searchMoves.empty() || containsMove(searchMoves, move)) kept.push_back(move);
    }
    // searchmoves that the tables would all refuse are searched as given.
    if (kept.empty()) return;
    searchMoves = kept;
    known = true;
    result = ranked.result;
    atEdge = ranked.atFiftyMoveEdge;
    // At the edge the moves kept are the only ones that may win (that may
    // save the game), but the result may be the draw: 0 unless the search
    // finds the mate in time.
    verdictScore = atEdge ? 0 : tableScore(ranked.result, 0, rule50);
    if (!report) return;
    static const char* const names[] = {"loss", "loss spoilt by the fifty-move rule", "draw",
                                        "win spoilt by the fifty-move rule", "win"};
    const char* name = names[static_cast<int>(ranked.result)];
    if (atEdge) {
        name = ranked.result == TableResult::Win ? "win or draw on the fifty-move limit"
                                                 : "loss or draw on the fifty-move limit";
    }
    sendText("info string Syzygy: %s, %d of %d moves kept\n", name, ranked.keepCount, ranked.legalCount);
}

int RootTables::depthLimit(int depth) const {
    if (!known || atEdge) return depth;
    return depth == 0 || depth > TABLE_ROOT_DEPTH ? TABLE_ROOT_DEPTH : depth;
}

bool RootTables::showsMate(int plies, int halfmoves, bool rule50) const {
    if (!rule50) return true;
    const bool trueResult = result == TableResult::Win || result == TableResult::Loss;
    return trueResult && halfmoves + plies <= FIFTY_MOVE_PLIES;
}


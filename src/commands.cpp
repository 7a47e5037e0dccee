// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tools: bench, perft and eval, built on the engine's public
// interfaces.
#include "commands.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval.h"
#include "io.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "text.h"

// ---------------------------------------------------------------------------
// Bench

namespace {

// Openings, middle games and endings, some with mates and promotions.
const char* const benchPositions[] = {
    // Openings
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 4 6",
    "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6",
    "rnbq1rk1/ppp1bpp1/4pn1p/3p2B1/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 7",
    "rnbq1rk1/ppp2pbp/3p1np1/4p3/2PPP3/2N2N2/PP2BPPP/R1BQK2R w KQ - 0 7",
    "rnbqk2r/pp2nppp/4p3/2ppP3/3P4/P1P5/2P2PPP/R1BQKBNR w KQkq - 1 7",
    "rn1qkbnr/pp2ppp1/2p3bp/8/3P3P/6N1/PPP2PP1/R1BQKBNR w KQkq - 0 7",
    "r1bqkb1r/ppp2ppp/2n5/3np3/8/2N2NP1/PP1PPP1P/R1BQKB1R w KQkq - 0 6",
    "r1bqk2r/pppp1ppp/2n2n2/8/1bBPP3/5N2/PP3PPP/RNBQK2R w KQkq - 1 7",
    "rnb1kb1r/pp2pppp/2p2n2/q7/3P4/2N2N2/PPP2PPP/R1BQKB1R w KQkq - 0 6",
    // Middle games
    "r1b2rk1/2q1bppp/p2p1n2/npp1p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 12",
    "r1bq1rk1/pp2ppbp/2n2np1/3p4/3NP3/2N1BP2/PPPQ2PP/2KR1B1R w - - 0 10",
    "r2q1rk1/pbpn1ppp/1p1ppn2/6B1/2PP4/P1Q1PP2/1P4PP/R3KBNR w KQ - 1 10",
    "r1bqk2r/ppp1bppp/8/3p4/1nPPn3/3B1N2/PP3PPP/RNBQ1RK1 w kq - 1 9",
    "rn1q1rk1/pp3ppp/2p1p3/5b2/PbBPn3/2N1PN2/1P2QPPP/R1B2RK1 w - - 5 10",
    "rnbqk2r/ppp2p1p/3b1n2/3PN3/2B2ppP/8/PPPP2P1/RNBQK2R w KQkq - 1 8",
    "r1bq1rk1/pp2npbp/2npp1p1/2p5/4PP2/2NP1NP1/PPP3BP/R1BQ1RK1 w - - 4 9",
    "r1bqr1k1/bpp2pp1/p1np1n1p/4p3/4P3/1BPP1N1P/PP1N1PP1/R1BQR1K1 w - - 2 11",
    "r2q1rk1/3nppbp/3p1np1/2pP4/4P3/2N2NP1/PP3PKP/R1BQ3R w - - 3 12",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    // Endings
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1",
    "8/5k2/4b3/2p1P3/2P5/3B4/5K2/8 w - - 0 1",
    "8/5pk1/6p1/3n4/8/5NP1/5PK1/8 w - - 0 1",
    "3r4/pp3pkp/6p1/8/8/6P1/PP3PKP/3R4 w - - 0 1",
    "8/8/1p1k4/1P6/2PK4/8/8/8 w - - 0 1",
    "8/pp4pp/2k5/8/8/2K5/PP4PP/8 w - - 0 1",
    "8/6k1/5pp1/8/8/1Q4P1/5PK1/q7 w - - 0 1",
    "8/8/8/4k3/8/4K3/2B5/r3R3 w - - 0 1",
    "6k1/1R6/8/8/8/7P/5PPK/r7 w - - 0 1",
    "8/8/8/3k4/8/8/8/2Q1K3 w - - 0 1",
    "8/8/8/1k6/8/2K5/8/7R w - - 0 1",
    // Mates and promotions
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "r5rk/6pp/7N/8/8/8/1Q6/6K1 w - - 0 1",
    "2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1",
    "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
    "8/P7/8/8/8/8/6k1/4K3 w - - 0 1",
    "8/1P4k1/8/8/8/8/6p1/1K6 w - - 0 1",
};

// The depth is used when the command line gives none. A change to it or to the hash size below
// changes the node total, so totals compare only between runs with equal values.
constexpr int BENCH_DEPTH = 8;
constexpr int BENCH_HASH_MB = 16;

}  // namespace

// Borrows the caller's engine: saves two of its settings, searches each position in turn, adds up
// the node counts and puts the two settings back. Returns 2 for a bad depth, before the engine is
// touched, and 0 otherwise.
int runBench(SearchEngine& engine, int argc, char** argv) {
    int depth = BENCH_DEPTH;
    if (argc > 0) {
        long given = 0;
        // The upper bound is the one at which the engine's deepening loop stops by itself. The
        // range check also makes the later cast from long to int lossless.
        if (!readWholeNumber(argv[0], 1, MAX_ITERATIONS, given)) {
            std::fprintf(stderr, "bench: the depth must be a whole number from 1 to %d, not '%s'\n", MAX_ITERATIONS,
                         argv[0]);
            return 2;
        }
        depth = static_cast<int>(given);
    }
    // The thread count is read more leniently than the depth: zero, a negative number or a word
    // without leading digits leaves one thread, and a number above MAX_THREADS is cut to it.
    int threads = 1;
    if (argc > 1) {
        int given = std::atoi(argv[1]);
        if (given > 0) threads = given > MAX_THREADS ? MAX_THREADS : given;
    }
    const int count = static_cast<int>(sizeof(benchPositions) / sizeof(benchPositions[0]));

    // Only these two fields are saved and restored. The table size and thread count set below stay
    // in force after the return.
    const bool output = engine.outputEnabled;
    SearchInput* const input = engine.input;
    engine.outputEnabled = false;
    // With no input the engine's poll does not listen for commands during a search, so nothing
    // typed can cut a bench search short and change its count.
    engine.input = nullptr;
    engine.resizeTable(BENCH_HASH_MB);
    // The engine returns the count it really has, which is 1 when no helper could be started. The
    // note about the signature further down relies on that value, not on the one asked for.
    threads = engine.setThreadCount(threads);

    SearchLimits limits;
    limits.depth = depth;
    std::int64_t totalNodes = 0;
    const std::int64_t start = SearchEngine::clockMs();
    for (int i = 0; i < count; ++i) {
        // Emptying the table and the killers before each search keeps entries from one position
        // out of the next one's node count. This has to come before go, which searches with
        // whatever the table holds.
        engine.clearTable();
        engine.newGame();
        if (!engine.game.setPosition(benchPositions[i])) {
            sendText("info string bench position %d refused\n", i + 1);
        }
        const std::int64_t searchStart = SearchEngine::clockMs();
        // With output off, go returns before it prints "bestmove", but the answer stays in the
        // engine, where bestMoveText picks it up for the row below.
        engine.go(limits);
        const std::int64_t searchTime = SearchEngine::clockMs() - searchStart;
        // The engine reports the nodes of its latest search, so they are fetched before the next
        // go and summed here.
        const std::int64_t nodes = engine.totalNodes();
        totalNodes += nodes;
        sendText("position %2d/%d  bestmove %-6s nodes %lld  time %lld  %s\n", i + 1, count,
                 engine.bestMoveText(), static_cast<long long>(nodes), static_cast<long long>(searchTime),
                 benchPositions[i]);
    }
    // Measured around the whole loop, so it includes clearing the table and printing the rows and
    // can exceed the sum of the times per position.
    std::int64_t elapsed = SearchEngine::clockMs() - start;
    // A run shorter than one clock tick would otherwise divide by zero. As an example of the rate,
    // 500000 nodes in 250 ms give 500000 * 1000 / 250 = 2000000 per second.
    if (elapsed <= 0) elapsed = 1;
    const long long nps = static_cast<long long>(totalNodes * 1000 / elapsed);

    engine.outputEnabled = output;
    engine.input = input;

    sendText("\n===========================\n");
    // Several threads share out the work differently from run to run.
    if (threads > 1) sendText("Threads         : %d, the node count is not a signature\n", threads);
    sendText("Total time (ms) : %lld\n", static_cast<long long>(elapsed));
    sendText("Nodes searched  : %lld\n", static_cast<long long>(totalNodes));
    sendText("Nodes/second    : %lld\n", nps);
    sendText("%lld nodes %lld nps\n", static_cast<long long>(totalNodes), nps);
    return 0;
}

// ---------------------------------------------------------------------------
// Perft

int runPerftCommand(int argc, char** argv) {
    // --chess960, anywhere on the line, asks for Chess960 rules and texts.
    bool chess960 = false;
    // Removes the flag by closing up argv in place; kept never passes i, so no unread word is
    // overwritten. From "5 --chess960 FEN" the words "5 FEN" remain and argc becomes 2. The
    // caller's array is changed.
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--chess960") == 0) chess960 = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (argc < 1) {
        std::fprintf(stderr, "usage: valcor perft DEPTH [FEN] [--chess960]\n");
        return 2;
    }
    long depth = 0;
    if (!readWholeNumber(argv[0], 0, 64, depth)) {
        std::fprintf(stderr, "perft: the depth must be a whole number from 0 to 64\n");
        return 2;
    }
    static Position pos;
    static Position wide;
    // Set before any FEN is read, because the castling field is interpreted according to this
    // flag.
    pos.chess960 = chess960;
    if (argc > 1) {
        if (!pos.setFromFenWords(argc - 1, argv + 1)) {
            std::fprintf(stderr, "perft: unusable FEN: %s\n", Position::lastFenError());
            return 2;
        }
        // A FEN whose castling field reads differently under Chess960 rules
        // (a Shredder letter, a king off e1, a rook off its corner) is a
        // Chess960 position.
        wide.chess960 = true;
        // Reads the same words a second time under Chess960 rules. The words have already passed
        // as a standard FEN, so a failure here just leaves pos as it is.
        if (!chess960 && wide.setFromFenWords(argc - 1, argv + 1) &&
            (wide.castling.chess960Rights || wide.castlingRights() != pos.castlingRights())) {
            // The copy brings the chess960 flag along, so the moves below are also printed in
            // Chess960 form.
            pos = wide;
        }
    } else if (chess960) {
        pos.setFromFen(START_FEN);
    }
    std::uint64_t total = 0;
    if (depth > 0) {
        MoveList list;
        generateMoves(pos, list);
        for (int i = 0; i < list.count; ++i) {
            const Move m = list.moves[i];
            // The generator may list moves that leave the mover's own king in check. Each is made
            // first and tested afterwards, and the unmake below runs for rejected moves too, so
            // that every move starts from the same root.
            const UndoState undo = pos.makeMove(m);
            if (!pos.moverInCheck()) {
                // The root move has used up one ply, so the subtree is counted one ply shallower.
                std::uint64_t n = perft(pos, static_cast<int>(depth) - 1);
                std::printf("%s: %" PRIu64 "\n", moveToText(m, pos.chess960), n);
                total += n;
            }
            pos.unmakeMove(m, undo);
        }
    } else {
        // At depth 0 there is no root move to list; the position itself is the single leaf.
        total = 1;
    }
    std::printf("\nNodes searched: %" PRIu64 "\n", total);
    return 0;
}

// ---------------------------------------------------------------------------
// The "eval" command

namespace {

void printTermRow(const char* name, int mgValue, int egValue) {
    std::printf("  %-14s %8d %8d\n", name, mgValue, egValue);
}

// Uses the same column widths as printTermRow, so that dashes line up with numbers.
void printSkippedRow(const char* name) { std::printf("  %-14s %8s %8s\n", name, "-", "-"); }

const char* endingName(int ending) {
    switch (ending) {
        case ENDING_BARE_KINGS: return "bare kings, a draw";
        case ENDING_LONE_MINOR: return "a lone minor piece without pawns, a draw";
        case ENDING_KING_PAWN_KING: return "king and pawn against king, scored by rule";
        default: return "none";
    }
}

}  // namespace

int runEvalCommand(int argc, char** argv) {
    // Only "bench" as the sole word selects the speed test; with further words after it, the whole
    // line is read as a FEN.
    if (argc == 1 && std::strcmp(argv[0], "bench") == 0) {
        std::printf("Evaluations per second: %lld\n", benchmarkEvaluate());
        return 0;
    }

    static Position pos;
    if (argc > 0) {
        if (!pos.setFromFenWords(argc, argv)) {
            std::fprintf(stderr, "valcor eval: unusable FEN: %s\n", Position::lastFenError());
            return 2;
        }
    }

    EvalState e;
    // Fills e with the breakdown as well as returning the score, so it must run before the rows
    // are printed. The piece-square values are the exception: they are read from the position.
    const int score = evaluate(pos, e);
    std::printf("Position: %s\n", pos.toFen());
    std::printf("Terms from White's point of view:\n");
    std::printf("  %-14s %8s %8s\n", "Term", "Middle", "End");
    printTermRow("Material", e.materialMg, e.materialEg);
    if (e.ending == ENDING_NONE) {
        printTermRow("Piece-square", pos.pstMg, pos.pstEg);
        printTermRow("Pawns", e.pawnMg, e.pawnEg);
        printTermRow("Knights", e.knightMg, e.knightEg);
        printTermRow("Bishops", e.bishopMg, e.bishopEg);
        printTermRow("Queens", e.queenMg, e.queenEg);
        printTermRow("Rooks", e.rookMg, e.rookEg);
        printTermRow("King shelter", e.shelterMg, e.shelterEg);
        printTermRow("Total", e.accumMg, e.accumEg);
    } else {
        // A special ending is scored without these terms, so they get dashes. The names repeat
        // those of the branch above and must be kept in step with it.
        for (const char* name : {"Piece-square", "Pawns", "Knights", "Bishops", "Queens", "Rooks",
                                 "King shelter"})
            printSkippedRow(name);
    }
    std::printf("Phase: %d of 15 (phase counter %d)\n", e.phase, e.phaseCounter);
    if (e.ending == ENDING_NONE) {
        std::printf("Blended: %d\n", e.blended);
        std::printf("Scale divisor: %d\n", e.divisor);
    } else {
        std::printf("Special ending: %s\n", endingName(e.ending));
        std::printf("Scale divisor: none, the special ending's score is final\n");
    }
    std::printf("Side to move: %s\n", pos.side == WHITE ? "White" : "Black");
    std::printf("Final evaluation: %d\n", score);
    return 0;
}

// ---------------------------------------------------------------------------
// Benchmark

namespace {
// Keeps the compiler from dropping the timed calls.
volatile int benchmarkSink;
}  // namespace

// Times whole batches until at least half a second has passed, then scales the count to one
// second.
long long benchmarkEvaluate() {
    static const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "2r3k1/pp3pp1/4p2p/3pP3/1b1P4/1P3N2/P4PPP/2R3K1 b - - 0 24",
        "8/5pk1/6p1/1p1b4/1P1B4/6P1/5PK1/8 w - - 0 40",
        "6k1/5ppp/8/8/8/8/1P3PPP/6K1 w - - 0 35",
        "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    };
    constexpr int COUNT = sizeof fens / sizeof fens[0];
    static Position positions[COUNT];
    // The FENs are parsed before the clock starts, so only evaluation is timed.
    for (int i = 0; i < COUNT; ++i) positions[i].setFromFen(fens[i]);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long long evaluations = 0;
    int sink = 0;
    long long elapsedNs = 0;
    do {
        // One batch is 1000 rounds over 10 positions, or 10000 evaluations for a single clock
        // reading, which keeps the cost of the clock out of the result.
        for (int round = 0; round < 1000; ++round)
            for (int i = 0; i < COUNT; ++i) sink += evaluate(positions[i]);
        evaluations += 1000LL * COUNT;
        elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    } while (elapsedNs < 500000000LL);
    benchmarkSink = sink;
    // The loop ends only at 500000000 ns or more, so the divisor is never zero. For example,
    // 3000000 evaluations in exactly that time give 6000000 per second.
    return evaluations * 1000000000LL / elapsedNs;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <cstdio>
#include <cstring>

#include "io.h"

namespace {

// Longest text of a line: every move five characters and a space.
constexpr int LINE_TEXT_SIZE = MAX_PATH * 6 + 1;

// The first count moves of the line, single spaces between them.
void lineText(const PrincipalVariation& pv, int count, bool chess960, char* out) {
    // Each separator goes in front of a move, except the first, so the text has no trailing space;
    // a count of 0 gives an empty string.
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out[n++] = ' ';
        // The returned buffer is overwritten by this thread's next call, so the text is copied out
        // before the loop goes round.
        const char* text = moveToText(pv.moves[i], chess960);
        const std::size_t length = std::strlen(text);
        std::memcpy(out + n, text, length);
        n += length;
    }
    out[n] = '\0';
}

}  // namespace

void RootLines::begin(int linesToSearch) {
    searchLines = linesToSearch;
    reportedLine.depth = 0;
    reportedLine.pv.clear();
    // Older entries stay in the arrays; the zero count is what keeps hintFor from using them.
    lineCount = 0;
}

Move RootLines::hintFor(int k, const Move* taken) const {
    Move hint = lineCount > k ? lines[k].move : NO_MOVE;
    for (int i = 0; i < k && hint != NO_MOVE; ++i) {
        // A taken move clears the hint, which also ends the loop.
        if (sameMove(taken[i], hint)) hint = NO_MOVE;
    }
    return hint;
}

void RootLines::settle(int found) {
    // Insertion sort on indices, so whole lines are copied just once, at the end. Scores 30, 50,
    // 50 give the order 1, 2, 0. found must not exceed MAX_MULTI_PV.
    int order[MAX_MULTI_PV];
    for (int i = 0; i < found; ++i) {
        int j = i;
        // The strict comparison is what leaves equal scores in their order.
        while (j > 0 && pendingLines[order[j - 1]].score < pendingLines[i].score) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    for (int i = 0; i < found; ++i) lines[i] = pendingLines[order[i]];
    lineCount = found;
}

int printableLength(const PrincipalVariation& pv, const Position& root, int halfmoves) {
    const int moves = pv.length;
    // The clock grows by one ply at most per move: only a line this long
    // can reach the fifty-move rule.
    if (halfmoves + moves - 1 < FIFTY_MOVE_PLIES) return moves;
    Position walk = root;
    int clock = halfmoves;
    for (int i = 0; i < moves; ++i) {
        // The first move is kept even when the root's counter has already reached the limit. From
        // a counter one below it, a quiet first move reaches the limit and the result is 1.
        if (i > 0 && clock >= FIFTY_MOVE_PLIES) return i;  // the game ends before this move
        const Move m = pv.moves[i];
        clock = moveCaptured(m) != 0 || movePiece(m) == PAWN ? 0 : clock + 1;
        walk.makeMove(m);
    }
    return moves;
}

void sendInfoLine(const RootLine& line, int multipvIndex, const InfoCounters& counters, const LineContext& context) {
    // Relies on elapsedMs being at least 1; multiplying first keeps the precision of short
    // searches.
    const std::int64_t nps = counters.nodes * 1000 / counters.elapsedMs;
    const char* kind = "cp";
    int value = line.score;
    const bool mateScore = line.score > MATE_REPORT_BOUND || line.score < -MATE_REPORT_BOUND;
    const int matePlies = MATE_SCORE - 1 - (line.score < 0 ? -line.score : line.score);
    // The tables' score replaces a mate they do not let through as well as an ordinary score, and
    // is sent as "cp".
    if (context.tables.decided() && (!mateScore || !context.tables.showsMate(matePlies, context.halfmoves, context.rule50))) {
        value = context.tables.score();
    } else if (line.score > MATE_REPORT_BOUND && line.score != MATE_SCORE) {
        kind = "mate";
        // Plies become moves: MATE_SCORE - 4 has matePlies 3 and prints mate 2.
        value = (MATE_SCORE - line.score) / 2;
    } else if (line.score < -MATE_REPORT_BOUND && line.score != -MATE_SCORE) {
        kind = "mate";
        // The minus applies before the division, which truncates toward zero: -MATE_SCORE + 3
        // gives -3 / 2, so mate -1.
        value = -(line.score + MATE_SCORE) / 2;
    }
    char variation[LINE_TEXT_SIZE];
    lineText(line.pv, printableLength(line.pv, context.root, context.halfmoves), context.root.chess960, variation);
    // Without tables the line is as it always was.
    char hits[40] = "";
    if (counters.tablesLoaded) {
        // The leading space belongs to this text because the format below puts it straight after
        // hashfull.
        std::snprintf(hits, sizeof hits, " tbhits %lld", static_cast<long long>(counters.tableHits));
    }
    sendText("info depth %d seldepth %d multipv %d score %s %d nodes %lld nps %lld hashfull %d%s time %lld pv %s\n",
             line.depth, line.selDepth, multipvIndex, kind, value, static_cast<long long>(counters.nodes),
             static_cast<long long>(nps), counters.hashfull, hits, static_cast<long long>(counters.elapsedMs),
             variation);
}

void sendCountersLine(const InfoCounters& counters) {
    sendText("info nodes %lld nps %lld hashfull %d time %lld\n", static_cast<long long>(counters.nodes),
             static_cast<long long>(counters.nodes * 1000 / counters.elapsedMs), counters.hashfull,
             static_cast<long long>(counters.elapsedMs));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What a search shows the front end: its root lines (one, or with MultiPV
// several, best first) and the "info" line of each, with the counters of
// the search as they stand.
#pragma once

#include <cstdint>

#include "position.h"
#include "search.h"
#include "tablebase.h"

// A root line as reported: its first move, its score, the iteration and the
// selective depth it comes from and its variation. depth 0 means no line.
struct RootLine {
    Move move;
    int score;
    int depth;
    int selDepth;
    PrincipalVariation pv;
};

// The root lines of one search. With one line, reported is the line the
// bestmove comes from (the last one sent); with several, the lines of the
// last completed iteration, best first, and the pending ones of the
// iteration under way.
class RootLines {
public:
    // A new search, which searches this many lines (0 before it knows).
    void begin(int linesToSearch);
    int wanted() const { return searchLines; }
    bool several() const { return searchLines > 1; }
    RootLine& reported() { return reportedLine; }
    const RootLine& reported() const { return reportedLine; }
    // The completed iteration's lines, best first.
    int count() const { return lineCount; }
    const RootLine& line(int index) const { return lines[index]; }
    // Line k of the iteration under way.
    RootLine& pending(int k) { return pendingLines[k]; }
    // The move that began line k in the last iteration, unless one of the
    // k lines taken already begins with it: it is searched first.
    Move hintFor(int k, const Move* taken) const;
    // The first found lines of the iteration under way become the lines,
    // best first; equal scores keep the order in which they were found.
    void settle(int found);

private:
    int searchLines = 0;
    RootLine reportedLine{};
    RootLine lines[MAX_MULTI_PV]{};
    int lineCount = 0;
    RootLine pendingLines[MAX_MULTI_PV]{};
};

// The search's numbers that an info line carries beside its line.
struct InfoCounters {
    std::int64_t nodes;
    std::int64_t elapsedMs;     // at least 1
    int hashfull;
    bool tablesLoaded;          // tbhits is shown only with tables
    std::int64_t tableHits;
};

// What stands behind a line: the root's position and fifty-move counter,
// and the tables' verdict on it.
struct LineContext {
    const Position& root;
    int halfmoves;
    const RootTables& tables;
    bool rule50;
};

// Moves of the line that are sent: none after the game would be drawn by the
// fifty-move rule.
int printableLength(const PrincipalVariation& pv, const Position& root, int halfmoves);

// "info depth D seldepth S multipv K score cp X nodes N nps P hashfull H time T pv ...":
// a root the tables decide reports their score unless the search has seen a
// mate that may be shown.
void sendInfoLine(const RootLine& line, int multipvIndex, const InfoCounters& counters, const LineContext& context);
// The counters alone, when no line was found.
void sendCountersLine(const InfoCounters& counters);

// SPDX-License-Identifier: GPL-3.0-or-later
// The iterative-deepening driver, MultiPV, the info lines and "bestmove".
#include "engine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

namespace {

// Longest text of a line: every move five characters and a space.
constexpr int LINE_TEXT_SIZE = MAX_PATH * 6 + 1;

// The first count moves of the line, single spaces between them.
void lineText(const PrincipalVariation& pv, int count, bool chess960, char* out) {
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out[n++] = ' ';
        const char* text = moveToText(pv.moves[i], chess960);
        const std::size_t length = std::strlen(text);
        std::memcpy(out + n, text, length);
        n += length;
    }
    out[n] = '\0';
}

}  // namespace

SearchEngine::SearchEngine()
    : game(), readyToSearch(false), settings(), outputEnabled(true), input(nullptr), books(),
      rootTables(), sharedTable(DEFAULT_HASH_MB), main(sharedTable, *this), pool(), currentLimits(), startTime(0),
      timeLimit(0), ponderTimeLimit(0), waitForStop(false), ponderPending(false), request(SearchRequest::None),
      searchLines(0), reported{}, lines{}, lineCount(0), pendingLines{}, levelPlay(),
      helpersInSearch(false), chosenLine(0), answer(NO_MOVE), score(0),
      depthCompleted(0), answerText{} {}

// The helpers stop before the table they use goes.
SearchEngine::~SearchEngine() { pool.reset(); }

int SearchEngine::resizeTable(int sizeMegabytes) {
    waitForHelpers();
    main.killers.clear();
    if (pool) pool->clearKillers();
    return sharedTable.resize(sizeMegabytes);
}

int SearchEngine::clearTable() {
    waitForHelpers();
    main.killers.clear();
    if (pool) pool->clearKillers();
    return sharedTable.clear();
}

int SearchEngine::setThreadCount(int count) {
    if (count < 1) count = 1;
    if (count > MAX_THREADS) count = MAX_THREADS;
    if (count == threadCount()) return count;
    main.shareBusyMoves(nullptr);
    helpersInSearch = false;
    pool.reset();
    if (count > 1) {
        pool.reset(new SearchPool(sharedTable, count - 1));
        if (pool->helperCount() == 0) pool.reset();
    }
    if (pool) main.shareBusyMoves(pool->busyMoves());
    return threadCount();
}

int SearchEngine::threadCount() const { return pool ? pool->helperCount() + 1 : 1; }

// Helpers that sat out a search still hold the counts of the last one they
// searched: only a search they take part in counts them.
std::int64_t SearchEngine::totalNodes() const {
    return helpersInSearch ? main.nodes + pool->helperNodes() : main.nodes;
}

std::int64_t SearchEngine::totalTableHits() const {
    const std::int64_t searched =
        helpersInSearch ? main.tableHitCount() + pool->helperTableHits() : main.tableHitCount();
    return rootTables.hits() + searched;
}

// ---------------------------------------------------------------------------
// Opening book and endgame tables

void SearchEngine::setBookFile(const std::string& path) { books.setFile(path); }

Move SearchEngine::bookMoveFor(const SearchLimits& l) {
    // The book answers only a plain "go" of a standard game.
    if (!settings.ownBook || l.infinite || l.ponder || !l.searchMoves.empty() || game.position.chess960) return NO_MOVE;
    return books.choose(game.position, settings.bookVariety, outputEnabled);
}

void SearchEngine::setTableProbeLimit(int pieces) {
    // The node search reads the probe's piece count at every node.
    waitForHelpers();
    settings.tables.probeLimit = pieces;
    setTablebaseProbeLimit(pieces);
}

void SearchEngine::setTablebasePath(const std::string& path) {
    waitForHelpers();
    rootTables.setPath(path, settings.tables.probeLimit);
}

void SearchEngine::probeRootTables() {
    // The root probe is not safe beside other threads' probes.
    if (tablebasesLargest() != 0) waitForHelpers();
    rootTables.probe(game.position, game.halfmoves, settings.tables.rule50, currentLimits.searchMoves, outputEnabled);
}

int SearchEngine::searchDepthLimit() const { return rootTables.depthLimit(currentLimits.depth); }

bool SearchEngine::tableRootShowsMate(int lineScore) const {
    const int plies = MATE_SCORE - 1 - (lineScore < 0 ? -lineScore : lineScore);
    return rootTables.showsMate(plies, game.halfmoves, settings.tables.rule50);
}

const char* SearchEngine::bestMoveText() const {
    if (answer == NO_MOVE) return "0000";
    std::strncpy(answerText, moveToText(answer, game.position.chess960), MOVE_TEXT_SIZE - 1);
    answerText[MOVE_TEXT_SIZE - 1] = '\0';
    return answerText;
}

// ---------------------------------------------------------------------------
// Talking with the running search

void SearchEngine::onPoll() {
    if (timeLimit != 0 && clockMs() - startTime > timeLimit) {
        main.stopping = true;
        return;
    }
    main.nodesAtLastPoll = main.nodes;
    if (helpersInSearch) {
        // A node limit counts the nodes of every thread; a helper that has
        // completed the last iteration has the answer.
        if ((main.nodeLimit != INT64_MAX && totalNodes() >= main.nodeLimit) || pool->limitReached()) {
            main.stopping = true;
            return;
        }
    }
    if (input) input->listen(*this, false);
}

void SearchEngine::onRootMove(int rootScoreNow, const PrincipalVariation& pv, Move move) {
    printInfo(rootScoreNow, pv);
    answer = move;
}

std::int64_t SearchEngine::helperDeadline() const {
    if (timeLimit == 0) return 0;
    // The share is of the move's own time, not of the time spent pondering
    // before "ponderhit".
    return startTime + timeLimit - currentLimits.moveTime * HELPER_EARLY_STOP_PERCENT / 100;
}

void SearchEngine::ponderHit() {
    if (!ponderPending) return;
    ponderPending = false;
    waitForStop = false;
    // The clock for this move runs from now on.
    if (ponderTimeLimit > 0) {
        timeLimit = clockMs() - startTime + ponderTimeLimit;
        if (pool) pool->setDeadline(helperDeadline());
    }
}

// ---------------------------------------------------------------------------
// Driver

void SearchEngine::go(const SearchLimits& searchLimits) {
    currentLimits = searchLimits;
    if (currentLimits.clock.clockGiven || currentLimits.clock.moveTimeGiven) {
        const int reserve = currentLimits.moveOverheadMs + oversubscriptionReserveMs(threadCount(), processors);
        currentLimits.moveTime = allocateTime(currentLimits.clock, reserve);
    }
    const SearchLimits& l = currentLimits;
    waitForStop = l.infinite || l.ponder;
    ponderPending = l.ponder;
    ponderTimeLimit = l.ponder && !l.infinite ? l.moveTime : 0;
    timeLimit = l.infinite || l.ponder ? 0 : l.moveTime;
    if (!readyToSearch) return;
    request = SearchRequest::None;
    helpersInSearch = false;
    chosenLine = 0;
    levelPlay.begin(settings.strength.limited, settings.strength.elo, currentLimits.depth, currentLimits.nodes,
                    currentLimits.multiPv);
    if (levelPlay.active() && outputEnabled) {
        char note[160];
        levelPlay.describe(note, sizeof note);
        sendText("info string %s\n", note);
    }
    if (outputEnabled) {
        const std::string tableNote = rootTables.takeNote();
        if (!tableNote.empty()) sendText("%s", tableNote.c_str());
    }
    const Move fromBook = bookMoveFor(currentLimits);
    if (fromBook != NO_MOVE) {
        answerFromBook(fromBook);
        return;
    }
    iterate();
    // "go infinite" and "go ponder" answer only once told to.
    while (waitForStop && !stopRequested() && input) input->listen(*this, true);
    if (!outputEnabled) return;
    // A root without moves has said all in its one line.
    if (searchLines > 0) sendFinalInfo();
    // The reply that the line expects, for the GUI to ponder on.
    const char* best = bestMoveText();
    if (settings.ponder && searchLines > 0) {
        const RootLine& source = searchLines > 1 && lineCount > 0 ? lines[chosenLine] : reported;
        const bool chess960 = game.position.chess960;
        if (printableLength(source.pv) >= 2 && std::strcmp(moveToText(source.pv.moves[0], chess960), best) == 0) {
            sendText("bestmove %s ponder %s\n", best, moveToText(source.pv.moves[1], chess960));
            return;
        }
    }
    sendText("bestmove %s\n", best);
}

// A book move is played as the book says, after a search of that move
// alone, a few milliseconds long, so that its answer carries a score and a
// line as every other does: GUIs and match managers read the score of the
// last info line. The limits of "go" still bound it.
void SearchEngine::answerFromBook(Move move) {
    currentLimits.searchMoves.assign(1, move);
    currentLimits.multiPv = 1;
    if (currentLimits.depth == 0 || currentLimits.depth > BOOK_SEARCH_DEPTH) currentLimits.depth = BOOK_SEARCH_DEPTH;
    if (currentLimits.nodes == 0 || currentLimits.nodes > BOOK_SEARCH_NODES) currentLimits.nodes = BOOK_SEARCH_NODES;
    iterate();
    main.rootBestMove = move;
    answer = move;
    if (!outputEnabled) return;
    if (searchLines > 0) sendFinalInfo();
    sendText("info string book move %s\n", moveToText(move, false));
    sendText("bestmove %s\n", bestMoveText());
}

int SearchEngine::chooseWeakenedLine() {
    int scores[MAX_MULTI_PV];
    for (int i = 0; i < lineCount; ++i) scores[i] = lines[i].score;
    return levelPlay.chooseLine(scores, lineCount, settings.strength.seed, game.position.key());
}

bool SearchEngine::isSearchMove(Move move) const {
    for (Move m : currentLimits.searchMoves) {
        if (sameMove(m, move)) return true;
    }
    return false;
}

void SearchEngine::iterate() {
    startTime = clockMs();
    score = 0;
    depthCompleted = 0;
    reported.depth = 0;
    reported.pv.clear();
    lineCount = 0;
    searchLines = 0;
    probeRootTables();
    const std::int64_t nodeCap = currentLimits.nodes > 0 ? currentLimits.nodes : INT64_MAX;
    main.prepare(game.position, game.history, currentLimits.searchMoves, nodeCap, settings.tables);

    // The fallback answer is the first legal root move; the number of legal
    // moves bounds the lines to search.
    const Position& root = main.searchPos;
    MoveList rootList;
    generateMoves(root, rootList);
    Position probe = root;
    Move firstLegal = NO_MOVE;
    int legalRootMoves = 0;
    for (int i = 0; i < rootList.count; ++i) {
        Move m = rootList.moves[i];
        if (!currentLimits.searchMoves.empty() && !isSearchMove(m)) continue;
        if (!probe.isLegal(m)) continue;
        if (firstLegal == NO_MOVE) firstLegal = m;
        ++legalRootMoves;
    }
    if (firstLegal == NO_MOVE) {
        if (outputEnabled) {
            sendText(root.inCheck() ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n");
        }
        answer = NO_MOVE;
        score = root.inCheck() ? matedAt(0) : 0;
        return;
    }
    answer = firstLegal;
    searchLines = currentLimits.multiPv < legalRootMoves ? currentLimits.multiPv : legalRootMoves;
    if (searchLines < 1) searchLines = 1;

    // Several lines are searched by the main thread alone: the helpers know
    // nothing of the lines already taken. So is a level, and exactly as with
    // one thread (not deferring moves to helpers that are not there): its
    // budget is one thread's work of a few milliseconds, and a seed replays
    // its games at every Threads setting.
    const bool levelOnOneThread = levelPlay.budgeted();
    const bool parallel = pool && searchLines == 1 && !levelOnOneThread;
    waitForHelpers();
    helpersInSearch = parallel;
    main.shareBusyMoves(pool && !levelOnOneThread ? pool->busyMoves() : nullptr);
    sharedTable.newSearch((settings.reuseHash || settings.analyseMode) && !levelPlay.active());
    if (parallel) {
        pool->start(main.searchPos, game.history, currentLimits.searchMoves, settings.tables, searchDepthLimit(),
                    helperDeadline());
    }
    deepen(parallel);
    // The helpers unwind on their own; the answer takes the deepest
    // iteration any of them has completed by now.
    if (parallel) {
        pool->stop();
        adoptHelperResult();
    }
}

// A helper that completed a deeper iteration than the main thread gives the
// answer, and its line is reported as the last one.
void SearchEngine::adoptHelperResult() {
    SearchPool::Result result;
    if (!pool->deeperResult(depthCompleted, result) || result.move == NO_MOVE) return;
    main.iterationDepth = result.depth;
    main.selDepth = result.selDepth;
    depthCompleted = result.depth;
    score = result.score;
    main.rootBestMove = result.move;
    answer = result.move;
    printInfo(result.score, result.pv);
}

void SearchEngine::deepen(bool parallel) {
    PrincipalVariation rootPv;
    rootPv.clear();
    int nearMate = 0;
    const int depthLimit = searchDepthLimit();
    main.iterationDepth = 1;
    for (;;) {
        // The first iteration always runs.
        if (main.iterationDepth > 1) {
            if (timeLimit != 0 && clockMs() - startTime > timeLimit) break;
            if (depthLimit != 0 && main.iterationDepth > depthLimit) break;
            if (main.iterationDepth > MAX_ITERATIONS) break;
            if (levelPlay.nodeBudget() != 0 && totalNodes() >= levelPlay.nodeBudget()) break;
            main.selDepth = 0;
            if (main.iterationDepth > 5 && outputEnabled) sendText("info depth %d\n", main.iterationDepth);
        }
        if (parallel) pool->announceMainDepth(main.iterationDepth);
        const int iterationScore = main.searchRoot(main.iterationDepth, rootPv);
        if (main.stopping) break;
        if (searchLines > 1) {
            if (!searchFurtherLines(iterationScore, rootPv)) break;
        } else {
            printInfo(iterationScore, rootPv);
        }
        score = iterationScore;
        depthCompleted = main.iterationDepth;
        rootPv.clear();
        // The first iteration does not count towards the mate counter.
        if (main.iterationDepth > 1) {
            const int distance = MATE_SCORE - (iterationScore < 0 ? -iterationScore : iterationScore);
            if (distance >= 1 && distance <= NEAR_MATE_PLIES) nearMate += 1;
            if (timeLimit != 0 && nearMate > 4) break;
        }
        main.iterationDepth += 1;
        if (main.stopping) break;
    }

    // Several lines answer with the best of the last completed iteration:
    // the part of an interrupted one is not comparable line by line.
    main.excludeRootMoves(nullptr, 0);
    if (searchLines > 1 && lineCount > 0) {
        if (levelPlay.active()) chosenLine = chooseWeakenedLine();
        main.rootBestMove = lines[chosenLine].move;
        answer = lines[chosenLine].move;
        score = lines[chosenLine].score;
    }
}

bool SearchEngine::searchFurtherLines(int firstScore, const PrincipalVariation& firstPv) {
    RootLine& first = pendingLines[0];
    first.move = main.rootBestMove;
    first.score = firstScore;
    first.depth = main.iterationDepth;
    first.selDepth = main.selDepth;
    first.pv = firstPv;
    Move taken[MAX_MULTI_PV];
    int found = 1;
    for (int k = 1; k < searchLines; ++k) {
        taken[k - 1] = pendingLines[k - 1].move;
        main.excludeRootMoves(taken, k);
        // The move that began this line in the last iteration goes first,
        // if no earlier line has taken it.
        Move hint = lineCount > k ? lines[k].move : NO_MOVE;
        for (int i = 0; i < k && hint != NO_MOVE; ++i) {
            if (sameMove(taken[i], hint)) hint = NO_MOVE;
        }
        main.rootBestMove = hint;
        PrincipalVariation pv;
        pv.clear();
        const int s = main.searchRoot(main.iterationDepth, pv);
        if (main.stopping) return false;
        if (pv.length == 0) break;  // no move left for this line
        RootLine& line = pendingLines[k];
        line.move = main.rootBestMove;
        line.score = s;
        line.depth = main.iterationDepth;
        line.selDepth = main.selDepth;
        line.pv = pv;
        found = k + 1;
    }
    main.excludeRootMoves(nullptr, 0);

    // Best first; equal scores keep the order in which they were found.
    int order[MAX_MULTI_PV];
    for (int i = 0; i < found; ++i) {
        int j = i;
        while (j > 0 && pendingLines[order[j - 1]].score < pendingLines[i].score) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    for (int i = 0; i < found; ++i) lines[i] = pendingLines[order[i]];
    lineCount = found;
    main.rootBestMove = lines[0].move;
    answer = lines[0].move;
    if (outputEnabled) {
        // A limited search shows only the lines asked for.
        const int asked = levelPlay.active() ? levelPlay.shownLines() : lineCount;
        const int shown = asked < lineCount ? asked : lineCount;
        for (int i = 0; i < shown; ++i) sendLine(lines[i], i + 1);
    }
    return true;
}

void SearchEngine::printInfo(int lineScore, const PrincipalVariation& pv) {
    if (!outputEnabled) return;
    reported.move = NO_MOVE;
    reported.score = lineScore;
    reported.depth = main.iterationDepth;
    reported.selDepth = main.selDepth;
    if (&reported.pv != &pv) reported.pv = pv;
    if (searchLines > 1) return;
    sendLine(reported, 1);
}

int SearchEngine::printableLength(const PrincipalVariation& pv) const {
    const int moves = pv.length;
    // The clock grows by one ply at most per move: only a line this long
    // can reach the fifty-move rule.
    if (game.halfmoves + moves - 1 < FIFTY_MOVE_PLIES) return moves;
    Position walk = game.position;
    int clock = game.halfmoves;
    for (int i = 0; i < moves; ++i) {
        if (i > 0 && clock >= FIFTY_MOVE_PLIES) return i;  // the game ends before this move
        const Move m = pv.moves[i];
        clock = moveCaptured(m) != 0 || movePiece(m) == PAWN ? 0 : clock + 1;
        walk.makeMove(m);
    }
    return moves;
}

void SearchEngine::sendLine(const RootLine& line, int multipvIndex) {
    std::int64_t elapsed = clockMs() - startTime;
    if (elapsed < 1) elapsed = 1;
    const std::int64_t searched = totalNodes();
    const std::int64_t nps = searched * 1000 / elapsed;
    const char* kind = "cp";
    int value = line.score;
    // A root that the tables decide reports their result, unless the search has seen the mate.
    const bool mateScore = line.score > MATE_REPORT_BOUND || line.score < -MATE_REPORT_BOUND;
    if (rootTables.decided() && (!mateScore || !tableRootShowsMate(line.score))) {
        value = rootTables.score();
    } else if (line.score > MATE_REPORT_BOUND && line.score != MATE_SCORE) {
        kind = "mate";
        value = (MATE_SCORE - line.score) / 2;
    } else if (line.score < -MATE_REPORT_BOUND && line.score != -MATE_SCORE) {
        kind = "mate";
        value = -(line.score + MATE_SCORE) / 2;
    }
    char variation[LINE_TEXT_SIZE];
    lineText(line.pv, printableLength(line.pv), game.position.chess960, variation);
    // Without tables the line is as it always was.
    char hits[40] = "";
    if (tablebasesLargest() > 0) {
        std::snprintf(hits, sizeof hits, " tbhits %lld", static_cast<long long>(totalTableHits()));
    }
    sendText("info depth %d seldepth %d multipv %d score %s %d nodes %lld nps %lld hashfull %d%s time %lld pv %s\n",
             line.depth, line.selDepth, multipvIndex, kind, value, static_cast<long long>(searched),
             static_cast<long long>(nps), sharedTable.hashfull(), hits, static_cast<long long>(elapsed), variation);
}

void SearchEngine::sendFinalInfo() {
    // One line asked for: the line played, whichever it was.
    if (levelPlay.active() && searchLines > 1 && lineCount > 0 && levelPlay.shownLines() <= 1) {
        sendLine(lines[chosenLine], 1);
        return;
    }
    if (levelPlay.active() && searchLines > 1 && lineCount > levelPlay.shownLines()) {
        for (int i = 0; i < levelPlay.shownLines(); ++i) sendLine(lines[i], i + 1);
        return;
    }
    if (searchLines > 1 && lineCount > 0) {
        for (int i = 0; i < lineCount; ++i) sendLine(lines[i], i + 1);
        return;
    }
    if (reported.depth > 0 && reported.pv.length > 0) {
        sendLine(reported, 1);
        return;
    }
    std::int64_t elapsed = clockMs() - startTime;
    if (elapsed < 1) elapsed = 1;
    const std::int64_t searched = totalNodes();
    sendText("info nodes %lld nps %lld hashfull %d time %lld\n", static_cast<long long>(searched),
             static_cast<long long>(searched * 1000 / elapsed), sharedTable.hashfull(), static_cast<long long>(elapsed));
}

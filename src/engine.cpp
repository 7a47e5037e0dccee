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


SearchEngine::SearchEngine()
    : game(), readyToSearch(false), settings(), outputEnabled(true), input(nullptr), books(),
      rootTables(), sharedTable(DEFAULT_HASH_MB), main(sharedTable, *this), pool(), currentLimits(), startTime(0),
      timeLimit(0), ponderTimeLimit(0), waitForStop(false), ponderPending(false), request(SearchRequest::None),
      rootLines(), levelPlay(),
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
    if (rootLines.wanted() > 0) sendFinalInfo();
    // The reply that the line expects, for the GUI to ponder on.
    const char* best = bestMoveText();
    if (settings.ponder && rootLines.wanted() > 0) {
        const RootLine& source =
            rootLines.several() && rootLines.count() > 0 ? rootLines.line(chosenLine) : rootLines.reported();
        const bool chess960 = game.position.chess960;
        if (printableLength(source.pv, game.position, game.halfmoves) >= 2 &&
            std::strcmp(moveToText(source.pv.moves[0], chess960), best) == 0) {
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
    if (rootLines.wanted() > 0) sendFinalInfo();
    sendText("info string book move %s\n", moveToText(move, false));
    sendText("bestmove %s\n", bestMoveText());
}

int SearchEngine::chooseWeakenedLine() {
    int scores[MAX_MULTI_PV];
    for (int i = 0; i < rootLines.count(); ++i) scores[i] = rootLines.line(i).score;
    return levelPlay.chooseLine(scores, rootLines.count(), settings.strength.seed, game.position.key());
}

void SearchEngine::iterate() {
    startTime = clockMs();
    score = 0;
    depthCompleted = 0;
    rootLines.begin(0);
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
        if (!currentLimits.searchMoves.empty() && !containsMove(currentLimits.searchMoves, m)) continue;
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
    const int wanted = currentLimits.multiPv < legalRootMoves ? currentLimits.multiPv : legalRootMoves;
    rootLines.begin(wanted < 1 ? 1 : wanted);

    // Several lines are searched by the main thread alone: the helpers know
    // nothing of the lines already taken. So is a level, and exactly as with
    // one thread (not deferring moves to helpers that are not there): its
    // budget is one thread's work of a few milliseconds, and a seed replays
    // its games at every Threads setting.
    const bool levelOnOneThread = levelPlay.budgeted();
    const bool parallel = pool && !rootLines.several() && !levelOnOneThread;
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
        if (rootLines.several()) {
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
    if (rootLines.several() && rootLines.count() > 0) {
        if (levelPlay.active()) chosenLine = chooseWeakenedLine();
        const RootLine& played = rootLines.line(chosenLine);
        main.rootBestMove = played.move;
        answer = played.move;
        score = played.score;
    }
}

bool SearchEngine::searchFurtherLines(int firstScore, const PrincipalVariation& firstPv) {
    RootLine& first = rootLines.pending(0);
    first.move = main.rootBestMove;
    first.score = firstScore;
    first.depth = main.iterationDepth;
    first.selDepth = main.selDepth;
    first.pv = firstPv;
    Move taken[MAX_MULTI_PV];
    int found = 1;
    for (int k = 1; k < rootLines.wanted(); ++k) {
        taken[k - 1] = rootLines.pending(k - 1).move;
        main.excludeRootMoves(taken, k);
        main.rootBestMove = rootLines.hintFor(k, taken);
        PrincipalVariation pv;
        pv.clear();
        const int s = main.searchRoot(main.iterationDepth, pv);
        if (main.stopping) return false;
        if (pv.length == 0) break;  // no move left for this line
        RootLine& line = rootLines.pending(k);
        line.move = main.rootBestMove;
        line.score = s;
        line.depth = main.iterationDepth;
        line.selDepth = main.selDepth;
        line.pv = pv;
        found = k + 1;
    }
    main.excludeRootMoves(nullptr, 0);
    rootLines.settle(found);
    main.rootBestMove = rootLines.line(0).move;
    answer = rootLines.line(0).move;
    if (outputEnabled) {
        // A limited search shows only the lines asked for.
        const int count = rootLines.count();
        const int asked = levelPlay.active() ? levelPlay.shownLines() : count;
        const int shown = asked < count ? asked : count;
        for (int i = 0; i < shown; ++i) sendLine(rootLines.line(i), i + 1);
    }
    return true;
}

void SearchEngine::printInfo(int lineScore, const PrincipalVariation& pv) {
    if (!outputEnabled) return;
    RootLine& reported = rootLines.reported();
    reported.move = NO_MOVE;
    reported.score = lineScore;
    reported.depth = main.iterationDepth;
    reported.selDepth = main.selDepth;
    if (&reported.pv != &pv) reported.pv = pv;
    if (rootLines.several()) return;
    sendLine(reported, 1);
}

InfoCounters SearchEngine::counters() const {
    std::int64_t elapsed = clockMs() - startTime;
    if (elapsed < 1) elapsed = 1;
    InfoCounters c;
    c.elapsedMs = elapsed;
    c.nodes = totalNodes();
    c.hashfull = sharedTable.hashfull();
    c.tablesLoaded = tablebasesLargest() > 0;
    c.tableHits = c.tablesLoaded ? totalTableHits() : 0;
    return c;
}

void SearchEngine::sendLine(const RootLine& line, int multipvIndex) {
    const LineContext context{game.position, game.halfmoves, rootTables, settings.tables.rule50};
    sendInfoLine(line, multipvIndex, counters(), context);
}

void SearchEngine::sendFinalInfo() {
    const int count = rootLines.count();
    // One line asked for: the line played, whichever it was.
    if (levelPlay.active() && rootLines.several() && count > 0 && levelPlay.shownLines() <= 1) {
        sendLine(rootLines.line(chosenLine), 1);
        return;
    }
    if (levelPlay.active() && rootLines.several() && count > levelPlay.shownLines()) {
        for (int i = 0; i < levelPlay.shownLines(); ++i) sendLine(rootLines.line(i), i + 1);
        return;
    }
    if (rootLines.several() && count > 0) {
        for (int i = 0; i < count; ++i) sendLine(rootLines.line(i), i + 1);
        return;
    }
    const RootLine& reported = rootLines.reported();
    if (reported.depth > 0 && reported.pv.length > 0) {
        sendLine(reported, 1);
        return;
    }
    sendCountersLine(counters());
}

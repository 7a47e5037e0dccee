// SPDX-License-Identifier: GPL-3.0-or-later
// The node search and the quiescence search of one thread.
#include "search.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "eval.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

// ===========================================================================
// Killers

void KillerTable::store(int ply, int side, Move move) {
    const Move m = move & MOVE_IDENTITY_MASK;
    Move* pair = slots[ply][side];
    if (pair[0] == m || pair[1] == m) return;
    toggle += 1;
    if (toggle >= 2 || toggle < 0) {
        toggle = 0;
        pair[0] = m;
    } else {
        pair[toggle] = m;
    }
}

// ===========================================================================
// The worker

SearchWorker::SearchWorker(HashTable& sharedTable, SearchDriver& mainDriver)
    : nodes(0), nodesAtLastPoll(0), nodeLimit(INT64_MAX), iterationDepth(0), selDepth(0), stopping(false),
      rootBestMove(NO_MOVE), searchPos(), killers{}, pawnCache{}, threadRole(ThreadRole::Main), table(sharedTable),
      driver(&mainDriver), halt(nullptr), deadline(nullptr), busyMoves(nullptr), publishedNodes(0), tableHits(0), height(0), pathKey{},
      pathMove{}, pathUndo{}, rootMoves{}, rootMoveCount(0), excludedMoves{}, excludedCount(0), history{} {}

SearchWorker::SearchWorker(HashTable& sharedTable, const std::atomic<bool>& haltFlag,
                           const std::atomic<std::int64_t>& stopTime)
    : nodes(0), nodesAtLastPoll(0), nodeLimit(INT64_MAX), iterationDepth(0), selDepth(0), stopping(false),
      rootBestMove(NO_MOVE), searchPos(), killers{}, pawnCache{}, threadRole(ThreadRole::Helper), table(sharedTable),
      driver(nullptr), halt(&haltFlag), deadline(&stopTime), busyMoves(nullptr), publishedNodes(0), tableHits(0), height(0), pathKey{},
      pathMove{}, pathUndo{}, rootMoves{}, rootMoveCount(0), excludedMoves{}, excludedCount(0), history{} {}

void SearchWorker::prepare(const Position& root, const GameHistory& gameHistory,
                           const std::vector<Move>& rootMoveList, std::int64_t nodeCap,
                           const TablebaseSettings& tables) {
    searchPos = root;
    tableSettings = tables;
    history.count = gameHistory.count;
    history.start = gameHistory.start;
    std::memcpy(history.keys, gameHistory.keys, static_cast<std::size_t>(gameHistory.count + 1) * sizeof(u64));
    rootMoveCount = 0;
    for (Move m : rootMoveList) {
        if (rootMoveCount < MAX_MOVES) rootMoves[rootMoveCount++] = m;
    }
    excludedCount = 0;
    nodes = 0;
    nodesAtLastPoll = 0;
    nodeLimit = nodeCap;
    stopping = false;
    selDepth = 0;
    iterationDepth = 0;
    rootBestMove = NO_MOVE;
    publishedNodes.store(0, std::memory_order_relaxed);
    tableHits.store(0, std::memory_order_relaxed);
    clearPath();
}

void SearchWorker::excludeRootMoves(const Move* moves, int count) {
    excludedCount = count;
    for (int i = 0; i < count; ++i) excludedMoves[i] = moves[i];
}

void SearchWorker::clearPath() {
    for (u64& k : pathKey) k = 0;
    height = 0;
}

int SearchWorker::searchRoot(int depth, PrincipalVariation& pv) {
    clearPath();
    return searchNode(depth, -INFINITE_SCORE, INFINITE_SCORE, pv, false);
}

void SearchWorker::checkLimits() {
    if (threadRole == ThreadRole::Main) {
        driver->onPoll();
        return;
    }
    nodesAtLastPoll = nodes;
    publishNodeCount();
    if (halt->load(std::memory_order_relaxed)) stopping = true;
    const std::int64_t stopAt = deadline->load(std::memory_order_relaxed);
    if (stopAt != 0 && clockMs() >= stopAt) stopping = true;
}

// A root move raised alpha: the main thread reports it and takes it as its
// answer; every thread searches it first in its next iteration.
void SearchWorker::reportRootMove(int score, const PrincipalVariation& pv, Move move) {
    if (threadRole == ThreadRole::Main) driver->onRootMove(score, pv, move);
    rootBestMove = move;
}

bool SearchWorker::isRootMove(Move move) const {
    for (int i = 0; i < rootMoveCount; ++i) {
        if (sameMove(rootMoves[i], move)) return true;
    }
    return false;
}

bool SearchWorker::isExcluded(Move move) const {
    for (int i = 0; i < excludedCount; ++i) {
        if (sameMove(excludedMoves[i], move)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Node search

bool SearchWorker::isRepetition(u64 key) const {
    for (int i = 0; i < height; ++i) {
        if (pathKey[i] == key) return true;
    }
    return history.repeats(key);
}

int SearchWorker::searchNode(int depth, int alpha, int beta, PrincipalVariation& pv, bool allowNull) {
    return busyMoves ? search<true>(depth, alpha, beta, pv, allowNull)
                     : search<false>(depth, alpha, beta, pv, allowNull);
}

// Shared: other threads search beside this one (busyMoves is set). One
// thread runs the other instance, which knows nothing of them.
template <bool Shared>
int SearchWorker::search(int depth, int alpha, int beta, PrincipalVariation& pv, bool allowNull) {
    const int ply = height;
    const bool nullWindow = alpha + 1 == beta;
    assert(-INFINITE_SCORE <= alpha && alpha < beta && beta <= INFINITE_SCORE);
    assert(ply >= 0 && ply <= MAX_SEARCH_PLY + 1);

    // Step 1. Count the node; the clock, the node limit or a "stop" may end
    // the search here.
    poll();
    if (stopping) return alpha;

    // Step 2. Mate-distance window: nothing below can mate sooner than the
    // next ply, nor be mated sooner than here.
    if (alpha < matedAt(ply + 1)) {
        alpha = matedAt(ply + 1);
        if (beta <= alpha) return alpha;
    }
    if (beta > mateAt(ply)) {
        beta = mateAt(ply);
        if (alpha >= beta) return beta;
    }

    // Step 3. Repetition: one earlier occurrence on the path or in the game
    // is a draw.
    const u64 key = searchPos.key();
    if (ply > 0 && isRepetition(key)) return 0;

    // Step 4. Check extension.
    const bool inCheck = searchPos.inCheck();
    if (inCheck) ++depth;

    // Step 5. Horizon: the quiescence search counts this node itself.
    if (depth <= 0 || ply > MAX_SEARCH_PLY) {
        --nodes;
        return quiesce(alpha, beta);
    }

    // Step 6. Table probe. At the root the previous iteration's answer goes
    // first whatever the table holds, so a cut-off iteration never answers
    // with a move searched less deeply.
    const TableHit hit = table.probe(key, ply);
    Move hashMove = hit.move;
    if (ply == 0 && rootBestMove != NO_MOVE) hashMove = rootBestMove;

    // Step 7. Table cut-off, only in null-window nodes out of check, from a
    // result at least as deep as this node.
    if (nullWindow && !inCheck && hit.found && hit.depth >= depth) {
        const int s = hit.score;
        switch (hit.bound) {
        case Bound::Upper:
            if (s <= alpha) return alpha;
            if (s < beta) beta = s;
            break;
        case Bound::Exact:
            if (s >= beta) return beta;
            return s > alpha ? s : alpha;
        case Bound::Lower:
            if (s >= beta) return beta;
            if (s > alpha) alpha = s;
            break;
        default:
            break;
        }
    }

    // Step 7b. Endgame tables: a position they cover, reached by a capture
    // or pawn move, has its result looked up. A win or loss bounds the score
    // (a mate the search finds may be better), a draw is exact.
    if (tablebasePieces != 0 && ply > 0) {
        int s;
        Bound bound;
        if (probeTables(ply, depth, s, bound) &&
            (bound == Bound::Exact || (bound == Bound::Lower ? s >= beta : s <= alpha))) {
            table.store(key, depth + TABLE_RESULT_DEPTH_BONUS, bound, s, ply, NO_MOVE);
            return s;
        }
    }

    PrincipalVariation childPv;

    // Step 8. Null move: if passing still holds beta, a real move will too.
    // Not in check, not twice in a row, not with pawns and king alone
    // (zugzwang); its depth loses nullMoveReduction plies beyond the normal one.
    if (allowNull && depth >= searchParameters.nullMoveMinDepth && !inCheck && nullWindow &&
        searchPos.nonPawnPieces() > 0) {
        searchPos.flipSide();
        const int nullCut = 1 + searchParameters.nullMoveReduction;
        const int nullDepth = depth > nullCut ? depth - nullCut : 0;
        const int s = -search<Shared>(nullDepth, -beta, -beta + 1, childPv, false);
        searchPos.flipSide();
        if (stopping) return alpha;
        if (s >= beta) {
            table.store(key, depth, Bound::Lower, beta, ply, hashMove);
            return beta;
        }
    }

    // Step 9. Push the node and hand the picker its hints.
    pathKey[ply] = key;
    height = ply + 1;
    if (selDepth < ply + 1) selDepth = ply + 1;
    const int mover = searchPos.side;
    if (stopping) {
        height = ply;
        return alpha;
    }

    MovePicker picker;
    picker.init(searchPos, PICK_ALL, hashMove, killers.get(ply + 1, mover, 0), killers.get(ply + 1, mover, 1));

    // Step 10. Late moves of null-window nodes may be searched a ply less
    // when there is enough material for the reduction to be safe.
    const bool reductionsAllowed =
        nullWindow && !inCheck && depth >= searchParameters.lateMoveMinDepth &&
        searchPos.nonPawnPieces() >= 2;

    // Step 11. Futility: near the horizon, quiet moves cannot lift a
    // material deficit this large back above alpha.
    const bool futile = !inCheck && depth <= 4 &&
                        alpha > evaluateMaterial(searchPos) + searchParameters.futilityMargin[depth];

    // Step 12. The move loop.
    int legalCount = 0;
    bool pvFound = false;
    Move bestMove = NO_MOVE;
    // Moves put off because another thread was searching them (several
    // threads only); they come after the picker's last move.
    Move deferred[Shared ? MAX_DEFERRED : 1];
    int deferredCount = 0;
    int deferredTaken = 0;
    const bool sharing = Shared && depth >= DEFER_DEPTH;
    for (;;) {
        Move move = picker.next();
        bool putOff = false;
        if (move == NO_MOVE) {
            if (!Shared || deferredTaken == deferredCount) break;
            move = deferred[deferredTaken++];
            putOff = true;
        }
        if (stopping) break;
        if (moveCaptured(move) == KING) {
            // Only an illegal position offers the king; the capture wins.
            height = ply;
            return mateAt(ply);
        }
        if (ply == 0 && (rootMoveCount > 0 || excludedCount > 0) &&
            ((rootMoveCount > 0 && !isRootMove(move)) || isExcluded(move)))
            continue;

        int ext = 0;
        bool reduced = false;
        if (inCheck) {
            // Every evasion is searched in full.
        } else if (searchPos.pawnReachesSeventh(move)) {
            // A pawn one step from promotion is worth a closer look.
            ext = 1;
        } else if (reductionsAllowed && legalCount > searchParameters.lateMoveCount &&
                   (move & MOVE_CAPTURE_OR_CHECK) == 0 &&
                   isPlainQuietKey(moveOrderKey(move))) {
            // Plain quiet moves late in the order rarely refute anything.
            ext = -searchParameters.lateMoveReduction;
            reduced = true;
        } else if (futile && legalCount > 1 && (move & MOVE_TACTICAL) == 0 &&
                   isBelowKillersKey(moveOrderKey(move))) {
            continue;
        }

        makePathMove(move);
        if (searchPos.moverInCheck()) {
            unmakePathMove();
            continue;
        }
        // Several threads: a move that another thread searches from here
        // right now waits until the other moves are done, so that the
        // threads split the node between them; the first move never waits.
        u64 childKey = 0;
        if constexpr (Shared) {
            if (sharing) {
                childKey = searchPos.key();
                std::atomic<u64>& busy = busyMoves[childKey & BUSY_MASK];
                if (!putOff && legalCount > 0 && deferredCount < MAX_DEFERRED &&
                    busy.load(std::memory_order_relaxed) == childKey) {
                    unmakePathMove();
                    deferred[deferredCount++] = move;
                    continue;
                }
                busy.store(childKey, std::memory_order_relaxed);
            }
        }
        ++legalCount;
        childPv.clear();
        // The child probes the table first thing; start the load now.
        if (depth - 1 + ext > 0) table.prefetch(searchPos.key());

        int s;
        if (!pvFound) {
            s = -search<Shared>(depth - 1 + ext, -beta, -alpha, childPv, true);
            if (reduced && s > alpha && !stopping) {
                s = -search<Shared>(depth - 1, -beta, -alpha, childPv, false);
            }
        } else {
            // Principal-variation search: prove the move no better with a
            // null window, and search it in full only when that fails.
            s = -search<Shared>(depth - 1 + ext, -alpha - 1, -alpha, childPv, true);
            if (s > alpha && !stopping) {
                childPv.clear();
                s = -search<Shared>(depth - 1 + ext, -beta, -alpha, childPv, false);
            }
        }
        if (legalCount == 1) bestMove = move;
        if constexpr (Shared) {
            if (sharing) {
                std::atomic<u64>& busy = busyMoves[childKey & BUSY_MASK];
                if (busy.load(std::memory_order_relaxed) == childKey) busy.store(0, std::memory_order_relaxed);
            }
        }
        unmakePathMove();

        if (stopping) break;
        if (s == -INFINITE_SCORE) continue;
        if (s >= beta) {
            if ((move & MOVE_CAPTURE_MASK) == 0) killers.store(ply + 1, mover, move);
            table.store(key, depth, Bound::Lower, beta, ply, move);
            height = ply;
            return s;
        }
        if (s > alpha) {
            pv.extend(move, childPv);
            if (ply == 0 && !stopping) reportRootMove(s, pv, move);
            bestMove = move;
            alpha = s;
            pvFound = true;
        }
    }

    // Step 13. Node end: mate or stalemate when nothing was legal. Draws are
    // not stored; all moves failing low give only an upper bound.
    if (legalCount == 0 && !stopping) alpha = inCheck ? matedAt(ply) : 0;
    height = ply;
    if (alpha == 0 || stopping) return alpha;
    table.store(key, depth, pvFound ? Bound::Exact : Bound::Upper, alpha, ply, bestMove);
    return alpha;
}

bool SearchWorker::probeTables(int ply, int depth, int& score, Bound& bound) {
    if (depth < tableSettings.probeDepth) return false;
    if (popCount(searchPos.occupancy[WHITE] | searchPos.occupancy[BLACK]) > tablebasePieces) return false;
    // The move into this node reset the fifty-move counter, which the tables
    // assume. A null move's child sits at its parent's ply: there the move
    // on the path is the opponent's, whose piece stands on its square.
    const Move last = pathMove[ply];
    if (moveCaptured(last) == NO_PIECE && movePiece(last) != PAWN) return false;
    if (codeColour(searchPos.board[moveTo(last)]) == searchPos.side) return false;
    if (searchPos.castlingRights() != 0) return false;
    const TableResult result = probeWdl(searchPos);
    if (result == TableResult::Failed) return false;
    tableHits.store(tableHits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    score = tableScore(result, ply, tableSettings.rule50);
    bound = score > 1 ? Bound::Lower : score < -1 ? Bound::Upper : Bound::Exact;
    return true;
}

// ---------------------------------------------------------------------------
// Quiescence search

int SearchWorker::quiesce(int alpha, int beta) {
    const int ply = height;
    assert(-INFINITE_SCORE <= alpha && alpha < beta && beta <= INFINITE_SCORE);
    assert(ply >= 0 && ply < MAX_PATH);

    // Step 1. Too deep, or stopping: the plain evaluation, not counted.
    if (ply >= MAX_QUIESCE_PLY || stopping) return evaluate(searchPos, pawnCache);

    // Step 2. Count the node.
    poll();

    // Step 3. Stand pat: the side to move need not capture at all.
    const int standPat = evaluate(searchPos, pawnCache);
    if (standPat >= beta) return standPat;
    if (standPat >= alpha) alpha = standPat;

    // Step 4. Push. Nothing below a quiescence node asks for repetitions,
    // so its key is not needed on the path.
    height = ply + 1;
    if (selDepth < ply + 1) selDepth = ply + 1;

    // Step 5. Good captures and promotions only.
    MovePicker picker;
    picker.init(searchPos, PICK_CAPTURES);
    while (Move move = picker.nextCapture()) {
        if (stopping) break;
        if (moveCaptured(move) == KING) {
            height = ply;
            return mateAt(ply);
        }
        // Only captures that the exchange tests prove good are worth it here.
        if (isUnprovenCaptureKey(moveOrderKey(move))) continue;
        makePathMove(move);
        if (searchPos.moverInCheck()) {
            unmakePathMove();
            continue;
        }
        const int s = -quiesce(-beta, -alpha);
        unmakePathMove();
        if (s > alpha) {
            if (s >= beta) {
                height = ply;
                return s;
            }
            alpha = s;
        }
    }
    height = ply;
    return alpha;
}

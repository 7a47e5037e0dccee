// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, read without stdio so that a search can look at it
// without blocking. Lines may be of any length.
#pragma once

#include <cstddef>
#include <string>

#include "engine.h"

class InputReader final : public SearchInput {
public:
    explicit InputReader(int fileDescriptor = 0);
    // The next line for the command loop, without its newline; false at
    // end of input once everything read has been handed out.
    bool readLine(std::string& line);
    // A search begins: lines already read but not handed out are looked at
    // by the search too.
    void beginSearch() {
        scanned = consumed;
        queuedAhead = false;
    }
    // At the node poll: "stop", "isready", "quit" and "ponderhit" act at
    // once, everything else waits for the command loop; a "quit" behind
    // waiting commands waits too, unless only "stop" can end the search. With wait, blocks
    // until the search no longer waits for "stop" (or input ends).
    void listen(SearchEngine& engine, bool wait) override;

private:
    bool fill(int timeoutMs);
    // Makes room at the end of the buffer for a read and answers its size;
    // the buffer's size then includes that room.
    std::size_t openRoom();
    void scanForCommands(SearchEngine& engine);

    int fd;
    std::string buffer;
    std::size_t consumed;    // bytes handed to the command loop
    std::size_t scanned;     // bytes the search has looked at
    std::size_t lineSearch;  // where the search for the next newline resumes
    bool endOfInput;
    bool queuedAhead;        // a command waits in the buffer ahead of the scan
};


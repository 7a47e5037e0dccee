// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between the systems the engine runs on: the table's large
// block of memory, how much memory the system has to spare, standard input
// read with a time limit, and a regular file read at any offset. POSIX systems (Linux, Android, the BSDs,
// macOS) and Windows each have their implementation in platform.cpp, the one
// file that tests for the system; every other module sees only these
// functions. A build for x86-64-v3 also checks there, before anything else
// runs, that the processor has what the build uses, and otherwise says in one
// line which file to take instead and ends with status 1. No system header is included here, so that no macro of one
// (<windows.h> defines MAX_PATH, min, max, ...) reaches the engine.
#pragma once

#include <cstddef>

// Zeroed memory for `bytes` bytes whose start lies on a 2 MB boundary, which
// lets a POSIX system back it with large pages. Null when the system cannot
// give that much. `block` and `blockLength` receive what releaseLargeBlock
// needs, which is more than the usable part.
void* allocateLargeBlock(std::size_t bytes, void*& block, std::size_t& blockLength);
// Returns a block of allocateLargeBlock; a null block is none.
void releaseLargeBlock(void* block, std::size_t blockLength);

// Bytes of memory the system could hand out now without swapping (Linux's
// MemAvailable, Windows' available physical memory); 0 when it cannot tell.
long long availableMemoryBytes();

// Waits up to timeoutMs (-1: as long as it takes) for input on the file
// descriptor and reads what has arrived, at most `capacity` bytes, into
// `data`. Answers the bytes read, 0 when nothing came in time (or the wait
// was interrupted), -1 at end of input or on an error that ends it. On
// Windows a reader thread serves standard input (descriptor 0, a console,
// a pipe or a file alike); any other descriptor reads as ended.
// On POSIX systems standard output is watched at the same time: when it is
// a pipe whose reader has gone (a GUI that has ended while the program
// ignores SIGPIPE), the answer is INPUT_OUTPUT_LOST.
constexpr long long INPUT_OUTPUT_LOST = -2;
long long readInput(int fd, char* data, std::size_t capacity, int timeoutMs);

// Processors this process may run on (its affinity where the system has
// one), at least 1.
int usableProcessors();

// This process's id, and whether a process of an id is running (true when
// the system will not say): for files named after the process that made
// them, so that those of a process that has gone can be told apart.
long processId();
bool processRunning(long id);

// Paths to remove should the program be ended by a request to end
// (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break, closing the
// console) before it ends as that request ends it. `paths` holds
// NUL-terminated paths one after another, ended by an empty one; a folder
// goes after the files in it. The block must stay alive and unchanged until
// the next call; null: nothing to remove. A signal that was ignored or
// handled before the first call is left as it was.
void removeOnTermination(const char* paths);

// What separates the folders of a list of paths: ';' on Windows, where
// folders begin with drive letters, ':' elsewhere.
#ifdef _WIN32
constexpr char PLATFORM_PATH_SEPARATOR = ';';
#else
constexpr char PLATFORM_PATH_SEPARATOR = ':';
#endif

// Shuts standard error (true) and opens it again (false): for a library
// call that reports on it what is no fault. Nothing on Windows, where the
// library says nothing.
void silenceStandardError(bool silent);

// Sets up standard output once at the start of the program: on Windows a
// pipe or a file gets bare newlines, as the engine's lines end everywhere,
// rather than the C runtime's "\r\n".
void prepareStandardStreams();

// A regular file open for reading at any offset (an opening book, read an
// entry at a time rather than whole). The handle is the system's own kept as
// a number; NO_FILE is none.
constexpr long long NO_FILE = -1;
enum class FileOpening { Opened, Missing, NotRegular };
// Opens path only when it names a regular file: a FIFO, a device or a folder
// is refused from its status alone, never read nor waited on (and a name
// that turns into one between the look and the opening is refused as well).
// `size` receives the file's length in bytes.
FileOpening openRegularFile(const char* path, long long& handle, long long& size);
// Reads `bytes` bytes from `offset`; false when the file cannot give them all.
bool readFileAt(long long handle, long long offset, void* data, std::size_t bytes);
void closeFile(long long handle);

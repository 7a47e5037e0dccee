// SPDX-License-Identifier: GPL-3.0-or-later
// A 32-bit POSIX system reads files past 2 GB only with 64-bit offsets,
// which must be asked for before any system header.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif
#include "platform.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// What removeOnTermination was last given: read from a signal handler,
// hence an atomic pointer to a block that its owner keeps alive.
std::atomic<const char*> pathsToRemove{nullptr};
// The system's part of removeOnTermination: its handlers, set up once.
void installEndHandlers();
}  // namespace

void removeOnTermination(const char* paths) {
    pathsToRemove.store(paths);
    static bool installed = false;
    if (installed || !paths) return;
    installed = true;
    installEndHandlers();
}

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// Windows

void* allocateLargeBlock(std::size_t bytes, void*& block, std::size_t& blockLength) {
    block = nullptr;
    blockLength = 0;
    if (bytes == 0) return nullptr;
    // Committed at once, so that a size the page file cannot cover fails
    // here rather than at the first touch; zeroed and aligned to 64 KB.
    // Large pages would need a privilege that a GUI's engine does not have.
    void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) return nullptr;
    block = memory;
    blockLength = bytes;
    return memory;
}

void releaseLargeBlock(void* block, std::size_t) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

long long availableMemoryBytes() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<long long>(status.ullAvailPhys);
}

namespace {

// Standard input on Windows has no poll that serves a console, a pipe and a
// file alike, so a thread of its own blocks in ReadFile and queues what it
// reads; the engine's reads take from the queue with a time limit. The queue
// is never freed: the reader may still be blocked in ReadFile when the
// program ends, and the system ends it with the process.
struct InputQueue {
    HANDLE handle;
    SRWLOCK lock;
    CONDITION_VARIABLE arrived;
    std::string bytes;       // read and not yet taken, under lock
    bool ended;              // under lock
    volatile LONG pending;   // bytes or the end await the engine
};

InputQueue* standardInput = nullptr;

DWORD WINAPI readStandardInput(void* argument) {
    InputQueue& q = *static_cast<InputQueue*>(argument);
    const bool isPipe = GetFileType(q.handle) == FILE_TYPE_PIPE;
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        const BOOL ok = ReadFile(q.handle, chunk, sizeof(chunk), &n, nullptr);
        // A pipe reads nothing when the writer wrote nothing; it has ended
        // when ReadFile fails (the writer closed it). A console (Ctrl+Z) or
        // a file ends with an empty read.
        if (ok && n == 0 && isPipe) {
            DWORD available = 0;
            if (PeekNamedPipe(q.handle, nullptr, 0, nullptr, &available, nullptr)) continue;
        }
        AcquireSRWLockExclusive(&q.lock);
        if (ok && n > 0) q.bytes.append(chunk, n);
        else q.ended = true;
        const bool ended = q.ended;
        InterlockedExchange(&q.pending, 1);
        ReleaseSRWLockExclusive(&q.lock);
        WakeAllConditionVariable(&q.arrived);
        if (ended) return 0;
    }
}

// The queue of standard input, its reader started on the first call; null
// when there is no standard input.
InputQueue* startReader() {
    if (standardInput) return standardInput;
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    InputQueue* q = new InputQueue();
    q->handle = handle;
    InitializeSRWLock(&q->lock);
    InitializeConditionVariable(&q->arrived);
    q->ended = false;
    q->pending = 0;
    const HANDLE thread = CreateThread(nullptr, 64 * 1024, readStandardInput, q, 0, nullptr);
    if (!thread) {
        delete q;
        return nullptr;
    }
    CloseHandle(thread);
    standardInput = q;
    return q;
}

}  // namespace

long long readInput(int fd, char* data, std::size_t capacity, int timeoutMs) {
    if (fd != 0) return -1;
    InputQueue* q = startReader();
    if (!q) return -1;
    // The search asks at every poll: a look at one word answers "nothing".
    if (timeoutMs == 0 && InterlockedCompareExchange(&q->pending, 0, 0) == 0) return 0;
    AcquireSRWLockExclusive(&q->lock);
    const ULONGLONG deadline = timeoutMs > 0 ? GetTickCount64() + static_cast<ULONGLONG>(timeoutMs) : 0;
    while (q->bytes.empty() && !q->ended && timeoutMs != 0) {
        DWORD wait = INFINITE;
        if (timeoutMs > 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            wait = static_cast<DWORD>(deadline - now);
        }
        SleepConditionVariableSRW(&q->arrived, &q->lock, wait, 0);
    }
    long long n = 0;
    if (!q->bytes.empty()) {
        const std::size_t take = q->bytes.size() < capacity ? q->bytes.size() : capacity;
        std::memcpy(data, q->bytes.data(), take);
        q->bytes.erase(0, take);
        n = static_cast<long long>(take);
    } else if (q->ended) {
        n = -1;
    }
    InterlockedExchange(&q->pending, (!q->bytes.empty() || q->ended) ? 1 : 0);
    ReleaseSRWLockExclusive(&q->lock);
    return n;
}

int usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void prepareStandardStreams() {
    // GUIs and match managers read "\n" as well as "\r\n", and one line
    // ending on every system keeps transcripts and logs alike; a console
    // keeps the C runtime's "\r\n", which every console shows as a new line.
    if (!_isatty(_fileno(stdout))) _setmode(_fileno(stdout), _O_BINARY);
}

void silenceStandardError(bool) {}

FileOpening openRegularFile(const char* path, long long& handle, long long& size) {
    handle = NO_FILE;
    size = 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileOpening::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileOpening::NotRegular;
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileOpening::Missing;
    // A pipe, a console or a device such as NUL is no file on disk.
    LARGE_INTEGER length;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) {
        CloseHandle(file);
        return FileOpening::NotRegular;
    }
    handle = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
    size = static_cast<long long>(length.QuadPart);
    return FileOpening::Opened;
}

bool readFileAt(long long handle, long long offset, void* data, std::size_t bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    char* out = static_cast<char*>(data);
    while (bytes > 0) {
        // On a handle opened for synchronous reads the offset of the
        // OVERLAPPED is where ReadFile reads.
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFull);
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
        const DWORD want = bytes > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes);
        DWORD got = 0;
        if (!ReadFile(file, out, want, &got, &at) || got == 0) return false;
        out += got;
        offset += got;
        bytes -= got;
    }
    return true;
}

void closeFile(long long handle) {
    if (handle != NO_FILE) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)));
}


long processId() { return static_cast<long>(GetCurrentProcessId()); }

bool processRunning(long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // A process of another user cannot be opened, but it is there.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return !known || code == STILL_ACTIVE;
}

namespace {
BOOL WINAPI removeAtConsoleEnd(DWORD) {
    for (const char* p = pathsToRemove.load(); p && *p; p += std::strlen(p) + 1) {
        if (!DeleteFileA(p)) RemoveDirectoryA(p);
    }
    return FALSE;  // the next handler (the system's) ends the program
}

void installEndHandlers() { SetConsoleCtrlHandler(removeAtConsoleEnd, TRUE); }
}  // namespace

#else  // POSIX

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>

// ---------------------------------------------------------------------------
// POSIX

void* allocateLargeBlock(std::size_t bytes, void*& block, std::size_t& blockLength) {
    block = nullptr;
    blockLength = 0;
    // The block comes straight from the system, zeroed and untouched until
    // used. Starting it on a 2 MB boundary lets the system back it with
    // large pages, which spares the table's probes most address translation
    // misses; a 2 MB boundary is also a 64-byte one.
    constexpr std::size_t LARGE_PAGE = std::size_t(1) << 21;
    if (bytes == 0 || bytes > SIZE_MAX - LARGE_PAGE) return nullptr;  // beyond a 32-bit address space
    const std::size_t length = bytes + LARGE_PAGE;
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    block = memory;
    blockLength = length;
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(memory);
    address = (address + LARGE_PAGE - 1) & ~static_cast<std::uintptr_t>(LARGE_PAGE - 1);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(address), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(address);
}

void releaseLargeBlock(void* block, std::size_t blockLength) {
    if (block) munmap(block, blockLength);
}

long long availableMemoryBytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof(line), f)) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
    }
    std::fclose(f);
    return kilobytes * 1024;
}

namespace {
// Cleared when there is no standard output to watch at all.
bool watchOutput = true;
}  // namespace

long long readInput(int fd, char* data, std::size_t capacity, int timeoutMs) {
    pollfd request[2] = {{fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    const int ready = ::poll(request, watchOutput ? 2 : 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (request[1].revents & POLLERR) return INPUT_OUTPUT_LOST;
    if (request[1].revents & POLLNVAL) watchOutput = false;
    if (ready == 0 || request[0].revents == 0) return 0;
    ssize_t n;
    do {
        n = ::read(fd, data, capacity);
    } while (n < 0 && errno == EINTR);
    return n <= 0 ? -1 : static_cast<long long>(n);
}

void prepareStandardStreams() {}

void silenceStandardError(bool silent) {
    static int saved = -1;
    std::fflush(stderr);
    if (silent && saved < 0) {
        saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    } else if (!silent && saved >= 0) {
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
}

int usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

FileOpening openRegularFile(const char* path, long long& handle, long long& size) {
    handle = NO_FILE;
    size = 0;
    // Opening a device may have effects of its own: the status decides first.
    struct stat status;
    if (::stat(path, &status) != 0) return FileOpening::Missing;
    if (!S_ISREG(status.st_mode)) return FileOpening::NotRegular;
    // Without O_NONBLOCK a FIFO put in the file's place would wait here
    // for a writer.
    int flags = O_RDONLY | O_NONBLOCK;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FileOpening::Missing;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileOpening::NotRegular;
    }
    handle = fd;
    size = static_cast<long long>(status.st_size);
    return FileOpening::Opened;
}

bool readFileAt(long long handle, long long offset, void* data, std::size_t bytes) {
    char* out = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got = ::pread(static_cast<int>(handle), out, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

void closeFile(long long handle) {
    if (handle != NO_FILE) ::close(static_cast<int>(handle));
}

long processId() { return static_cast<long>(getpid()); }

bool processRunning(long id) {
    if (id <= 0 || id > INT_MAX) return false;
    // EPERM: there, but another user's.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

namespace {
// Only async-signal-safe calls: unlink, rmdir, strlen, signal, raise.
void removeAtSignal(int sig) {
    for (const char* p = pathsToRemove.load(); p && *p; p += std::strlen(p) + 1) {
        if (unlink(p) != 0) rmdir(p);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void installEndHandlers() {
    static const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_handler = removeAtSignal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}
}  // namespace

#endif

// ---------------------------------------------------------------------------
// The processor of a build for newer x86-64 processors
//
// A build for x86-64-v3 (AVX2, BMI2, ...) would die of an illegal
// instruction on an older processor, before a word is said. This check runs
// before anything else of the program, the other initializers of static
// objects included (a constructor of the first priority a program may take),
// and is compiled for the plain x86-64 processor whatever the build's
// target, as are the functions it calls: the library's (write, strlen, ...)
// pick their own instructions at run time.

#if defined(__x86_64__) && defined(__AVX2__) && defined(__GNUC__)

#define VALCOR_PLAIN_X86_64 __attribute__((target("arch=x86-64")))

namespace {

VALCOR_PLAIN_X86_64 bool processorRunsThisBuild() {
    __builtin_cpu_init();
    bool ok = __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt") &&
              __builtin_cpu_supports("sse4.2");
#if !defined(__clang__) && __GNUC__ >= 12
    ok = ok && __builtin_cpu_supports("x86-64-v3");
#endif
    return ok;
}

// The program's file name without its folder, into name; empty when the
// system does not tell.
VALCOR_PLAIN_X86_64 void programFileName(char* name, std::size_t capacity) {
    char path[4096];
    std::size_t length = 0;
#ifdef _WIN32
    length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length >= sizeof path) length = 0;
#elif defined(__linux__)
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    length = n > 0 && static_cast<std::size_t>(n) < sizeof path ? static_cast<std::size_t>(n) : 0;
#endif
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    if (length - start >= capacity) length = start;
    std::memcpy(name, path + start, length - start);
    name[length - start] = '\0';
}

VALCOR_PLAIN_X86_64 void append(char* text, std::size_t capacity, const char* more) {
    std::size_t at = std::strlen(text);
    while (*more && at + 1 < capacity) text[at++] = *more++;
    text[at] = '\0';
}

// Says which file to take instead and ends the program: the same name
// without "-v3" where the program's name has it (valcor-0.9.7-linux-x86-64-v3
// becomes valcor-0.9.7-linux-x86-64).
VALCOR_PLAIN_X86_64 __attribute__((constructor(101))) void refuseAnOlderProcessor() {
    if (processorRunsThisBuild()) return;
    char name[512];
    programFileName(name, sizeof name);
    char plain[512];
    std::strcpy(plain, name);
    std::size_t length = std::strlen(plain);
    std::size_t suffix = length >= 4 && std::strcmp(plain + length - 4, ".exe") == 0 ? length - 4 : length;
    const bool named = suffix >= 3 && std::strncmp(plain + suffix - 3, "-v3", 3) == 0;
    if (named) std::memmove(plain + suffix - 3, plain + suffix, length - suffix + 1);
    char text[1200] = "";
    if (name[0]) {
        append(text, sizeof text, name);
        append(text, sizeof text, ": ");
    }
    append(text, sizeof text, "this program needs a processor with AVX2 and BMI2; use ");
    append(text, sizeof text, named ? plain : "the build for any x86-64 processor (without -v3 in its name)");
    append(text, sizeof text, " instead\n");
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
    const ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
    (void)written;
#endif
    std::_Exit(1);
}

}  // namespace

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

// Truncates toward zero, so with 0.9 ms to go this already gives 0, and once the deadline is a
// full millisecond past it goes negative. Callers therefore test for <= 0.
long long millisecondsLeft(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// A child killed by SIGKILL (9) gives 137, as a shell would report it. Results are never negative,
// which leaves -1 free to mean a timeout in waitExit.
int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

EngineProcess::EngineProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const char* shellPrefix) {
    // With the signal ignored, writing to a dead child fails with an error that pump handles
    // instead of ending the test process. The setting is process-wide and survives execv.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    std::vector<std::string> words;
    if (shellPrefix) {
        // The word after the script becomes $0 and the rest "$@", so the arguments need no
        // quoting. exec keeps the process number, so pid names the program and not the shell.
        words = {"/bin/sh", "-c", std::string(shellPrefix) + "; exec \"$0\" \"$@\"", program};
    } else {
        words = {program};
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into words, which must not change from here until execv.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep it from ever seeing the end of its own
        // input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    close(in[0]);
    // While the parent held a write end, read could never report end of output.
    close(out[1]);
    close(err[1]);
    inFd = in[1];
    outFd = out[0];
    errFd = err[0];
    // POLLOUT promises only some room, so a blocking write of a large chunk could still stall
    // pump.
    for (int fd : {inFd, outFd, errFd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

EngineProcess::~EngineProcess() {
    if (inFd >= 0) close(inFd);
    if (pid > 0 && !reaped) {
        // The kill comes first so that the blocking waitpid is sure to end.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

void EngineProcess::send(const std::string& text) {
    // Queued and written inside the poll loop: a blocked writer would wait
    // for ever on an engine that waits for its output to be read.
    pending += text;
    pump(0);
}

void EngineProcess::closeInput() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ENGINE_PATIENCE_MS);
    while (!pending.empty() && inFd >= 0 && millisecondsLeft(deadline) > 0) pump(50);
    if (inFd >= 0) close(inFd);
    inFd = -1;
}

void EngineProcess::closeOutput() {
    if (outFd >= 0) close(outFd);
    outFd = -1;
}

bool EngineProcess::readLine(std::string& line, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Queued lines come before the checks on time and outFd, so what arrived before the end of
        // output is still delivered.
        if (cursor < lines.size()) {
            line = lines[cursor++];
            return true;
        }
        const long long left = millisecondsLeft(deadline);
        if (outFd < 0 || left <= 0) return false;
        pump(static_cast<int>(std::min<long long>(left, 100)));
    }
}

std::vector<std::string> EngineProcess::readUntil(const std::string& prefix, int timeoutMs) {
    std::vector<std::string> result;
    std::string l;
    // The timeout starts afresh for each line, so the whole call may take longer than timeoutMs.
    while (readLine(l, timeoutMs)) {
        result.push_back(l);
        if (l.compare(0, prefix.size(), prefix) == 0) break;
    }
    return result;
}

std::vector<std::string> EngineProcess::readAll(int timeoutMs) {
    std::vector<std::string> result;
    std::string l;
    while (readLine(l, timeoutMs)) result.push_back(l);
    return result;
}

std::optional<std::string> EngineProcess::waitFor(const std::function<bool(const std::string&)>& pred,
                                                  int timeoutMs) {
    // One deadline covers the whole search, however many lines are skipped. Skipped lines are
    // consumed for later reads but stay in lines for tail.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (cursor < lines.size()) {
            const std::string& l = lines[cursor++];
            if (pred(l)) return l;
        }
        const long long left = millisecondsLeft(deadline);
        if (left <= 0 || outFd < 0) return std::nullopt;
        pump(static_cast<int>(std::min<long long>(left, 100)));
    }
}

std::optional<std::string> EngineProcess::waitForLine(const std::string& exact, int timeoutMs) {
    return waitFor([&](const std::string& l) { return l == exact; }, timeoutMs);
}

int EngineProcess::waitExit(int timeoutMs) {
    if (reaped) return exitStatus;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Keeps the destructor from signalling a process number that may since belong to
            // another process.
            reaped = true;
            exitStatus = decodeStatus(status);
            while (outFd >= 0 || errFd >= 0) pump(50);
            return exitStatus;
        }
        if (millisecondsLeft(deadline) <= 0) return -1;
        // Output must be drained while waiting, since a child blocked on a full pipe would never
        // exit.
        pump(10);
    }
}

int EngineProcess::finish(int timeoutMs) {
    // Writing and waiting share this deadline: of 10 s, 3 s spent on writing leave 7 s for the
    // exit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pending.empty() && inFd >= 0 && millisecondsLeft(deadline) > 0) pump(50);
    // Dropping unsent text keeps closeInput from waiting again with its own, much longer limit.
    pending.clear();
    closeInput();
    const long long left = millisecondsLeft(deadline);
    const int status = waitExit(static_cast<int>(left > 0 ? left : 0));
    if (status >= 0) return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    reaped = true;
    return -1;
}

std::string EngineProcess::tail(std::size_t n) const {
    std::string text;
    // With 30 lines and n = 25 this starts at 5; the comparison keeps the unsigned subtraction
    // from wrapping when there are fewer.
    for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
        text += "  | " + lines[i].substr(0, 200) + "\n";
    }
    if (!errors.empty()) text += "  standard error:\n" + errors.substr(0, 4000);
    return text;
}

// From "a\r\nbc" this queues "a" and keeps "bc" in partial until its newline arrives or, with
// atEnd set, queues it as it is.
void EngineProcess::takeLines(bool atEnd) {
    std::size_t start = 0, nl;
    while ((nl = partial.find('\n', start)) != std::string::npos) {
        std::string l = partial.substr(start, nl - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        start = nl + 1;
    }
    partial.erase(0, start);
    if (atEnd && !partial.empty()) {
        lines.push_back(partial);
        partial.clear();
    }
}

// One poll, then at most one write and one read per stream; callers loop for more. An index of -1
// marks a stream that was not polled.
void EngineProcess::pump(int timeoutMs) {
    pollfd fds[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outFd >= 0) { outAt = n; fds[n++] = {outFd, POLLIN, 0}; }
    if (errFd >= 0) { errAt = n; fds[n++] = {errFd, POLLIN, 0}; }
    // Polled only when there is text to send: an idle pipe is writable, and poll would return at
    // once instead of waiting.
    if (inFd >= 0 && !pending.empty()) { inAt = n; fds[n++] = {inFd, POLLOUT, 0}; }
    if (n == 0) return;
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    // Errors also lead to the write, whose failure empties pending and so ends the loops that wait
    // for that.
    if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t w = write(inFd, pending.data(), std::min<std::size_t>(pending.size(), 1 << 16));
        if (w > 0) {
            pending.erase(0, static_cast<std::size_t>(w));
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            pending.clear();  // the engine has gone; what it said is what counts
        }
    }
    char buffer[1 << 16];
    // A hang-up may come without POLLIN; read then returns what is left, or 0 at the end.
    if (outAt >= 0 && (fds[outAt].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t r = read(outFd, buffer, sizeof buffer);
        if (r > 0) {
            partial.append(buffer, static_cast<std::size_t>(r));
            takeLines(false);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(outFd);
            outFd = -1;
            takeLines(true);
        }
    }
    if (errAt >= 0 && (fds[errAt].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t r = read(errFd, buffer, sizeof buffer);
        if (r > 0) {
            // Beyond 1 MiB the text is still read but dropped, so the child cannot block on its
            // standard error.
            if (errors.size() < (1 << 20)) errors.append(buffer, static_cast<std::size_t>(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(errFd);
            errFd = -1;
        }
    }
}

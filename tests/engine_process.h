// SPDX-License-Identifier: GPL-3.0-or-later
// The built program as a child process behind pipes, for the tests that talk
// to it as a GUI would. Input is written and output read in one poll loop,
// so that neither side can block the other however much either has to say.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Generous bounds that only keep a broken engine from hanging the suite.
constexpr int ENGINE_PATIENCE_MS = 120000;

class EngineProcess {
public:
    // Runs program with the arguments; shellPrefix, when given, runs in a
    // shell first (limits such as ulimit).
    explicit EngineProcess(const std::string& program, const std::vector<std::string>& arguments = {},
                           const char* shellPrefix = nullptr);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    // Text as it stands, and text with a newline after it. Both return at
    // once; the text goes out while the caller reads or waits.
    void send(const std::string& text);
    void sendLine(const std::string& line) { send(line + "\n"); }
    // Ends the input once everything sent has been written.
    void closeInput();
    // Stops reading the program's output, as a GUI that has gone would: its
    // next write fails (the tests ignore SIGPIPE, and so does the program).
    void closeOutput();

    // The next line after those already read, false at end of output or
    // after the timeout.
    bool readLine(std::string& line, int timeoutMs = ENGINE_PATIENCE_MS);
    // Lines up to and including the first one that starts with prefix; the
    // last element is not that line when it never came.
    std::vector<std::string> readUntil(const std::string& prefix, int timeoutMs = ENGINE_PATIENCE_MS);
    std::vector<std::string> readAll(int timeoutMs = ENGINE_PATIENCE_MS);
    // The next line for which pred holds, skipping the others.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& pred,
                                       int timeoutMs);
    std::optional<std::string> waitForLine(const std::string& exact, int timeoutMs);

    // Exit status, or -1 if the program is still running after the timeout.
    int waitExit(int timeoutMs = ENGINE_PATIENCE_MS);
    // Sends what is pending, ends the input and waits; -1 when the process
    // had to be killed after the timeout.
    int finish(int timeoutMs);

    std::size_t lineCount() const { return lines.size(); }
    const std::string& line(std::size_t i) const { return lines[i]; }
    const std::string& errorText() const { return errors; }
    // The last lines and standard error, for failure messages.
    std::string tail(std::size_t n = 25) const;

private:
    void pump(int timeoutMs);
    void takeLines(bool atEnd);

    pid_t pid = -1;
    bool reaped = false;
    int exitStatus = -1;
    int inFd = -1, outFd = -1, errFd = -1;
    std::string pending, partial, errors;
    std::vector<std::string> lines;
    std::size_t cursor = 0;
};

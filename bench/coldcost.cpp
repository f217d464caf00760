// SPDX-License-Identifier: LGPL-2.1-or-later
// What a cold process costs above another one: coldcost [--rounds N] [--memory-rounds M]
// NAME CMD [NAME CMD ...]. Each round runs every command once, in turn, so that machine noise
// hits all of them alike, and notes its wall time and its processor time (user and system, from
// wait4): on a loaded machine the processor time is the steadier figure, since the wall time
// also holds the waits for a free processor. The first M rounds (5 unless given) also run each
// command once under ptrace, stopped as it exits, to read /proc/PID/smaps_rollup while its
// memory is still mapped: private memory (Private_Dirty, which holds the anonymous pages of a
// process that forked nothing; Anonymous is shown on its own) and clean file-backed pages
// (Shared_Clean plus Private_Clean: library text and the mapped database, which the page cache
// shares). Prints per command the medians and, for all but the first, the median over rounds of
// its difference to the first command in the same round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

struct Memory {
    double privateKiB = 0;   // Private_Dirty
    double anonymousKiB = 0; // Anonymous
    double fileCleanKiB = 0; // Shared_Clean + Private_Clean
};

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Sample> samples;
    std::vector<Memory> memory;
};

std::vector<std::string> splitWords(const std::string &command)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : command + ' ') {
        if (c != ' ' && c != '\t') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// In the child: output to /dev/null, then the command; exits 127 when it cannot run.
[[noreturn]] void execQuietly(const std::vector<std::string> &argv, bool traced)
{
    if (traced)
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

bool timedRun(const std::vector<std::string> &argv, Sample *sample)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        execQuietly(argv, false);
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    sample->wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    sample->cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Memory readRollup(pid_t pid)
{
    std::map<std::string, double> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        char name[64] = {};
        double kib = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: %lf kB", name, &kib) == 2)
            fields[name] = kib;
    }
    return {fields["Private_Dirty"], fields["Anonymous"], fields["Shared_Clean"] + fields["Private_Clean"]};
}

// Runs argv under ptrace and reads its memory at the stop before it exits.
bool measuredRun(const std::vector<std::string> &argv, Memory *memory)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        execQuietly(argv, true);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) // the stop at exec
        return false;
    // An exec of the command's own (as "env VAR=... program" makes) stops as an event, not a signal.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    bool read = false;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            *memory = readRollup(pid);
            read = true;
        } else if (status >> 16 == 0) {
            signal = WSTOPSIG(status); // the tracee's own signal, handed on
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    }
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: coldcost [--rounds N] [--memory-rounds M] NAME CMD [NAME CMD ...]\n");
    return 2;
}

template<typename T, typename F>
std::vector<double> column(const std::vector<T> &rows, F value)
{
    std::vector<double> out;
    for (const T &row : rows)
        out.push_back(value(row));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 30;
    int memoryRounds = 5;
    std::vector<Contender> contenders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--memory-rounds")
            memoryRounds = std::max(0, std::atoi(argv[++i]));
        else
            contenders.push_back({arg, splitWords(argv[++i]), {}, {}});
    }
    if (contenders.empty())
        return usage();

    for (int round = -1; round < rounds; ++round) { // round -1 warms the caches, uncounted
        for (Contender &c : contenders) {
            Sample sample;
            if (!timedRun(c.argv, &sample)) {
                std::fprintf(stderr, "coldcost: %s failed: %s ...\n", c.name.c_str(), c.argv[0].c_str());
                return 1;
            }
            if (round >= 0)
                c.samples.push_back(sample);
            Memory memory;
            if (round >= 0 && round < memoryRounds) {
                if (!measuredRun(c.argv, &memory)) {
                    std::fprintf(stderr, "coldcost: %s failed under ptrace\n", c.name.c_str());
                    return 1;
                }
                c.memory.push_back(memory);
            }
        }
    }

    const Contender &first = contenders.front();
    std::printf("  %-22s %9s %9s %9s %9s  %9s %9s %9s  (KiB at exit)\n", "", "wall ms", "+wall", "cpu ms", "+cpu", "private",
                "anon", "file");
    for (const Contender &c : contenders) {
        std::vector<double> wallDiff, cpuDiff;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            wallDiff.push_back(c.samples[i].wallMs - first.samples[i].wallMs);
            cpuDiff.push_back(c.samples[i].cpuMs - first.samples[i].cpuMs);
        }
        std::printf("  %-22s %9.2f %+9.2f %9.2f %+9.2f  %9.0f %9.0f %9.0f\n", c.name.c_str(),
                    median(column(c.samples, [](const Sample &s) { return s.wallMs; })), median(wallDiff),
                    median(column(c.samples, [](const Sample &s) { return s.cpuMs; })), median(cpuDiff),
                    median(column(c.memory, [](const Memory &m) { return m.privateKiB; })),
                    median(column(c.memory, [](const Memory &m) { return m.anonymousKiB; })),
                    median(column(c.memory, [](const Memory &m) { return m.fileCleanKiB; })));
    }
    return 0;
}

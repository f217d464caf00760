// SPDX-License-Identifier: LGPL-2.1-or-later
// Times whole commands against each other: versus [--rounds N] [--prepare CMD] [--tsv FILE]
// [--tag TAG] [--memory MAPPED] NAME CMD [NAME CMD ...]. Each round runs every command once, in
// turn, so that a burst of machine noise hits all of them alike; --prepare runs (untimed,
// through /bin/sh) before each timed command. Prints each command's median wall time, min-max,
// median peak RSS and median processor time (user and system), and the medians over rounds of
// each command's wall and processor times against the first one's, as ratios and differences:
// what a command costs above another, the start of a bare program say, is the difference, whose
// median over rounds is steadier than the difference of the medians. On a loaded machine
// the processor time is the steadier figure, since the wall time also holds the waits for a
// free processor. --tsv appends "TAG NAME MEDIAN MIN MAX ms PEAK-MB RATIO CPU-MS CPU-RATIO
// OVER-MS CPU-OVER-MS" lines, tab-separated.
//
// --memory MAPPED times nothing: it stops each command as it exits, while its memory is still
// there, and reads /proc/PID/smaps_rollup: private memory (anonymous pages and private dirty
// ones), the shared file-backed pages (the rest of the resident set), and the resident pages of
// the mappings whose path contains MAPPED. A command may exec another program (env VAR=...
// program): the memory is the last program's. --tsv then appends "TAG NAME private ...",
// "TAG NAME shared ..." and "TAG NAME mapped ..." lines in MiB, ratio 1.
#include <algorithm>
#include <cctype>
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
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> millis;
    std::vector<double> rssMegabytes;
    std::vector<double> ratios; // against the first contender, round by round
    std::vector<double> cpuMillis;
    std::vector<double> cpuRatios;
    std::vector<double> overs, cpuOvers; // milliseconds above the first contender, round by round
    std::vector<double> privateMiB, sharedMiB, mappedMiB;
};

struct Run {
    double millis = 0;
    double cpuMillis = 0;
    double rssMegabytes = 0;
    double privateMiB = 0, sharedMiB = 0, mappedMiB = 0;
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
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<char *> argvOf(const std::vector<std::string> &words)
{
    std::vector<char *> args;
    for (const std::string &word : words)
        args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    return args;
}

double millisOf(const timeval &t)
{
    return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
}

void takeUsage(const struct rusage &usage, Run *run)
{
    run->cpuMillis = millisOf(usage.ru_utime) + millisOf(usage.ru_stime);
    run->rssMegabytes = double(usage.ru_maxrss) / 1024;
}

// Runs argv with its output discarded; returns false when it could not start or failed.
bool timedRun(const std::vector<std::string> &argv, Run *run)
{
    std::vector<char *> args = argvOf(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run->millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    takeUsage(usage, run);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The "Name: N kB" fields of /proc/PID/smaps_rollup.
std::map<std::string, double> rollupKilobytes(pid_t pid)
{
    std::map<std::string, double> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (line.size() > 3 && line.compare(line.size() - 3, 3, " kB") == 0 && colon != std::string::npos)
            fields[line.substr(0, colon)] = std::atof(line.c_str() + colon + 1);
    }
    return fields;
}

// The resident kilobytes of the mappings whose path contains @p text, from /proc/PID/smaps,
// where a mapping's line starts with its address and its fields' lines with a capital.
double mappedKilobytes(pid_t pid, const std::string &text)
{
    double kilobytes = 0;
    bool matching = false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        if (!std::isupper(static_cast<unsigned char>(line[0])))
            matching = line.find(text) != std::string::npos;
        else if (matching && line.compare(0, 4, "Rss:") == 0)
            kilobytes += std::atof(line.c_str() + 4);
    }
    return kilobytes;
}

void takeMemory(pid_t pid, const std::string &mapped, Run *run)
{
    std::map<std::string, double> fields = rollupKilobytes(pid);
    // A written anonymous page is private dirty too: the union of the two is the larger figure.
    const double privateKilobytes = std::max(fields["Anonymous"], fields["Private_Dirty"]);
    run->privateMiB = privateKilobytes / 1024;
    run->sharedMiB = (fields["Rss"] - privateKilobytes) / 1024;
    run->mappedMiB = mappedKilobytes(pid, mapped) / 1024;
}

// Runs argv traced, with its output discarded, and reads its memory when it stops at its exit:
// a zombie's smaps are gone, and nothing in its environment may change what the program does.
// Returns false when it could not start or failed.
bool tracedRun(const std::vector<std::string> &argv, const std::string &mapped, Run *run)
{
    std::vector<char *> args = argvOf(argv);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    // The first stop is the one after the exec, unless the exec failed.
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return false;
    // With exec events traced, an exec the program makes itself (env VAR=... program) stops as
    // an event; otherwise it would stop for a SIGTRAP, which, handed on, would kill it.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    int signal = 0; // the one the program stopped for, handed on as it resumes
    for (;;) {
        ptrace(PTRACE_CONT, pid, nullptr, signal);
        if (wait4(pid, &status, 0, &usage) != pid)
            return false;
        if (!WIFSTOPPED(status))
            break;
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT)
            takeMemory(pid, mapped, run);
        signal = event == 0 ? WSTOPSIG(status) : 0;
    }
    takeUsage(usage, run);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: versus [--rounds N] [--prepare CMD] [--tsv FILE] [--tag TAG] [--memory MAPPED] NAME CMD [NAME CMD ...]\n");
    return 2;
}

void printTimes(const std::vector<Contender> &contenders, FILE *out, const std::string &tag)
{
    for (const Contender &c : contenders) {
        const auto [low, high] = std::minmax_element(c.millis.begin(), c.millis.end());
        const double ratio = median(c.ratios);
        const double cpuRatio = median(c.cpuRatios);
        const double over = median(c.overs);
        const double cpuOver = median(c.cpuOvers);
        std::printf("  %-28s %10.2f ms  (%.2f-%.2f)  %7.1f MB peak  cpu %8.2f ms", c.name.c_str(), median(c.millis), *low, *high,
                    median(c.rssMegabytes), median(c.cpuMillis));
        if (&c != &contenders.front())
            std::printf("  %6.2fx %+.2f ms (cpu %.2fx %+.2f ms) %s", ratio, over, cpuRatio, cpuOver, contenders.front().name.c_str());
        std::printf("\n");
        if (out)
            std::fprintf(out, "%s\t%s\t%.3f\t%.3f\t%.3f\tms\t%.2f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", tag.c_str(), c.name.c_str(),
                         median(c.millis), *low, *high, median(c.rssMegabytes), ratio, median(c.cpuMillis), cpuRatio, over, cpuOver);
    }
}

void printMemory(const std::vector<Contender> &contenders, FILE *out, const std::string &tag)
{
    for (const Contender &c : contenders) {
        const std::pair<const char *, const std::vector<double> *> figures[] = {
            {"private", &c.privateMiB}, {"shared", &c.sharedMiB}, {"mapped", &c.mappedMiB}};
        std::printf("  %-28s", c.name.c_str());
        for (const auto &[what, values] : figures) {
            const auto [low, high] = std::minmax_element(values->begin(), values->end());
            std::printf("  %s %.2f MiB", what, median(*values));
            if (out)
                std::fprintf(out, "%s\t%s %s\t%.3f\t%.3f\t%.3f\tMiB\t%.2f\t1\n", tag.c_str(), c.name.c_str(), what, median(*values),
                             *low, *high, median(c.rssMegabytes));
        }
        std::printf("  (%.1f MB peak)\n", median(c.rssMegabytes));
    }
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 15;
    std::string prepare, tsv, tag, mapped;
    bool memory = false;
    std::vector<Contender> contenders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--prepare")
            prepare = argv[++i];
        else if (arg == "--tsv")
            tsv = argv[++i];
        else if (arg == "--tag")
            tag = argv[++i];
        else if (arg == "--memory")
            memory = true, mapped = argv[++i];
        else
            contenders.push_back({arg, splitWords(argv[++i]), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    }
    if (contenders.empty())
        return usage();

    for (int round = -1; round < rounds; ++round) { // round -1 warms the caches, uncounted
        for (Contender &c : contenders) {
            if (!prepare.empty() && std::system(prepare.c_str()) != 0) {
                std::fprintf(stderr, "versus: the preparation failed: %s\n", prepare.c_str());
                return 1;
            }
            Run run;
            if (!(memory ? tracedRun(c.argv, mapped, &run) : timedRun(c.argv, &run))) {
                std::fprintf(stderr, "versus: %s failed: %s ...\n", c.name.c_str(), c.argv[0].c_str());
                return 1;
            }
            if (round < 0)
                continue;
            c.millis.push_back(run.millis);
            c.cpuMillis.push_back(run.cpuMillis);
            c.rssMegabytes.push_back(run.rssMegabytes);
            c.ratios.push_back(run.millis / contenders.front().millis.back());
            c.cpuRatios.push_back(run.cpuMillis / contenders.front().cpuMillis.back());
            c.overs.push_back(run.millis - contenders.front().millis.back());
            c.cpuOvers.push_back(run.cpuMillis - contenders.front().cpuMillis.back());
            c.privateMiB.push_back(run.privateMiB);
            c.sharedMiB.push_back(run.sharedMiB);
            c.mappedMiB.push_back(run.mappedMiB);
        }
    }

    FILE *out = tsv.empty() ? nullptr : std::fopen(tsv.c_str(), "a");
    if (memory)
        printMemory(contenders, out, tag);
    else
        printTimes(contenders, out, tag);
    if (out)
        std::fclose(out);
    return 0;
}

// SPDX-License-Identifier: LGPL-2.1-or-later
// Times whole commands against each other: versus [--rounds N] [--prepare CMD] [--tsv FILE]
// [--tag TAG] NAME CMD [NAME CMD ...]. Each round runs every command once, in turn, so that a
// burst of machine noise hits all of them alike; --prepare runs (untimed, through /bin/sh)
// before each timed command. Prints each command's median wall time, min-max and median peak
// RSS, and the median over rounds of each command's time divided by the first one's. --tsv
// appends "TAG NAME MEDIAN MIN MAX ms PEAK-MB RATIO" lines, tab-separated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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

// Runs argv with its output discarded; returns false when it could not start or failed.
bool timedRun(const std::vector<std::string> &argv, double *millis, double *rssMegabytes)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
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
    *millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    *rssMegabytes = double(usage.ru_maxrss) / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: versus [--rounds N] [--prepare CMD] [--tsv FILE] [--tag TAG] NAME CMD [NAME CMD ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 15;
    std::string prepare, tsv, tag;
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
        else
            contenders.push_back({arg, splitWords(argv[++i]), {}, {}, {}});
    }
    if (contenders.empty())
        return usage();

    for (int round = -1; round < rounds; ++round) { // round -1 warms the caches, uncounted
        for (Contender &c : contenders) {
            if (!prepare.empty() && std::system(prepare.c_str()) != 0) {
                std::fprintf(stderr, "versus: the preparation failed: %s\n", prepare.c_str());
                return 1;
            }
            double millis = 0, rss = 0;
            if (!timedRun(c.argv, &millis, &rss)) {
                std::fprintf(stderr, "versus: %s failed: %s ...\n", c.name.c_str(), c.argv[0].c_str());
                return 1;
            }
            if (round < 0)
                continue;
            c.millis.push_back(millis);
            c.rssMegabytes.push_back(rss);
            c.ratios.push_back(millis / contenders.front().millis.back());
        }
    }

    FILE *out = tsv.empty() ? nullptr : std::fopen(tsv.c_str(), "a");
    for (const Contender &c : contenders) {
        const auto [low, high] = std::minmax_element(c.millis.begin(), c.millis.end());
        const double ratio = median(c.ratios);
        std::printf("  %-28s %10.2f ms  (%.2f-%.2f)  %7.1f MB peak", c.name.c_str(), median(c.millis), *low, *high,
                    median(c.rssMegabytes));
        if (&c != &contenders.front())
            std::printf("  %6.2fx %s", ratio, contenders.front().name.c_str());
        std::printf("\n");
        if (out)
            std::fprintf(out, "%s\t%s\t%.3f\t%.3f\t%.3f\tms\t%.2f\t%.3f\n", tag.c_str(), c.name.c_str(), median(c.millis),
                         *low, *high, median(c.rssMegabytes), ratio);
    }
    if (out)
        std::fclose(out);
    return 0;
}

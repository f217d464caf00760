// SPDX-License-Identifier: LGPL-2.1-or-later
// The I/O floor of a build: reads every regular file below the given directories once, as a
// builder must, and nothing more.
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

long long readTree(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    long long bytes = 0;
    static char buffer[1 << 16];
    while (dirent *entry = readdir(d)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = dir + '/' + entry->d_name;
        if (entry->d_type == DT_DIR) {
            bytes += readTree(path);
            continue;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            bytes += n;
        close(fd);
    }
    closedir(d);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    long long bytes = 0;
    for (int i = 1; i < argc; ++i)
        bytes += readTree(argv[i]);
    std::printf("%lld bytes\n", bytes);
    return bytes > 0 ? 0 : 1;
}

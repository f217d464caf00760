// SPDX-License-Identifier: LGPL-2.1-or-later
// The build's scan of a desktop file against the configuration reader: both read the input as a
// desktop file, and a record that differs in any field aborts with the difference.
#include "fuzzhost.h"
#include "lurecorddiff.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static LuTestEnvironment &environment = [] () -> LuTestEnvironment & {
        LuTestEnvironment &env = FuzzHost::instance().environment();
        // Translations of several kinds suit: with a modifier, with a country, the language alone.
        env.setVariable("LANGUAGE", "sr@latin:de_AT");
        env.setVariable("LC_ALL", "de_DE.UTF-8@euro");
        return env;
    }();
    const QString path = FuzzHost::writeInput(environment.userDataDir() + QLatin1String("/applications/input.desktop"), data, size);
    const QString difference = LuRecordDiff::ofReaders(path);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "The readers differ: %s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}

// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers of a build: the input draws a small world of desktop files and MIME application
// lists (which copies exist, their types, Hidden, OnlyShowIn, every group of every list file),
// and the builder's offers for every type must be those of a plain reading of the rules. Inputs
// whose length is a multiple of four are also written to a database and read back.
#include "fuzzhost.h"
#include "luofferworld.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static LuTestEnvironment &environment = FuzzHost::instance().environment();
    size_t next = 0;
    // Each choice takes a byte; past the end every choice is the first one.
    const auto pick = [&](quint32 bound) { return next < size ? quint32(data[next++]) % bound : 0u; };
    const LuOfferWorld world = LuOfferWorld::random(pick);
    LuOfferWorld::clear(environment);
    world.write(environment);
    const LuOfferWorld::Offers expected = world.expected();
    const LuOfferWorld::Offers collected = LuOfferWorld::collected();
    QString difference = LuOfferWorld::difference(expected, collected);
    if (difference.isEmpty() && size % 4 == 0) {
        environment.useTestDatabase();
        difference = LuOfferWorld::difference(LuOfferWorld::withoutPreferences(expected),
                                              LuOfferWorld::stored(expected.keys() + collected.keys()));
    }
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "The offers differ from the rules at %s\nin the world\n%s\n", qPrintable(difference), qPrintable(world.describe()));
        std::abort();
    }
    return 0;
}

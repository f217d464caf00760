// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICESEARCH_P_H
#define LUSERVICESEARCH_P_H

/* What the calling thread's searches read, for the tests that compare the two sources. */
class LuServiceSearchPrivate
{
public:
    /**
     * Whether the calling thread's last search read the builder's index file (true) or texts it
     * folded from the records itself (false, also before any search).
     */
    static bool readsIndex();
};

#endif

// SPDX-License-Identifier: LGPL-2.1-or-later
#include "scratchdir.h"

#include <QtGlobal>

ScratchDir::ScratchDir()
{
    // QTemporaryDir's constructor reports failure only through isValid(); qFatal() then aborts
    // without running destructors.
    if (!m_dir.isValid())
        qFatal("cannot create a temporary directory: %s", qPrintable(m_dir.errorString()));
}

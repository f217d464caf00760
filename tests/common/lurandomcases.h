// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LURANDOMCASES_H
#define LURANDOMCASES_H

#include <QByteArray>
#include <QtGlobal>

/*
 * The size and seed of the randomised differential tests. The normal run is fixed and short;
 * LUSERVICE_RANDOM_CASES asks for a longer one, LUSERVICE_RANDOM_SEED for other inputs.
 */
namespace LuRandomCases {

inline int count(int normalRun)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("LUSERVICE_RANDOM_CASES", &ok);
    return ok && asked > 0 ? asked : normalRun;
}

inline quint32 seed()
{
    bool ok = false;
    const QByteArray text = qgetenv("LUSERVICE_RANDOM_SEED");
    const quint32 asked = text.toUInt(&ok);
    return ok ? asked : 20261226u;
}

} // namespace LuRandomCases

#endif

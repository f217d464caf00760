// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestfixture.h"

#include "lumirova_p.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <utility>

// Gives each setUp() a new environment and undoes it in tearDown(), which the destructor calls
// too.
LuTestFixture::~LuTestFixture()
{
    tearDown();
}

bool LuTestFixture::setUp()
{
    // The old environment goes first; otherwise the new one would save its variables as the
    // session's own.
    tearDown();
    m_env = std::make_unique<LuTestEnvironment>();
    if (!m_env->isValid())
        return false;
    if (m_options & OwnPrograms)
        m_env->setVariable("PATH", QFile::encodeName(m_env->binDir()));
    if (m_options & NoSessionBus)
        m_env->setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_env->root() + QLatin1String("/no-bus")));
    // Applied after PATH and the bus address, so the class's values win over those, but before
    // useTestDatabase(), which sets LUMOMIROVA again.
    for (const auto &[name, value] : std::as_const(m_variables))
        m_env->setVariable(name, value);
    if (m_options & TestDatabase)
        m_env->useTestDatabase();
    if (m_options & TestMenu)
        LuMirovaPrivate::setupTestMenu();
    if (m_options & EveryLookupChecks) {
        m_savedInterval = LuMirovaPrivate::msBetweenChecks();
        LuMirovaPrivate::setMsBetweenChecks(0);
    }
    if (m_options & FailOnWarning)
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    return true;
}

void LuTestFixture::tearDown()
{
    // Emptied as it is restored, so a second tearDown() does nothing.
    if (m_savedInterval)
        LuMirovaPrivate::setMsBetweenChecks(*std::exchange(m_savedInterval, std::nullopt));
    m_env.reset();
}

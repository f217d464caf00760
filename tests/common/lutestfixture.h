// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUTESTFIXTURE_H
#define LUTESTFIXTURE_H

#include "lutestenvironment.h"

#include <QByteArray>
#include <QFlags>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

/*
 * The set-up that a test class repeats for every test function: a new LuTestEnvironment from
 * init(), gone in cleanup(), shaped as the class asks. Declared once as a member with the
 * class's options and variables; it reads as the environment itself (m_env->userConfigDir()).
 * For the test's own thread: the variables it sets are the process's.
 */
class LuTestFixture
{
    Q_DISABLE_COPY(LuTestFixture)

public:
    enum Option {
        TestDatabase = 0x1,      // the database at LuTestEnvironment::databasePath()
        TestMenu = 0x2,          // the user's applications.menu of LuMirovaPrivate::setupTestMenu()
        FailOnWarning = 0x4,     // any warning fails the test function
        EveryLookupChecks = 0x8, // no pause between the freshness checks of the lookups
        OwnPrograms = 0x10,      // PATH is the environment's binDir() alone
        NoSessionBus = 0x20,     // the session bus is a socket that is not there
    };
    Q_DECLARE_FLAGS(Options, Option)
    /** Variables set in each new environment; a null value unsets one. */
    using Variables = QList<std::pair<const char *, QByteArray>>;

    explicit LuTestFixture(Options options = {}, const Variables &variables = {})
        : m_options(options), m_variables(variables)
    {
    }
    ~LuTestFixture();

    /** For init(): a new environment; false when its directory could not be made. */
    [[nodiscard]] bool setUp();
    /** For cleanup(): the environment goes and the variables and the check interval come back. */
    void tearDown();

    LuTestEnvironment *operator->() const { return m_env.get(); }
    LuTestEnvironment &operator*() const { return *m_env; }

private:
    Options m_options;
    Variables m_variables;
    std::unique_ptr<LuTestEnvironment> m_env;
    std::optional<int> m_savedInterval;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuTestFixture::Options)

#endif

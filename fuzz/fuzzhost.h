// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef FUZZHOST_H
#define FUZZHOST_H

#include "lutestenvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

/*
 * What every fuzz target shares: one application object under a chosen name, a private home
 * (HOME and XDG_* in a temporary directory, with the machine's MIME database linked in), and
 * silence, since a damaged input is expected to log and logging would dominate each run.
 */
class FuzzHost
{
public:
    /** The process-wide host, created on the first call with @p applicationName. */
    static FuzzHost &instance(const char *applicationName = "luservice-fuzz");

    LuTestEnvironment &environment() { return m_environment; }
    /** Writes @p size bytes at @p data to @p path, creating its directories, and returns the path. */
    static QString writeInput(const QString &path, const uint8_t *data, size_t size);
    static QByteArray bytes(const uint8_t *data, size_t size);

private:
    explicit FuzzHost(const char *applicationName);
    Q_DISABLE_COPY(FuzzHost)

    int m_argc = 1;
    char *m_argv[2];
    QCoreApplication m_application;
    LuTestEnvironment m_environment;
};

#endif

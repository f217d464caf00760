// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fuzzhost.h"

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

char s_programName[] = "luservice-fuzz";

} // namespace

FuzzHost &FuzzHost::instance(const char *applicationName)
{
    // Later calls get this same host, and the name they pass is ignored.
    static FuzzHost host(applicationName);
    return host;
}

// QCoreApplication keeps references to argc and argv, so both are members declared before it and
// outlive it.
FuzzHost::FuzzHost(const char *applicationName)
    : m_argv{s_programName, nullptr}
    , m_application(m_argc, m_argv)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
    if (qEnvironmentVariableIsEmpty("LUSERVICE_FUZZ_VERBOSE"))
        qInstallMessageHandler(dropMessage);
}

QString FuzzHost::writeInput(const QString &path, const uint8_t *data, size_t size)
{
    return LuTestEnvironment::writeFile(path, bytes(data, size));
}

QByteArray FuzzHost::bytes(const uint8_t *data, size_t size)
{
    // A deep copy, so the result stays valid after the caller's buffer is gone.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

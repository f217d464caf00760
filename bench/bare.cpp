// SPDX-License-Identifier: LGPL-2.1-or-later
// A bare Qt program, the floor of any cold process comparison: it starts a QCoreApplication,
// prints a version as `lumirova --version` does, and exits. It does not link the library, so
// that what a run of a tool costs above it is the library's and the tool's own.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bare"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(QCoreApplication::applicationVersion()));
    return 0;
}

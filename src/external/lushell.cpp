// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lushell.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// Asks the password database through the reentrant call, which writes into this function's own
// buffer. Empty when the user is not found or the lookup fails.
QString homeOfUser(const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? size_t(bufferSize) : 16384);
    struct passwd entry;
    struct passwd *result = nullptr;
    // ERANGE means the entry did not fit: retry with twice the room.
    while (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return result ? QFile::decodeName(result->pw_dir) : QString();
}

} // namespace

QString LuShell::tildeExpand(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = path.size();
    // For "~bob/docs" the slash is at 4, so the user is the 3 characters "bob".
    const QString user = path.mid(1, slash - 1);
    const QString home = user.isEmpty() ? QDir::homePath() : homeOfUser(user);
    return home.isEmpty() ? path : home + path.mid(slash);
}

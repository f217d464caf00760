// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfigwriter.h"

#include "luconfigcontents.h"
#include "luconfiglog.h"
#include "luconfigparser.h"
#include "lufileidentity.h"
#include "lulockfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace {

// Where a change lands in the file: the line holding its key, or the line after which a new
// key goes (the last entry or the header of the group's last occurrence).
struct Place {
    qsizetype keyLine = -1;
    qsizetype insertAfter = -1;
};

Place findPlace(const QList<QByteArray> &lines, const LuConfigWriter::Change &change)
{
    Place place;
    bool inGroup = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = LuConfigParser::trimmed(lines[i]);
        if (line.isEmpty() || LuConfigParser::isComment(line))
            continue;
        if (line.startsWith('[')) {
            inGroup = LuConfigParser::isGroupHeader(line)
                && QString::fromUtf8(line.sliced(1, line.indexOf(']') - 1)) == change.group;
            if (inGroup)
                place.insertAfter = i;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || equals <= 0)
            continue;
        place.insertAfter = i;
        if (QString::fromUtf8(LuConfigParser::trimmed(line.first(equals))) == change.key)
            place.keyLine = i;
    }
    return place;
}

// Other programs (GIO's, say) write the file without our lock; a few attempts outlast one that
// is writing it at the same time.
constexpr int writeAttempts = 8;

} // namespace

QByteArray LuConfigWriter::applyChanges(const QByteArray &original, const QList<Change> &changes)
{
    QList<QByteArray> lines = original.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line break
    for (const Change &change : changes) {
        if (change.action == Change::Remove) {
            // A key written twice is read with its last value: each line must go, or an
            // earlier one would come back.
            for (Place place = findPlace(lines, change); place.keyLine >= 0; place = findPlace(lines, change))
                lines.removeAt(place.keyLine);
            continue;
        }
        const QByteArray entry = change.key.toUtf8() + '=' + change.rawValue.toUtf8();
        const Place place = findPlace(lines, change);
        if (place.keyLine >= 0) {
            lines[place.keyLine] = entry;
        } else if (place.insertAfter >= 0) {
            lines.insert(place.insertAfter + 1, entry);
        } else {
            if (!lines.isEmpty() && !LuConfigParser::trimmed(lines.last()).isEmpty())
                lines.append(QByteArray());
            lines.append('[' + change.group.toUtf8() + ']');
            lines.append(entry);
        }
    }
    QByteArray result = lines.join('\n');
    if (!result.isEmpty())
        result += '\n';
    return result;
}

bool LuConfigWriter::write(const QString &path, const QList<Change> &changes, QString *error)
{
    return rewrite(path, [&](const QByteArray &original) -> std::optional<QByteArray> { return applyChanges(original, changes); },
                   error);
}

bool LuConfigWriter::edit(const QString &path, const Edit &edit, QString *error)
{
    return rewrite(path, [&](const QByteArray &original) -> std::optional<QByteArray> {
        LuConfigContents current;
        LuConfigParser::parseBytes(original, path, current);
        const QList<Change> changes = edit(current);
        if (changes.isEmpty())
            return std::nullopt;
        return applyChanges(original, changes);
    }, error);
}

bool LuConfigWriter::rewrite(const QString &path, const Update &update, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    };
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        qCWarning(LU_CONFIG) << "Cannot write" << path << ": cannot create the directory" << dir;
        return fail(QStringLiteral("cannot create the directory %1").arg(dir));
    }
    const QString lockPath = path + QLatin1String(".lock");
    QLockFile lock(lockPath);
    constexpr int patienceMs = 10000;
    if (!LuLockFile::acquire(lock, lockPath, patienceMs)) {
        qCWarning(LU_CONFIG) << "Cannot write" << path << ": cannot lock it, error" << lock.error();
        return fail(lock.error() == QLockFile::LockFailedError ? QStringLiteral("another program holds %1").arg(lockPath)
                                                               : QStringLiteral("cannot create the lock file %1").arg(lockPath));
    }
    for (int attempt = 0; attempt < writeAttempts; ++attempt) {
        const LuFileIdentity read = LuFileIdentity::of(path);
        QByteArray original;
        if (!readCurrent(path, &original, error))
            return false;
        const std::optional<QByteArray> updated = update(original);
        if (!updated)
            return true;
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(*updated) != updated->size()) {
            qCWarning(LU_CONFIG) << "Cannot write" << path << ":" << out.errorString();
            out.cancelWriting();
            return fail(out.errorString());
        }
        // Replaced or rewritten since it was read: the edit is made again on what is there now,
        // so that the other program's lines are not lost.
        if (LuFileIdentity::of(path) != read) {
            out.cancelWriting();
            continue;
        }
        if (!out.commit()) {
            qCWarning(LU_CONFIG) << "Cannot write" << path << ":" << out.errorString();
            return fail(out.errorString());
        }
        return true;
    }
    qCWarning(LU_CONFIG) << "Cannot write" << path << ": another program kept changing it";
    return fail(QStringLiteral("another program kept changing it"));
}

bool LuConfigWriter::readCurrent(const QString &path, QByteArray *contents, QString *error)
{
    QFile current(path);
    if (!current.exists())
        return true;
    if (!QFileInfo(path).isFile()) {
        qCWarning(LU_CONFIG) << "Cannot write" << path << ": it is not a regular file";
        if (error)
            *error = QStringLiteral("cannot write %1: it is not a regular file").arg(path);
        return false;
    }
    // Never replace a file whose contents could not be read: they would be lost.
    if (!current.open(QIODevice::ReadOnly)) {
        qCWarning(LU_CONFIG) << "Cannot write" << path << ": cannot read it:" << current.errorString();
        if (error)
            *error = QStringLiteral("cannot write %1: cannot read it: %2").arg(path, current.errorString());
        return false;
    }
    *contents = current.readAll();
    return true;
}

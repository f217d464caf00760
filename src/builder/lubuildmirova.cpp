// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lubuildmirova_p.h"

#include "ctimemap.h"
#include "ludatabasedevice.h"
#include "ludictionarypositions.h"
#include "lubuildmimetypefactory.h"
#include "lubuildservicefactory.h"
#include "luconfigparser.h"
#include "ludesktopfile.h"
#include "lumirovachecksum.h"
#include "lusearchfolding.h"
#include "lusearchindex.h"
#include "lustamppatcher.h"
#include "lubuildservicegroupfactory.h"
#include "luctimefactory.h"
#include "lulocalecandidates.h"
#include "lulockfile.h"
#include "luparallel.h"
#include "lumirova_p.h"
#include "lumirovamapping.h"
#include "luservice_p.h"
#include "lumimetypefactory.h"
#include "lumirovadict.h"
#include "lumirovafactory.h"
#include "luservicefactory.h"
#include "luservicegroup.h"
#include "luservicegroupfactory.h"
#include "lusubdirectories.h"
#include "mimeappsparser.h"
#include "luservicelog.h"
#include "menuenvironment.h"
#include "menunode.h"
#include "vfoldermenu.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSet>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray s_mirovaPath;
bool s_mirovaPathSet = false;
thread_local bool t_buildRunning = false;

// The stamps the calling thread's last freshness check took of the desktop and directory files
// a database stamped one by one: a build right after it (lubuildmirova6 checks first) takes
// them from here rather than stat every file again. A file changed in between is then stamped
// as it was, and the next check finds it.
struct TakenStamps {
    QString database;
    qint64 buildStamp = 0;
    std::vector<std::pair<QString, quint32>> applications; // path, stamp: of the "apps" resource
    QHash<QString, quint32> byPath; // of the applications, made when a build first asks
    StampChanges changed; // of every resource type
    QElapsedTimer age;
};
thread_local TakenStamps t_takenStamps;
constexpr qint64 takenStampsLifetimeMs = 1000;

// Marks the calling thread as building for the lifetime of the object.
class BuildScope
{
public:
    BuildScope() { t_buildRunning = true; }
    ~BuildScope() { t_buildRunning = false; }
};

qint64 modificationMs(const QFileInfo &info)
{
    return info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

qint64 directoryStamp(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The stamp of the directory @p dir alone, as a build records it: 0 when it is missing.
qint64 directoryStamp(const QString &dir)
{
    struct stat st;
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 ? directoryStamp(st) : 0;
}

// Files dated at the epoch look changed to every new process: they count as the time this
// process first met one.
quint32 epochSubstitute()
{
    static const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    return now;
}

// The stamp of one readable file from its status: its modification time (with the
// nanoseconds), size and inode mixed into 32 bits, so that any rewrite changes it, even within
// the second of the previous build. Never 0, which means "no readable file": 0 for anything
// but a regular file.
quint32 stampOfStatus(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return 0;
    const quint64 seconds = st.st_mtim.tv_sec == 0 ? epochSubstitute() : quint64(st.st_mtim.tv_sec);
    quint64 h = 1469598103934665603ULL; // FNV-1a over the four values
    for (quint64 part : {seconds, quint64(st.st_mtim.tv_nsec), quint64(st.st_size), quint64(st.st_ino)}) {
        for (int byte = 0; byte < 8; ++byte) {
            h ^= (part >> (8 * byte)) & 0xFF;
            h *= 1099511628211ULL;
        }
    }
    const quint32 folded = quint32(h ^ (h >> 32));
    return folded == 0 ? 1 : folded;
}

// The stamp of the file at @p path: stat'ed, and 0 unless it is a regular file this process may read.
quint32 fileStamp(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(encoded.constData(), R_OK) != 0)
        return 0;
    return stampOfStatus(st);
}

// Whether @p path is absolute as QDir::isAbsolutePath() has it here (a built-in resource's
// too), without the QFileInfo it makes: a check asks it of every stamp.
bool isAbsolute(const QString &path)
{
    return !path.isEmpty() && (path.front() == u'/' || path.front() == u':');
}

// Stamps files through descriptors of their directories, kept for the files after them: the
// kernel then walks a file's name alone rather than its whole path, and walking paths was most
// of a freshness check. A stamp is the one fileStamp() takes. One object per thread.
class DirectoryStamper
{
public:
    DirectoryStamper() = default;
    ~DirectoryStamper()
    {
        for (const Directory &dir : m_dirs) {
            if (dir.fd >= 0)
                ::close(dir.fd);
        }
    }
    Q_DISABLE_COPY(DirectoryStamper)

    quint32 stamp(const QString &path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        const qsizetype slash = encoded.lastIndexOf('/');
        if (slash < 0 || slash + 1 == encoded.size())
            return fileStamp(path);
        const Directory &dir = directory(QByteArrayView(encoded.constData(), slash == 0 ? 1 : slash));
        if (dir.fd < 0)
            return dir.missing ? 0 : fileStamp(path); // no file in a directory that is not there
        const char *name = encoded.constData() + slash + 1;
        struct stat st;
        if (::fstatat(dir.fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || ::faccessat(dir.fd, name, R_OK, 0) != 0)
            return 0;
        return stampOfStatus(st);
    }

private:
    struct Directory {
        QByteArray path;
        int fd = -1;
        bool missing = false;
    };

    // A few directories are kept: a relative file is stamped in each data directory in turn.
    const Directory &directory(QByteArrayView path)
    {
        for (const Directory &dir : m_dirs) {
            if (dir.path == path)
                return dir;
        }
        constexpr size_t kept = 16;
        Directory *dir = nullptr;
        if (m_dirs.size() < kept) {
            dir = &m_dirs.emplace_back();
        } else {
            dir = &m_dirs[m_next];
            if (dir->fd >= 0)
                ::close(dir->fd);
            m_next = (m_next + 1) % kept;
        }
        dir->path = path.toByteArray();
        dir->fd = ::open(dir->path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        dir->missing = dir->fd < 0 && (errno == ENOENT || errno == ENOTDIR);
        return *dir;
    }

    std::vector<Directory> m_dirs;
    size_t m_next = 0;
};

// Calls @p stampAt(i, stamper) for every i in [0, count) on several threads, with a stamper
// per piece of consecutive indices.
template<typename StampAt>
void stampInPieces(qsizetype count, StampAt stampAt)
{
    constexpr qsizetype piece = 256;
    LuParallel::run((count + piece - 1) / piece, 1, [&](qsizetype p) {
        DirectoryStamper stamper;
        for (qsizetype i = p * piece; i < std::min(count, (p + 1) * piece); ++i)
            stampAt(i, stamper);
    });
}

// A source that is there but cannot be read is said, with the reason: it is left out whole.
// One that went away meanwhile has no reason and is not.
void sayUnreadable(const QString &path)
{
    const QString reason = LuConfigParser::refusalOf(path);
    if (!reason.isEmpty())
        qCCritical(LU_MIROVA).noquote() << path << "is left out:" << reason;
}

// The stamp of @p file of the resource subdirectory @p subdir: its built-in resource's (when
// @p builtIn), or the sum over the data directories' copies; an absolute file is stamped as it is.
// A @p stamper, when given, stats through descriptors of the directories.
quint32 copiesStamp(const QStringList &dataDirs, bool builtIn, const QString &relative, const QString &file,
                    DirectoryStamper *stamper = nullptr)
{
    const auto stamp = [stamper](const QString &path) { return stamper ? stamper->stamp(path) : fileStamp(path); };
    if (isAbsolute(file))
        return file.front() == u'/' ? stamp(file) : fileStamp(file);
    if (builtIn)
        return fileStamp(QLatin1String(":/") + relative);
    // Each data directory's copy, stat'ed directly: locating them first would stat them
    // twice, and the MIME database alone has hundreds of files to stamp.
    quint32 hash = 0;
    for (const QString &dir : dataDirs)
        hash += stamp(dir + QLatin1Char('/') + relative);
    return hash;
}

// copiesStamp(), and a file that cannot be stamped said.
quint32 resourceStamp(const QStringList &dataDirs, bool subdirInResources, const QString &subdir, const QString &file,
                      DirectoryStamper *stamper = nullptr)
{
    if (isAbsolute(file))
        return copiesStamp(dataDirs, false, QString(), file, stamper);
    const QString relative = subdir + QLatin1Char('/') + file;
    const QString resource = QLatin1String(":/") + relative;
    const bool inResources = subdirInResources && QFileInfo::exists(resource);
    const quint32 hash = copiesStamp(dataDirs, inResources, relative, file, stamper);
    if (hash == 0 && !file.endsWith(QLatin1String("update_lumirova")) && !file.endsWith(QLatin1String(".directory"))) {
        const QStringList candidates = inResources ? QStringList{resource}
                                                   : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, relative);
        for (const QString &candidate : candidates)
            sayUnreadable(candidate);
        if (candidates.isEmpty())
            qCDebug(LU_MIROVA) << "File not found anymore:" << file << " -- probably deleted meanwhile";
    }
    return hash;
}

// The subdirectory of the data directories below which a resource type of the timestamp table
// names its files: where the menu step and the MIME factory read them.
QString subdirectoryOf(const QByteArray &resource)
{
    if (resource == "apps")
        return QStringLiteral("applications");
    if (resource == "xdgdata-mime")
        return QStringLiteral("mime");
    return QString();
}

int environmentId(const char *name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : 0;
}

// A database built through sudo stays the invoking user's.
void handBackToSudoUser(QSaveFile &file)
{
    if (!qEnvironmentVariableIsSet("SUDO_UID"))
        return;
    const int uid = environmentId("SUDO_UID");
    const int gid = environmentId("SUDO_GID");
    if (uid != 0 && gid != 0 && fchown(file.handle(), uid_t(uid), gid_t(gid)) != 0)
        qCWarning(LU_MIROVA) << "Couldn't hand" << file.fileName() << "back to user" << uid;
}

// A file with @p contents, written and synced but not committed; null when that failed or there
// is nothing to write.
std::unique_ptr<QSaveFile> preparedFile(const QString &path, const QByteArray &contents)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (contents.isEmpty() || !file->open(QIODevice::WriteOnly) || file->write(contents) != contents.size() || !file->flush()
        || ::fdatasync(file->handle()) != 0) {
        if (file->isOpen())
            file->cancelWriting();
        return nullptr;
    }
    return file;
}

void writeStampList(QDataStream &s, const QMap<QString, qint64> &stamps)
{
    s << stamps.keys();
    for (qint64 stamp : stamps)
        s << stamp;
}

} // namespace

LuBuildMirova::LuBuildMirova()
    : LuMirova(Role::Building)
    , d(std::make_unique<LuBuildMirovaPrivate>(this))
{
}

LuBuildMirova::~LuBuildMirova()
{
    d->menuProcessor.reset(); // it points at the factories
    const QList<LuMirovaFactory *> built = std::exchange(*LuMirovaPrivate::get(this)->factories(), {});
    qDeleteAll(built);
}

bool LuBuildMirova::recreate(Reuse reuse)
{
    const bool built = d->recreate(reuse == Reuse::UnchangedEntries);
    // The builder's handle reports for it: what reading the old database noted meanwhile is
    // no failure of the build.
    LuMirovaPrivate::get(this)->m_error = built ? QString() : d->m_error;
    return built;
}

bool LuBuildMirova::recreate(bool reuse)
{
    return recreate(reuse ? Reuse::UnchangedEntries : Reuse::Nothing);
}

bool LuBuildMirova::wroteDatabase() const
{
    return d->wrote;
}

bool LuBuildMirova::isUpToDate()
{
    return checkGlobalHeader() && LuMirova::isFresh() && LuBuildMirovaPrivate::storedStampsHold();
}

LuMirovaEntry::Ptr LuBuildMirova::createService(const QString &path)
{
    return d->createService(path);
}

LuBuildMirovaPrivate::LuBuildMirovaPrivate(LuBuildMirova *owner)
    : q(owner)
{
}

bool LuBuildMirovaPrivate::recreate(bool reuse)
{
    const BuildScope scope;
    m_error.clear();
    wrote = false;
    patched = false;
    const QString path = LuMirova::absoluteFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        qCWarning(LU_MIROVA) << "Couldn't create" << dir;
        m_error = QStringLiteral("cannot create the directory %1").arg(dir);
        return false;
    }
    const QString lockPath = path + QLatin1String(".lock");
    QLockFile lock(lockPath);
    if (!lock.tryLock(0)) {
        qCDebug(LU_MIROVA) << "Waiting for already running" << "lubuildmirova6" << "to finish.";
        // Bounded: a builder stopped while it holds the lock must not stop every process that
        // wants a rebuild; they answer from the database they have.
        if (!LuLockFile::acquire(lock, lockPath, m_lockPatienceMs)) {
            qCWarning(LU_MIROVA) << "Couldn't lock" << lockPath;
            if (LuLockFile::isObstructed(lockPath))
                m_error = QStringLiteral("%1 is not a lock file").arg(lockPath);
            else if (lock.error() == QLockFile::LockFailedError)
                m_error = QStringLiteral("another build holds %1 (waited %2 ms)").arg(lockPath).arg(m_lockPatienceMs);
            else
                m_error = QStringLiteral("cannot create the lock file %1").arg(lockPath);
            return false;
        }
        if (!LuMirovaPrivate::get(q)->needsRebuild())
            return true; // the other process has just written it
    }

    if (!prepareDatabasePath(path))
        return false;
    s_mirovaPath = path.toLocal8Bit();
    s_mirovaPathSet = true;
    const bool reusable = reuse && LuBuildMirova::checkGlobalHeader();
    std::unique_ptr<QSaveFile> file = openDatabaseFile(path);
    if (!file) {
        s_mirovaPathSet = false;
        return false;
    }
    createFactories();
    const Patch patch = reusable ? patchStamps(*file) : Patch::NotPatched;
    if (patch == Patch::Written || patch == Patch::Failed) {
        s_mirovaPathSet = false;
        t_takenStamps = TakenStamps();
        return wrote;
    }
    if (patch == Patch::Abandoned && !(file = openDatabaseFile(path))) { // what it wrote is gone with it
        s_mirovaPathSet = false;
        return false;
    }
    resourceDirStamps.clear(); // the patch's, which the build makes anew
    extraFileStamps.clear();
    if (reusable && isIntact(path))
        loadReusableData();
    s_mirovaPathSet = false;
    buildFactories();
    // Taken over or not, they are of the database being replaced: its paths and their table
    // would be held through the saving.
    t_takenStamps = TakenStamps();
    const bool written = commitDatabaseFile(*file);
    wrote = written;
    if (m_oldMapping) // read for the last time: the side files are written without its pages
        m_oldMapping->releaseResidentPages();
    m_oldMapping.reset();
    if (written) {
        writeSideFiles(path);
        writeMenuEnvironment(path);
    }
    m_searchFolding.reset(); // of a build that was not committed: waited for before its records go
    m_previousSearch.reset();
    m_ctimeDict.reset();
    oldEntryLists.reset();
    m_oldPositions = {};
    return written;
}

LuBuildServiceFactory *LuBuildMirovaPrivate::collectInMemory(bool journal)
{
    const BuildScope scope;
    createFactories();
    m_serviceFactory->offerTable().setJournaling(journal);
    buildFactories();
    m_serviceFactory->finishServices();
    return m_serviceFactory;
}

// Reuse takes records, stamps, groups and offers over as they are: from a file whose bytes are
// not the ones the builder wrote, they would carry the damage into the new file, whose stamps
// then never hold, and every lookup would start another rebuild.
bool LuBuildMirovaPrivate::isIntact(const QString &path)
{
    QString why;
    if (LuMirovaChecksum::verify(path, &why) == LuMirovaChecksum::Matches)
        return true;
    qCDebug(LU_MIROVA) << "Reusing nothing of" << path << ":" << why;
    return false;
}

void LuBuildMirovaPrivate::loadReusableData()
{
    qCDebug(LU_MIROVA) << "Reusing existing lumirova";
    LuMirovaPrivate *current = LuMirovaPrivate::get(LuMirova::self());
    oldEntryLists = std::make_unique<QList<LuMirovaEntry::List>>();
    oldEntryLists->append(current->mimeTypeFactory()->allEntries());
    oldEntryLists->append(oldGroups(current));
    oldEntryLists->append(oldServices(current));
    // Its pages are given back as the build goes, which only a process that builds and ends may
    // do: in any other, lookups read the same mapping meanwhile, and fault each page in again.
    if (LuMirovaPrivate::isCommandLineBuilder())
        m_oldMapping = current->mapped;
    // What the menu step read then, for deciding whether it would make the same groups now.
    m_oldBuildStamp = current->headerStamp;
    m_ctimeDict = storedTable();
    m_oldDirStamps = current->dirStamps;
    m_oldFileStamps = current->fileStamps;
    m_oldEnvironmentHolds = MenuEnvironment::holds(LuMirova::absoluteFilePath(), m_oldBuildStamp);
    const auto whole = [](const LuMirovaEntry::List &entries, qsizetype stored) {
        return entries.size() == stored && std::all_of(entries.cbegin(), entries.cend(), [](const LuMirovaEntry::Ptr &e) { return e; });
    };
    // A damaged group or service is left out of the lists: its menu would lose it.
    m_oldEntriesWhole = whole(oldEntryLists->at(1), current->serviceGroupFactory()->entryPositions().size())
        && whole(oldEntryLists->at(2), current->serviceFactory()->entryPositions().size());
    m_oldPositions.load(LuMirova::absoluteFilePath());
}

LuMirovaEntry::List LuBuildMirovaPrivate::oldGroups(LuMirovaPrivate *current)
{
    // Without their applications: a reused group starts empty, and resolving the paths of a
    // large menu's applications read every one of their records.
    LuServiceGroupFactory *factory = current->serviceGroupFactory();
    LuMirovaEntry::List groups;
    const QList<qint32> positions = factory->entryPositions();
    for (qint32 position : positions) {
        if (const LuServiceGroup::Ptr group = factory->loadGroup(position, false))
            groups.append(group);
    }
    return groups;
}

LuMirovaEntry::List LuBuildMirovaPrivate::oldServices(LuMirovaPrivate *current)
{
    LuServiceFactory *factory = current->serviceFactory();
    if (!current->mapped)
        return factory->allEntries();
    const QList<qint32> positions = factory->entryPositions();
    LuMirovaEntry::List entries(positions.size());
    std::atomic<bool> failed{false};
    const LuMirovaMapping &mapping = *current->mapped;
    constexpr qsizetype chunk = 256; // records per task
    LuParallel::run((positions.size() + chunk - 1) / chunk, 1, [&](qsizetype c) {
        for (qsizetype i = c * chunk; i < std::min(positions.size(), (c + 1) * chunk); ++i) {
            const qint32 position = positions.at(i);
            // Each record is read where it lies: an unchanged one is written back as its bytes.
            if (position < 0 || position > mapping.size() - 4
                || qFromBigEndian<qint32>(mapping.data() + position) != EntryService) {
                failed = true;
                continue;
            }
            LuMirovaEntry::Ptr service(LuServicePrivate::fromMapping(current->mapped, position));
            if (!service->isValid()) {
                failed = true;
                continue;
            }
            // Decoded here, on several threads: the build files every record by it, on one.
            service->storageId();
            entries[i] = service;
        }
    });
    // A damaged record is left to the usual reading, which reports it.
    return failed ? factory->allEntries() : entries;
}

bool LuBuildMirovaPrivate::buildFactories()
{
    // Old entries by path, one map per factory in registration order.
    std::vector<OldEntryMap> oldEntries(size_t(LuMirovaPrivate::get(q)->factories()->size()));
    for (qsizetype i = 0; oldEntryLists && i < oldEntryLists->size() && i < qsizetype(oldEntries.size()); ++i) {
        for (const LuMirovaEntry::Ptr &entry : oldEntryLists->at(i))
            oldEntries[size_t(i)].insert(entry->entryPath(), entry);
    }
    const QStringList resourceDirs = LuBuildMirova::factoryResourceDirs();
    for (const QString &resourceDir : resourceDirs)
        stampResourceDir(resourceDir);
    const QStringList extraFiles = LuBuildMirova::factoryExtraFiles();
    for (const QString &extraFile : extraFiles)
        stampExtraFile(extraFile);

    QMap<QString, QByteArray> resources; // subdirectory → resource type
    QList<LuMirovaFactory::ResourceSpec> specs;
    for (const LuMirovaFactory *factory : std::as_const(*LuMirovaPrivate::get(q)->factories())) {
        specs += factory->resourceList();
        for (const LuMirovaFactory::ResourceSpec &spec : factory->resourceList()) {
            if (!resources.contains(spec.subdirectory))
                resources.insert(spec.subdirectory, spec.resourceType);
        }
    }
    for (auto it = resources.cbegin(); it != resources.cend(); ++it) {
        currentSubdir = it.key();
        currentResource = it.value();
        const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, currentSubdir,
                                                           QStandardPaths::LocateDirectory);
        qCDebug(LU_MIROVA) << "Looking for subdir" << currentSubdir << "=>" << dirs;
        QStringList relativeFiles;
        for (const QString &dir : dirs) {
            QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                relativeFiles.append(files.next().mid(dir.size() + 1));
        }
        // One element per name, in an order that does not depend on how directories list.
        std::sort(relativeFiles.begin(), relativeFiles.end());
        relativeFiles.erase(std::unique(relativeFiles.begin(), relativeFiles.end()), relativeFiles.end());
        // Stamped on several threads first: the shared MIME database alone has hundreds of files.
        QStringList matching;
        for (const QString &file : std::as_const(relativeFiles)) {
            if (std::any_of(specs.cbegin(), specs.cend(), [&](const LuMirovaFactory::ResourceSpec &spec) {
                    return spec.resourceType == currentResource && file.endsWith(spec.nameSuffix);
                }))
                matching.append(file);
        }
        stampOnThreads(matching);
        for (qsizetype i = 0; i < LuMirovaPrivate::get(q)->factories()->size(); ++i) {
            LuMirovaFactory *factory = LuMirovaPrivate::get(q)->factories()->at(i);
            currentOldEntries = size_t(i) < oldEntries.size() ? &oldEntries[size_t(i)] : nullptr;
            for (const LuMirovaFactory::ResourceSpec &spec : factory->resourceList()) {
                if (spec.resourceType != currentResource)
                    continue;
                for (const QString &file : std::as_const(relativeFiles)) {
                    if (!file.endsWith(spec.nameSuffix))
                        continue;
                    if (const LuMirovaEntry::Ptr entry = entryForFile(factory, file))
                        factory->addEntry(entry);
                }
            }
        }
    }
    currentOldEntries = oldEntries.size() > 2 ? &oldEntries[2] : nullptr;
    oldGroupEntries = oldEntries.size() > 1 ? &oldEntries[1] : nullptr;
    if (takeOverMenu())
        takeOverOffers();
    else
        runMenuStep();
    if (m_ctimeDict && !m_ctimeDict->isEmpty()) {
        qCDebug(LU_MIROVA) << "Still in time dict:";
        m_ctimeDict->logKeys();
    }
    currentOldEntries = nullptr;
    oldGroupEntries = nullptr;
    preparedServices.clear();
    return true;
}

bool LuBuildMirova::checkGlobalHeader()
{
    const GlobalHeader header = LuMirovaPrivate::get(LuMirova::self())->readMirovaHeader();
    const QString dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':'));
    return header.resourceSignature == LuBuildMirova::calcResourceHash(QStringLiteral("luservices6"), QStringLiteral("update_lumirova"))
        && header.localeName == LuLocaleCandidates::processLocaleName() && header.dataDirs == dataDirs && header.buildStamp != 0;
}

// Computed on each call: a process that changes its environment gets the directories it has now.
QStringList LuBuildMirova::factoryResourceDirs()
{
    return LuMimeTypeFactory::resourceDirs() + LuServiceFactory::resourceDirs();
}

QStringList LuBuildMirova::existingResourceDirs()
{
    QStringList existing;
    const QStringList dirs = LuBuildMirova::factoryResourceDirs();
    for (const QString &dir : dirs) {
        const QFileInfo info(dir);
        if (info.exists() && info.isReadable())
            existing.append(dir);
    }
    return existing;
}

QStringList LuBuildMirova::factoryExtraFiles()
{
    return MimeAppsParser::mimeAppsListFiles();
}

const QByteArray *LuBuildMirova::mirovaPath()
{
    return s_mirovaPathSet ? &s_mirovaPath : nullptr;
}

void LuBuildMirova::setLockPatience(int ms)
{
    d->m_lockPatienceMs = ms;
}

bool LuBuildMirova::isBuildRunning()
{
    return t_buildRunning;
}

void LuBuildMirovaPrivate::createFactories()
{
    LuMirovaPrivate *handle = LuMirovaPrivate::get(q);
    auto *mimeTypes = new LuBuildMimeTypeFactory(q);
    handle->m_mimeTypeFactory = mimeTypes;
    groupFactory = new LuBuildServiceGroupFactory(q);
    handle->m_serviceGroupFactory = groupFactory;
    m_serviceFactory = new LuBuildServiceFactory(mimeTypes);
    handle->m_serviceFactory = m_serviceFactory;
    timeFactory = new LuCTimeFactory(q);
}

quint32 LuBuildMirovaPrivate::stampOf(const QString &file)
{
    CTimeMap *stamps = timeFactory->ctimeMap();
    quint32 stamp = stamps->ctime(file, currentResource); // a file met twice is stamped once
    if (stamp == 0) {
        stamp = LuBuildMirova::calcResourceHash(currentSubdir, file);
        if (stamp != 0)
            stamps->setCTime(file, currentResource, stamp);
    }
    return stamp;
}

bool LuBuildMirovaPrivate::isReusable(const QString &file, quint32 stamp) const
{
    return oldEntryLists && stamp == m_ctimeDict->ctime(file, currentResource) && currentOldEntries
        && currentOldEntries->contains(file);
}

LuMirovaEntry::Ptr LuBuildMirovaPrivate::entryForFile(LuMirovaFactory *factory, const QString &file)
{
    const quint32 stamp = stampOf(file); // recorded in the new timestamp table
    if (stamp == 0)
        return {};
    if (oldEntryLists) {
        const quint32 oldStamp = m_ctimeDict->ctime(file, currentResource);
        if (file.contains(QLatin1String("fake")))
            qCDebug(LU_MIROVA) << "m_ctimeDict->ctime(" << file << ") = " << oldStamp << "compared with" << stamp;
        if (stamp == oldStamp) {
            // Unchanged: the previous database's entry serves again, found by its path.
            const LuMirovaEntry::Ptr old = currentOldEntries ? currentOldEntries->value(file) : LuMirovaEntry::Ptr();
            if (file.contains(QLatin1String("fake")))
                qCDebug(LU_MIROVA) << "reusing (and removing) old entry for:" << file << "entry=" << (old ? "true" : "false");
            m_ctimeDict->remove(file, currentResource);
            if (old)
                return old->isValid() || old->isDeleted() ? old : LuMirovaEntry::Ptr();
        } else if (oldStamp != 0) {
            m_ctimeDict->remove(file, currentResource);
            qCDebug(LU_MIROVA) << "modified:" << file;
        } else {
            qCDebug(LU_MIROVA) << "new:" << file;
        }
    }
    LuMirovaEntry::Ptr entry;
    const auto prepared = factory == m_serviceFactory ? preparedServices.constFind(file) : preparedServices.constEnd();
    if (prepared != preparedServices.constEnd()) {
        entry = prepared.value();
        preparedServices.erase(prepared);
    } else {
        entry = LuMirovaEntry::Ptr(factory->createEntryFromFile(file));
    }
    if (!entry)
        return {};
    // Deleted records go on to the menu processing, where they mask less important copies.
    return entry->isValid() || entry->isDeleted() ? entry : LuMirovaEntry::Ptr();
}

void LuBuildMirovaPrivate::prepareServices(const QStringList &paths, const QStringList &menuIds)
{
    // A file the previous database may hold unchanged is only stamped, and read if its stamp
    // changed (see isStampedBeforeReading()). Every other one is read and stamped at once, from
    // the fstat of the descriptor it is read through: an open and an fstat a file, no stat or
    // access before them.
    CTimeMap *stamps = timeFactory->ctimeMap();
    QStringList toStamp;
    for (const QString &path : paths) {
        if (isStampedBeforeReading(path) && stamps->ctime(path, currentResource) == 0)
            toStamp.append(path);
    }
    stampOnThreads(toStamp);
    QStringList toRead;
    QStringList toReadIds;
    QList<bool> stampedByReading;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        if (preparedServices.contains(path))
            continue;
        const quint32 stamp = stamps->ctime(path, currentResource);
        if (stamp == 0 && isStampedBeforeReading(path))
            leaveOut(path);
        else if (stamp == 0 || !isReusable(path, stamp)) {
            toRead.append(path);
            toReadIds.append(menuIds.value(i));
            stampedByReading.append(stamp == 0);
        }
    }
    QList<LuMirovaEntry::Ptr> entries(toRead.size());
    QList<quint32> taken(toRead.size());
    LuBuildServiceFactory *factory = m_serviceFactory;
    // A thread pays for itself from a few dozen files on.
    LuParallel::run(toRead.size(), 32, [&](qsizetype i) {
        struct stat status = {};
        entries[i] = LuMirovaEntry::Ptr(
            factory->createServiceFromFile(toRead.at(i), toReadIds.at(i), stampedByReading.at(i) ? &status : nullptr));
        taken[i] = stampOfStatus(status);
    });
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        const QString &path = toRead.at(i);
        quint32 stamp = stamps->ctime(path, currentResource);
        if (stamp == 0 && taken.at(i) != 0) {
            stamp = taken.at(i);
            stamps->setCTime(path, currentResource, stamp);
        }
        if (stamp == 0)
            leaveOut(path); // what was read of it, if anything, is not kept
        else
            preparedServices.insert(path, entries.at(i));
    }
}

// Kept in the table with no stamp, so that a freshness check stats it: a file made readable
// again by a change of its mode keeps its stamp, and its directory's.
void LuBuildMirovaPrivate::leaveOut(const QString &path)
{
    sayUnreadable(path);
    timeFactory->ctimeMap()->setCTime(path, currentResource, 0);
}

bool LuBuildMirovaPrivate::isStampedBeforeReading(const QString &file) const
{
    const bool mayBeReused = oldEntryLists && currentOldEntries && currentOldEntries->contains(file)
        && m_ctimeDict->ctime(file, currentResource) != 0;
    // A relative one is stamped by all its copies; a file that is not a desktop file is not read.
    return mayBeReused || QDir::isRelativePath(file) || !file.endsWith(QLatin1String(".desktop"));
}

void LuBuildMirovaPrivate::stampOnThreads(const QStringList &paths)
{
    CTimeMap *stamps = timeFactory->ctimeMap();
    QStringList unstamped;
    for (const QString &path : paths) {
        if (stamps->ctime(path, currentResource) == 0)
            unstamped.append(path);
    }
    QList<quint32> taken(unstamped.size());
    const QString subdir = currentSubdir;
    // The data directories and whether the built-in resources hold the subdirectory are the
    // same for every file: asked once, not once a file.
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const bool inResources = QFileInfo::exists(QLatin1String(":/") + subdir);
    stampInPieces(unstamped.size(), [&](qsizetype i, DirectoryStamper &stamper) {
        taken[i] = resourceStamp(dataDirs, inResources, subdir, unstamped.at(i), &stamper);
    });
    for (qsizetype i = 0; i < unstamped.size(); ++i) {
        if (taken.at(i) != 0)
            stamps->setCTime(unstamped.at(i), currentResource, taken.at(i));
    }
}

LuMirovaEntry::Ptr LuBuildMirovaPrivate::createService(const QString &path)
{
    // Editors rewrite the user's own files in place, which leaves the directory's time alone.
    if (path.startsWith(m_userApplications))
        stampExtraFile(path);
    const LuMirovaEntry::Ptr entry = entryForFile(m_serviceFactory, path);
    if (entry)
        createdServices.append(entry);
    return entry;
}

void LuBuildMirovaPrivate::runMenuStep()
{
    currentResource = "apps";
    currentSubdir = QStringLiteral("applications");
    m_userApplications = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/");
    menuProcessor = std::make_unique<VFolderMenu>(m_serviceFactory, this);
    const MenuNode *root = menuProcessor->buildMenuTree(QStringLiteral("applications.menu"));
    stampSourceFile(root->directoryFilePath);
    const QStringList menuFiles = menuProcessor->readFiles();
    for (const QString &menuFile : menuFiles)
        stampSourceFile(menuFile);
    groupFactory->addMenu(QStringLiteral("/"), root->directoryFilePath, {}, false)->setLayoutInfo(root->layoutCodes);
    buildMenuGroups(QString(), root);
    QStringList dirs = menuProcessor->registeredDirectories();
    // The default places of directory files are stamped even while they do not exist (the
    // menu step registers only those it found): creating one with a file in it is a change.
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dataDir : dataDirs)
        dirs.append(dataDir + QLatin1String("/desktop-directories"));
    for (QString dir : dirs) {
        if (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        if (!resourceDirStamps.contains(dir))
            stampResourceDir(dir);
    }
    menuProcessor.reset(); // the menu tree, which the groups no longer need
}

bool LuBuildMirovaPrivate::takeOverMenu()
{
    if (!oldEntryLists || !m_oldEntriesWhole || !currentOldEntries || !m_oldEnvironmentHolds || !menuSourcesUnchanged())
        return false;
    currentResource = "apps";
    currentSubdir = QStringLiteral("applications");
    QHash<QString, LuMirovaEntry::Ptr> changed;
    QHash<QString, quint32> stamps;
    if (!readChangedApplications(changed, stamps))
        return false;
    qCDebug(LU_MIROVA) << "Taking the menu over," << changed.size() << "applications read anew";
    m_readAnew = changed;
    for (const LuMirovaEntry::Ptr &old : oldEntryLists->at(2))
        m_serviceFactory->addEntry(changed.value(old->entryPath(), old));
    for (const LuMirovaEntry::Ptr &group : oldEntryLists->at(1))
        groupFactory->takeOverGroup(LuServiceGroup::Ptr(static_cast<LuServiceGroup *>(group.data())));
    timeFactory->ctimeMap()->moveStamps(currentResource, std::move(stamps), *m_ctimeDict);
    // Unchanged, as menuSourcesUnchanged() found; the user's desktop files are stamped anew.
    for (auto it = m_oldDirStamps.cbegin(); it != m_oldDirStamps.cend(); ++it) {
        if (!resourceDirStamps.contains(it.key()))
            resourceDirStamps.insert(it.key(), it.value());
    }
    for (auto it = m_oldFileStamps.cbegin(); it != m_oldFileStamps.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".desktop")))
            stampExtraFile(it.key());
        else if (!extraFileStamps.contains(it.key()))
            extraFileStamps.insert(it.key(), it.value());
    }
    return true;
}

bool LuBuildMirovaPrivate::menuSourcesUnchanged() const
{
    for (auto it = m_oldDirStamps.cbegin(); it != m_oldDirStamps.cend(); ++it) {
        const auto now = resourceDirStamps.constFind(it.key());
        if ((now != resourceDirStamps.cend() ? *now : directoryStamp(it.key())) != it.value())
            return false; // a file came or went, or a directory
    }
    const QStringList lists = LuBuildMirova::factoryExtraFiles();
    for (auto it = m_oldFileStamps.cbegin(); it != m_oldFileStamps.cend(); ++it) {
        // Desktop files are compared by their stamps, lists only give offers.
        if (it.key().endsWith(QLatin1String(".desktop")) || lists.contains(it.key()))
            continue;
        if (modificationMs(QFileInfo(it.key())) != it.value())
            return false; // a menu file or a directory file
    }
    return true;
}

bool LuBuildMirovaPrivate::readChangedApplications(QHash<QString, LuMirovaEntry::Ptr> &changed, QHash<QString, quint32> &stamps)
{
    QStringList paths;
    m_ctimeDict->forEach([&](const QByteArray &resource, const QString &path, quint32) {
        if (resource == currentResource)
            paths.append(path);
    });
    QList<quint32> now(paths.size());
    stamps.reserve(paths.size());
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const bool inResources = QFileInfo::exists(QLatin1String(":/") + currentSubdir);
    const QHash<QString, quint32> *taken = stampsTakenByTheCheck();
    stampInPieces(paths.size(), [&](qsizetype i, DirectoryStamper &stamper) {
        const auto known = taken ? taken->constFind(paths.at(i)) : QHash<QString, quint32>::const_iterator();
        now[i] = taken && known != taken->cend() ? *known : resourceStamp(dataDirs, inResources, currentSubdir, paths.at(i), &stamper);
    });
    QStringList toRead;
    QStringList menuIds;
    QList<LuMirovaEntry::Ptr> olds;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const quint32 stored = m_ctimeDict->ctime(path, currentResource);
        if (now.at(i) == 0 && stored != 0)
            return false; // gone meanwhile, or unreadable
        stamps.insert(path, now.at(i));
        if (now.at(i) == stored)
            continue; // as it was, or left out as before
        // Only a service's own file: one the menu masked, hid or refused may now be filed.
        const LuMirovaEntry::Ptr old = currentOldEntries->value(path);
        if (!old || !old->isType(EntryService))
            return false;
        toRead.append(path);
        menuIds.append(static_cast<const LuService *>(old.data())->menuId());
        olds.append(old);
    }
    QList<LuMirovaEntry::Ptr> read(toRead.size());
    LuBuildServiceFactory *factory = m_serviceFactory;
    LuParallel::run(toRead.size(), 8, [&](qsizetype i) {
        read[i] = LuMirovaEntry::Ptr(factory->createServiceFromFile(toRead.at(i), menuIds.at(i)));
    });
    bool same = true;
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        const auto *fresh = static_cast<const LuService *>(read.at(i).data());
        same = same && fresh && fresh->isValid() && !fresh->isDeleted()
            && sameInTheMenu(*static_cast<const LuService *>(olds.at(i).data()), *fresh);
        changed.insert(toRead.at(i), read.at(i));
    }
    if (!same) // the menu step takes what was read (and said) here rather than read it again
        preparedServices.insert(changed);
    return same;
}

bool LuBuildMirovaPrivate::sameInTheMenu(const LuService &a, const LuService &b)
{
    // The rules see categories (and menu ids, which follow from the path), masking sees
    // deletion, and a group counts the applications it shows.
    return a.categories() == b.categories() && a.isDeleted() == b.isDeleted() && a.noDisplay() == b.noDisplay();
}

bool LuBuildMirovaPrivate::takeOverOffers()
{
    for (auto it = m_readAnew.cbegin(); it != m_readAnew.cend(); ++it) {
        if (!sameInTheOffers(*static_cast<const LuService *>(currentOldEntries->value(it.key()).data()),
                             *static_cast<const LuService *>(it.value().data())))
            return false;
    }
    if (!listsUnchanged())
        return false;
    LuMirovaPrivate *current = LuMirovaPrivate::get(LuMirova::self());
    auto *mimeFactory = static_cast<LuBuildMimeTypeFactory *>(LuMirovaPrivate::get(q)->mimeTypeFactory());
    // The previous database's MIME types, its URL schemes too, which this build's applications
    // name again; none of it changed or went, or the offers of another type would be wanted.
    QHash<qint32, LuMirovaEntry::Ptr> mimeTypes;
    QSet<const LuMirovaEntry *> previousTypes;
    for (const LuMirovaEntry::Ptr &entry : oldEntryLists->at(0)) {
        mimeTypes.insert(qint32(entry->offset()), entry);
        previousTypes.insert(entry.data());
    }
    const LuMirovaEntry::List types = mimeFactory->allEntries();
    if (types.size() > mimeTypes.size()
        || !std::all_of(types.cbegin(), types.cend(), [&](const LuMirovaEntry::Ptr &e) { return previousTypes.contains(e.data()); }))
        return false;
    QHash<qint32, LuMirovaEntry::Ptr> services;
    for (const LuMirovaEntry::Ptr &old : oldEntryLists->at(2))
        services.insert(qint32(old->offset()), m_readAnew.value(old->entryPath(), old));
    QList<qint32> records;
    if (!current->serviceFactory()->storedOffers(&records))
        return false;
    for (qsizetype i = 0; i + 3 < records.size(); i += 4) {
        if (!mimeTypes.contains(records.at(i)) || !services.contains(records.at(i + 1)))
            return false; // a record of the list that names no entry of the previous database
    }
    QSet<const LuMirovaEntry *> present;
    for (const LuMirovaEntry::Ptr &entry : types)
        present.insert(entry.data());
    for (const LuMirovaEntry::Ptr &entry : std::as_const(mimeTypes)) {
        if (!present.contains(entry.data()))
            mimeFactory->addEntry(entry); // a URL scheme, which no file defines
    }
    qCDebug(LU_MIROVA) << "Taking the offers over," << records.size() / 4 << "of them";
    m_serviceFactory->takeOverOffers(std::move(records), std::move(mimeTypes), std::move(services));
    return true;
}

bool LuBuildMirovaPrivate::listsUnchanged() const
{
    const QStringList lists = LuBuildMirova::factoryExtraFiles();
    return std::all_of(lists.cbegin(), lists.cend(), [&](const QString &list) {
        const auto old = m_oldFileStamps.constFind(list);
        return old != m_oldFileStamps.cend() && *old == extraFileStamps.value(list);
    });
}

bool LuBuildMirovaPrivate::sameInTheOffers(const LuService &a, const LuService &b)
{
    // The applications' own types, whether they show here, and the names the lists find them by.
    const LuServicePrivate *x = LuServicePrivate::get(&a);
    const LuServicePrivate *y = LuServicePrivate::get(&b);
    return x->rawMimeTypes() == y->rawMimeTypes() && a.showInCurrentDesktop() == b.showInCurrentDesktop()
        && a.desktopEntryName() == b.desktopEntryName() && LuServicePrivate::formerIdsOf(a) == LuServicePrivate::formerIdsOf(b);
}

bool LuBuildMirovaPrivate::directoryFileHides(const QString &file)
{
    return QFileInfo::exists(file) && LuDesktopFile(file).desktopGroup().readEntry("Hidden", false);
}

void LuBuildMirovaPrivate::buildMenuGroups(const QString &menuPath, const MenuNode *node)
{
    CTimeMap *stamps = timeFactory->ctimeMap();
    for (const auto &child : node->childMenus) {
        const QString subPath = menuPath + child->menuName + QLatin1Char('/');
        const QString directoryFile = child->directoryFilePath.isEmpty() ? subPath + QLatin1String(".directory")
                                                                         : child->directoryFilePath;
        stampSourceFile(child->directoryFilePath);
        quint32 stamp = stamps->ctime(directoryFile, "apps");
        if (stamp == 0)
            stamp = LuBuildMirova::calcResourceHash(QStringLiteral("applications"), directoryFile);
        LuServiceGroup::Ptr reused;
        if (oldEntryLists && stamp != 0 && stamp == m_ctimeDict->ctime(directoryFile, "apps") && oldGroupEntries) {
            const LuMirovaEntry::Ptr old = oldGroupEntries->value(subPath);
            auto *oldGroup = static_cast<LuServiceGroup *>(old.data());
            // A stored group does not keep the Hidden of its directory file, which takes it out
            // of its parent: such a group is made anew.
            if (oldGroup && oldGroup->directoryEntryPath() == directoryFile && !directoryFileHides(directoryFile))
                reused = LuServiceGroup::Ptr(oldGroup);
        }
        if (stamp != 0)
            stamps->setCTime(directoryFile, "apps", stamp);
        const LuServiceGroup::Ptr group = groupFactory->addMenu(subPath, directoryFile, reused, child->markedDeleted);
        group->setLayoutInfo(child->layoutCodes);
        buildMenuGroups(subPath, child.get());
    }
    const QString path = menuPath.isEmpty() ? QStringLiteral("/") : menuPath;
    QStringList menuIds = node->included.keys();
    std::sort(menuIds.begin(), menuIds.end()); // the group's stored order
    for (const QString &menuId : std::as_const(menuIds))
        groupFactory->addServiceToMenu(path, node->included.value(menuId));
}

bool LuBuildMirova::isBuilding() const
{
    return true;
}

quint32 LuBuildMirova::calcResourceHash(const QString &subdir, const QString &file)
{
    return resourceStamp(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation),
                         QFileInfo::exists(QLatin1String(":/") + subdir), subdir, file);
}


bool LuBuildMirovaPrivate::prepareDatabasePath(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    if (S_ISLNK(st.st_mode)) {
        // The save file would write through the link and replace its target, whatever that
        // is: the link itself is what gets replaced.
        qCDebug(LU_MIROVA) << "Replacing the link" << path;
        if (QFile::remove(path))
            return true;
    }
    qCWarning(LU_MIROVA) << "ERROR creating database" << path << ":" << "not a regular file";
    m_error = QStringLiteral("%1 is not a regular file").arg(path);
    return false;
}

std::unique_ptr<QSaveFile> LuBuildMirovaPrivate::openDatabaseFile(const QString &path)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly) && file->error() == QFileDevice::WriteError && QFile::exists(path)) {
        QFile::remove(path);
        file = std::make_unique<QSaveFile>(path);
        file->open(QIODevice::WriteOnly);
    }
    if (!file->isOpen()) {
        qCWarning(LU_MIROVA) << "ERROR creating database" << path << ":" << file->errorString();
        m_error = QStringLiteral("cannot create %1: %2").arg(path, file->errorString());
        return nullptr;
    }
    buildTime = QDateTime::currentMSecsSinceEpoch();
    return file;
}

bool LuBuildMirovaPrivate::commitDatabaseFile(QSaveFile &file)
{
    {
        // Positions are 32-bit: in a larger file some would point elsewhere.
        LuDatabaseDevice device(file.handle(), std::numeric_limits<qint32>::max());
        QDataStream stream(&device);
        stream.setVersion(QDataStream::Qt_5_3);
        qCDebug(LU_MIROVA).nospace() << "Recreating lumirova file (" << file.fileName() << ", version "
                                     << LuMirova::version() << ")";
        // The records are read from the database being replaced once more, to be written
        // back: what the reading touched so far need not stay mapped meanwhile.
        if (m_oldMapping)
            m_oldMapping->releaseResidentPages();
        writeDatabase(stream);
        if (!device.finish() && device.error() == EFBIG)
            m_error = QStringLiteral("more than %1 bytes do not fit the format's 32-bit positions").arg(device.size());
        else if (device.error() != 0)
            m_error = QString::fromLocal8Bit(std::strerror(device.error())); // the cause: no space left, say
        else if (stream.status() != QDataStream::Ok)
            m_error = QStringLiteral("the database could not be laid out");
        if (!m_error.isEmpty())
            file.cancelWriting();
    }
    return commitFile(file);
}

bool LuBuildMirovaPrivate::commitFile(QSaveFile &file)
{
    handBackToSudoUser(file);
    if (!file.commit()) {
        if (m_error.isEmpty())
            m_error = file.errorString();
        qCWarning(LU_MIROVA) << "ERROR writing database" << file.fileName() << m_error;
        m_error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), m_error);
        return false;
    }
    return true;
}

bool LuBuildMirovaPrivate::storedStampsHold()
{
    std::shared_ptr<const LuMirovaMapping> mapping;
    const QByteArray table = (new LuCTimeFactory(LuMirova::self()))->storedTable(&mapping); // the handle owns the factory
    const std::vector<CTimeMap::Stored> stored = CTimeMap::walk(table);
    if (stored.empty())
        return false;
    // The resource types, a few: the table is sorted by them.
    struct Resource {
        QByteArrayView stored;
        QByteArray name;
        QString subdir; // empty for a type of another version
        bool inResources = false;
    };
    std::vector<Resource> resources;
    std::vector<size_t> resourceOf(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        auto known = std::find_if(resources.begin(), resources.end(), [&](const Resource &r) { return r.stored == stored[i].resource; });
        if (known == resources.end()) {
            Resource &added = resources.emplace_back();
            added.stored = stored[i].resource;
            added.name = CTimeMap::textOf(stored[i].resource).toLatin1();
            added.subdir = subdirectoryOf(added.name);
            added.inResources = !added.subdir.isEmpty() && QFileInfo::exists(QLatin1String(":/") + added.subdir);
            known = resources.end() - 1;
        }
        resourceOf[i] = size_t(known - resources.begin());
    }
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Every file is stamped, a change found or not: a build that follows takes the stamps. The
    // paths are converted on the threads too, which took as long as the stats.
    std::vector<QString> paths(stored.size());
    std::vector<quint32> now(stored.size());
    std::atomic<bool> unknown = false;
    stampInPieces(qsizetype(stored.size()), [&](qsizetype i, DirectoryStamper &stamper) {
        const Resource &resource = resources[resourceOf[size_t(i)]];
        const QString &path = paths[size_t(i)] = CTimeMap::textOf(stored[size_t(i)].path);
        const bool absolute = isAbsolute(path);
        if (resource.subdir.isEmpty() && !absolute) {
            unknown = true; // a table of another version: rebuilt rather than guessed at
            return;
        }
        const QString relative = absolute ? QString() : resource.subdir + QLatin1Char('/') + path;
        const bool builtIn = !absolute && resource.inResources && QFileInfo::exists(QLatin1String(":/") + relative);
        now[size_t(i)] = copiesStamp(dataDirs, builtIn, relative, path, &stamper);
    });
    if (unknown)
        return false;
    TakenStamps &taken = t_takenStamps;
    taken = TakenStamps();
    taken.database = LuMirova::absoluteFilePath();
    taken.buildStamp = LuMirovaPrivate::get(LuMirova::self())->readMirovaHeader().buildStamp;
    for (size_t i = 0; i < stored.size(); ++i) {
        const QByteArray &resource = resources[resourceOf[i]].name;
        if (now[i] != stored[i].value) {
            qCDebug(LU_MIROVA) << "changed in place:" << paths[i];
            taken.changed.append({{resource, paths[i]}, now[i]});
        }
        if (resource == "apps")
            taken.applications.emplace_back(std::move(paths[i]), now[i]);
    }
    taken.age.start();
    return taken.changed.isEmpty();
}

std::unique_ptr<CTimeMap> LuBuildMirovaPrivate::storedTable() const
{
    return (new LuCTimeFactory(LuMirova::self()))->loadStoredMap(); // the handle owns the factory
}

bool LuBuildMirovaPrivate::checkTookStamps() const
{
    const TakenStamps &taken = t_takenStamps;
    return taken.age.isValid() && taken.age.elapsed() <= takenStampsLifetimeMs && taken.buildStamp == m_oldBuildStamp
        && taken.database == LuMirova::absoluteFilePath();
}

// Looked up by path only by a build that reads the sources: a patched one needs the changes alone.
const QHash<QString, quint32> *LuBuildMirovaPrivate::stampsTakenByTheCheck() const
{
    if (!checkTookStamps())
        return nullptr;
    TakenStamps &taken = t_takenStamps;
    if (taken.byPath.isEmpty() && !taken.applications.empty()) {
        taken.byPath.reserve(qsizetype(taken.applications.size()));
        for (const auto &[path, stamp] : taken.applications)
            taken.byPath.insert(path, stamp);
    }
    return &taken.byPath;
}

// Under the lock too. A file that cannot be written is removed: the next build then runs the
// menu step rather than trust an environment of an older build.
void LuBuildMirovaPrivate::writeMenuEnvironment(const QString &path)
{
    if (MenuEnvironment::write(path, buildTime))
        return;
    qCWarning(LU_MIROVA) << "ERROR writing" << MenuEnvironment::filePath(path);
    QFile::remove(MenuEnvironment::filePath(path));
}

void LuBuildMirovaPrivate::choosePositionsOf(LuMirovaDict &dict) const
{
    if (!m_oldPositions.adopt(dict))
        dict.choosePositions();
    dict.keySetDigest(); // here, on a thread of its own, rather than when the positions are written
}

// Under the lock too. Positions that cannot be written are removed, so that no older ones stay
// beside the new database (they would only be of no use to the next build).
void LuBuildMirovaPrivate::writeDictionaryPositions(const QString &path)
{
    QList<LuMirovaDict *> dictionaries;
    for (const LuMirovaFactory *factory : std::as_const(*LuMirovaPrivate::get(q)->factories()))
        dictionaries += factory->dictionaries();
    QString error;
    if (LuDictionaryPositions::write(path, dictionaries, &error))
        return;
    qCWarning(LU_MIROVA) << "ERROR writing the dictionary positions of" << path << ":" << error;
    QFile::remove(LuDictionaryPositions::indexPath(path));
}

// The checksum reads the whole database back, the search index folds every record's texts:
// independent, and each file is written whole, so they are written at once.
void LuBuildMirovaPrivate::writeSideFiles(const QString &path)
{
    std::thread checksum([&] { writeChecksumIndex(path); });
    writeDictionaryPositions(path);
    writeSearchIndex(path);
    checksum.join();
}

// Still under the build's lock, so that no other build writes the file in between. An index
// that cannot be written is removed: --check and doctor then say that there is none, rather
// than call the new file damaged by the old one's checksum.
void LuBuildMirovaPrivate::writeChecksumIndex(const QString &path)
{
    QString error;
    if (LuMirovaChecksum::writeIndex(path, buildTime, &error))
        return;
    qCWarning(LU_MIROVA) << "ERROR writing the checksum index of" << path << ":" << error;
    QFile::remove(LuMirovaChecksum::indexPath(path));
}

void LuBuildMirovaPrivate::startSearchFolding()
{
    const QList<const LuService *> services = savedServices();
    m_previousSearch = std::make_unique<LuSearchIndex>();
    const QList<qsizetype> fromPrevious = previousSearchTexts(LuMirova::absoluteFilePath(), services, *m_previousSearch);
    // A few threads: the saving goes on, mostly on one, and the dictionaries' position searches
    // take the pool's meanwhile.
    const int threads = std::clamp(QThread::idealThreadCount() / 2, 1, 3);
    m_searchFolding = LuSearchIndex::startWriting(LuMirova::absoluteFilePath(), services, m_previousSearch.get(), fromPrevious, threads);
}

QList<const LuService *> LuBuildMirovaPrivate::savedServices() const
{
    // In the order the service section was saved in: sorting the storage ids again was a
    // noticeable part of the build's tail.
    const LuMirovaEntry::List &entries = m_serviceFactory->servicesInOrder();
    QList<const LuService *> services;
    services.reserve(entries.size());
    for (const LuMirovaEntry::Ptr &entry : entries)
        services.append(static_cast<const LuService *>(entry.data()));
    return services;
}

// Also under the lock. An index that cannot be written is removed, so that no older one
// stays beside the new database; searches then fold the records themselves.
void LuBuildMirovaPrivate::writeSearchIndex(const QString &path)
{
    if (!m_searchFolding)
        startSearchFolding(); // a database of no service section
    QString error;
    const bool written = LuSearchIndex::finishWriting(*m_searchFolding, buildTime, savedServices(), path, &error);
    m_searchFolding.reset();
    m_previousSearch.reset();
    if (written)
        return;
    qCWarning(LU_MIROVA) << "ERROR writing the search index of" << path << ":" << error;
    QFile::remove(LuSearchIndex::indexPath(path));
}

QList<qsizetype> LuBuildMirovaPrivate::previousSearchTexts(const QString &path, const QList<const LuService *> &services,
                                                           LuSearchIndex &previous) const
{
    // A text holds whether its application shows, which the session's desktops and platform decide.
    if (!oldEntryLists || !m_oldEnvironmentHolds || !previous.open(path, m_oldBuildStamp))
        return {};
    QHash<QStringView, qsizetype> byStorageId; // over the previous index's mapping
    byStorageId.reserve(previous.size());
    for (qsizetype i = 0; i < previous.size(); ++i)
        byStorageId.insert(previous.at(i).storageId, i);
    QSet<const LuMirovaEntry *> unchanged; // the previous database's own records
    for (const LuMirovaEntry::Ptr &entry : oldEntryLists->at(2))
        unchanged.insert(entry.data());
    QList<qsizetype> fromPrevious(services.size(), -1);
    for (qsizetype i = 0; i < services.size(); ++i) {
        if (unchanged.contains(services.at(i)))
            fromPrevious[i] = byStorageId.value(services.at(i)->storageId(), -1);
    }
    return fromPrevious;
}

// The layout is described with the reader, in lumirova_p.h.
void LuBuildMirovaPrivate::writeDatabase(QDataStream &stream)
{
    const QList<LuMirovaFactory *> &sections = *LuMirovaPrivate::get(q)->factories();
    const auto writeFactoryTable = [&] {
        stream.device()->seek(0);
        stream << qint32(LuMirova::version());
        for (const LuMirovaFactory *factory : sections)
            stream << qint32(factory->sectionId()) << qint32(factory->offset());
        stream << qint32(0);
    };
    writeFactoryTable(); // positions are 0 until the sections are written
    writeHeaderFields(stream);
    // The dictionaries' position searches are the longest part of saving, and independent:
    // those whose keys are complete run while the offers are collected, which gives every MIME
    // type entry its position in the offer list (and adds the URL schemes' entries).
    LuBuildServiceFactory *services = nullptr; // a database of other sections has none
    for (LuMirovaFactory *factory : sections) {
        if (!services)
            services = dynamic_cast<LuBuildServiceFactory *>(factory);
    }
    if (services) {
        services->addLookups();
        startSearchFolding();
    }
    QList<LuMirovaDict *> complete;
    QList<LuMirovaDict *> mimeTypes;
    for (const LuMirovaFactory *factory : sections)
        (dynamic_cast<const LuBuildMimeTypeFactory *>(factory) ? mimeTypes : complete) += factory->dictionaries();
    const auto choosePositions = [this](const QList<LuMirovaDict *> &dictionaries) {
        LuParallel::run(dictionaries.size(), 1, [&](qsizetype i) { choosePositionsOf(*dictionaries.at(i)); });
    };
    std::thread search(choosePositions, std::cref(complete));
    if (services)
        services->collectOffers();
    choosePositions(mimeTypes);
    search.join();
    qCDebug(LU_MIROVA) << "Saving";
    for (LuMirovaFactory *factory : sections) {
        factory->save(stream);
        if (stream.status() != QDataStream::Ok)
            return;
    }
    const qint64 end = stream.device()->pos();
    writeFactoryTable();
    stream.device()->seek(end);
}

void LuBuildMirovaPrivate::writeHeaderFields(QDataStream &stream) const
{
    stream << QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':'));
    stream << qint64(buildTime) << LuLocaleCandidates::processLocaleName()
           << qint32(LuBuildMirova::calcResourceHash(QStringLiteral("luservices6"), QStringLiteral("update_lumirova")));
    writeStampList(stream, resourceDirStamps);
    writeStampList(stream, extraFileStamps);
}

LuBuildMirovaPrivate::Patch LuBuildMirovaPrivate::patchStamps(QSaveFile &file)
{
    LuMirovaPrivate *current = LuMirovaPrivate::get(LuMirova::self());
    const QString path = LuMirova::absoluteFilePath();
    LuStampPatcher patcher(current);
    QByteArray searchBytes;
    const qsizetype files = patchedFiles(*current, patcher, &searchBytes);
    if (files < 0)
        return Patch::NotPatched;
    // The side files that do not depend on the copy are written meanwhile, and committed after it.
    std::unique_ptr<QSaveFile> searchIndex;
    std::unique_ptr<QSaveFile> environment;
    std::thread sideFiles([&] {
        searchIndex = preparedFile(LuSearchIndex::indexPath(path), searchBytes);
        environment = preparedFile(MenuEnvironment::filePath(path), MenuEnvironment::contents(buildTime));
    });
    const LuDatabasePatch::Outcome outcome = patcher.write(file.handle());
    sideFiles.join();
    switch (outcome) {
    case LuDatabasePatch::Damaged:
        qCDebug(LU_MIROVA) << "Not patching" << path << ": its bytes are not the ones its checksum is of";
        file.cancelWriting();
        return Patch::Abandoned; // the usual build reads the file, and reports what it finds
    case LuDatabasePatch::WriteFailed:
        m_error = QString::fromLocal8Bit(std::strerror(patcher.error()));
        file.cancelWriting();
        break;
    case LuDatabasePatch::Written:
        break;
    }
    wrote = commitFile(file);
    if (!wrote)
        return Patch::Failed;
    patched = true;
    qCDebug(LU_MIROVA) << "Patched the stamps of" << files << "files into a copy of" << path;
    commitPatchedSideFiles(path, patcher, searchIndex, environment);
    return Patch::Written;
}

qsizetype LuBuildMirovaPrivate::patchedFiles(const LuMirovaPrivate &current, LuStampPatcher &patcher, QByteArray *searchIndex)
{
    const QString path = LuMirova::absoluteFilePath();
    m_oldBuildStamp = current.headerStamp;
    if (!patcher.isPatchable() || m_oldBuildStamp == 0 || !MenuEnvironment::holds(path, m_oldBuildStamp)
        || !headerSourcesUnchanged(current))
        return -1;
    const StampChanges *changes = changedStamps();
    if (!changes)
        return -1;
    QStringList paths;
    for (const auto &[key, stamp] : *changes) {
        if (key.first != "apps" || stamp == 0 || !key.second.endsWith(QLatin1String(".desktop")))
            return -1; // a MIME file, a directory file, or a file gone
        paths.append(key.second);
    }
    if (!patcher.recordsUnchanged(paths, m_serviceFactory) || !patcher.replaceHeaderFields(headerFields())
        || !patcher.replaceStamps(*changes))
        return -1;
    // Without a sound index of the previous build, the usual build writes one.
    *searchIndex = LuSearchIndex::restamped(path, m_oldBuildStamp, buildTime);
    return searchIndex->isEmpty() ? -1 : paths.size();
}

void LuBuildMirovaPrivate::commitPatchedSideFiles(const QString &path, const LuStampPatcher &patcher,
                                                  const std::unique_ptr<QSaveFile> &searchIndex,
                                                  const std::unique_ptr<QSaveFile> &environment)
{
    QString error;
    if (!LuMirovaChecksum::writeIndex(path, buildTime, patcher.crc(), patcher.size(), &error)) {
        qCWarning(LU_MIROVA) << "ERROR writing the checksum index of" << path << ":" << error;
        QFile::remove(LuMirovaChecksum::indexPath(path));
    }
    // The dictionaries' positions stay: their key sets are the same.
    for (const std::unique_ptr<QSaveFile> *prepared : {&searchIndex, &environment}) {
        const QString target = prepared == &searchIndex ? LuSearchIndex::indexPath(path) : MenuEnvironment::filePath(path);
        if (!*prepared || !(*prepared)->commit()) {
            qCWarning(LU_MIROVA) << "ERROR writing" << target;
            QFile::remove(target);
        }
    }
}

bool LuBuildMirovaPrivate::headerSourcesUnchanged(const LuMirovaPrivate &current)
{
    for (auto it = current.dirStamps.cbegin(); it != current.dirStamps.cend(); ++it) {
        if (directoryStamp(it.key()) != it.value())
            return false; // a file came or went
    }
    QStringList lists = LuBuildMirova::factoryExtraFiles();
    lists.sort(Qt::CaseSensitive);
    if (lists != current.listedExtraFiles())
        return false;
    resourceDirStamps = current.dirStamps;
    extraFileStamps.clear();
    for (auto it = current.fileStamps.cbegin(); it != current.fileStamps.cend(); ++it) {
        // The user's desktop files are stamped anew, as a build takes them: the records tell
        // whether they changed.
        if (it.key().endsWith(QLatin1String(".desktop")))
            stampExtraFile(it.key());
        else if (modificationMs(QFileInfo(it.key())) == it.value())
            extraFileStamps.insert(it.key(), it.value());
        else
            return false; // a list, a menu file or a directory file
    }
    return true;
}

const StampChanges *LuBuildMirovaPrivate::changedStamps()
{
    if (!checkTookStamps())
        storedStampsHold();
    return checkTookStamps() ? &t_takenStamps.changed : nullptr;
}

QByteArray LuBuildMirovaPrivate::headerFields() const
{
    QByteArray fields;
    QBuffer buffer(&fields);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_3);
    writeHeaderFields(stream);
    return fields;
}


void LuBuildMirovaPrivate::stampResourceDir(const QString &dir)
{
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        resourceDirStamps.insert(dir, 0); // missing: its creation is a change
        return;
    }
    resourceDirStamps.insert(dir, directoryStamp(st));
    // Each subdirectory is stamped on its own, so that a file added or removed in one shows in
    // its stamp, and a freshness check stats the recorded directories without listing any.
    const QStringList subdirs = LuSubdirectories::of(dir, st);
    for (const QString &subdir : subdirs)
        stampResourceDir(subdir);
}

void LuBuildMirovaPrivate::stampExtraFile(const QString &file)
{
    extraFileStamps.insert(file, modificationMs(QFileInfo(file)));
}

void LuBuildMirovaPrivate::stampSourceFile(const QString &file)
{
    if (file.startsWith(QLatin1Char('/')) && !extraFileStamps.contains(file)) // not a built-in resource
        stampExtraFile(file);
}


// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lumirova_p.h"

#include "lubuildmirova.h"
#include "ludirwatch.h"
#include "lumimetypefactory.h"
#include "lumirovafactory.h"
#include "lumappingguard.h"
#include "lumirovafiledevice.h"
#include "lumirovamapping.h"
#include "lumirovammapdevice.h"
#include "lumirovacursor.h"
#include "lumirovachecksum.h"
#include "lumirovareader.h"
#include "lumirovarebuilder.h"
#include "luconfiggroup.h"
#include "lulocalecandidates.h"
#include "lusandbox.h"
#include "lusourcewatch.h"
#include "luservicelog.h"
#include "luservicefactory.h"
#include "luservicegroupfactory.h"
#include "lusharedconfig.h"
#include "lusubdirectories.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QThreadStorage>

#include <atomic>
#include <optional>

#include <sys/stat.h>
#include <time.h>

namespace {

std::atomic<int> s_msBetweenChecks{1500};
thread_local int t_wholeReads = 0; // readWhole() calls the calling thread is inside
// The calling thread's handle once made: every lookup asks for it several times, and the thread
// storage's own lookup costs more than a lookup's other steps.
thread_local LuMirova *t_handle = nullptr;

constexpr qint32 databaseVersion = 306;

// Created on first use, thread-safely; clearCaches() must not create it, nor touch it once the
// process is tearing it down.
std::atomic<bool> s_storageAlive{false};

struct HandleStorage {
    HandleStorage() { s_storageAlive = true; }
    ~HandleStorage() { s_storageAlive = false; }
    QThreadStorage<LuMirova *> handles;
};

HandleStorage &handleStorage()
{
    static HandleStorage storage;
    return storage;
}

std::atomic<bool> s_flatpakChecked{false};

} // namespace

// The command-line builder never checks freshness itself. (qAppName() would warn on every
// lookup of a process without an application object.)
bool LuMirovaPrivate::isCommandLineBuilder()
{
    return QCoreApplication::applicationName() == QLatin1String("lubuildmirova6");
}

LuMirovaPrivate::LuMirovaPrivate(LuMirova *owner, LuMirova::Role role)
    : watcher(role == LuMirova::Role::Reading ? std::make_unique<LuDirWatch>() : nullptr)
    , building(role == LuMirova::Role::Building)
    , m_generation(LuMirovaRebuilder::generation())
    , q(owner)
{
    const LuSharedConfig::Ptr config = LuSharedConfig::openConfig(QString(), LuConfig::FullConfig,
                                                                  QStandardPaths::GenericConfigLocation);
    setStrategyFromString(LuConfigGroup(config, QStringLiteral("LuMirova")).readEntry("strategy"));
}

LuMirovaPrivate::~LuMirovaPrivate() = default;

void LuMirovaPrivate::setStrategyFromString(const QString &value)
{
    if (value.isEmpty())
        return;
    if (value == QLatin1String("mmap"))
        strategy = UseMmap;
    else if (value == QLatin1String("file"))
        strategy = UseFile;
    else if (value == QLatin1String("sharedmem"))
        strategy = UseSharedMemory; // read like UseFile
    else
        qCWarning(LU_MIROVA) << "Unknown mirova strategy:" << value;
}

QString LuMirovaPrivate::findDatabase()
{
    const QString path = LuMirova::absoluteFilePath();
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable()) { // a FIFO or a device would block or mislead the reader
        if (listenerConnected && watcher)
            watcher->addFile(path);
        return path;
    }
    if (watcher)
        watcher->addFile(path); // so that the file's creation is noticed
    return QString();
}

bool LuMirovaPrivate::openDatabase()
{
    currentDevice.reset();
    if (dbFilePath.isEmpty())
        dbFilePath = findDatabase();
    if (dbFilePath.isEmpty())
        return false;
    if (!s_flatpakChecked.exchange(true) && LuSandbox::isFlatpak()) {
        qCDebug(LU_MIROVA) << "flatpak detected, ignoring" << dbFilePath;
        return false;
    }
    qCDebug(LU_MIROVA) << "Opening lumirova from" << dbFilePath;
    openedFileTime = modificationMs(dbFilePath);
    return checkVersion() && layoutIsSound();
}

// A file cut short, or with a section or list outside it, would answer wrong or empty: it is
// found here, before a lookup reads it, and taken as missing, so that a lookup rebuilds it
// and answers from the new file.
bool LuMirovaPrivate::layoutIsSound()
{
    QDataStream &s = *device()->stream();
    const bool sound = layout.read(s);
    LuMirovaReader::seek(s, 4); // lookups read the factory table from here
    damage = sound ? QString() : layout.problem();
    if (sound)
        return true;
    qCWarning(LU_MIROVA) << dbFilePath << "is damaged:" << damage;
    openState = NotOpen;
    currentDevice.reset();
    mapped.reset();
    return false;
}

bool LuMirovaPrivate::checkVersion()
{
    QDataStream *s = device()->stream();
    qint32 version = 0;
    if (LuMirovaReader::seek(*s, 0))
        *s >> version;
    if (version >= databaseVersion) {
        openState = Usable;
        return true;
    }
    qCDebug(LU_MIROVA) << "Found version" << version << ", expecting version" << databaseVersion << "or higher.";
    openState = VersionMismatch;
    return false;
}

// Every build writes a new file: its inode and modification time tell one database from
// another, even one written at the same path within the same second.
static quint64 identityOf(const struct stat &st)
{
    quint64 h = 1469598103934665603ULL;
    for (quint64 part : {quint64(st.st_dev), quint64(st.st_ino), quint64(st.st_mtim.tv_sec), quint64(st.st_mtim.tv_nsec)})
        h = (h ^ part) * 1099511628211ULL;
    return h;
}

quint64 LuMirovaPrivate::fileIdentity(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 ? identityOf(st) : 0;
}

quint64 LuMirovaPrivate::pathIdentity(const QString &path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? identityOf(st) : 0;
}

bool LuMirovaPrivate::tryMmap()
{
    mapped = LuMirovaMapping::open(dbFilePath);
    return mapped != nullptr;
}

LuMirovaAbstractDevice *LuMirovaPrivate::device()
{
    if (currentDevice)
        return currentDevice.get();
    if (strategy == UseMmap && tryMmap()) {
        identity = fileIdentity(mapped->handle());
        auto device = std::make_unique<LuMirovaMmapDevice>(mapped->data(), mapped->size());
        if (device->device()->open(QIODevice::ReadOnly)) {
            currentDevice = std::move(device);
            return currentDevice.get();
        }
    }
    auto file = std::make_unique<LuMirovaFileDevice>(dbFilePath);
    if (!file->open())
        qCWarning(LU_MIROVA) << "Couldn't open" << dbFilePath << "even though it is readable? Impossible.";
    identity = fileIdentity(static_cast<QFile *>(file->device())->handle());
    currentDevice = std::move(file);
    return currentDevice.get();
}

QDataStream *LuMirovaPrivate::stream()
{
    if (!currentDevice && openState == NotOpen)
        checkDatabase(RebuildIfMissing);
    return device()->stream();
}

void LuMirovaPrivate::closeDatabase()
{
    currentDevice.reset();
    // A factory's destructor may not touch the list it is in.
    const QList<LuMirovaFactory *> factories = std::exchange(registered, {});
    qDeleteAll(factories);
    m_mimeTypeFactory = nullptr;
    m_serviceFactory = nullptr;
    m_serviceGroupFactory = nullptr;
    // Records read from it may hold the mapping on: the last one unmaps it.
    mapped.reset();
    identity = 0;
    layout.clear();
    damage.clear();
    m_error.clear();
    damageReported = false;
    openState = NotOpen;
    dbFilePath.clear();
    openedFileTime = 0;
    headerStamp = 0;
}

void LuMirovaPrivate::readStampList(QDataStream &s, QMap<QString, qint64> &stamps)
{
    stamps.clear();
    const QStringList paths = LuMirovaReader::readStringList(s);
    for (const QString &path : paths) {
        qint64 stamp = 0;
        s >> stamp;
        stamps.insert(path, stamp);
    }
}

GlobalHeader LuMirovaPrivate::readMirovaHeader()
{
    GlobalHeader header;
    if (!checkDatabase(DoNothingIfMissing))
        return header;
    QDataStream &s = *stream();
    const qint64 start = s.device()->pos();
    for (;;) {
        qint32 id = 0;
        s >> id;
        if (id == 0)
            break;
        qint32 position;
        s >> position;
    }
    s >> header.dataDirs >> header.buildStamp >> header.localeName >> header.resourceSignature;
    readStampList(s, dirStamps);
    readStampList(s, fileStamps);
    LuMirovaReader::seek(s, start);
    headerStamp = header.buildStamp;
    headerLanguage = header.localeName;
    headerSignature = header.resourceSignature;
    return header;
}

bool LuMirovaPrivate::checkDatabase(BehaviorsIfNotFound ifNotFound)
{
    if (openState == Usable && checkVersion())
        return true;
    closeDatabase();
    if (!openDatabase()) {
        m_error = openingProblem();
        return ifNotFound.testFlag(RebuildIfMissing) ? buildMirova() : false;
    }
    m_error.clear();
    if (!isCommandLineBuilder() && ifNotFound.toInt() != 0) {
        if (needsRebuild())
            requestRebuild(); // stale, but it answers until the new one is committed
        checkClock.start();
    }
    return true;
}

// A modification time other than the stamp means the object changed: a newer one, and an older
// one too (a copy that kept its time, a restored backup, a link switched to another directory).
// Times are in ms since the epoch; dates are only made for the log, as making them converts to
// local time.
static bool stampCovers(const QString &path, qint64 modified, qint64 stamp, qint64 now, const char *what)
{
    if (stamp == modified)
        return true;
    if (modified > now)
        qCDebug(LU_MIROVA) << path << "has a modification time in the future" << QDateTime::fromMSecsSinceEpoch(modified);
    qCDebug(LU_MIROVA) << what << path << QDateTime::fromMSecsSinceEpoch(modified) << (modified > stamp ? ">" : "<")
                       << QDateTime::fromMSecsSinceEpoch(stamp);
    return false;
}

// The modification time of path in ms since the epoch, or nothing when it cannot be read.
static std::optional<qint64> statModificationMs(const QByteArray &path, struct stat *st)
{
    if (stat(path.constData(), st) != 0)
        return std::nullopt;
    return qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
}

qint64 LuMirovaPrivate::modificationMs(const QString &path)
{
    struct stat st;
    return statModificationMs(QFile::encodeName(path), &st).value_or(0);
}

bool LuMirovaPrivate::directoryUnchanged(const QString &dir, qint64 stamp, qint64 now) const
{
    const QByteArray encoded = QFile::encodeName(dir);
    struct stat st;
    const std::optional<qint64> modified = statModificationMs(encoded, &st);
    if (!modified) {
        // Stamped 0, it did not exist at the build either; otherwise it vanished.
        if (stamp != 0)
            qCDebug(LU_MIROVA) << "dir vanished:" << dir;
        return stamp == 0;
    }
    // Subdirectories have stamps of their own: nothing is listed here.
    return stampCovers(dir, *modified, stamp, now, "dir timestamp changed:");
}

bool LuMirovaPrivate::fileUnchanged(const QString &file, qint64 stamp, qint64 now) const
{
    struct stat st;
    const std::optional<qint64> modified = statModificationMs(QFile::encodeName(file), &st);
    return modified && stampCovers(file, *modified, stamp, now, "file timestamp changed:");
}

bool LuMirovaPrivate::needsRebuild()
{
    if (headerStamp == 0 && openState != VersionMismatch)
        readMirovaHeader();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (headerStamp != 0) {
        for (auto it = dirStamps.cbegin(); it != dirStamps.cend(); ++it) {
            if (!directoryUnchanged(it.key(), it.value(), now))
                return true;
        }
        for (auto it = fileStamps.cbegin(); it != fileStamps.cend(); ++it) {
            if (!fileUnchanged(it.key(), it.value(), now))
                return true;
        }
    }
    QStringList extraFiles = LuBuildMirova::factoryExtraFiles();
    extraFiles.sort(Qt::CaseSensitive);
    const bool changed = extraFiles != listedExtraFiles();
    if (!changed) {
        ++freshFindings;
        foundFreshIn = identity;
    }
    return changed;
}

QStringList LuMirovaPrivate::listedExtraFiles() const
{
    QStringList listed;
    for (auto it = fileStamps.cbegin(); it != fileStamps.cend(); ++it) {
        const QString &file = it.key();
        if (!file.endsWith(QLatin1String(".desktop")) && !file.endsWith(QLatin1String(".directory"))
            && !file.endsWith(QLatin1String(".menu")))
            listed.append(file);
    }
    return listed;
}

bool LuMirovaPrivate::checkDirectories()
{
    return needsRebuild() && buildMirova();
}

bool LuMirovaPrivate::buildMirova()
{
    // A lookup made by a build (reading the old database) must not start another one.
    if (LuBuildMirova::isBuildRunning())
        return false;
    const LuMirovaRebuilder::BuildSlot slot;
    // The build this one waited for (the worker's, say) may have written a current database.
    const bool builtMeanwhile = slot.waited() && (closeDatabase(), openDatabase()) && !needsRebuild();
    if (!builtMeanwhile) {
        LuBuildMirova builder;
        if (!builder.recreate(LuBuildMirova::Reuse::UnchangedEntries)) {
            // After a failed opening, what was wrong with the file comes first.
            m_error = m_error.isEmpty() ? builder.errorString()
                                        : QStringLiteral("%1, and the build failed: %2").arg(m_error, builder.errorString());
            return false;
        }
    }
    closeDatabase();
    if (!openDatabase()) {
        qCDebug(LU_MIROVA) << "Still no database...";
        m_error = openingProblem();
        return false;
    }
    m_error.clear();
    m_announced = identity;
    Q_EMIT q->databaseChanged();
    return true;
}

void LuMirovaPrivate::requestRebuild()
{
    if (building || LuBuildMirova::isBuildRunning())
        return;
    if (!LuMirovaRebuilder::start(identity))
        buildMirova(); // no worker can be had: built here
}

void LuMirovaPrivate::switchToCommitted()
{
    if (LuMirovaRebuilder::generation() == m_generation || t_wholeReads > 0)
        return;
    const std::shared_ptr<const LuMirovaPrepared> prepared = LuMirovaRebuilder::committedDatabase(&m_generation);
    // One that opened the new file already (its check saw it replaced) keeps it.
    const bool open = openState != NotOpen || currentDevice;
    if (open && identity == LuMirovaRebuilder::committedFile())
        return;
    if (open)
        closeOnAnotherThread();
    if (prepared)
        adopt(*prepared); // else the next access opens the new file
}

namespace {

// The factories of a closed database, deleted with the last copy of the object.
struct RetiredFactories {
    QList<LuMirovaFactory *> factories;
    ~RetiredFactories() { qDeleteAll(factories); }
};

} // namespace

// Unmapping a database the lookups have read much of takes milliseconds (its page tables, and
// the other processors told to forget them): the lookup thread only lets go of it, and a pool
// thread unmaps it, unless records read from it still hold it. Freeing what the factories
// learnt of it (thousands of records checked) takes a few hundred microseconds more, and freed
// on another thread it would hold the allocator's lock against this one: they are deleted in
// this thread's next event-loop turn, between lookups, or when the thread's queue is dropped.
// A thread without an event dispatcher would keep them until it ends: it deletes them at once.
void LuMirovaPrivate::closeOnAnotherThread()
{
    std::shared_ptr<const LuMirovaMapping> old = mapped;
    auto retired = std::make_shared<RetiredFactories>();
    retired->factories = std::exchange(registered, {});
    closeDatabase();
    if (old)
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    if (!retired->factories.isEmpty() && QAbstractEventDispatcher::instance())
        QMetaObject::invokeMethod(q, [retired = std::move(retired)] { Q_UNUSED(retired) }, Qt::QueuedConnection);
}

std::shared_ptr<const LuMirovaPrepared> LuMirovaPrivate::prepare()
{
    if (openState != Usable)
        return nullptr;
    auto prepared = std::make_shared<LuMirovaPrepared>();
    prepared->stale = needsRebuild(); // reads the header's stamps too
    prepared->file = *this;
    return prepared;
}

bool LuMirovaPrivate::adopt(const LuMirovaPrepared &prepared)
{
    // The environment of a test, or of a program that changed its data directories, may name
    // another file by now, and another writer may have replaced the file since the commit.
    const LuMirovaOpenFile &file = prepared.file;
    if (strategy != UseMmap || !file.mapped || file.headerStamp == 0 || file.dbFilePath != LuMirova::absoluteFilePath()
        || pathIdentity(file.dbFilePath) != file.identity)
        return false;
    auto device = std::make_unique<LuMirovaMmapDevice>(file.mapped->data(), file.mapped->size());
    if (!device->device()->open(QIODevice::ReadOnly))
        return false;
    LuMirovaOpenFile::operator=(file);
    if (listenerConnected && watcher)
        watcher->addFile(dbFilePath);
    currentDevice = std::move(device);
    openState = Usable;
    LuMirovaReader::seek(*currentDevice->stream(), 4); // lookups read the factory table from here
    // The worker checked the sources once the file was in place: that is this handle's check.
    checkClock.start();
    if (prepared.stale)
        requestRebuild();
    return true;
}

void LuMirovaPrivate::announceCommit(quint64 file, const LuApplicationSnapshot::Changes &changes,
                                     const LuApplicationSnapshot &applications)
{
    switchToCommitted();
    if (file != m_announced) {
        m_announced = file;
        Q_EMIT q->databaseChanged();
    }
    if (sourceWatch)
        sourceWatch->takeCommitted(applications);
    Q_EMIT q->applicationsChanged(changes.added, changes.removed, changes.changed);
}

LuMimeTypeFactory *LuMirovaPrivate::mimeTypeFactory()
{
    if (!m_mimeTypeFactory)
        m_mimeTypeFactory = new LuMimeTypeFactory(q);
    return m_mimeTypeFactory;
}

LuServiceFactory *LuMirovaPrivate::serviceFactory()
{
    if (!m_serviceFactory)
        m_serviceFactory = new LuServiceFactory(q);
    return m_serviceFactory;
}

LuServiceGroupFactory *LuMirovaPrivate::serviceGroupFactory()
{
    if (!m_serviceGroupFactory)
        m_serviceGroupFactory = new LuServiceGroupFactory(q);
    return m_serviceGroupFactory;
}

void LuMirovaPrivate::slotDatabaseChanged()
{
    qCDebug(LU_MIROVA) << QThread::currentThread() << "got a notifyDatabaseChanged signal";
    if (openedFileTime != 0 && modificationMs(dbFilePath) == openedFileTime)
        return;
    if (openState == Usable && LuMirovaRebuilder::isRunning())
        return; // the worker's file: its commit switches and announces
    closeDatabase();
    dbFilePath = findDatabase();
    // The worker's commit announces the file it wrote too: whichever comes first tells.
    const quint64 file = pathIdentity(LuMirova::absoluteFilePath());
    if (file != 0 && file == m_announced)
        return;
    m_announced = file;
    Q_EMIT q->databaseChanged();
}

LuMirova::LuMirova()
    : LuMirova(Role::Reading)
{
}

LuMirova::LuMirova(Role role)
    : d(std::make_unique<LuMirovaPrivate>(this, role))
{
    if (role == Role::Building)
        return;
    const auto changed = [this] { d->slotDatabaseChanged(); };
    connect(d->watcher.get(), &LuDirWatch::created, this, changed);
    connect(d->watcher.get(), &LuDirWatch::dirty, this, changed);
    LuMirovaRebuilder::attach(this);
}

LuMirova::LuMirova(bool)
    : LuMirova(Role::Building)
{
}

LuMirova::~LuMirova()
{
    if (t_handle == this)
        t_handle = nullptr; // the thread storage deletes it as its thread ends
    if (!d->building)
        LuMirovaRebuilder::detach(this); // takes no more announcements; queued ones go with the object
    d->closeDatabase();
}

LuMirova *LuMirova::self()
{
    if (t_handle)
        return t_handle;
    QThreadStorage<LuMirova *> &handles = handleStorage().handles;
    if (!handles.hasLocalData())
        handles.setLocalData(new LuMirova);
    t_handle = handles.localData();
    return t_handle;
}

int LuMirova::version()
{
    return databaseVersion;
}

QString LuMirova::absoluteFilePath()
{
    const QByteArray overridden = qgetenv("LUMOMIROVA");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    QByteArray identity = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':')).toUtf8();
    // The menu prefix and the desktop names choose the menu, the desktop-specific lists and what
    // is shown: sessions of different desktops keep databases of their own.
    const QByteArray prefix = qgetenv("XDG_MENU_PREFIX");
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP");
    if (!prefix.isEmpty() || !desktops.isEmpty())
        identity += '\n' + prefix + '\n' + desktops;
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toBase64();
    // The locale whose translations fill the database, as the builder takes them.
    QString suffix = QLatin1Char('_') + LuLocaleCandidates::processLocaleName() + QLatin1Char('_') + QString::fromLatin1(digest);
    suffix.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/lumirova6") + suffix;
}

bool LuMirova::isAvailable()
{
    return self()->d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing);
}

QString LuMirova::errorString() const
{
    return d->m_error;
}

QString LuMirovaPrivate::openingProblem() const
{
    const QString path = LuMirova::absoluteFilePath();
    if (!damage.isEmpty())
        return QStringLiteral("%1 is damaged: %2").arg(path, damage);
    if (openState == VersionMismatch)
        return QStringLiteral("%1 is no database of format version %2 or later").arg(path).arg(databaseVersion);
    if (!dbFilePath.isEmpty())
        return QStringLiteral("%1 is not read inside a Flatpak sandbox").arg(path);
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no database at %1").arg(path);
    return QStringLiteral("%1 is not a readable file").arg(path);
}

namespace {

thread_local bool t_inspecting = false;

// Reads the database to report on it, not to use it: damage found meanwhile is noted, and does
// not start the rebuild it would start in a lookup, nor use up the handle's one rebuild.
class Inspection
{
public:
    explicit Inspection(LuMirovaPrivate *d)
        : m_d(d), m_seen(d->corruptionSeen)
    {
        m_d->corruptionSeen = false;
        t_inspecting = true;
    }
    ~Inspection()
    {
        t_inspecting = false;
        m_d->corruptionSeen = m_seen;
    }
    bool foundDamage() const { return m_d->corruptionSeen; }

private:
    LuMirovaPrivate *m_d;
    bool m_seen;
};

// Opens the three sections lookups read and counts their entries; false when one of them is
// damaged (a missing section, a list or table beyond the end of the file).
bool inspectSections(LuMirovaPrivate *d, LuMirova::Summary *counts)
{
    const Inspection inspection(d);
    counts->services = d->serviceFactory()->entryCount();
    counts->mimeTypes = d->mimeTypeFactory()->entryCount();
    counts->menuGroups = d->serviceGroupFactory()->entryCount();
    return !inspection.foundDamage();
}

QMap<QString, QDateTime> timesOf(const QMap<QString, qint64> &stamps)
{
    QMap<QString, QDateTime> times;
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
        times.insert(it.key(), it.value() == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(it.value()));
    return times;
}

} // namespace

LuMirova::Summary LuMirova::summary()
{
    Summary summary;
    summary.path = absoluteFilePath();
    LuMirovaPrivate *d = self()->d.get();
    const GlobalHeader header = d->readMirovaHeader();
    if (header.buildStamp == 0)
        return summary;
    QDataStream &s = *d->stream();
    const qint64 position = s.device()->pos();
    qint32 version = 0;
    if (LuMirovaReader::seek(s, 0))
        s >> version;
    LuMirovaReader::seek(s, position);
    summary.version = version;
    summary.built = QDateTime::fromMSecsSinceEpoch(header.buildStamp);
    summary.locale = header.localeName;
    summary.dataDirs = header.dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    summary.resourceDirs = timesOf(d->dirStamps);
    summary.extraFiles = timesOf(d->fileStamps);
    inspectSections(d, &summary);
    return summary;
}

bool LuMirova::isFresh()
{
    LuMirovaPrivate *d = self()->d.get();
    if (!d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing))
        return false;
    // A file cut short is no fresh database, however new its stamps.
    Summary counts;
    return inspectSections(d, &counts) && !d->needsRebuild();
}

bool LuMirova::verifyIntegrity(QString *why)
{
    const QString path = absoluteFilePath();
    LuMirovaPrivate *d = self()->d.get();
    QString reason;
    if (!d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing) && !d->damage.isEmpty())
        reason = QStringLiteral("%1 is damaged: %2").arg(path, d->damage);
    else if (LuMirovaChecksum::verify(path, &reason) == LuMirovaChecksum::Matches)
        return true;
    if (why)
        *why = reason;
    return false;
}

QDataStream *LuMirovaPrivate::findFactory(LuMirovaFactoryId id)
{
    if (!checkDatabase(RebuildIfMissing))
        return nullptr;
    QDataStream *s = stream(); // right after the version: the factory table
    for (;;) {
        qint32 tableId = 0;
        *s >> tableId;
        if (tableId == 0)
            break;
        qint32 position = 0;
        *s >> position;
        if (tableId != id)
            continue;
        if (LuMirovaReader::seek(*s, position))
            return s;
        flagError(); // a section outside the file
        return nullptr;
    }
    qCWarning(LU_MIROVA) << "Error, LuMirovaFactory (id =" << int(id) << ") not found!";
    // Every database the builder writes has all its sections: this one is damaged, or garbage
    // that passed the version check, and is rebuilt for the next lookup.
    flagError();
    return nullptr;
}

QDataStream *LuMirovaPrivate::findEntry(int offset, LuMirovaType &type)
{
    QDataStream *s = stream();
    qint32 value = EntryBase;
    if (LuMirovaReader::seek(*s, offset))
        value = LuMirovaCursor(*s).readInt32();
    else
        LuMirovaPrivate::flagDamageOnce(); // a position beyond the end of the file
    type = LuMirovaType(value);
    return s;
}

QStringList LuMirova::allResourceDirs() const
{
    if (d->headerStamp == 0)
        d->readMirovaHeader();
    return d->dirStamps.keys();
}

void LuMirova::ensureCacheValid()
{
    d->ensureFresh(LuMirovaPrivate::CheckTiming::WhenDue);
}

void LuMirovaPrivate::ensureFresh(CheckTiming timing)
{
    // Inside a lookup the check was made as it began (readWhole()), and must not close the file
    // under it.
    if (t_wholeReads > 0 || isCommandLineBuilder())
        return;
    leaveChangedFile();
    switchToCommitted();
    if (openState != Usable) {
        // Opening the file checks the sources, and starts the rebuild they need.
        checkDatabase(RebuildIfMissing);
        return;
    }
    if (timing == CheckTiming::WhenDue && !intervalPassedSince(checkClock))
        return;
    checkClock.start();
    // Another process replaced the file: close, and let the next access open the new one. The
    // worker's own new file waits for its commit, which has readied what a first lookup of it
    // would otherwise learn here.
    if (modificationMs(dbFilePath) != openedFileTime) {
        if (!LuMirovaRebuilder::isRunning())
            closeOnAnotherThread();
    } else if (needsRebuild()) {
        requestRebuild();
    }
}

bool LuMirova::waitForRebuild(int msecs)
{
    LuMirovaPrivate *d = self()->d.get();
    const quint64 findingsBefore = d->freshFindings;
    d->ensureFresh(LuMirovaPrivate::CheckTiming::Now);
    // Reopening a file another process replaced checks it, and starts the rebuild it needs.
    if (d->openState != LuMirovaPrivate::Usable && !d->checkDatabase(LuMirovaPrivate::RebuildIfMissing))
        return false;
    if (!LuMirovaRebuilder::wait(msecs))
        return false;
    d->switchToCommitted();
    if (!d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing))
        return false;
    // The sources were found unchanged during this call, for the file open now: a cold query's
    // first lookup looked at them once, not three times.
    return (d->freshFindings != findingsBefore && d->foundFreshIn == d->identity) || !d->needsRebuild();
}

int LuMirovaPrivate::msBetweenChecks()
{
    return s_msBetweenChecks.load(std::memory_order_relaxed);
}

void LuMirovaPrivate::setMsBetweenChecks(int ms)
{
    s_msBetweenChecks = ms;
}

// A precise reading of the clock costs as much as a lookup's other steps: the coarse clock is
// read, the last tick of the monotonic one that QElapsedTimer reads, behind it by less than a
// tick. Compared in whole milliseconds with ">", a check comes at most a tick late, never early.
bool LuMirovaPrivate::intervalPassedSince(const QElapsedTimer &lastCheck)
{
    const int interval = msBetweenChecks();
    if (!lastCheck.isValid() || interval <= 0)
        return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - lastCheck.msecsSinceReference() > interval;
}

void LuMirova::clearCaches()
{
    if (!s_storageAlive)
        return;
    QThreadStorage<LuMirova *> &handles = handleStorage().handles;
    if (handles.hasLocalData())
        handles.localData()->d->closeDatabase();
}

void LuMirovaPrivate::flagError()
{
    LuMirovaPrivate *reading = LuMirova::self()->d.get();
    if (reading->currentDevice && !reading->currentDevice->isUnchanged())
        return; // rewritten in place under a plain read, not damaged: the lookup reads it again
    qCWarning(LU_MIROVA) << "ERROR: LuMirova database corruption!";
    if (reading->corruptionSeen)
        return;
    reading->corruptionSeen = true;
    if (t_inspecting)
        return; // noted for the report that is being made
    if (isCommandLineBuilder() || reading->isBuilding() || LuBuildMirova::isBuildRunning())
        return;
    // Nothing of a damaged file is reused, nor can it answer meanwhile: built here. The lookup
    // that met the damage answers again from the new file (answerSoundly); others notice the
    // new file at their next check.
    const LuMirovaRebuilder::BuildSlot slot;
    LuBuildMirova builder;
    if (builder.recreate(LuBuildMirova::Reuse::Nothing))
        ++reading->damageRebuilds;
    else
        reading->m_error = QStringLiteral("%1 is damaged, and rebuilding it failed: %2").arg(LuMirova::absoluteFilePath(), builder.errorString());
}

void LuMirovaPrivate::flagDamageOnce()
{
    LuMirovaPrivate *d = LuMirova::self()->d.get();
    if (d->damageReported)
        return;
    d->damageReported = true;
    flagError();
}

void LuMirovaPrivate::beginWholeRead()
{
    ++t_wholeReads;
}

bool LuMirovaPrivate::endWholeRead()
{
    if (--t_wholeReads > 0)
        return true; // the outermost lookup checks
    LuMirovaPrivate *d = LuMirova::self()->d.get();
    if (!d->currentDevice || d->currentDevice->isUnchanged())
        return true;
    qCDebug(LU_MIROVA) << d->dbFilePath << "was rewritten while it was read: reading it again";
    d->closeDatabase();
    return false;
}

void LuMirovaPrivate::leaveChangedFile()
{
    if (t_wholeReads > 0)
        return;
    // The handler and the signal mask are asked once per check interval, not per lookup: a
    // writer that a lease holds up waits the kernel's lease-break time, far longer than that.
    const bool askSystem = intervalPassedSince(checkClock);
    const bool left = mapped ? !LuMappingGuard::stillGuards(mapped->handle(), askSystem) : currentDevice && !currentDevice->isUnchanged();
    if (!left)
        return;
    qCDebug(LU_MIROVA) << "Opening" << dbFilePath << "again:" << (mapped ? "its mapping is no longer guarded" : "it was rewritten");
    closeDatabase();
}

void LuMirovaPrivate::setupTestMenu()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/menus");
    QDir().mkpath(dir);
    QFile file(dir + QLatin1String("/applications.menu"));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return;
    file.write("<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
               "<Menu>\n"
               "  <Name>Applications</Name>\n"
               "  <Directory>Applications.directory</Directory>\n"
               "  <DefaultAppDirs/>\n"
               "  <DefaultDirectoryDirs/>\n"
               "  <MergeDir>applications-merged</MergeDir>\n"
               "  <LegacyDir>/usr/share/applnk</LegacyDir>\n"
               "  <DefaultLayout>\n"
               "    <Merge type=\"menus\"/>\n"
               "    <Merge type=\"files\"/>\n"
               "    <Separator/>\n"
               "    <Menuname>More</Menuname>\n"
               "  </DefaultLayout>\n"
               "</Menu>\n");
}

void LuMirova::setWatchSources(bool watch)
{
    if (watch && !d->sourceWatch)
        d->sourceWatch = std::make_unique<LuSourceWatch>(this);
    else if (!watch)
        d->sourceWatch.reset();
}

bool LuMirova::watchesSources() const
{
    return d->sourceWatch != nullptr;
}

void LuMirovaPrivate::disableAutoRebuild()
{
    LuMirova::self()->d->watcher.reset();
}

void LuMirova::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&LuMirova::applicationsChanged))
        LuMirovaRebuilder::wantApplicationChanges();
    if (signal != QMetaMethod::fromSignal(&LuMirova::databaseChanged) || d->listenerConnected)
        return;
    d->listenerConnected = true;
    if (d->dbFilePath.isEmpty())
        d->dbFilePath = d->findDatabase();
    else if (d->watcher)
        d->watcher->addFile(d->dbFilePath);
}

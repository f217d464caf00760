// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchfolding.h"

#include "lusearchindex.h"
#include "luservice_p.h"

#include <algorithm>
#include <limits>

namespace {

// What a folding thread claims and the writer writes in one go: batch b covers the services from b
// * 256 up to (b + 1) * 256, the last batch cut at the list's end. 600 services make (600 + 255) /
// 256 = 3 batches, the third holding 88.
constexpr qsizetype batchSize = 256;

LuSearchText foldedText(const LuService *service)
{
    if (!LuServicePrivate::get(service)->isStored())
        return LuSearchText::unplaced(*service); // decoded already: its fields are only read
    const LuService::Ptr copy(LuServicePrivate::decodingCopy(service));
    return LuSearchText::unplaced(*copy);
}

} // namespace

// The vectors by service and by batch get their full size here and do not grow afterwards, so
// folding threads fill elements of their own in m_records and m_names without a lock.
LuSearchFolding::LuSearchFolding(std::unique_ptr<QSaveFile> file, qint64 textsAt, const QList<const LuService *> &services,
                                 const LuSearchIndex *previous, const QList<qsizetype> &fromPrevious, int threads)
    : m_file(std::move(file))
    , m_services(services)
    , m_previous(previous)
    , m_fromPrevious(fromPrevious)
    , m_batches((services.size() + batchSize - 1) / batchSize)
    , m_records(size_t(services.size()))
    , m_names(size_t(m_batches))
    , m_done(size_t(m_batches))
{
    m_written = m_file->isOpen() && m_file->seek(textsAt);
    // Started last, since run() uses the other members at once; m_written belongs to that thread
    // from here until wait() returns.
    m_thread = std::thread([this, threads] { run(std::max(threads, 1)); });
}

LuSearchFolding::~LuSearchFolding()
{
    // The thread still writes to m_file and fills the members, so it must end before the file is
    // cancelled and they are destroyed.
    wait();
    m_file->cancelWriting(); // unless it was committed
}

void LuSearchFolding::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LuSearchFolding::run(int threads)
{
    std::vector<std::thread> folders;
    // No more folders than batches: with no services none starts, and writeBatches() returns at
    // once.
    for (int i = 0; i < std::min<qsizetype>(threads, m_batches); ++i)
        folders.emplace_back([this] { foldBatches(); });
    // This thread is the writer while the folders work, so up to threads + 1 run at a time.
    writeBatches();
    for (std::thread &folder : folders)
        folder.join();
    place();
}

QStringView LuSearchFolding::nameOf(qsizetype i) const
{
    const Text &text = m_records[size_t(i)];
    return QStringView(m_names[size_t(i / batchSize)]).mid(text.nameFrom, text.nameLength);
}

void LuSearchFolding::place()
{
    // A storage id is the record's field, not kept here: only ties read it.
    m_places = LuSearchText::placesOf(
        m_records.size(), [this](size_t i) { return nameOf(qsizetype(i)); },
        [this](size_t i) { return m_services.at(qsizetype(i))->storageId(); });
}

void LuSearchFolding::foldBatches()
{
    for (qsizetype batch = m_nextBatch++; batch < m_batches; batch = m_nextBatch++) {
        auto texts = std::make_unique<QByteArray>();
        foldBatch(batch, texts.get());
        // The batch's records and names are filled before the lock is taken, so the writer, which
        // finds the batch under the same mutex, sees them complete.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done[size_t(batch)] = std::move(texts);
        m_folded.notify_one();
    }
}

void LuSearchFolding::foldBatch(qsizetype batch, QByteArray *texts)
{
    const qsizetype end = std::min(m_services.size(), (batch + 1) * batchSize);
    for (qsizetype i = batch * batchSize; i < end; ++i) {
        // A list shorter than the services, or an empty one, gives -1 for the rest, which are then
        // folded anew.
        const qsizetype taken = m_previous ? m_fromPrevious.value(i, -1) : -1;
        // From a copy, which takes the decoded fields with it: the record would otherwise keep
        // them to the build's end. One without the record's position, which saving sets meanwhile.
        const LuSearchText folded = taken < 0 ? foldedText(m_services.at(i)) : LuSearchText();
        const LuSearchText::View view = taken < 0 ? folded.view() : m_previous->at(taken);
        Text &text = m_records[size_t(i)];
        text.position = quint32(texts->size()); // within the batch, until it is written
        text.length = quint32(view.text.size());
        text.nameEnd = view.nameEnd;
        text.untranslatedEnd = view.untranslatedEnd;
        text.keywordsEnd = view.keywordsEnd;
        text.letters = view.letters;
        text.nameLetters = view.nameLetters;
        text.hidden = view.hidden;
        texts->append(view.text.data(), view.text.size());
        QString &names = m_names[size_t(batch)];
        text.nameFrom = quint32(names.size());
        names += QString::fromUtf8(view.name());
        text.nameLength = quint32(names.size()) - text.nameFrom;
    }
    m_names[size_t(batch)].squeeze();
}

void LuSearchFolding::writeBatches()
{
    for (qsizetype batch = 0; batch < m_batches; ++batch) {
        std::unique_ptr<QByteArray> texts;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Batches finish in any order but are written by number; the condition also covers one
            // that was done before the wait began.
            m_folded.wait(lock, [&] { return m_done[size_t(batch)] != nullptr; });
            texts = std::move(m_done[size_t(batch)]);
        }
        if (!m_written)
            continue; // folded all the same: the folders are not stopped
        const qint64 at = m_file->pos();
        if (at + texts->size() > qint64(std::numeric_limits<quint32>::max())
            || m_file->write(*texts) != texts->size()) {
            m_written = false;
            continue;
        }
        const qsizetype end = std::min(m_services.size(), (batch + 1) * batchSize);
        // Positions counted from the batch's start become file positions: a text at 100 in a batch
        // written at 5000 gets 5100.
        for (qsizetype i = batch * batchSize; i < end; ++i)
            m_records[size_t(i)].position += quint32(at);
    }
}

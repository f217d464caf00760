// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSEARCHFOLDING_H
#define LUSEARCHFOLDING_H

#include "lusearchtext.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LuSearchIndex;
class LuService;

/*
 * The texts of a search index, folded on threads of their own while a build goes on, written
 * into the index file as they come, in the order of the services, and their places in the order
 * of answers: what LuSearchIndex::finishWriting() completes. A build starts it once its records
 * are complete and saves the database meanwhile; the folding reads the records' fields and
 * nothing that saving sets (their positions, which the index takes afterwards). It holds a
 * few batches of texts at once, and a table row and the folded name of each: the build's
 * memory is at its highest meanwhile. Made, waited for and read on one thread.
 */
class LuSearchFolding
{
public:
    /** One application's text: where it lies in the file, and what the table says of it. */
    struct Text {
        quint32 position = 0;
        quint32 length = 0;
        qint32 nameEnd = 0;
        qint32 untranslatedEnd = 0;
        qint32 keywordsEnd = 0;
        quint64 letters = 0;
        quint64 nameLetters = 0;
        bool hidden = false;
        quint32 nameFrom = 0; // its folded name, in UTF-16 units of its batch's names
        quint32 nameLength = 0;
    };

    /**
     * Starts folding the texts of @p services on up to @p threads threads of its own, and
     * writing them into @p file from @p textsAt on. A service whose element of @p fromPrevious
     * is not -1 takes its text from that application of @p previous, an earlier index, which
     * must outlive this. The services must outlive the folding, and may be read or saved
     * meanwhile, not changed.
     */
    LuSearchFolding(std::unique_ptr<QSaveFile> file, qint64 textsAt, const QList<const LuService *> &services,
                    const LuSearchIndex *previous, const QList<qsizetype> &fromPrevious, int threads);
    /** Waits for the folding; the file is not committed. */
    ~LuSearchFolding();
    Q_DISABLE_COPY(LuSearchFolding)

    /** Waits until every text is folded, written and placed; what follows reads only after it. */
    void wait();
    /** The index file, its texts written unless textsWritten() says otherwise. */
    QSaveFile *file() const { return m_file.get(); }
    /** Whether the file opened and every text was written, within what 32-bit positions name. */
    bool textsWritten() const { return m_written; }
    const Text &textAt(qsizetype i) const { return m_records[size_t(i)]; }
    /** The place of the i-th service's text in the order of answers of one rank. */
    quint32 placeAt(qsizetype i) const { return m_places[size_t(i)]; }

private:
    void run(int threads);
    // Folds batches until none is left, each into bytes of its own, handed to the writer.
    void foldBatches();
    void foldBatch(qsizetype batch, QByteArray *texts);
    // Writes the batches in order as they are folded.
    void writeBatches();
    // The places, as LuSearchText::placesOf() gives them from the names and storage ids.
    void place();
    QStringView nameOf(qsizetype i) const;

    std::unique_ptr<QSaveFile> m_file;
    QList<const LuService *> m_services;
    const LuSearchIndex *m_previous;
    QList<qsizetype> m_fromPrevious;
    qsizetype m_batches = 0;
    std::vector<Text> m_records;
    std::vector<QString> m_names; // each batch's folded names, back to back: a string a name took more
    std::vector<quint32> m_places;
    bool m_written = false;

    std::atomic<qsizetype> m_nextBatch{0};
    std::mutex m_mutex;
    std::condition_variable m_folded;
    std::vector<std::unique_ptr<QByteArray>> m_done; // by batch, until written
    std::thread m_thread;
};

#endif

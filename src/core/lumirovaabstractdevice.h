// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAABSTRACTDEVICE_H
#define LUMIROVAABSTRACTDEVICE_H

#include <QDataStream>
#include <QIODevice>

#include <memory>

/*
 * A source of database bytes. Its stream, created on first use with the database's stream
 * version, is reused for every lookup; lookups seek it to absolute positions.
 */
class LuMirovaAbstractDevice
{
public:
    virtual ~LuMirovaAbstractDevice();
    virtual QIODevice *device() = 0;
    /**
     * Whether the bytes read so far are all of the file that was opened. A leased mapping
     * always holds one file's bytes; plain reads of a file rewritten in place do not.
     */
    virtual bool isUnchanged() const { return true; }

    QDataStream *stream();

private:
    std::unique_ptr<QDataStream> m_stream;
};

#endif

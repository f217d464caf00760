// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUTESTBYTES_H
#define LUTESTBYTES_H

#include <QByteArray>

#include <initializer_list>

/* Big-endian int32 reading and writing on raw database bytes, for format and damage tests. */
class LuTestBytes
{
public:
    static qint32 intAt(const QByteArray &bytes, qsizetype pos);
    static QByteArray ints(std::initializer_list<qint32> values);
    static void putInt(QByteArray &bytes, qsizetype pos, qint32 value);
};

#endif

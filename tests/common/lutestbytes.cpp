// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestbytes.h"

#include <QtEndian>

// Converts between int32 values and four big-endian bytes, aligned or not; the caller keeps pos +
// 4 within the array.
qint32 LuTestBytes::intAt(const QByteArray &bytes, qsizetype pos)
{
    return qFromBigEndian<qint32>(bytes.constData() + pos);
}

QByteArray LuTestBytes::ints(std::initializer_list<qint32> values)
{
    QByteArray out;
    for (qint32 value : values) {
        char be[4];
        qToBigEndian(value, be);
        out.append(be, 4);
    }
    return out;
}

void LuTestBytes::putInt(QByteArray &bytes, qsizetype pos, qint32 value)
{
    // data() detaches, so other copies of the array keep their bytes.
    qToBigEndian(value, bytes.data() + pos);
}

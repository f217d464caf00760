#ifndef LUMIROVAFILEDEVICE_H
#define LUMIROVAFILEDEVICE_H

#include "lumirovaabstractdevice.h"

#include <QFile>

/* Reads the database through plain file reads. */
class LuMirovaFileDevice : public LuMirovaAbstractDevice
{
public:
    explicit LuMirovaFileDevice(const QString &path);
    ~LuMirovaFileDevice() override;
    QIODevice *device() override;

private:
    QFile m_file;
};

#endif

#include "lumirovafiledevice.h"

LuMirovaFileDevice::LuMirovaFileDevice(const QString &path)
    : m_file(path)
{
}

LuMirovaFileDevice::~LuMirovaFileDevice() = default;

QIODevice *LuMirovaFileDevice::device()
{
    return &m_file;
}

#include "lubuildmirovainterface.h"

LuBuildMirovaInterface::~LuBuildMirovaInterface() = default;

void LuBuildMirovaInterface::prepareServices(const QStringList &, const QStringList &)
{
}

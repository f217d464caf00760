/*
 * Anchors the interface's virtual destructor in one translation unit.
 */
#include "lubuildmirovainterface.h"

LuBuildMirovaInterface::~LuBuildMirovaInterface() = default;

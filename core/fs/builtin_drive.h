#pragma once

#include "core/fs/drive.h"

// The drive of built-in resources (texts that begin with ":/"). Until the
// built-in images and symbols are registered it has the base behaviour.
class BuiltinDrive : public FS::Drive {
public:
    BuiltinDrive() : FS::Drive(0) {}
};

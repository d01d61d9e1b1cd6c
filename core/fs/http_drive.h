#pragma once

#include "core/fs/drive.h"

// The drive of web URLs. Its synchronous operations are the drive's base
// ones; fetching over HTTP comes with the HTTP client.
class HttpDrive : public FS::Drive {
public:
    HttpDrive() : FS::Drive(0) {}
};

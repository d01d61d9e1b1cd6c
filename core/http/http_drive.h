#pragma once

#include "core/fs/drive.h"

// The drive of web URLs: it only answers asynchronous fetches, over HTTP.
// Its synchronous operations are the drive's base ones. Stateless.
class HttpDrive : public FS::Drive {
public:
    HttpDrive() : FS::Drive(0) { }

    // Makes one process-wide HTTP drive the drive of web URLs
    // (FS::httpDrive()); the application calls it at start. Repeated calls
    // change nothing.
    static void install();

    // Fetches the URL with a GET and delivers the body through the loop; an
    // error, a refused URL or a status outside 200 to 299 delivers the empty
    // content. Never delivers twice; cannot be cancelled.
    void remoteFile(const KString& url, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override;
};

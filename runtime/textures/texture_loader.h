#pragma once

#include "runtime/textures/texture.h"

class KImage;

#include <cstdint>

class GLContext;
class TextureLoaderPrivate;

// The process's texture loader: a cache of shared data keyed by (path, drive
// id, hints), a fetch worker that reads the files, and a loader thread with a
// GL context of its own (sharing objects with the canvas's) that decodes and
// uploads them. Each upload ends with a fence; the main thread installs the
// finished data, notifies the handles and makes its context wait on the fence
// before the texture is first bound.
class TextureLoader {
public:
    static TextureLoader& global();

    // --- main thread ---
    Texture::SharedData* find(const KString& path, int32_t driveId, const KString& hints) const;
    // Lists shared data in the cache, which holds one reference on it.
    void insert(Texture::SharedData* shared);
    // Drops the cache's entry of shared data that goes away.
    void forget(Texture::SharedData* shared);
    // Queues the fetch of the shared data's file from drive (one reference
    // of each is held until the job ends). Fetches of one web host, and
    // those of every source that is not on the web, share a queue of which
    // at most MaxFetchesPerKey run at once; a queue starts the first job
    // whose texture still has a user, else its oldest. A fetch that ends
    // lets the next start at the next installFinished.
    void addJob(FS::Drive* drive, Texture::SharedData* shared);
    static constexpr int MaxFetchesPerKey = 4;
    // Queues the upload of an image made in memory into the shared data
    // (no fetch, no cache entry); the handles are notified as for files.
    void addImageJob(const KImage& image, Texture::SharedData* shared);
    // Marks the data disposed, drops it from the cache and releases its GPU
    // data on the loader's thread. A job still running for it ends Failed.
    void dispose(Texture::SharedData* shared);
    // Cached textures that nothing uses stay in the cache (a reopened source
    // is ready at once) until a purge disposes them. Level 1 disposes every
    // one of them. Any other level (the frame loop's, every frame) runs at
    // most once a second: a texture released at least ExpiryMs ago goes;
    // when the ones released between RecentMs and ExpiryMs ago weigh more
    // than UnusedBudget, the most recently released are kept up to
    // KeptBudget and the rest go. Textures the load hints make not
    // evictable are left to level 1; data of the built-in atlas is never
    // disposed.
    void purge(int level);
    static constexpr int64_t UnusedBudget = int64_t(60) << 20;
    static constexpr int64_t KeptBudget = int64_t(40) << 20;
    static constexpr uint64_t RecentMs = 1000;
    static constexpr uint64_t ExpiryMs = 600000;
    // The host clock of release times and purges, in milliseconds
    // (HostClock, which tests may replace).
    static uint64_t nowMs();
    // Whether shared is the cache's entry for its key.
    bool isCacheEntry(const Texture::SharedData* shared) const;
    // Installs the jobs that the loader's thread finished: the data moves into
    // the shared data and the handles are notified. A GL context of the share
    // group should be current (it then waits on the uploads' fences). Returns
    // how many were installed.
    int installFinished();
    // Runs installFinished until no job is pending (nor a timed-out fetch
    // still out) or timeoutMs passed; true when none is left.
    bool waitForIdle(int timeoutMs);
    int pendingJobs() const;
    // Textures watched for changes of their files, and the reloads installed
    // after such changes.
    int watchedCount() const;
    int64_t reloadCount() const;
    int cacheSize() const;
    // Bytes of the ready cached records: sums[0] of those in use (a user, or
    // atlas data), sums[1] of the others.
    void memoryUsage(uint64_t sums[2]) const;

    // Starts the loader's thread with a context sharing objects with share
    // (once per process; later calls answer whether it runs). False, with
    // one log line, when the context cannot be made.
    bool startGL(const GLContext* share);
    bool hasGL() const;
    // The context the first job shares with when no GL context is current
    // on the thread that queues it: a program without a screen makes one
    // only once something is to be uploaded (null: none can be made).
    void setShareContextProvider(const GLContext* (*provider)());
    // GL_MAX_TEXTURE_SIZE, read once on the loader's thread (0 before).
    int maxTextureSize() const;

    // A fetch that has not answered after this long settles its texture
    // Failed (default 30 s); checked by installFinished.
    void setFetchTimeout(int ms);

    // Images whose header claims more pixels than this are refused before
    // anything is allocated (default 64 Mi pixels).
    void setPixelBudget(int64_t pixels);
    int64_t pixelBudget() const;
    // The display's double-resolution mode: double entries become the main
    // image at half size.
    void setHighResolution(bool on);
    bool highResolution() const;
    // The drive treated as remote (mipmapped, padded); the HTTP drive.
    void setRemoteDrive(const FS::Drive* drive);
    // How many images were decoded on the main thread (the one that first
    // asked for the loader; always 0, decoding runs on the loader's thread)
    // and how many elsewhere.
    int64_t mainThreadDecodes() const;
    int64_t loaderDecodes() const;
    // GPU bytes of the installed textures, and their peak.
    int64_t totalBytes() const;
    int64_t peakBytes() const;

private:
    friend class TextureLoaderPrivate;
    void ensureGL();
    TextureLoader();
    ~TextureLoader() = delete;
    TextureLoaderPrivate* d;
};

/*
 * Gives movable handles onto reference-counted texture records that several owners can share.
 * load() first asks the loader for a record with the same path, drive and hints; otherwise it
 * makes one, which is settled at once from the built-in drive or queued as a loader job.
 * loadImage() queues a job for a record without a path. A bound handle owns a Private, which sits
 * in the record's listener list and holds one use. When the last use goes, the record is disposed
 * of or left to the loader's purge.
 */
#include "runtime/textures/texture.h"

#include "core/fs/builtin_drive.h"
#include "core/fs/drive.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "core/text/symbol_icon.h"
#include "runtime/textures/texture_gpu.h"
#include "runtime/textures/texture_loader.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

// The three hooks are null until set. The code below copies a hook to a local before testing and
// calling it, so a change from another thread cannot fall between the two.
std::atomic<TextureTraceSink> s_traceSink{nullptr};
std::atomic<Texture::AtlasResolver> s_atlasResolver{nullptr};
std::atomic<Texture::VectorPictureMaker> s_vectorPictureMaker{nullptr};

} // namespace

// The per-owner part of a handle: ties the handle to its owner's context
// (whose cleanup deletes it) and holds one use of the shared data.
class Texture::Private : public Context::Cleanup {
public:
    // Registers the listener but adds no use: bind() calls addUse() beforehand, while load() and
    // loadImage() pass a newly made record without that call.
    Private(Texture* handle, Object* owner, Notify notify, SharedData* shared)
        : Context::Cleanup(owner ? owner->context() : nullptr), handle(handle), owner(owner), notify(notify),
          shared(shared)
    {
        shared->listeners.push_back(this);
    }

    ~Private() override
    {
        // Still set when the context's cleanup deletes this object, so the handle must drop its
        // pointer here. reset() nulls it first because it has already cleared the word.
        if (handle)
            handle->m_word &= 3;
        // Leaves the list before giving up the use, since releaseUse() may delete the record that
        // holds the list.
        auto& list = shared->listeners;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        shared->releaseUse();
    }

    Texture* handle;
    Object* owner;
    Notify notify;
    SharedData* shared;
};

void Texture::setAtlasResolver(AtlasResolver resolver)
{
    s_atlasResolver.store(resolver);
}

Texture::VectorPictureMaker Texture::setVectorPictureMaker(VectorPictureMaker maker)
{
    // Returns the previous maker, so a caller can put it back later.
    return s_vectorPictureMaker.exchange(maker);
}

void setTextureTraceSink(TextureTraceSink sink)
{
    s_traceSink.store(sink);
}

void traceTexture(const Texture::SharedData* texture, const char* step, int success)
{
    if (TextureTraceSink sink = s_traceSink.load())
        sink(texture, step, success);
}

// ---- Data ----------------------------------------------------------------------------------------------------------

bool Texture::Data::hasGPUData() const
{
    // An external texture belongs to the sprite atlas, so it does not count as this record's own
    // data.
    if (flags & External)
        return false;
    return texture || texture2x || (tiles && !tiles->empty()) || (tiles2x && !tiles2x->empty());
}

void Texture::Data::waitForUpload()
{
    if (!uploadFence)
        return;
    if (TextureGpu* gpu = TextureGpu::get("waiting for an upload"))
        gpu->waitFence(uploadFence);
    // Cleared after the wait, so a second call returns at once.
    uploadFence = nullptr;
}

void Texture::Data::releaseGPU()
{
    // The atlas owns the texture of an external record; such a record keeps its fields too, as the
    // reset at the end is not reached.
    if (flags & External)
        return;
    std::vector<uint32_t> names;
    if (texture)
        names.push_back(texture);
    if (texture2x)
        names.push_back(texture2x);
    for (const auto* list : {tiles.get(), tiles2x.get()}) {
        if (!list)
            continue;
        for (const Tile& tile : *list) {
            if (tile.texture)
                names.push_back(tile.texture);
        }
    }
    // Names and fences exist only where a GPU made them.
    if (uploadFence || !names.empty()) {
        if (TextureGpu* gpu = TextureGpu::get("releasing a texture")) {
            if (uploadFence)
                gpu->deleteFence(uploadFence);
            gpu->deleteTextures(names.data(), int(names.size()));
        }
    }
    *this = Data();
}

// ---- SharedData ----------------------------------------------------------------------------------------------------

Texture::SharedData::~SharedData()
{
    // load() inserted this record into the loader, whose find() must not return it once its memory
    // is gone.
    if (state & FromPath)
        TextureLoader::global().forget(this);
}

void Texture::SharedData::deref()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes the other threads' earlier writes visible before the delete.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void Texture::SharedData::addUse()
{
    // refs keeps the memory alive while users counts the uses, so a record can outlive its last
    // user when something else still holds a reference.
    ref();
    ++users;
}

void Texture::SharedData::releaseUse()
{
    if (--users == 0) {
        TextureLoader& loader = TextureLoader::global();
        releaseTime = TextureLoader::nowMs();
        // A cached record waits for the loader's purge (a reopened source is
        // ready at once); one of its own goes now.
        if (!(flags & External) && !loader.isCacheEntry(this))
            loader.dispose(this);
    }
    // Gives back the reference taken with the use. It comes last because it may delete this
    // record.
    deref();
}

// ---- the handle ----------------------------------------------------------------------------------------------------

Texture::~Texture()
{
    reset();
}

Texture::Texture(Texture&& other) noexcept : m_word(other.m_word)
{
    // The source keeps its two low bits and loses only the pointer. The Private must then point at
    // the new handle, or notifications and cleanup would reach the old address.
    other.m_word &= 3;
    if (Private* p = priv())
        p->handle = this;
}

Texture& Texture::operator=(Texture&& other) noexcept
{
    if (this != &other) {
        reset();
        // Takes only the pointer from the source and keeps this handle's own low bits, unlike the
        // move constructor and swap(), which carry them over.
        m_word = (other.m_word & ~uintptr_t(3)) | (m_word & 3);
        other.m_word &= 3;
        if (Private* p = priv())
            p->handle = this;
    }
    return *this;
}

void Texture::swap(Texture& other) noexcept
{
    std::swap(m_word, other.m_word);
    if (Private* p = priv())
        p->handle = this;
    if (Private* p = other.priv())
        p->handle = &other;
}

void Texture::reset()
{
    if (Private* p = priv()) {
        // The word is emptied and the back pointer nulled before the delete, so the destructor
        // finds no handle to write to.
        m_word &= 3;
        p->handle = nullptr;
        delete p;
    }
}

void Texture::clear()
{
    reset();
    m_word &= 3;
}

void Texture::bind(SharedData* shared, Object* owner, Notify notify)
{
    clear();
    if (!shared)
        return;
    shared->addUse();
    auto* p = new Private(this, owner, notify, shared);
    // The pointer shares the word with two low bits, which its alignment leaves free: a Private at
    // 0x1000 in a word with low bits 2 is stored as 0x1002.
    m_word = reinterpret_cast<uintptr_t>(p) | (m_word & 3);
}

// True means the handle has a record, not that the image is usable: a built-in image that fails
// also returns true. The old binding is gone even when the result is false.
bool Texture::load(FS::Drive* drive, const KString& path, Object* owner, Notify notify, const KString& hints)
{
    clear();
    if (!drive)
        return false;
    TextureLoader& loader = TextureLoader::global();
    // A found record may be in any state. load() itself never calls notify, so a caller has to
    // check whether the texture is already settled.
    if (SharedData* found = loader.find(path, drive->id(), hints)) {
        bind(found, owner, notify);
        return true;
    }
    if (path.isEmpty())
        return false;
    auto* shared = new SharedData;
    // Own copies: neither may borrow from the caller's buffers.
    shared->path = path;
    shared->path.detach();
    shared->hints = hints;
    shared->hints.detach();
    shared->state |= FromPath;
    shared->driveId = drive->id();
    traceTexture(shared, "texture.created");
    auto* p = new Private(this, owner, notify, shared);
    m_word = reinterpret_cast<uintptr_t>(p) | (m_word & 3);
    // Inserted before the outcome is known, so a later load with the same key shares even a failed
    // record while the loader keeps it.
    loader.insert(shared);

    // Built-in content that matches neither kind below stays unsettled and goes to the loader like
    // a file of any other drive.
    if (dynamic_cast<BuiltinDrive*>(drive)) {
        const PackFile::Content content = drive->file(path);
        if (void* record = content.pointer(4)) {
            AtlasEntry entry;
            AtlasResolver resolver = s_atlasResolver.load();
            // A missing resolver and an unknown record both end as Failed.
            if (resolver && resolver(record, &entry)) {
                // From here on glTexture() and textureRange() read the atlas entry, and the last
                // release does not dispose of the record.
                shared->flags |= Data::External;
                shared->atlas = entry;
                shared->width = entry.width;
                shared->height = entry.height;
                // Replaces only the StateMask bits; flags outside the mask carry over.
                shared->state = uint16_t((shared->state & ~StateMask) | Ready);
            } else {
                KDebug::errorFormat("Texture: the built-in image \"%s\" is not in the sprite atlas",
                    path.toUtf8().toStdString().c_str());
                shared->state = uint16_t((shared->state & ~StateMask) | Failed);
            }
        } else if (const void* bytes = content.pointer(5)) {
            // A vector picture of the built-in drive: ready at once, sized by
            // its picture and skipped by bitmap draws.
            SymbolIcon image;
            VectorPictureMaker maker = s_vectorPictureMaker.load();
            std::shared_ptr<const VectorTexture> picture;
            int32_t w = 0, h = 0;
            // The length is checked before the copy, so short content is never read past its end.
            if (content.length() >= int(sizeof image)) {
                std::memcpy(static_cast<void*>(&image), bytes, sizeof image);
                if (maker)
                    picture = maker(image, &w, &h);
                else
                    KDebug::errorFormat(
                        "Texture: the built-in image \"%s\" is a picture and no vector painter is set up",
                        path.toUtf8().toStdString().c_str());
            } else {
                KDebug::errorFormat(
                    "Texture: the built-in image \"%s\" is not a picture", path.toUtf8().toStdString().c_str());
            }
            // Null when the content was too short, no maker is set or the maker returned nothing.
            if (picture) {
                shared->flags |= Data::Vector | Data::SkipBitmapDraws;
                shared->width = w;
                shared->height = h;
                shared->vector = std::move(picture);
                shared->state = uint16_t((shared->state & ~StateMask) | Ready);
            } else {
                shared->state = uint16_t((shared->state & ~StateMask) | Failed);
            }
        }
    }
    // A record settled above is traced here and needs no job; only one still loading is queued.
    if (shared->settledState() == Ready)
        traceTexture(shared, "texture.ready", 1);
    else if (shared->settledState() == Failed)
        traceTexture(shared, "texture.ready", 0);
    else
        loader.addJob(drive, shared);
    return true;
}

void Texture::notifyListener(Private* listener)
{
    // The handle is null once reset() has detached it, and a binding may have no notify at all.
    if (listener && listener->notify && listener->handle)
        listener->notify(listener->owner, listener->handle);
}

bool Texture::loadImage(const KImage& image, Object* owner, Notify notify)
{
    clear();
    if (image.isNull())
        return false;
    // Not inserted into the loader here and not marked FromPath, so its destructor has nothing to
    // forget.
    auto* shared = new SharedData;
    auto* p = new Private(this, owner, notify, shared);
    m_word = reinterpret_cast<uintptr_t>(p) | (m_word & 3);
    traceTexture(shared, "texture.created");
    TextureLoader::global().addImageJob(image, shared);
    return true;
}

Texture::SharedData* Texture::shared() const
{
    Private* p = priv();
    return p ? p->shared : nullptr;
}

bool Texture::isReady() const
{
    const SharedData* s = shared();
    return s && s->settledState() == Ready;
}

bool Texture::isFailed() const
{
    const SharedData* s = shared();
    return s && s->settledState() == Failed;
}

bool Texture::isLoading() const
{
    const SharedData* s = shared();
    return s && s->settledState() == Loading;
}

bool Texture::isSettled() const
{
    // An empty handle is neither settled nor loading, so a false isLoading() does not prove that a
    // result exists.
    const SharedData* s = shared();
    return s && s->settledState() != Loading;
}

int32_t Texture::width() const
{
    return isReady() ? shared()->width : 0;
}

int32_t Texture::height() const
{
    return isReady() ? shared()->height : 0;
}

float Texture::progress() const
{
    const SharedData* s = shared();
    // Progress is stored as a fraction of 65535, so 32768 gives about 0.5. Empty, ready and failed
    // handles all report 1, which therefore says nothing about success.
    if (s && s->settledState() == Loading)
        return float(s->progress) / 65535.0f;
    return 1.0f;
}

uint32_t Texture::glTexture(float scale) const
{
    if (!isReady())
        return 0;
    const SharedData* s = shared();
    if (s->flags & Data::External)
        return s->atlas.texture;
    // A scale of 1.5 picks the 2x texture if there is one; a scale of 1 or less always gets the
    // base texture.
    if (scale > 1 && s->texture2x)
        return s->texture2x;
    return s->texture;
}

Texture::Range Texture::textureRange() const
{
    if (!isReady())
        return {0, 0, 1, 1};
    const SharedData* s = shared();
    if (s->flags & Data::External)
        return {s->atlas.uMin, s->atlas.vMin, s->atlas.uMax, s->atlas.vMax};
    // Padded images (mipmapped, and padded 4444 ones) cover part of the texture.
    if ((s->flags & Data::Mipmapped) || s->uExtent != 1 || s->vExtent != 1)
        return {0, 0, s->uExtent, s->vExtent};
    return {0, 0, 1, 1};
}

const Texture::NineGrid* Texture::nineGrid() const
{
    // The pointer is borrowed from the record and must not be kept beyond it.
    return isReady() ? shared()->nineGrid.get() : nullptr;
}

const VectorTexture* Texture::vectorTexture() const
{
    return isReady() ? shared()->vector.get() : nullptr;
}

KString Texture::source() const
{
    const SharedData* s = shared();
    // The path is available in any state, also while loading or after a failure.
    return s ? s->path : KString();
}

bool Texture::isCached(FS::Drive* drive, const KString& path, const KString& hints)
{
    if (!drive)
        return false;
    // Only looks: no use is added and no load starts. A record still loading or failed counts as
    // not cached.
    const SharedData* s = TextureLoader::global().find(path, drive->id(), hints);
    return s && s->settledState() == Ready;
}

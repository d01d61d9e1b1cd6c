#pragma once

// "Video" (an item showing a movie with its sound) and "Audio" (an object
// playing sound only): the script-facing shells over one playback engine,
// VideoPrivate<T> (video_private.h). The read-only cells are written by the
// engine alone; the methods and the change hooks of "enabled", "source" and
// "volume" reach it.

#include "core/fs/kurl.h"
#include "runtime/items/ratio_item.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"
#include "vm/types/media_time_range.h"

class EnumType;
class CanvasPainter;

template <class T>
class VideoPrivate;

namespace Media {
struct VideoFrame;
}

using MediaTimeRange = Ruda::VM::MediaTimeRange;
using MediaTimeRangeList = Ruda::VM::List<MediaTimeRange, 0>;

// Cell flag words of both types (the meta-object records keep them).
namespace MediaFlags {
constexpr uint32_t Value = 0x1;
constexpr uint32_t ReadOnly = 0x1001;
constexpr uint32_t ReadOnlyList = 0x1002;
} // namespace MediaFlags

class Video : public AspectRatioItem {
public:
    enum FillMode : int32_t {
        Stretch = 0,
        Fit = 1,
        Cover = 2
    };
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Failed = 3
    };
    enum AudioCategory : int32_t {
        Ambient = 0,
        AppMusic = 1
    };
    enum ConfigurationHint : int32_t {
        PreferSoftwareCodec = 1,
        PreferSDResolutions = 2
    };

    Video();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* fillModeEnum();
    static EnumType* statusEnum();
    static EnumType* audioCategoryEnum();
    static EnumType* configurationHintEnum();

    bool enabled() { return m_enabled.read(this); }
    KUrl source() { return m_source.read(this); }
    int32_t status() { return m_status.read(this); }
    bool playing() { return m_playing.read(this); }
    bool paused() { return m_paused.read(this); }
    int32_t fillMode() { return m_fillMode.read(this); }
    float volume() { return m_volume.read(this); }
    float time() { return m_time.read(this); }
    float duration() { return m_duration.read(this); }
    int32_t videoWidth() { return m_videoWidth.read(this); }
    int32_t videoHeight() { return m_videoHeight.read(this); }
    MediaTimeRange seekableTimeRange() { return m_seekableTimeRange.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setSource(const KUrl& v) { return m_source.write(this, v); }
    bool setFillMode(int32_t v) { return m_fillMode.write(this, v); }
    bool setVolume(float v) { return m_volume.write(this, v); }

    void play();
    void pause();
    void stop();
    void seekTo(float seconds);

    VideoPrivate<Video>* engine() const { return m_engine; }

    // The quad of a frame of fw x fh buffer pixels in a w x h item showing a
    // vw x vh video (its size as shown, after the rotation), by fill mode
    // (other modes as Stretch) and rotation (90, 180, 270; others as 0):
    // top-left, top-right, bottom-left, bottom-right, with texel
    // coordinates. False when the item or the video has no area.
    struct Corner {
        float x, y, u, v;
    };
    static bool frameQuad(
        int32_t mode, int rotation, float w, float h, float vw, float vh, float fw, float fh, Corner out[4]);
    // The size, in buffer pixels, frames are best decoded to for a w x h item
    // painted at pixelScale target pixels a unit showing a vw x vh video (as
    // shown): the picture's painted size by fill mode (others as Stretch),
    // never larger than the video's own, with its sides swapped for a
    // quarter rotation. False (nothing asked) without an area.
    static bool frameTargetSize(
        int32_t mode, int rotation, float w, float h, float vw, float vh, float pixelScale, int* bw, int* bh);
    // Draws a frame's pixels as the quad (Camera paints its frames so too).
    static void paintFrame(const CanvasPainter& painter, const Media::VideoFrame& frame, const Corner corners[4]);

    void completeInitialize() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override;
    NaturalSize naturalSize() override;

private:
    friend struct VideoMembers;
    friend class VideoPrivate<Video>;
    void reloadChanged(void*, uint32_t);
    void fillModeChanged(void*, uint32_t);
    void volumeChanged(void*, uint32_t);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    void coverRead(void*, int32_t* out, uint32_t) { *out = Cover; }

    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Video::reloadChanged, &Video::trueRead>>
        m_enabled;
    KHandle<KUrl,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject | MemberFlag::DesignerSimple |
                MemberFlag::HintAudioFile | MemberFlag::HintVideoFile,
            &Video::reloadChanged>>
        m_source;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_playing;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_paused;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Video::fillModeChanged,
            &Video::coverRead>>
        m_fillMode;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &Video::volumeChanged, &Video::unitRead>> m_volume;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_category;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_configurationHints;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_time;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_duration;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_videoWidth;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_videoHeight;
    MediaTimeRangeList m_bufferedTimeRanges;
    KHandle<MediaTimeRange, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_seekableTimeRange;
    MediaTimeRangeList m_seekableTimeRanges;
    VideoPrivate<Video>* m_engine = nullptr;
    bool m_priming = false; // the engine reads the source: its default writes reload nothing
};

class Audio : public Object {
public:
    using Status = Video::Status;

    Audio() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();
    static EnumType* audioCategoryEnum();

    bool enabled() { return m_enabled.read(this); }
    KUrl source() { return m_source.read(this); }
    int32_t status() { return m_status.read(this); }
    bool playing() { return m_playing.read(this); }
    bool paused() { return m_paused.read(this); }
    float volume() { return m_volume.read(this); }
    float time() { return m_time.read(this); }
    float duration() { return m_duration.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setSource(const KUrl& v) { return m_source.write(this, v); }
    bool setVolume(float v) { return m_volume.write(this, v); }

    void play();
    void pause();
    void stop();
    void seekTo(float seconds);

    VideoPrivate<Audio>* engine() const { return m_engine; }

    void completeInitialize() override;
    void destroyCallback() override;

private:
    friend struct AudioMembers;
    friend class VideoPrivate<Audio>;
    void reloadChanged(void*, uint32_t);
    void volumeChanged(void*, uint32_t);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &Audio::reloadChanged, &Audio::trueRead>> m_enabled;
    KHandle<KUrl,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject | MemberFlag::HintAudioFile,
            &Audio::reloadChanged>>
        m_source;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_playing;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_paused;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &Audio::volumeChanged, &Audio::unitRead>> m_volume;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_category;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_time;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_duration;
    MediaTimeRangeList m_bufferedTimeRanges;
    KHandle<MediaTimeRange, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_seekableTimeRange;
    MediaTimeRangeList m_seekableTimeRanges;
    VideoPrivate<Audio>* m_engine = nullptr;
    bool m_priming = false; // the engine reads the source: its default writes reload nothing
};

/*
 * Turns a tap on the gesture's item into a call of one opener function shared by the whole
 * program. The gesture hands out a tap recognizer whose callbacks lead back to it, and a
 * recognized tap checks the target and passes it on. The opener and the flag for the
 * missing-opener message are globals, so both apply to every gesture of this type at once.
 */
#include "ide/items/kivo_help_link_gesture.h"

#include "core/log/klog.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/native_members.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

namespace {

KivoHelpLinkGesture::LinkOpener g_opener = nullptr;
bool g_reportedNoOpener = false;

// Tab and line breaks count as control characters, a space (0x20) does not. Empty text has none,
// so an empty target still reaches the opener.
bool hasControlCharacters(const KString& text)
{
    for (int i = 0, n = text.length(); i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

struct KivoHelpLinkMembers {
    static void build(MetaObject* m)
    {
        using T = KivoHelpLinkGesture;
        NativeMembers::Members<T> members(m);
        members.cell("target", &T::m_target, MemberFlag::ValueProperty);
    }
};

MetaObject* KivoHelpLinkGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoHelpLinkGesture::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Gesture::staticMetaObject(), KString::fromLiteral("HelpLinkGesture"));
        KivoHelpLinkMembers::build(m);
        return m;
    }();
    return meta;
}

void KivoHelpLinkGesture::setLinkOpener(LinkOpener opener)
{
    g_opener = opener;
}

void KivoHelpLinkGesture::open()
{
    const KString link = target();
    if (hasControlCharacters(link)) {
        KLog(this) << "HelpLinkGesture: a link with control characters is not opened";
        return;
    }
    if (!g_opener) {
        if (!g_reportedNoOpener)
            KLog(this) << "HelpLinkGesture: no link opener is installed; not opened: " << link.toUtf8().toStdString();
        g_reportedNoOpener = true;
        return;
    }
    g_opener(link);
}

GestureRecognizerRef KivoHelpLinkGesture::touchGesture()
{
    // While a tap is pending, further calls get the same recognizer.
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    auto* r = new TapGestureRecognizer(host, this);
    m_recognizer = GestureRecognizerRef::adopt(r);
    r->onRecognized = [this] {
        // Takes the reference out of the member first, so a touch that arrives during or after
        // open() gets a new recognizer. The local reference lasts until this callback, which the
        // recognizer itself holds, has finished.
        GestureRecognizerRef keep = std::move(m_recognizer);
        open();
    };
    r->onFailed = [this] { GestureRecognizerRef keep = std::move(m_recognizer); };
    return m_recognizer;
}

void KivoHelpLinkGesture::destroyCallback()
{
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}

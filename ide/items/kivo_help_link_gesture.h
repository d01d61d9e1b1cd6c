#pragma once

#include "core/string/kstring.h"
#include "runtime/gestures/gesture.h"
#include "vm/handles/khandle.h"

// "HelpLinkGesture": a tap on its item opens "target" through the
// environment's link opener (the shell installs it: web and mail links in
// the system, "kivo:" links in the environment, other targets as help
// pages). A disabled element takes no taps; a target holding control
// characters is refused; without an opener a tap is logged, once.
class KivoHelpLinkGesture : public Gesture {
public:
    KivoHelpLinkGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    KString target() { return m_target.read(this); }
    bool setTarget(const KString& target) { return m_target.write(this, target); }

    using LinkOpener = void (*)(const KString& target);
    static void setLinkOpener(LinkOpener opener);
    // What a tap does: hands the target to the opener.
    void open();

private:
    friend struct KivoHelpLinkMembers;
    KHandle<KString, HandleConfig<>> m_target;
    GestureRecognizerRef m_recognizer;
};

#pragma once

#include "runtime/gestures/gesture.h"
#include "runtime/gestures/gesture_timer.h"

#include <cstdint>

// "SimulatorTap": fires "tapped" 380 ms after a single tap on its item is
// recognised, unless another touch sequence starts first (so a double tap
// fires nothing; the second sequence is not taken by this element).
class KivoSimulatorTap : public Gesture {
public:
    static constexpr int64_t DelayMs = 380;

    KivoSimulatorTap() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    bool isPending() const { return m_pending; }

private:
    friend struct KivoSimulatorTapMembers;
    void tick(int64_t elapsedMs);

    uint64_t m_tapped = 0; // event cell: its dependents word
    uint64_t m_generation = 0;
    uint64_t m_firing = 0; // the generation the running delay fires for
    bool m_pending = false;
    GestureRecognizerRef m_recognizer;
    GestureTimer<KivoSimulatorTap, &KivoSimulatorTap::tick> m_delay;
};

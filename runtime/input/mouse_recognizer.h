#pragma once

#include <cstdint>
#include <utility>

// Hover tracking of one mouse area or native item: a counted object that the
// canvas updates with the pointer position and tells when the pointer
// enters, moves over and leaves its item.
class MouseRecognizer {
public:
    // x, y in the item, x, y in the root.
    struct State {
        float x = 0, y = 0, globalX = 0, globalY = 0;
        bool operator==(const State&) const = default;
    };

    MouseRecognizer() = default; // count 1
    MouseRecognizer(const MouseRecognizer&) = delete;
    MouseRecognizer& operator=(const MouseRecognizer&) = delete;

    void retain() { ++m_refCount; }
    void release()
    {
        if (--m_refCount == 0)
            delete this;
    }

    virtual void update(const State& state) { m_state = state; }
    // A cursor kind (0 chooses nothing); 1, the arrow, in the base.
    virtual int32_t cursor() { return 1; }
    // Hides the areas below.
    virtual bool isBlocking() { return false; }
    // Keeps tracking while a button is held.
    virtual bool tracksWhilePressed() { return false; }
    virtual void entered() { }
    virtual void moved() { }
    virtual void exited() { }

    const State& state() const { return m_state; }

protected:
    virtual ~MouseRecognizer() = default;

private:
    int32_t m_refCount = 1;
    State m_state;
};

// A counted reference to a mouse recognizer.
class MouseRecognizerRef {
public:
    MouseRecognizerRef() = default;
    MouseRecognizerRef(MouseRecognizer* r) : m_r(r)
    {
        if (m_r)
            m_r->retain();
    }
    MouseRecognizerRef(const MouseRecognizerRef& o) : MouseRecognizerRef(o.m_r) { }
    MouseRecognizerRef(MouseRecognizerRef&& o) noexcept : m_r(std::exchange(o.m_r, nullptr)) { }
    MouseRecognizerRef& operator=(MouseRecognizerRef o) noexcept
    {
        std::swap(m_r, o.m_r);
        return *this;
    }
    ~MouseRecognizerRef()
    {
        if (m_r)
            m_r->release();
    }
    // Adopts the reference that construction gave a new recognizer.
    static MouseRecognizerRef adopt(MouseRecognizer* r)
    {
        MouseRecognizerRef ref;
        ref.m_r = r;
        return ref;
    }
    MouseRecognizer* get() const { return m_r; }
    MouseRecognizer* operator->() const { return m_r; }
    explicit operator bool() const { return m_r; }

private:
    MouseRecognizer* m_r = nullptr;
};

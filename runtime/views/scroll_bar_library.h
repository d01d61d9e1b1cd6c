#pragma once

class Object;

// The built-in desktop scroll bars: the components "ScrollBar" and
// "ScrollBarWin" (runtime/views/bars/), whose sources the run time carries.
// They are compiled into a module of their own on the first request, and its
// root object, kept for the process in a desktop context, is the component
// library whose methods "scrollBar" and "scrollBarWin" make new bars.
class ScrollBarLibrary {
public:
    // The library object; null when the components do not compile or load
    // (reported once on the error channel, and not tried again).
    static Object* object();
};

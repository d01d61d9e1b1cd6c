#pragma once

// What the input layer asks of the gesture elements above it ("Gesture" and
// its kinds, runtime/gestures/). The gesture folder implements it and
// installs it as the program starts, with the code of its elements: current()
// is null only in a program that has no gesture element to ask.

#include <vector>

class Gesture;
class GestureRecognizer;
class GestureRecognizerRef;
class Item;
class ItemExtension;

class GestureElements {
public:
    static GestureElements* current();
    static void install(GestureElements* elements);

    // The answer of the owner element's "$allowSimultaneousWith" handler for
    // the element that built other.
    virtual bool allowsSimultaneous(Gesture* owner, GestureRecognizer* other) = 0;
    // Whether the extension is a gesture element whose recognizers stack
    // above its item's children.
    virtual bool stacksAboveChildren(ItemExtension* extension) = 0;
    // Whether the item has an attached "Gesture" object, and the recognizers
    // that object offers for a new touch sequence on the item.
    virtual bool hasAttached(Item* item) = 0;
    virtual void appendAttachedGestures(Item* item, std::vector<GestureRecognizerRef>& out) = 0;

protected:
    ~GestureElements() = default;
};

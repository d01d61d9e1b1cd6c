#pragma once

#include <cstdint>

// The flag bits of a member record (MetaObject::PropertyData::flags, which
// derives from this struct to name them too), and of the flag word a native
// cell's HandleConfig carries for its member record.
struct MemberFlag {
    static constexpr uint32_t ValueProperty = 0x1;
    static constexpr uint32_t List = 0x2; // a list of values or objects
    static constexpr uint32_t Declarations = 0x8; // a list that takes element declarations and for-each entries
    static constexpr uint32_t ListGroup = 0x10; // a list a group may fill (extended dialect)
    static constexpr uint32_t Parenting = 0x20; // a list whose elements get the owner as parent
    static constexpr uint32_t ObjectValue = 0x40;
    static constexpr uint32_t SubObject = 0x80; // the member holds a fixed sub-object
    static constexpr uint32_t Method = 0x100;
    static constexpr uint32_t Override = 0x200;
    static constexpr uint32_t Event = 0x400;
    static constexpr uint32_t Delegate = 0x800;
    static constexpr uint32_t ReadOnly = 0x1000;
    // Writable by the file that declared the member, read-only elsewhere.
    static constexpr uint32_t FileWritable = 0x2000;
    static constexpr uint32_t Alias = 0x4000;
    // An object assigned to the member registers with its compound once
    // (an item's "$focus" and "stacking", children of such a default).
    static constexpr uint32_t RegistersObject = 0x8000;
    // The member's binding is an expression property: its type comes
    // from the member's handle operations.
    static constexpr uint32_t Expression = 0x10000;
    static constexpr uint32_t TypeLevel = 0x20000;
    static constexpr uint32_t ComponentPrivate = 0x40000;
    static constexpr uint32_t Constraint = 0x80000;
    // Left out of name listings; the compiler marks invalid members so.
    static constexpr uint32_t Hidden = 0x100000;
    static constexpr uint32_t DesignerSimple = 0x200000;
    // Editor hints read by the environment's property panel; they do not
    // limit what a program may assign.
    static constexpr uint32_t HintStepTenth = 0x800000;
    static constexpr uint32_t HintMinimumZero = 0x1000000;
    static constexpr uint32_t HintMaximumOne = 0x2000000;
    // A String member that names a font family: the code editor proposes
    // the built-in and the project's font names for its literals.
    static constexpr uint32_t HintFontFamily = 0x4000000;
    // The files a Url member takes: the code editor proposes files of these
    // kinds for its literals (all kinds when none is set).
    static constexpr uint32_t HintJsonFile = 0x8000000;
    static constexpr uint32_t HintImageFile = 0x10000000;
    static constexpr uint32_t HintAudioFile = 0x20000000;
    static constexpr uint32_t HintVideoFile = 0x40000000;
    // The member holds an object the layout addresses as one (the sign
    // bit); debug data lists no value binding for it.
    static constexpr uint32_t ObjectValued = 0x80000000u;

    // Masks over the bits above.
    static constexpr uint32_t ObjectMask = List | ObjectValue | Method; // 0x40 alone: a plain object
    static constexpr uint32_t EventOrDelegate = Event | Delegate;
    static constexpr uint32_t ListOrMethod = List | Method; // neither decodes as one object type word
};

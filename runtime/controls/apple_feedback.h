#pragma once

// "Apple.Feedback": a program asks for iOS-style haptic feedback (a
// selection tick, an impact of a strength, a notification pattern) through
// three functions of the type. A desktop has no haptics: each call is taken
// and returns at once, with no result and no effect.

#include "vm/object/object.h"

#include <cstdint>

class EnumType;
class MetaObject;

class AppleFeedback : public Object {
public:
    // "Apple.Feedback.NotificationType".
    enum NotificationType : int32_t {
        Error = 0,
        Success = 1,
        Warning = 2,
    };
    // "Apple.Feedback.ImpactStyle"; the last two are internal names.
    enum ImpactStyle : int32_t {
        Light = 0,
        Medium = 1,
        Heavy = 2,
        Rigid = 3,
        Soft = 4,
    };

    AppleFeedback() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* notificationTypeEnum();
    static EnumType* impactStyleEnum();

protected:
    ~AppleFeedback() = default;
};

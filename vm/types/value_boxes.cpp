#include "vm/types/value_boxes.h"

#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/event_connection.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/canvas_painter_value.h"
#include "vm/types/cell_words.h"
#include "vm/types/focus_event.h"
#include "vm/types/map_view_place.h"
#include "vm/types/media_time_range.h"
#include "vm/types/multi_touch_gesture_event.h"
#include "vm/types/pan_gesture_event.h"
#include "vm/types/scroll_view_events.h"
#include "vm/types/stand_in_values.h"
#include "vm/types/touch_gesture_event.h"
#include "vm/types/type_descriptor.h"
#include "vm/types/wheel_gesture_event.h"

#include <new>
#include <string_view>

namespace Ruda::VM {

namespace {

using CellWords::at;
using CellWords::valueAt; // a null address reads as a default-made value

template <class T>
struct Box {
    // out = a new pool box holding a default T, in the calling runtime's pool.
    static void newPooledValue(JSContext* js, uint64_t* out)
    {
        *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<T>());
    }
    // The raw storage out points to becomes a default T.
    static void initValueCell(JSContext*, uint64_t* out) { new (at<void>(*out)) T(); }
    static void destroyValueCell(JSContext*, uint64_t* out) { at<T>(*out)->~T(); }
    // Into the value out points to; nothing where it points to none (a
    // result whose caller made no default).
    static void assignValue(JSContext*, uint64_t* out, const uint64_t* a)
    {
        if (T* target = at<T>(*out))
            *target = valueAt<T>(*a);
    }
    static void valueEquals(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
    {
        *out = valueAt<T>(*a) == valueAt<T>(*b) ? 1 : 0;
    }
    static void valueNotEquals(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
    {
        *out = valueAt<T>(*a) == valueAt<T>(*b) ? 0 : 1;
    }

    static void setUp(TypeDescriptor* self, std::string_view typeName, bool withEquality)
    {
        self->newOp[0] = IntrinsicOperators::appendNullary({0, typeName, &newPooledValue}, NullaryRole::Makes);
        self->initOp[0] = IntrinsicOperators::appendNullary({0, typeName, &initValueCell}, NullaryRole::SetsUp);
        self->destroyOp[0] =
            IntrinsicOperators::appendNullary({0, typeName, &destroyValueCell}, NullaryRole::TearsDown);
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assignValue});
        if (withEquality) {
            self->equalOp = IntrinsicOperators::appendBinary({0, "==", &valueEquals});
            self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=", &valueNotEquals});
        }
    }
};

} // namespace

void setUpValueBoxes(TypeDescriptor* self)
{
    switch (self->type()) {
    case ValueType::String: // String keeps the text equality its set-up registers
        Box<KString>::setUp(self, "KString", false);
        break;
    case ValueType::Url:
        Box<KUrl>::setUp(self, "KUrl", true);
        break;
    case ValueType::Closure:
        Box<FunctionObject>::setUp(self, "Ruda::VM::FunctionObject", true);
        break;
    case ValueType::DateTime:
        Box<KDateTime>::setUp(self, "KDateTime", true);
        break;
    case ValueType::Date:
        Box<KDateTime::Date>::setUp(self, "KDateTime::Date", true);
        break;
    case ValueType::TimeZone:
        Box<KDateTime::TimeZone>::setUp(self, "KDateTime::TimeZone", true);
        break;
    case ValueType::Json:
        Box<JsonValue>::setUp(self, "JsonValue", true);
        break;
    case ValueType::Regex:
        Box<Regex>::setUp(self, "Regex", true);
        break;
    case ValueType::RegexMatch:
        Box<RegexMatch>::setUp(self, "RegexMatch", true);
        break;
    case ValueType::RegexGroup:
        Box<RegexMatch::Group>::setUp(self, "RegexMatch::Group", true);
        break;
    case ValueType::Vec2:
        Box<_Vector2<float>>::setUp(self, "_Vector2<float>", true);
        break;
    case ValueType::Rect:
        Box<KRect>::setUp(self, "KRect", true);
        break;
    case ValueType::HttpRequest:
        Box<HttpRequest>::setUp(self, "HttpRequest", true);
        break;
    case ValueType::HttpResponse:
        // Two responses are never equal, so no equality of its own.
        Box<HttpResponse>::setUp(self, "HttpResponse", false);
        break;
    case ValueType::Id:
        Box<OpaqueId>::setUp(self, "OpaqueId", true);
        break;
    case ValueType::FocusEvent:
        Box<FocusEvent>::setUp(self, "Item::FocusEvent", true);
        break;
    case ValueType::ScrollEvent:
        Box<ScrollEvent>::setUp(self, "Scrollable::ScrollEvent", true);
        break;
    case ValueType::TimeRange:
        Box<MediaTimeRange>::setUp(self, "MediaTimeRange", true);
        break;
    case ValueType::Place:
        Box<MapViewPlace>::setUp(self, "MapView::Place", true);
        break;
    case ValueType::FindPlaceResponse:
        Box<MapViewFindPlaceResponse>::setUp(self, "MapView::FindPlaceResponse", true);
        break;
    case ValueType::ScrollToEvent:
        Box<ScrollToEvent>::setUp(self, "ScrollView::ScrollToEvent", true);
        break;
    case ValueType::PanEvent:
        Box<PanGestureEvent>::setUp(self, "PanGesture::Event", true);
        break;
    case ValueType::KeysEvent:
        Box<KeysEvent>::setUp(self, "KeysEvent", true);
        break;
    case ValueType::KeyboardEvent:
        Box<InputKeyboardEvent>::setUp(self, "InputKeyboard::Event", true);
        break;
    case ValueType::SingleTouchEvent:
        Box<TouchGestureEvent>::setUp(self, "TouchGesture::Event", true);
        break;
    case ValueType::MultiTouchEvent:
        Box<MultiTouchGestureEvent>::setUp(self, "MultiTouchGesture::Event", true);
        break;
    case ValueType::MultiTouchPoint:
        Box<MultiTouchGesturePoint>::setUp(self, "MultiTouchGesture::Event::Point", true);
        break;
    case ValueType::WheelEvent:
        Box<WheelGestureEvent>::setUp(self, "WheelGesture::Event", true);
        break;
    case ValueType::Painter:
        Box<CanvasPainter>::setUp(self, "ItemVG::Painter", true);
        break;
    case ValueType::EventConnection:
        Box<EventConnection>::setUp(self, "Ruda::VM::EventConnection", true);
        break;
    case ValueType::DebuggerVariant:
        Box<DebuggerVariant>::setUp(self, "DebuggerVariant", true);
        break;
    case ValueType::Range:
        Box<Range>::setUp(self, "Ruda::Range", true);
        break;
    default:
        break;
    }
}

} // namespace Ruda::VM

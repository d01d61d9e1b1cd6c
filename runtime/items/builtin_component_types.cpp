/*
 * Turns a .def list into a compile-time table and, on request, into ComponentType objects in the
 * registry. A row number is tied to a C++ class by a template specialisation, so one number
 * selects the table entry, the class and the registration code generated for it. Static checks
 * guard the numbering, and rows without a class are skipped at compile time. At run time install
 * hands the routine to the registry, whose built-ins call sets it going, and the routine walks the
 * rows in ascending order. The row and isBound queries read constants only and work before any of
 * that.
 */
#include "runtime/items/builtin_component_types.h"

#include "runtime/animation/animation_kinds.h"
#include "runtime/animation/easing_formulas.h"
#include "runtime/animation/easing_physics.h"
#include "runtime/animation/tween_animation.h"
#include "runtime/controls/apple_alert.h"
#include "runtime/controls/apple_feedback.h"
#include "runtime/controls/apple_knob.h"
#include "runtime/controls/apple_lines.h"
#include "runtime/controls/apple_list_cell.h"
#include "runtime/controls/apple_navigation_bar.h"
#include "runtime/controls/apple_navigation_page.h"
#include "runtime/controls/apple_progress_bar.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_stepper.h"
#include "runtime/controls/apple_tab_bar.h"
#include "runtime/controls/apple_tab_view.h"
#include "runtime/controls/check_box.h"
#include "runtime/controls/material_layer.h"
#include "runtime/controls/material_ripple.h"
#include "runtime/controls/material_text_field.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/apple_vibrancy_effect.h"
#include "runtime/effects/blur_effect.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/effects/effect_namespace.h"
#include "runtime/effects/gaussian_blur_1d.h"
#include "runtime/effects/grayscale_effect.h"
#include "runtime/effects/mask_image_effect.h"
#include "runtime/effects/sepia_effect.h"
#include "runtime/effects/tint_effect.h"
#include "runtime/gestures/button_interaction.h"
#include "runtime/gestures/drag_interaction.h"
#include "runtime/gestures/gesture.h"
#include "runtime/gestures/interaction.h"
#include "runtime/gestures/long_press_gesture.h"
#include "runtime/gestures/multi_touch_gesture.h"
#include "runtime/gestures/pan_gesture.h"
#include "runtime/gestures/pinch_gesture.h"
#include "runtime/gestures/swipe_gesture.h"
#include "runtime/gestures/tap_gesture.h"
#include "runtime/gestures/touch_gesture.h"
#include "runtime/gestures/wheel_gesture.h"
#include "runtime/input/key_navigation.h"
#include "runtime/input/keys.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/arc_ellipse.h"
#include "runtime/items/column_base.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/content_image.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/flow.h"
#include "runtime/items/for_each_entry.h"
#include "runtime/items/gradient.h"
#include "runtime/items/grid.h"
#include "runtime/items/image.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/items/item_vg.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/items/layout.h"
#include "runtime/items/loader.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_base.h"
#include "runtime/items/shader_capture_under_panel.h"
#include "runtime/items/shader_effect.h"
#include "runtime/items/shader_source.h"
#include "runtime/items/sprite_sheet.h"
#include "runtime/items/text.h"
#include "runtime/items/text_edit.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/items/text_font_info.h"
#include "runtime/maps/location.h"
#include "runtime/maps/map_view.h"
#include "runtime/media/camera.h"
#include "runtime/media/orientation.h"
#include "runtime/media/video.h"
#include "runtime/views/grid_view.h"
#include "runtime/views/list_view.h"
#include "runtime/views/paged_view.h"
#include "runtime/views/scroll_view.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/tab_view.h"
#include "runtime/views/view.h"
#include "runtime/web/web_dialog.h"
#include "vm/handles/behavior.h"
#include "vm/interpreter/system_component.h"
#include "vm/interpreter/task_wait_condition.h"
#include "vm/models/for_each.h"
#include "vm/models/json_model.h"
#include "vm/models/model_namespace.h"
#include "vm/models/native_model.h"
#include "vm/models/repeater.h"
#include "vm/models/system_model.h"
#include "vm/models/user_model.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/model_datum.h"
#include "vm/stdlib/http_component.h"

#include <array>
#include <utility>

namespace {

using Kind = BuiltinComponentTypes::Kind;
using Flag = BuiltinComponentTypes::Flag;

// Gives the flags column one type. A single Flag and an OR of several flags, which is already an
// integer, both convert to uint32_t at the call.
constexpr uint32_t flagsOf(uint32_t flags)
{
    return flags;
}

// The table is the .def text expanded through the row macro, which also prefixes the kind with
// Kind::. The short flag macros exist only around the include; left defined, a word as common as
// None would be rewritten in the code below. Too many entries do not compile, and too few leave
// zeroed rows at the end, which the check below rejects because their row number is 0.
constexpr std::array<BuiltinComponentTypes::Row, BuiltinComponentTypes::RowCount> kRows = {{
#define KIVO_BUILTIN_TYPE(row, name, cls, meta, base, kind, sub, flags)                                                \
    {row, name, cls, meta, base, Kind::kind, sub, flagsOf(flags)},
#define None Flag::None
#define CreatedHook Flag::CreatedHook
#define LayoutHook Flag::LayoutHook
#define MetaObjectTypeHook Flag::MetaObjectTypeHook
#define Owner Flag::Owner
#define LineMembers Flag::LineMembers
#include "runtime/items/builtin_component_types.def"
#undef None
#undef CreatedHook
#undef LayoutHook
#undef MetaObjectTypeHook
#undef Owner
#undef LineMembers
#undef KIVO_BUILTIN_TYPE
}};

// Stops the build when the table's numbering or pairing is broken. The class bindings and the
// registration templates address rows by position, so a row numbered 26 sitting at index 25 would
// be registered with another row's class.
static_assert([] {
    // For an owner in the last row the size test comes first, so the check fails there without
    // reading past the table.
    for (uint32_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].row != i)
            return false;
        // An owner's attached type follows it.
        if ((kRows[i].flags & Flag::Owner) && (i + 1 >= kRows.size() || kRows[i + 1].kind != Kind::Attached))
            return false;
    }
    return true;
}());

// The native class of a row, bound by a specialisation below: Type is the
// class (for an abstract row without a class of its own, the class whose
// meta-object the row registers).
template <uint32_t Row>
struct NativeClass;

// True for a row that has a NativeClass specialisation. The primary template is only declared, so
// asking for Type in a row without one makes the constraint false and does not stop the build. The
// specialisations must come before the first use of this test, because its answer for a row may
// not change later in the translation unit.
template <uint32_t Row>
concept Bound = requires
{
    typename NativeClass<Row>::Type;
};

// Binding the same row twice is a redefinition error, so a duplicated number is caught by the
// compiler. The class must be a single macro argument, which rules out a template name containing
// a comma.
#define KIVO_BIND_NATIVE_CLASS(row, cls)                                                                               \
    template <>                                                                                                        \
    struct NativeClass<row> {                                                                                          \
        using Type = cls;                                                                                              \
    };

// The order of these lines has no effect; the number decides. Rows 60 to 63 are bound before row
// 24 here and are still registered after it. A row that loses its line is silently left out of
// registration, and if it held an owner's attached class, the owner goes with it. Changing a
// number in the .def means changing it here too, since the checks above compare the table only
// with itself and cannot notice a class bound to the wrong row.
KIVO_BIND_NATIVE_CLASS(0, Object)
KIVO_BIND_NATIVE_CLASS(1, Behavior)
KIVO_BIND_NATIVE_CLASS(2, SystemComponent)
KIVO_BIND_NATIVE_CLASS(3, SystemModel)
KIVO_BIND_NATIVE_CLASS(4, SystemModelObjects)
KIVO_BIND_NATIVE_CLASS(5, SystemModelModels)
KIVO_BIND_NATIVE_CLASS(6, SystemModelEditable)
KIVO_BIND_NATIVE_CLASS(7, ForEach)
KIVO_BIND_NATIVE_CLASS(8, Repeater)
KIVO_BIND_NATIVE_CLASS(9, Http)
KIVO_BIND_NATIVE_CLASS(10, Item)
KIVO_BIND_NATIVE_CLASS(14, FocusScope)
KIVO_BIND_NATIVE_CLASS(15, ItemFixedOwner)
KIVO_BIND_NATIVE_CLASS(16, Item::Transform)
KIVO_BIND_NATIVE_CLASS(22, DesktopScrollBars)
KIVO_BIND_NATIVE_CLASS(23, ScrollView)
KIVO_BIND_NATIVE_CLASS(60, ListView)
KIVO_BIND_NATIVE_CLASS(61, ListView::Attached)
KIVO_BIND_NATIVE_CLASS(62, GridView)
KIVO_BIND_NATIVE_CLASS(63, GridView::Attached)
KIVO_BIND_NATIVE_CLASS(24, Layout)
KIVO_BIND_NATIVE_CLASS(53, View)
KIVO_BIND_NATIVE_CLASS(54, View::Attached)
KIVO_BIND_NATIVE_CLASS(55, View::ModalBackground)
KIVO_BIND_NATIVE_CLASS(56, StackView)
KIVO_BIND_NATIVE_CLASS(57, StackView::Attached)
KIVO_BIND_NATIVE_CLASS(58, TabView)
KIVO_BIND_NATIVE_CLASS(59, PagedView)
KIVO_BIND_NATIVE_CLASS(25, Row)
KIVO_BIND_NATIVE_CLASS(26, Row::Attached)
KIVO_BIND_NATIVE_CLASS(27, ContentRow)
KIVO_BIND_NATIVE_CLASS(28, Column)
KIVO_BIND_NATIVE_CLASS(29, Column::Attached)
KIVO_BIND_NATIVE_CLASS(30, ContentColumn)
KIVO_BIND_NATIVE_CLASS(31, Flow)
KIVO_BIND_NATIVE_CLASS(32, Grid)
KIVO_BIND_NATIVE_CLASS(33, KRectangle)
KIVO_BIND_NATIVE_CLASS(50, Loader)
KIVO_BIND_NATIVE_CLASS(65, ModelNamespace)
KIVO_BIND_NATIVE_CLASS(66, ModelDatum)
KIVO_BIND_NATIVE_CLASS(67, JsonModel)
KIVO_BIND_NATIVE_CLASS(68, UserModel)
KIVO_BIND_NATIVE_CLASS(69, NativeModel)
KIVO_BIND_NATIVE_CLASS(70, NativeModel::Info)
KIVO_BIND_NATIVE_CLASS(17, Text)
KIVO_BIND_NATIVE_CLASS(18, TextEdit)
KIVO_BIND_NATIVE_CLASS(19, TextEditValidator)
KIVO_BIND_NATIVE_CLASS(20, TextEditIntValidator)
KIVO_BIND_NATIVE_CLASS(21, TextEditFloatValidator)
KIVO_BIND_NATIVE_CLASS(110, ShaderEffectSource)
KIVO_BIND_NATIVE_CLASS(111, ShaderEffectCaptureUnderPanel)
KIVO_BIND_NATIVE_CLASS(88, AppleBlurLayer)
KIVO_BIND_NATIVE_CLASS(95, AppleVibrancyEffect)
KIVO_BIND_NATIVE_CLASS(100, AppleFeedback)
KIVO_BIND_NATIVE_CLASS(101, EffectNamespace)
KIVO_BIND_NATIVE_CLASS(102, TintEffect)
KIVO_BIND_NATIVE_CLASS(103, MaskImageEffect)
KIVO_BIND_NATIVE_CLASS(104, DropShadow)
KIVO_BIND_NATIVE_CLASS(105, SepiaEffect)
KIVO_BIND_NATIVE_CLASS(106, BlurEffect)
KIVO_BIND_NATIVE_CLASS(107, BlurLayerEffect)
KIVO_BIND_NATIVE_CLASS(108, GrayscaleEffect)
KIVO_BIND_NATIVE_CLASS(112, GaussianBlur1D)
KIVO_BIND_NATIVE_CLASS(113, Animation)
KIVO_BIND_NATIVE_CLASS(114, TweenAnimation)
KIVO_BIND_NATIVE_CLASS(115, ActionAnimation)
KIVO_BIND_NATIVE_CLASS(116, SequentialAnimation)
KIVO_BIND_NATIVE_CLASS(117, ParallelAnimation)
KIVO_BIND_NATIVE_CLASS(118, PauseAnimation)
KIVO_BIND_NATIVE_CLASS(119, ContextWaitAnimation)
KIVO_BIND_NATIVE_CLASS(120, CustomAnimation)
KIVO_BIND_NATIVE_CLASS(121, ConditionAnimation)
KIVO_BIND_NATIVE_CLASS(122, EasingLinear)
KIVO_BIND_NATIVE_CLASS(123, EasingInQuad)
KIVO_BIND_NATIVE_CLASS(124, EasingOutQuad)
KIVO_BIND_NATIVE_CLASS(125, EasingInOutQuad)
KIVO_BIND_NATIVE_CLASS(126, EasingInCubic)
KIVO_BIND_NATIVE_CLASS(127, EasingOutCubic)
KIVO_BIND_NATIVE_CLASS(128, EasingInOutCubic)
KIVO_BIND_NATIVE_CLASS(129, EasingInQuart)
KIVO_BIND_NATIVE_CLASS(130, EasingOutQuart)
KIVO_BIND_NATIVE_CLASS(131, EasingInOutQuart)
KIVO_BIND_NATIVE_CLASS(132, EasingInQuint)
KIVO_BIND_NATIVE_CLASS(133, EasingOutQuint)
KIVO_BIND_NATIVE_CLASS(134, EasingInOutQuint)
KIVO_BIND_NATIVE_CLASS(135, EasingInSine)
KIVO_BIND_NATIVE_CLASS(136, EasingOutSine)
KIVO_BIND_NATIVE_CLASS(137, EasingInOutSine)
KIVO_BIND_NATIVE_CLASS(138, EasingInExpo)
KIVO_BIND_NATIVE_CLASS(139, EasingOutExpo)
KIVO_BIND_NATIVE_CLASS(140, EasingInOutExpo)
KIVO_BIND_NATIVE_CLASS(141, EasingCurve)
KIVO_BIND_NATIVE_CLASS(142, EasingBack)
KIVO_BIND_NATIVE_CLASS(143, EasingInBack)
KIVO_BIND_NATIVE_CLASS(144, EasingOutBack)
KIVO_BIND_NATIVE_CLASS(145, EasingInOutBack)
KIVO_BIND_NATIVE_CLASS(146, EasingSmooth)
KIVO_BIND_NATIVE_CLASS(147, EasingDecay)
KIVO_BIND_NATIVE_CLASS(148, EasingBounce)
KIVO_BIND_NATIVE_CLASS(149, EasingSpring)
KIVO_BIND_NATIVE_CLASS(150, Video)
KIVO_BIND_NATIVE_CLASS(151, Audio)
KIVO_BIND_NATIVE_CLASS(152, Orientation)
KIVO_BIND_NATIVE_CLASS(153, Camera)
KIVO_BIND_NATIVE_CLASS(40, KEllipse)
KIVO_BIND_NATIVE_CLASS(41, MapView)
KIVO_BIND_NATIVE_CLASS(42, ArcEllipse)
KIVO_BIND_NATIVE_CLASS(109, ShaderEffect)
KIVO_BIND_NATIVE_CLASS(12, ItemVGNative)
KIVO_BIND_NATIVE_CLASS(13, Shape)
KIVO_BIND_NATIVE_CLASS(163, Ruda::TaskWaitCondition)
KIVO_BIND_NATIVE_CLASS(43, Gradient)
KIVO_BIND_NATIVE_CLASS(44, GradientStop)
KIVO_BIND_NATIVE_CLASS(45, Gradient::Linear)
KIVO_BIND_NATIVE_CLASS(46, Gradient::Stop)
KIVO_BIND_NATIVE_CLASS(47, Gradient::PixelStop)
KIVO_BIND_NATIVE_CLASS(48, Image)
KIVO_BIND_NATIVE_CLASS(49, ContentImage)
KIVO_BIND_NATIVE_CLASS(51, SpriteSheet)
KIVO_BIND_NATIVE_CLASS(71, Gesture)
KIVO_BIND_NATIVE_CLASS(72, Gesture::Attached)
KIVO_BIND_NATIVE_CLASS(73, Gesture::Panel)
KIVO_BIND_NATIVE_CLASS(74, Gesture::Blocker)
KIVO_BIND_NATIVE_CLASS(75, PanGesture)
KIVO_BIND_NATIVE_CLASS(76, PinchGesture)
KIVO_BIND_NATIVE_CLASS(77, SwipeGesture)
KIVO_BIND_NATIVE_CLASS(78, WheelGesture)
KIVO_BIND_NATIVE_CLASS(79, RotationGesture)
KIVO_BIND_NATIVE_CLASS(80, EdgePanGesture)
KIVO_BIND_NATIVE_CLASS(81, TapGesture)
KIVO_BIND_NATIVE_CLASS(82, TouchGesture)
KIVO_BIND_NATIVE_CLASS(83, MultiTouchGesture)
KIVO_BIND_NATIVE_CLASS(84, LongPressGesture)
KIVO_BIND_NATIVE_CLASS(85, Interaction)
KIVO_BIND_NATIVE_CLASS(86, DragInteraction)
KIVO_BIND_NATIVE_CLASS(87, ButtonInteraction)
KIVO_BIND_NATIVE_CLASS(164, MouseArea)
KIVO_BIND_NATIVE_CLASS(11, ItemVG)
KIVO_BIND_NATIVE_CLASS(154, Keys)
KIVO_BIND_NATIVE_CLASS(155, InputNamespace)
KIVO_BIND_NATIVE_CLASS(156, InputKeyboard)
KIVO_BIND_NATIVE_CLASS(52, WebDialog)
KIVO_BIND_NATIVE_CLASS(157, KeyNavigation)
KIVO_BIND_NATIVE_CLASS(158, KeyNavigation::Attached)
KIVO_BIND_NATIVE_CLASS(34, AppleHLine)
KIVO_BIND_NATIVE_CLASS(35, AppleVLine)
KIVO_BIND_NATIVE_CLASS(36, AppleKnob)
KIVO_BIND_NATIVE_CLASS(96, AppleSegmented)
KIVO_BIND_NATIVE_CLASS(97, AppleSegmentedSegment)
KIVO_BIND_NATIVE_CLASS(89, AppleNavigationBar)
KIVO_BIND_NATIVE_CLASS(90, AppleNavigationPage)
KIVO_BIND_NATIVE_CLASS(91, AppleTabBar)
KIVO_BIND_NATIVE_CLASS(92, AppleTabBarItem)
KIVO_BIND_NATIVE_CLASS(93, AppleTabView)
KIVO_BIND_NATIVE_CLASS(94, AppleSegmentedView)
KIVO_BIND_NATIVE_CLASS(37, AppleListCell)
KIVO_BIND_NATIVE_CLASS(38, AppleListCellGroupContent)
KIVO_BIND_NATIVE_CLASS(98, AppleStepper)
KIVO_BIND_NATIVE_CLASS(39, AppleAlert)
KIVO_BIND_NATIVE_CLASS(64, CheckBox)
KIVO_BIND_NATIVE_CLASS(99, AppleProgressBar)
KIVO_BIND_NATIVE_CLASS(159, MaterialLayer)
KIVO_BIND_NATIVE_CLASS(160, MaterialShadow)
KIVO_BIND_NATIVE_CLASS(161, MaterialRipple)
KIVO_BIND_NATIVE_CLASS(162, MaterialTextField)
KIVO_BIND_NATIVE_CLASS(165, Location)

#undef KIVO_BIND_NATIVE_CLASS

template <uint32_t Row>
constexpr bool rowIsBound()
{
    // Decides owner and attached type as a pair, so neither is reported as bound without the
    // other. An attached row repeats the answer of the row before it, and an owner needs its own
    // class and that of the next row. If rows 60 and 61 were such a pair and 61 had no class, both
    // would answer false.
    constexpr const BuiltinComponentTypes::Row& row = kRows[Row];
    // The branches are if constexpr so that the ones not taken are never instantiated. Row 0
    // depends on this: Row - 1 would wrap to 4294967295 and index far outside the table.
    if constexpr (row.kind == Kind::Attached)
        return Row > 0 && rowIsBound<Row - 1>();
    else if constexpr (!Bound<Row>)
        return false;
    else if constexpr ((row.flags & Flag::Owner) != 0)
        return Bound<Row + 1>;
    else
        return true;
}

// Builds the component type of one row and adds it to the registry. For an attached row the body
// is empty, because its owner's row creates that type, and for an unbound row it is empty as well.
template <uint32_t Row>
void registerRow()
{
    constexpr const BuiltinComponentTypes::Row& row = kRows[Row];
    // This has to be decided at compile time: naming NativeClass<Row>::Type for a row without a
    // binding would not compile, even in a branch that never runs.
    if constexpr (row.kind != Kind::Attached && rowIsBound<Row>()) {
        using T = typename NativeClass<Row>::Type;
        // Only the pointer is passed on, without the view's length, so the names in the .def must
        // be zero-terminated literals.
        const KString name = KString::fromLiteral(row.name.data());
        ComponentType* type;
        // An abstract row is built from the class size alone, and the CreatedHook flag is not
        // looked at on this path. For other rows the flag becomes a template argument, so it is
        // fixed when the code is compiled.
        if constexpr (row.kind == Kind::Abstract)
            type = makeAbstractComponentType<T>(name, sizeof(T));
        else
            type = makeComponentType<T, (row.flags & Flag::CreatedHook) != 0>(name);
        // The hook is set only when the row has the flag and the class has a typeMembers member. A
        // flagged class without that member still compiles and gets no hook from here, so renaming
        // typeMembers in a class would drop its hook without an error.
        if constexpr ((row.flags & Flag::MetaObjectTypeHook) != 0 && requires { &T::typeMembers; })
            type->compileHook = &T::typeMembers;
        // The static check guarantees that Row + 1 exists and is an attached row, and rowIsBound
        // that it has a class, so the lookup below cannot fail.
        if constexpr ((row.flags & Flag::Owner) != 0) {
            using A = typename NativeClass<Row + 1>::Type;
            // The attached type carries its owner's name and is not added to the registry here; it
            // is reached through the owner's attachedType.
            ComponentType* attached = makeComponentType<A>(name);
            attached->attachedObject = &attachedObjectOf<A>;
            type->attachedType = attached;
        }
        // Added last, so the type already has its compile hook and attached type when the registry
        // receives it.
        ComponentTypeRegistry::instance()->add(type, nullptr);
    }
}

// The fold over the comma operator runs from left to right, which is what makes the registration
// order equal to the table order.
template <uint32_t... Rows>
void registerRows(std::integer_sequence<uint32_t, Rows...>)
{
    (registerRow<Rows>(), ...);
}

// Expands to one constant per row, so position i of the result answers for row i.
template <uint32_t... Rows>
constexpr std::array<bool, sizeof...(Rows)> boundRows(std::integer_sequence<uint32_t, Rows...>)
{
    return {rowIsBound<Rows>()...};
}

// Keeps the compile-time answers in an array because a template cannot be asked about an index
// known only at run time. It must stay below the bindings, since it tests every row.
constexpr std::array<bool, BuiltinComponentTypes::RowCount> kBound =
    boundRows(std::make_integer_sequence<uint32_t, BuiltinComponentTypes::RowCount>());

// Wraps the templates in a plain function without parameters, whose address install can hand over.
void registerTable()
{
    registerRows(std::make_integer_sequence<uint32_t, BuiltinComponentTypes::RowCount>());
}

} // namespace

const BuiltinComponentTypes::Row& BuiltinComponentTypes::row(uint32_t index)
{
    // An index of 166 or more yields row 0, so the reference is valid for any input but does not
    // tell a bad index from a real request for row 0. Callers that need the difference must
    // compare with RowCount first.
    return kRows[index < RowCount ? index : 0];
}

bool BuiltinComponentTypes::isBound(uint32_t index)
{
    // The range test comes first and short-circuits the array access, so an index outside the
    // table is simply not bound.
    return index < RowCount && kBound[index];
}

// Passes on the address of the routine without running it, so after this call alone the table's
// rows have not been registered by this class. The font info and for-each entry have install steps
// of their own, outside the table.
void BuiltinComponentTypes::install()
{
    Text::FontInfo::install();
    installForEachEntry();
    ComponentTypeRegistry::setBuiltinsRoutine(&registerTable);
}

void BuiltinComponentTypes::registerAll()
{
    // Must precede the next call, which relies on the routine that install has just set.
    install();
    ComponentTypeRegistry::registerBuiltins();
}

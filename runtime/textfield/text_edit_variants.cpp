// Which platform variant a new text field gets.

#include "runtime/textfield/text_edit_variants.h"

#include "core/device/device_info.h"
#include "runtime/items/text_edit.h"
#include "vm/object/context.h"

TextEditPrivate* TextEditPrivate::makeVariant(TextEdit* field)
{
    const Context* context = field->context();
    // The context's flag is tested first, so a context with desktop text editing gets the desktop
    // variant even on iOS; without a context, the device alone decides.
    if ((context && (context->flags & Context::DesktopTextEditing)) || DeviceInfo::isDesktop())
        return new TextEditPrivateDefault(field);
    if (DeviceInfo::isIOS())
        return new TextEditPrivateIOS(field);
    return new TextEditPrivateAndroid(field);
}

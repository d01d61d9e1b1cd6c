/*
 * Runs a compiled image for the tests. The constructor loads the image as a module and builds its
 * root context. The lookups then go from the root object to its meta-object to a member reference
 * by name. A module or context that could not be made shows as a null root, for which no member is
 * found.
 */
#include "compiler/tests/support/running_module.h"

#include "compiler/components/compiler.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

std::string errorText(const Helium::Compiler& compiler)
{
    std::string text;
    for (const Helium::Error& error : compiler.errors())
        text += error.toString().toUtf8().toStdString() + "\n";
    return text;
}

RunningModule::RunningModule(const KString& image) : m_module(KivoModule::create(image))
{
    if (!m_module)
        return;
    const CompiledContextRecord record = m_module->rootRecord();
    m_context = Context::create(m_module, &record);
    if (Object* object = root())
        m_keep = std::make_unique<GC::Root<Object>>(object);
}

RunningModule::~RunningModule()
{
    // The context goes before the module it was created from, and the collector runs last, when
    // neither holds the objects any more.
    destroyContext();
    if (m_module)
        m_module->release();
    GC::requestCollection();
    GC::collect();
}

void RunningModule::destroyContext()
{
    // The root handle is dropped before its context is destroyed. Clearing m_context lets the
    // destructor call this again after a test already has.
    m_keep.reset();
    if (m_context)
        Context::destroyExplicitly(m_context);
    m_context = nullptr;
}

Object* RunningModule::root() const
{
    return m_context ? m_context->rootObject() : nullptr;
}

const MetaObject::PropertyData* RunningModule::property(Object* object, const char* name)
{
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    return meta ? meta->findProperty(KString(name)) : nullptr;
}

MemberReference RunningModule::member(Object* object, const char* name)
{
    const MetaObject::PropertyData* data = property(object, name);
    return data ? MemberReference{data->offset, data->handleOps, 0} : MemberReference();
}

bool RunningModule::hasBinding(const char* name) const
{
    const MemberReference reference = member(name);
    return reference.dispatcher && HandleOps::dispatch(HandleOps::BindingInstance, root(), &reference) != nullptr;
}

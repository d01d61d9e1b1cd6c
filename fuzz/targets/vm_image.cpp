// Compiled data images: KivoModule::tryCreate over the bytes, then the root
// and static contexts of a module that opens, from raw or encoded context
// images, with the root object's meta-object. The test native class of the
// VM tests is registered so that images can hold objects of a known type.
// Raw context images hold vtable pointers, which differ from run to run: in
// the input every 8-aligned word equal to VtableMarker stands for the test
// class's vtable and is replaced before the image is read.

#include "core/string/kstring.h"
#include "support/fuzz_support.h"
#include "support/test_module.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    (void)TestNative::componentType();
    (void)TestOther::staticMetaObject();
    return 0;
}

namespace {

void inspect(Context* context)
{
    if (Object* root = context->rootObject()) {
        if (MetaObject* meta = root->metaObject()) {
            (void)meta->name();
            (void)meta->findProperty(KString("count"), MetaObject::AnyComponent);
            (void)meta->properties(MetaObject::AnyComponent);
        }
        (void)Object::castTo(root, TestNative::staticMetaObject());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string image(reinterpret_cast<const char*>(data), size);
    const void* vtable = TestNative::componentType()->vtable;
    for (size_t at = 0; at + 8 <= image.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, image.data() + at, 8);
        if (word == KivoFuzz::VtableMarker)
            std::memcpy(image.data() + at, &vtable, 8);
    }
    KResult<KivoModule*> made = KivoModule::tryCreate(KString(image.data(), static_cast<int>(image.size())));
    if (made.ok()) {
        KivoModule* module = made.value();
        (void)module->name();
        (void)module->fontFile(KString("a"));
        const CompiledContextRecord root = module->rootRecord();
        if (MetaObject* meta = module->componentMetaObject(root))
            (void)meta->name();
        KResult<Context*> context = Context::tryCreate(module, &root);
        if (context.ok())
            inspect(context.value());
        const CompiledContextRecord statics = module->staticRecord();
        KResult<Context*> staticContext = Context::tryCreate(module, &statics);
        if (staticContext.ok())
            inspect(staticContext.value());
        module->release();
    }
    for (int i = 0; i < 2; ++i) {
        GC::requestCollection();
        GC::collect();
    }
    return 0;
}

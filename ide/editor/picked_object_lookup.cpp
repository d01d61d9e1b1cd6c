/*
 * Fills a description of one picked object from a build's debug data: type name, source path,
 * position and head length. The overload taking the debug data does the work; the one taking a
 * build manager fetches that data and hands it on. A false answer leaves the caller's object as it
 * was, since the result is assigned only at the end.
 */
#include "ide/editor/picked_object_lookup.h"

#include "ide/project/editing/build_manager.h"
#include "vm/debug/debug_data.h"
#include "vm/object/meta_object.h"

namespace LivePick {

bool describeObject(
    const Helium::Debug::Data& data, const LiveObjectKey& key, KivoFindEnvironment::PickedObject& object)
{
    // The cast below would turn a compound of -1 into 4294967295, so negative numbers are refused
    // first.
    if (key.compound < 0 || key.index < 0)
        return false;
    const Helium::Debug::Compound* compound = data.compound(uint32_t(key.compound));
    const Helium::Debug::Compound::Object* found = compound ? compound->objectByIndex(key.index) : nullptr;
    if (!found || !found->compound)
        return false;
    // The compound that declares the object: for an object inside a nested
    // instance, the nested component's own compound.
    const Helium::Debug::Compound* declaring = found->compound;
    const uint16_t fileId = declaring->fileId ? declaring->fileId : found->fileId;
    const Helium::Debug::SourceFile* file = data.sourceFile(fileId);
    KivoFindEnvironment::PickedObject result;
    result.compound = declaring->id;
    result.hiddenSource = file && (file->flags & Helium::Debug::SourceFile::ExtendedDialect);
    if (const MetaObject* meta = found->leafMetaObject())
        result.typeName = meta->name();
    result.path = file ? file->path : KString();
    result.headLength = found->typeNameLength;
    // The object's offset counts within found->fileId, so it gives a position only if that is the
    // file chosen above.
    if (file && !file->text.isEmpty() && found->fileId == fileId) {
        const Helium::Debug::LineColumnRange range = data.lineColumnRange(fileId, found->offset, found->length);
        result.offset = int32_t(found->offset);
        result.line = range.startLine;
        result.column = range.startColumn;
    } else {
        result.offset = 0;
        result.line = -1;
        result.column = -1;
    }
    object = result;
    return true;
}

bool isLastBuild(const KivoBuildManager* manager, const KString& buildId)
{
    return manager && manager->debugDataNamed(buildId) != nullptr;
}

bool describeObject(
    const KivoBuildManager* manager, const LiveObjectKey& key, KivoFindEnvironment::PickedObject& object)
{
    // Holding the shared pointer here keeps the data alive while the other overload reads it.
    const std::shared_ptr<Helium::Debug::Data> data = manager ? manager->debugData() : nullptr;
    return data && describeObject(*data, key, object);
}

} // namespace LivePick

#pragma once

// The find panel's questions about a pick answered from a build's debug
// data: which object a key names, its type, and where it is declared.

#include "ide/editor/find_environment.h"

#include <memory>

namespace Helium::Debug {
class Data;
}
class KivoBuildManager;

namespace LivePick {

// The object with the key's index in the key's compound, counted through
// nested compounds, as the device numbers it. False when the debug data
// knows no such compound or object. The type is that of the object's
// meta-object, for a component instance that of the component's root; the
// path, range and head are those of its declaration in the source file of
// the compound that declares it (offset 0, line and column -1 when the data
// holds no text of that file).
bool describeObject(
    const Helium::Debug::Data& data, const LiveObjectKey& key, KivoFindEnvironment::PickedObject& object);

// The same questions put to a build manager: the last build's debug data
// when its name is the device's build id.
bool isLastBuild(const KivoBuildManager* manager, const KString& buildId);
bool describeObject(
    const KivoBuildManager* manager, const LiveObjectKey& key, KivoFindEnvironment::PickedObject& object);

} // namespace LivePick

#pragma once

#include "compiler/components/compiler.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment.h"
#include "core/string/kstring.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace KivoTest {

// Module bytes past the first word, the compile serial each compile of a
// process numbers anew.
inline std::string moduleBody(const KString& module)
{
    if (module.length() < 4)
        return std::string();
    return std::string(module.constData() + 4, size_t(module.length() - 4));
}

// Each compound's segment of a cold compile of main, by the compound's
// qualified name (the part after the file's "#"); the compile must give a
// module that came out of the link.
inline std::map<std::string, Helium::Segment> compoundSegments(const std::filesystem::path& main)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    std::map<std::string, Helium::Segment> result;
    {
        Helium::Compiler compiler;
        compiler.setKeepsSegments(true);
        const KString module = compiler.compile(FS::Path(drive, KString::fromUtf8(main.string())));
        EXPECT_FALSE(module.isEmpty()) << main;
        EXPECT_TRUE(compiler.linkedThroughSegments()) << main;
        if (compiler.segments()) {
            for (const Helium::Segment& segment : *compiler.segments()) {
                const std::string name = segment.name.toUtf8().toStdString();
                if (name != Helium::ModuleSegmentName)
                    result[name.substr(name.find('#') + 1)] = segment;
            }
        }
    }
    drive->release();
    return result;
}

} // namespace KivoTest

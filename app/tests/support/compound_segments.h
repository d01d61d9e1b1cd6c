#pragma once

#include "compiler/components/compiler.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment.h"
#include "core/string/kstring.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// Compiles main as the command line does (units released, segments kept),
// with the segments made in place and their stored forms handed over, and
// again copying them (the written bytes kept): the same module, link layout
// and stored forms, the module's segment's but for the compile serial it
// holds. The in-place segments keep no data and no relocations.
inline void expectSegmentsInPlaceAsCopied(const std::filesystem::path& main)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    struct Made {
        std::string module;
        std::string layout;
        std::vector<std::string> stored;
        bool inPlace = false;
        bool holdsData = false;
    };
    auto compile = [&](bool inPlace) {
        Made made;
        Helium::Compiler compiler;
        compiler.setReleasesUnitsBeforeLink(true);
        compiler.setKeepsSegments(true);
        if (inPlace) {
            compiler.setStoredSegmentSink([&](size_t index, const Helium::Segment&, std::string stored) {
                EXPECT_EQ(index, made.stored.size());
                made.stored.push_back(std::move(stored));
            });
        } else {
            compiler.setKeepsWrittenImage(true);
        }
        made.module = moduleBody(compiler.compile(FS::Path(drive, KString::fromUtf8(main.string()))));
        made.inPlace = compiler.segmentsMadeInPlace();
        made.layout = compiler.linkLayout();
        for (const Helium::Segment& segment :
            compiler.segments() ? *compiler.segments() : std::vector<Helium::Segment>()) {
            made.holdsData = made.holdsData || !segment.data.empty() || !segment.relocations.empty();
            if (!inPlace)
                made.stored.push_back(Helium::encodeSegment(segment));
        }
        return made;
    };
    const Made inPlace = compile(true);
    const Made copied = compile(false);
    drive->release();
    ASSERT_FALSE(copied.module.empty()) << main;
    EXPECT_TRUE(inPlace.inPlace) << main;
    EXPECT_FALSE(copied.inPlace) << main;
    EXPECT_FALSE(inPlace.holdsData) << main;
    EXPECT_TRUE(inPlace.module == copied.module) << main;
    EXPECT_TRUE(inPlace.layout == copied.layout) << main;
    ASSERT_EQ(inPlace.stored.size(), copied.stored.size()) << main;
    // The module's segment holds the module's first word, its compile serial.
    auto withoutSerial = [](const std::string& stored) {
        std::optional<Helium::Segment> segment = Helium::decodeSegment(stored);
        if (!segment || segment->data.size() < 4)
            return std::string();
        std::memset(segment->data.data(), 0, 4);
        return Helium::encodeSegment(*segment);
    };
    for (size_t s = 0; s < copied.stored.size(); ++s) {
        const std::string made = s == 0 ? withoutSerial(inPlace.stored[s]) : inPlace.stored[s];
        const std::string expected = s == 0 ? withoutSerial(copied.stored[s]) : copied.stored[s];
        EXPECT_FALSE(expected.empty()) << main << ": segment " << s;
        EXPECT_TRUE(made == expected) << main << ": segment " << s;
    }
}

} // namespace KivoTest

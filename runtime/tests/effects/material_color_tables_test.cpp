/*
 * Checks the constant colour tables for materials and the way their matrices reach GL. The two
 * lookups are tested for the range they accept and for exact sample values, then the vibrancy
 * records are walked for rules that hold across materials and styles. The last test sends one
 * table matrix through a uniform into a stub that captures the call.
 */
#include "runtime/effects/material_color_tables.h"

#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_shader_program.h"

#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Compares the bounds bit for bit, so two records match only if they hold the very same constants.
bool sameBounds(const MaterialTransform& a, const MaterialTransform& b)
{
    return std::memcmp(a.clampMin, b.clampMin, sizeof a.clampMin) == 0 &&
        std::memcmp(a.clampMax, b.clampMax, sizeof a.clampMax) == 0;
}

TEST(MaterialColorTables, LookupsCoverExactlyTheirDomains)
{
    const MaterialTransform* light = materialColorTransform(12);
    ASSERT_TRUE(light);
    const float min[3] = {0.345098f, 0.345098f, 0.345098f}, max[3] = {0.956863f, 0.960784f, 0.956863f};
    EXPECT_EQ(std::memcmp(light->clampMin, min, sizeof min), 0);
    EXPECT_EQ(std::memcmp(light->clampMax, max, sizeof max), 0);
    EXPECT_EQ(materialColorTransform(21)->channelData[0], 0.586974f);
    // Valid materials run from 12 to 21; both neighbours of that range and values far off must
    // give null.
    for (int m : {-1, 0, 11, 22, 1 << 30})
        EXPECT_EQ(materialColorTransform(m), nullptr) << m;
    // Both arguments are checked. Style 1 is a gap inside the style range, and 9 is just past its
    // end.
    for (auto [m, style] : {std::pair{11, 0u}, {22, 0u}, {12, 1u}, {12, 9u}, {21, 0xffffffffu}})
        EXPECT_EQ(vibrancyMaterialTable(m, style), nullptr) << m << " " << style;
    // The reference looks come back as given.
    EXPECT_EQ(vibrancyMaterialTable(12, 5)->channelData[0], 0.836203f);
    EXPECT_EQ(vibrancyMaterialTable(14, 7)->luminanceData[8], -0.386847f);
    EXPECT_EQ(vibrancyMaterialTable(17, 8)->clampMax[1], 0.992157f);
    EXPECT_EQ(vibrancyMaterialTable(21, 4)->luminanceData[3], -0.991296f);
    EXPECT_EQ(vibrancyMaterialTable(21, 7)->clampMin[1], 0.184314f);
    // Three lower bounds followed by three upper ones; the 12 bytes compared below are three
    // floats.
    const float bounds[6] = {0.0627451f, 0.12549f, 0.0156863f, 0.772549f, 0.701961f, 0.819608f};
    for (unsigned style : {0u, 2u}) {
        EXPECT_EQ(std::memcmp(vibrancyMaterialTable(12, style)->clampMin, bounds, 12), 0) << style;
        EXPECT_EQ(std::memcmp(vibrancyMaterialTable(12, style)->clampMax, bounds + 3, 12), 0) << style;
    }
}

TEST(MaterialColorTables, EveryVibrancyRecordKeepsTheStructure)
{
    for (int m = FirstSystemMaterial; m <= LastSystemMaterial; ++m) {
        // Style 1 is left out because the lookup has no record for it, and the result is
        // dereferenced unchecked.
        for (unsigned style : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            const MaterialTransform& r = *vibrancyMaterialTable(m, style);
            const bool white = r.clampMax[0] == 1 && r.clampMax[1] == 1 && r.clampMax[2] == 1;
            // Just four combinations leave the upper bound fully open at 1. The equality below
            // works both ways, so an open bound elsewhere fails too.
            const bool opens = (style == 7 && (m == 14 || m == 16)) || (style == 5 && (m == 17 || m == 18));
            EXPECT_EQ(white, opens) << m << " " << style;
            for (int i = 0; i < 3; ++i) {
                EXPECT_LE(r.clampMin[i], r.clampMax[i]) << m << " " << style;
                EXPECT_GE(r.clampMin[i], 0) << m << " " << style;
                EXPECT_LE(r.clampMax[i], 1) << m << " " << style;
            }
            for (float v : r.channelData)
                EXPECT_TRUE(std::isfinite(v));
            for (int i = 0; i < 9; ++i) {
                EXPECT_TRUE(std::isfinite(r.luminanceData[i]));
                // The dark material's strong looks reach about -1.
                if (m == 21 && (style == 4 || style == 6 || style == 7) && i >= 3 && i < 6) {
                    EXPECT_LE(r.luminanceData[i], -0.99f) << style;
                    EXPECT_GE(r.luminanceData[i], -1.19f) << style;
                }
            }
        }
        EXPECT_TRUE(sameBounds(*vibrancyMaterialTable(m, 0), *vibrancyMaterialTable(m, 2))) << m;
        // Styles 4 and 6 share their bounds except for materials 16 and 20, where they are
        // required to differ.
        EXPECT_EQ(sameBounds(*vibrancyMaterialTable(m, 4), *vibrancyMaterialTable(m, 6)), m != 16 && m != 20) << m;
    }
}

// These are globals because a lambda stored as a plain function pointer cannot capture. The
// transpose flag starts at 1 so that the expected GL_FALSE can only come from a call.
float uploaded[9];
GLboolean uploadedTransposed = 1;

TEST(MaterialColorTables, Mat3UploadsGoColumnFirst)
{
    // The first three floats of a record are the first column: uploaded as
    // stored, one matrix, not transposed.
    GLApi table;
    table.glUniformMatrix3fv = [](GLint, GLsizei count, GLboolean transpose, const GLfloat* values) {
        // Copies only when a single matrix is sent; with another count the array stays zero and
        // the comparison fails.
        if (count == 1)
            std::memcpy(uploaded, values, sizeof uploaded);
        uploadedTransposed = transpose;
    };
    // The stub has to be in the table before the recorder is built from it.
    GLRecorder recorder(table);
    GLUniform<GLMat3> uniform;
    uniform.location = 3;
    GLMat3 value;
    std::memcpy(value.v, materialColorTransform(14)->channelData, sizeof value.v);
    uniform.set(value);
    EXPECT_EQ(recorder.count("glUniformMatrix3fv"), 1);
    EXPECT_EQ(uploadedTransposed, GL_FALSE);
    EXPECT_EQ(std::memcmp(uploaded, materialColorTransform(14)->channelData, sizeof uploaded), 0);
    // The uniform remembers its last value, so the call count stays at 1.
    uniform.set(value); // unchanged: no call
    EXPECT_EQ(recorder.count("glUniformMatrix3fv"), 1);
}

} // namespace

// Writes runtime/effects/vibrancy_material_table.inc: the vibrancy records of
// the system materials 12 to 21 in the styles 0, 2, 3, 4, 5, 6, 7 and 8.
//
//   g++ -std=c++20 -I. tools/vibrancy_tables.cpp -o vibrancy_tables
//   ./vibrancy_tables > runtime/effects/vibrancy_material_table.inc
//
// Six records are fixed (the reference looks below). Every other one is made
// from its material's colour transform by the style's profile:
//   - channelData: diagonal entries times the profile's `diagonal`; the
//     others become -|entry| times `crossTalk` (the vibrant look pulls the
//     channels apart);
//   - luminanceData: every entry times `luminance`;
//   - clampMin: the material's times `floor`; clampMax: the material's times
//     `ceiling`, each component at most 254/255, and exactly 1 only for the
//     four records that open to white: (14, 7), (16, 7), (17, 5), (18, 5);
//   - style 2 takes style 0's clamp bounds; style 6 takes style 4's, except
//     on materials 16 and 20, where it has a profile of its own.
// Numbers are written in the shortest decimal form that reads back as the
// same float.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

struct Record {
    float channel[9];
    float luminance[9];
    float clampMin[3];
    float clampMax[3];
};

#define KIVO_MATERIAL_TRANSFORM(                                                                                       \
    m, c0, c1, c2, c3, c4, c5, c6, c7, c8, l0, l1, l2, l3, l4, l5, l6, l7, l8, n0, n1, n2, x0, x1, x2)                 \
    {m, {{c0, c1, c2, c3, c4, c5, c6, c7, c8}, {l0, l1, l2, l3, l4, l5, l6, l7, l8}, {n0, n1, n2}, {x0, x1, x2}}},
const std::map<int, Record> materials = {
#include "runtime/effects/material_color_transforms.inc"
};
#undef KIVO_MATERIAL_TRANSFORM

// The reference looks, kept as given.
const std::map<std::pair<int, int>, Record> fixed = {
    {{12, 0},
        {{0.529934f, -0.0771252f, -0.0762944f, -0.133187f, 0.470516f, -0.126809f, -0.0296759f, -0.0293679f, 0.577825f},
            {0.242252f, 0.237642f, 0.238104f, -0.0251492f, -0.0139698f, -0.0232957f, 0.00164281f, -0.0069849f,
                -0.00521811f},
            {0.0627451f, 0.12549f, 0.0156863f}, {0.772549f, 0.701961f, 0.819608f}}},
    {{12, 5},
        {{0.836203f, -0.257007f, -0.299873f, -0.53579f, 0.609704f, -0.594369f, -0.103699f, -0.0981181f, 0.966157f},
            {0.199848f, 0.191199f, 0.219329f, 0.0856121f, -0.0312528f, 0.401347f, -0.0564327f, 0.00973797f, -0.288638f},
            {0, 0, 0}, {0.980392f, 0.788235f, 1}}},
    {{14, 7},
        {{0.383971f, -0.0953338f, -0.101812f, -0.248561f, 0.191515f, -0.308123f, -0.0293263f, -0.0326207f, 0.431056f},
            {0.70061f, 0.701797f, 0.709478f, 0.338708f, 0.42407f, 0.541525f, -0.252391f, -0.302592f, -0.386847f},
            {0.513725f, 0.603922f, 0.458824f}, {1, 1, 1}}},
    {{17, 8},
        {{0.752189f, -0.17467f, -0.228353f, -0.390201f, 0.576727f, -0.510022f, -0.0694392f, -0.0662755f, 0.846913f},
            {0.389389f, 0.382108f, 0.404212f, 0.16345f, 0.0712159f, 0.595011f, -0.0706014f, -0.01469f, -0.343872f},
            {0, 0.141176f, 0}, {1, 0.992157f, 1}}},
    {{21, 4},
        {{0.683358f, -0.0138972f, -0.0174474f, 0.0630881f, 0.776003f, 0.0648537f, -0.00903765f, -0.00830046f,
             0.691822f},
            {0.242196f, 0.237542f, 0.24194f, -0.991296f, -1.02602f, -0.994836f, 0.474341f, 0.495993f, 0.476585f},
            {0, 0.137255f, 0}, {0.890196f, 0.666667f, 0.937255f}}},
    {{21, 7},
        {{0.611518f, 0.0640782f, 0.0594064f, 0.22977f, 0.792854f, 0.222838f, 0.0200148f, 0.0203837f, 0.564209f},
            {0.193534f, 0.18913f, 0.199407f, -1.14041f, -1.18653f, -1.12989f, 0.538086f, 0.57003f, 0.534275f},
            {0, 0.184314f, 0}, {0.764706f, 0.584314f, 0.772549f}}},
};

struct Profile {
    float diagonal, crossTalk, luminance, floor, ceiling;
};

Profile profileFor(int material, int style)
{
    switch (style) {
    case 0:
    case 2:
        return {0.95f, 1.0f, 0.7f, 0.2f, 0.8f};
    case 3:
        return {1.05f, 1.5f, 0.6f, 0.1f, 0.85f};
    case 4:
        return {1.1f, 2.0f, 0.9f, 0.05f, 0.9f};
    case 5:
        return {1.4f, 3.0f, 0.6f, 0.0f, 0.98f};
    case 6:
        if (material == 16 || material == 20)
            return {1.1f, 2.0f, 0.9f, 0.15f, 0.94f};
        return {1.1f, 2.0f, 0.9f, 0.05f, 0.9f};
    case 7:
        return {1.15f, 2.5f, 0.95f, 0.75f, 1.0f};
    default:
        return {1.3f, 2.0f, 0.75f, 0.3f, 0.99f};
    }
}

bool opensToWhite(int material, int style)
{
    return (style == 7 && (material == 14 || material == 16)) || (style == 5 && (material == 17 || material == 18));
}

Record generated(int material, int style)
{
    const Record& base = materials.at(material);
    const Profile p = profileFor(material, style);
    Record r;
    for (int i = 0; i < 9; ++i) {
        const bool diagonal = i % 4 == 0;
        r.channel[i] = diagonal ? base.channel[i] * p.diagonal : -std::fabs(base.channel[i]) * p.crossTalk;
        r.luminance[i] = base.luminance[i] * p.luminance;
    }
    for (int i = 0; i < 3; ++i) {
        r.clampMin[i] = base.clampMin[i] * p.floor;
        r.clampMax[i] = opensToWhite(material, style) ? 1.0f : std::fmin(base.clampMax[i] * p.ceiling, 254.0f / 255.0f);
    }
    return r;
}

Record recordFor(int material, int style, const std::map<std::pair<int, int>, Record>& made)
{
    if (auto found = fixed.find({material, style}); found != fixed.end())
        return found->second;
    Record r = generated(material, style);
    const int partner = style == 2 ? 0 : (style == 6 && material != 16 && material != 20) ? 4 : -1;
    if (partner >= 0) {
        const Record& other = made.at({material, partner});
        std::memcpy(r.clampMin, other.clampMin, sizeof r.clampMin);
        std::memcpy(r.clampMax, other.clampMax, sizeof r.clampMax);
    }
    return r;
}

void printNumber(float value)
{
    if (value == 0) {
        std::printf("0.0f");
        return;
    }
    char text[32];
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    // A float literal needs a point or an exponent before its suffix.
    const bool plain = !std::strpbrk(text, ".e");
    std::printf("%s%sf", text, plain ? ".0" : "");
}

void printList(const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        std::printf(", ");
        printNumber(values[i]);
    }
}

} // namespace

int main()
{
    std::printf("// Written by tools/vibrancy_tables.cpp; the rule of the made records is\n"
                "// stated there. Material, style, channelData, luminanceData, clampMin, clampMax.\n");
    std::map<std::pair<int, int>, Record> made;
    for (int material = 12; material <= 21; ++material)
        for (int style : {0, 2, 3, 4, 5, 6, 7, 8}) {
            const Record r = recordFor(material, style, made);
            made[{material, style}] = r;
            std::printf("KIVO_VIBRANCY_RECORD(%d, %d", material, style);
            printList(r.channel, 9);
            printList(r.luminance, 9);
            printList(r.clampMin, 3);
            printList(r.clampMax, 3);
            std::printf(")\n");
        }
    return 0;
}

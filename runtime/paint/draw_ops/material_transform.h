#pragma once

// Four uniforms of one material look: two mat3 uploaded column first
// ("channelData", "luminanceData") and two vec3 ("clampMin", "clampMax").
struct MaterialTransform {
    float channelData[9];
    float luminanceData[9];
    float clampMin[3];
    float clampMax[3];
};
static_assert(sizeof(MaterialTransform) == 24 * sizeof(float), "a material record is 24 floats");

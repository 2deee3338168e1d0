#pragma once
// The fixed-function pipeline as generated shaders: the state that decides
// their code is a key; their numeric state goes through two uniform blocks.
#include <cstdint>
#include <string>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::vk
{

// Where the generated vertex shader reads each input, and where every stage
// passes its outputs (programs translated from byte code use the same
// places, so either half may be fixed function).
enum InputLocation : uint32_t
{
    kInPosition = 0,
    kInNormal = 1,
    kInPointSize = 2,
    kInDiffuse = 3,
    kInSpecular = 4,
    kInTexCoord0 = 5, // to 12
    kInputLocations = 13,
};
enum VaryingLocation : uint32_t
{
    kOutDiffuse = 0,
    kOutSpecular = 1,
    kOutTexCoord0 = 2, // to 11
    kOutFog = 12,
    kVaryingPlaces = 13,
};

struct FixedStage
{
    uint8_t colorOp = 0, colorArg[3] = {}, alphaOp = 0, alphaArg[3] = {}, resultTemp = 0;
    uint8_t textureType = 0; // 0 none, 1 2-D, 2 cube, 3 volume
    uint8_t coordIndex = 0, coordGen = 0, transformCount = 0, projected = 0;
};

// Every field is a small number, so that the key compares and hashes as bytes.
struct FixedKey
{
    uint8_t pretransformed = 0;
    uint8_t hasNormal = 0, hasDiffuse = 0, hasSpecular = 0, hasPointSize = 0;
    uint8_t texCoordSets = 0;
    uint8_t texCoordSize[8] = {};
    uint8_t lighting = 0, lightCount = 0;
    uint8_t lightTypes[8] = {};
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    uint8_t specular = 0, localViewer = 0, normalizeNormals = 0;
    uint8_t fog = 0, fogVertexMode = 0, fogTableMode = 0, rangeFog = 0;
    uint8_t clipPlanes = 0;
    uint8_t points = 0, pointSprite = 0, pointScale = 0;
    uint8_t alphaFunc = 0; // 0: no alpha test
    uint8_t stageCount = 0;
    // Under a pixel program: the vertex shader sends every stage's coordinates.
    uint8_t programPixel = 0;
    // Under a vertex program: the varyings it writes (bit per place, with
    // bit 15 set); 0 when the generated vertex shader writes them all.
    uint16_t varyings = 0;
    // Under a vertex program: the components it writes at each place.
    uint8_t varyingSize[kVaryingPlaces] = {};
    FixedStage stages[8];
};

struct FixedLight
{
    float diffuse[4], specular[4], ambient[4];
    float position[4];    // view space
    float direction[4];   // view space, towards where the light shines
    float attenuation[4]; // a0, a1, a2, range
    float spot[4];        // cos(theta / 2), cos(phi / 2), falloff
};

// Matrices are kept as the program gives them (rows of a row-vector matrix);
// the shaders read them as column-major, that is transposed.
struct FixedVertexBlock
{
    float worldView[16];
    float projection[16];
    float normalMatrix[16]; // the inverse of worldView, transposed
    float texture[8][16];
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
    float globalAmbient[4];
    float misc[4];       // material power, fog start, fog end, fog density
    float point[4];      // size, minimum, maximum, viewport height
    float pointScale[4]; // A, B, C
    float viewport[4];   // x, y, width, height
    FixedLight lights[8];
    float clipPlanes[6][4]; // view space
};

struct FixedPixelBlock
{
    float textureFactor[4];
    float stageConstant[8][4];
    float fogColor[4];
    float fog[4]; // start, end, density, alpha reference / 255
};

// The GLSL of the two stages for a key.
std::string FixedVertexSource(const FixedKey& key);
std::string FixedPixelSource(const FixedKey& key);

} // namespace d3d9::vk

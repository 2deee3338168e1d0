// The sample forest: two tree models of our own tree format (a broadleaf
// with branches, fronds, leaf cards and leaf meshes, and a grass tuft that
// casts no tree shadow), the forest's two scene files (the tree models as
// binary extra data named after the trees, the textures as file textures
// named after their files), the textures themselves, and a forest text that
// places a grove of both.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiSourceTexture.h"
#include "sdk/crt/byte_order.h"
#include "sdk/speedtree/tree_file.h"
#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{

const char* const kForestFolder = "Map/Forest/Grove/";

speedtree::TreeDescription Broadleaf()
{
    speedtree::TreeDescription t;
    t.m_iSeed = 11;
    t.m_fSize = 12.0f;
    t.m_fSizeVariance = 2.0f;
    t.m_fBillboardStart = 0.25f;
    t.m_fCrownRadius = 2.0f;
    t.m_kTrunk = {12.0f, 0.45f, 0.12f};
    t.m_kBranches = {6, 3.5f, 0.14f, 0.45f, 25.0f};
    t.m_kBranchLods = {{10, 6, 6, 1}, {6, 3, 6, 1}, {4, 1, 3, 1}};
    t.m_kFronds = {0.8f, 1.6f};
    t.m_kFrondLods = {{6, 3, 1}, {3, 1, 1}};
    speedtree::TreeLeafCardType kCard;
    kCard.m_fWidth = 0.6f;
    kCard.m_fHeight = 0.6f;
    kCard.m_fAngle1 = 10.0f;
    kCard.m_fAngle2 = -10.0f;
    speedtree::TreeLeafCardType kCluster = kCard;
    kCluster.m_sMesh = 0;
    t.m_kCardTypes = {kCard, kCluster};
    // A small leaf cluster: two crossed quads.
    speedtree::TreeLeafMesh kMesh;
    kMesh.m_kPositions = {-0.3f, 0, 0,     0.3f, 0, 0,    0.3f, 0.6f, 0,    -0.3f, 0.6f, 0,
                          0,     0, -0.3f, 0,    0, 0.3f, 0,    0.6f, 0.3f, 0,     0.6f, -0.3f};
    kMesh.m_kTexCoords = {0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
    kMesh.m_kNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    kMesh.m_kIndices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    t.m_kMeshes = {kMesh};
    t.m_kLeafLods = {{240, {0.4f, 0.6f}, {0, 0, 1}}, {90, {0.4f, 0.6f}, {0}}};
    t.m_kBillboards = {8, 4};
    t.m_aafMaterials[0][0] = 0.55f; // bark: brown
    t.m_aafMaterials[0][1] = 0.42f;
    t.m_aafMaterials[0][2] = 0.30f;
    t.m_aafMaterials[2][0] = 0.35f; // leaves: green
    t.m_aafMaterials[2][1] = 0.62f;
    t.m_aafMaterials[2][2] = 0.28f;
    t.m_kMapBank = {
        {"Textures/bark.tga", "", "Textures/bark_n.tga"}, {"leaves.tga"}, {"frond.tga"}};
    return t;
}

// Grass: a stub with no branch levels, cards only, no billboard images.
speedtree::TreeDescription Grass()
{
    speedtree::TreeDescription t;
    t.m_iSeed = 3;
    t.m_fSize = 0.0f;
    t.m_fBillboardStart = 0.0f;
    t.m_fCrownRadius = 0.4f;
    t.m_kTrunk = {0.3f, 0.05f, 0.05f};
    speedtree::TreeLeafCardType kBlade;
    kBlade.m_fWidth = 0.25f;
    kBlade.m_fHeight = 0.5f;
    kBlade.m_fPivotY = 0.0f;
    t.m_kCardTypes = {kBlade};
    t.m_kLeafLods = {{24, {0.2f, 0.3f}, {}}, {8, {0.2f, 0.3f}, {}}};
    t.m_kMapBank = {{}, {"grass.tga"}};
    return t;
}

// An uncompressed 32-bit image of one colour with a lighter diagonal,
// little-endian, origin at the bottom.
Bytes Targa(uint32_t uiSize, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes k(18, 0);
    k[2] = 2;
    crt::WriteLe16(&k[12], uint16_t(uiSize));
    crt::WriteLe16(&k[14], uint16_t(uiSize));
    k[16] = 32;
    k[17] = 8;
    for (uint32_t y = 0; y < uiSize; y++)
        for (uint32_t x = 0; x < uiSize; x++)
        {
            bool bLine = (x + y) % 8 == 0;
            k.insert(k.end(), {uint8_t(bLine ? b / 2 + 128 : b), uint8_t(bLine ? g / 2 + 128 : g),
                               uint8_t(bLine ? r / 2 + 128 : r), 255});
        }
    return k;
}

// An uncompressed 32-bit DDS of one grey, for the shadow texture the forest
// names itself.
Bytes Dds(uint32_t uiSize, uint8_t ucGrey)
{
    Bytes k(128, 0);
    std::memcpy(k.data(), "DDS ", 4);
    crt::WriteLe32(&k[4], 124);
    crt::WriteLe32(&k[8], 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);
    crt::WriteLe32(&k[12], uiSize);
    crt::WriteLe32(&k[16], uiSize);
    crt::WriteLe32(&k[20], uiSize * 4);
    crt::WriteLe32(&k[76], 32);
    crt::WriteLe32(&k[80], 0x41);
    crt::WriteLe32(&k[88], 32);
    crt::WriteLe32(&k[92], 0x00FF0000);
    crt::WriteLe32(&k[96], 0x0000FF00);
    crt::WriteLe32(&k[100], 0x000000FF);
    crt::WriteLe32(&k[104], 0xFF000000);
    crt::WriteLe32(&k[108], 0x1000);
    for (uint32_t i = 0; i < uiSize * uiSize; i++)
        k.insert(k.end(), {ucGrey, ucGrey, ucGrey, 160});
    return k;
}

// A forest text line of seven numbers, written z up as the format is.
void Place(std::string& kText, float x, float y, float z, float fTurn, float fScale)
{
    char acLine[128];
    std::snprintf(acLine, sizeof acLine, "%g %g %g %g %g %g %g\n", x, -z, y, 0.0f, fTurn, 0.0f,
                  fScale);
    kText += acLine;
}

} // namespace

void WriteTreeData(Output& kOut)
{
    const std::string kFolder = kForestFolder;
    const speedtree::TreeDescription kBroadleaf = Broadleaf();
    const speedtree::TreeDescription kGrass = Grass();

    NiStream kModels;
    for (const auto& [pcName, kTree] :
         {std::pair{"broadleaf", kBroadleaf}, std::pair{"kusa", kGrass}})
    {
        Bytes kFile = speedtree::WriteTreeFile(kTree);
        NiBinaryExtraData* pkData = new NiBinaryExtraData;
        pkData->SetName(pcName);
        pkData->SetValue(uint32_t(kFile.size()), kFile.data());
        kModels.InsertObject(pkData);
    }
    Bytes kModelScene = SaveScene(kModels);
    if (kModelScene.empty())
        kOut.Fail("cannot write the forest's tree scene file");
    kOut.WriteData(kFolder + "kiL.nif", kModelScene);

    struct Texture
    {
        const char* pcFile;
        Bytes kBytes;
    };
    const Texture kTextures[] = {
        {"bark.tga", Targa(32, 110, 84, 60)},   {"bark_n.tga", Targa(32, 128, 128, 255)},
        {"leaves.tga", Targa(32, 70, 140, 60)}, {"frond.tga", Targa(32, 80, 150, 70)},
        {"grass.tga", Targa(16, 90, 160, 60)},  {"tree_shadow.dds", Dds(16, 40)}};
    NiStream kTextureScene;
    for (const Texture& k : kTextures)
    {
        kOut.WriteData(kFolder + k.pcFile, k.kBytes);
        if (NiSourceTexture* pkTexture = NiSourceTexture::Create(k.pcFile))
            kTextureScene.InsertObject(pkTexture);
    }
    Bytes kTextureBytes = SaveScene(kTextureScene);
    if (kTextureBytes.empty())
        kOut.Fail("cannot write the forest's texture scene file");
    kOut.WriteData(kFolder + "texL.nif", kTextureBytes);

    // A grove: broadleaves on a loose grid, grass tufts between them.
    std::string kText;
    std::string kTrees;
    int iTrees = 0;
    for (int z = 0; z < 6; z++)
        for (int x = 0; x < 6; x++)
        {
            float fJitter = std::sin(float(x * 7 + z * 13)) * 2.0f;
            Place(kTrees, float(x) * 12.0f + fJitter, 0.0f, float(z) * 12.0f - fJitter,
                  0.4f * float(x + z), 0.9f + 0.05f * float((x * z) % 4));
            iTrees++;
        }
    kText += "broadleaf 11 12 2 " + std::to_string(iTrees) + "\n" + kTrees;
    std::string kGrassLines;
    int iTufts = 0;
    for (int z = 0; z < 10; z++)
        for (int x = 0; x < 10; x++)
        {
            Place(kGrassLines, float(x) * 7.0f + 3.0f, 0.0f, float(z) * 7.0f + 3.0f,
                  0.7f * float(x * z % 9), 1.0f);
            iTufts++;
        }
    kText += "kusa 3 0 0 " + std::to_string(iTufts) + "\n" + kGrassLines;
    kOut.WriteData(kFolder + "forest.stf", Bytes(kText.begin(), kText.end()));
}

} // namespace sampledata

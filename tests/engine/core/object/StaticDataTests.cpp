/*
 * Checks the engine's static tables: the built-in class tree of names and bases, the stream
 * loaders the library startups register, the shared engine locks and numeric constants, and the
 * order in which registered libraries start. RegisteredLoaders runs the startup routines and then
 * collects every loader through NiStream::ForEachLoader. The tree tests compare each loader's
 * product and its RTTI base chain with the tree, allowing a fixed list of aliases. The
 * library-order test runs in a child process because registration changes a process-wide table.
 */
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStaticData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

TEST(StaticData, ClassTree)
{
    // The tree holds 365 records; kind-of follows base links upward, so NiSpotLight reaches
    // NiLight, NiDynamicEffect and NiObject but never NiNode.
    EXPECT_EQ(NiGetClassTreeSize(), 365u);
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiLight"));
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiDynamicEffect"));
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiObject"));
    EXPECT_FALSE(NiClassTreeIsKindOf("NiSpotLight", "NiNode"));
    // NiObject is the root, with a null base.
    EXPECT_EQ(NiFindClassTreeEntry("NiObject")->m_pcBase, nullptr);
    EXPECT_STREQ(NiFindClassTreeEntry("NiOldWall")->m_pcBase, "NiNode");
    EXPECT_STREQ(NiFindClassTreeEntry("NiSwitchStringExtraData")->m_pcBase, "NiExtraData");
    // Lookup is by the record's exact name, so the alias name finds nothing.
    EXPECT_EQ(NiFindClassTreeEntry("NiWall"), nullptr); // the record is "NiOldWall"
    // No name twice.
    for (uint32_t i = 0; i < NiGetClassTreeSize(); i++)
        EXPECT_EQ(NiFindClassTreeEntry(NiGetClassTreeEntry(i).m_pcName), &NiGetClassTreeEntry(i));
}

namespace
{
// A class record agrees with the tree all the way to its root.
void ExpectRecordMatchesTree(const NiRTTI* pkRTTI)
{
    // Walks from the class up to the root; at each step the tree's base must name the next RTTI
    // up, and the root's base must be null.
    for (; pkRTTI; pkRTTI = pkRTTI->GetBaseRTTI())
    {
        const NiClassTreeEntry* pkEntry = NiFindClassTreeEntry(pkRTTI->GetName());
        // ASSERT inside a void helper returns from the helper only, so the calling loop goes on to
        // its next loader.
        ASSERT_TRUE(pkEntry) << pkRTTI->GetName();
        const NiRTTI* pkBase = pkRTTI->GetBaseRTTI();
        if (pkBase)
            EXPECT_STREQ(pkEntry->m_pcBase, pkBase->GetName()) << pkRTTI->GetName();
        else
            EXPECT_EQ(pkEntry->m_pcBase, nullptr) << pkRTTI->GetName();
    }
}
} // namespace

namespace
{
// Names that load as an object of another class.
const std::map<std::string, std::string> s_kAliases = {
    {"NiWall", "NiOldWall"},
    {"NiCollisionSwitch", "NiNode"},
    {"NiClusterAccumulator", "NiAlphaAccumulator"},
    {"NiAutoNormalParticles", "NiParticles"},
    {"NiAutoNormalParticlesData", "NiParticlesData"},
};

std::vector<std::pair<std::string, NiStreamCreateFunction>> RegisteredLoaders()
{
    // The startup routines run first so that their loaders are registered when the list is taken.
    NiStreamClassStartup();
    NiSceneGraphStartup();
    NiPortalLibraryStartup();
    NiGeometryStartup();
    NiPropertyStartup();
    NiImageStartup();
    std::vector<std::pair<std::string, NiStreamCreateFunction>> kLoaders;
    // A captureless lambda converts to a plain function pointer; the vector is passed through the
    // void* context.
    NiStream::ForEachLoader(
        [](const char* pcName, NiStreamCreateFunction pfn, void* pv)
        {
            static_cast<std::vector<std::pair<std::string, NiStreamCreateFunction>>*>(pv)
                ->emplace_back(pcName, pfn);
        },
        &kLoaders);
    return kLoaders;
}
} // namespace

// Every loader makes an object of the class it is registered under (or of
// the class its alias names), and that class agrees with the class tree.
TEST(StaticData, EveryRegisteredClassMatchesTheTree)
{
    int iChecked = 0;
    for (auto& kLoader : RegisteredLoaders())
    {
        auto itAlias = s_kAliases.find(kLoader.first);
        // A name that is neither in the tree nor an alias is skipped.
        if (!NiFindClassTreeEntry(kLoader.first.c_str()) && itAlias == s_kAliases.end())
            continue; // a test's own class
        ASSERT_TRUE(kLoader.second) << kLoader.first;
        NiObjectPtr spObject = kLoader.second();
        ASSERT_TRUE(spObject) << kLoader.first;
        // An alias must create its target class, for example NiCollisionSwitch must create NiNode.
        const std::string kExpected = itAlias == s_kAliases.end() ? kLoader.first : itAlias->second;
        EXPECT_EQ(spObject->GetRTTI()->GetName(), kExpected) << "loader " << kLoader.first;
        ExpectRecordMatchesTree(spObject->GetRTTI());
        iChecked++;
    }
    // At least 18 loaders must really be checked, so a run that skips them all cannot pass.
    EXPECT_GE(iChecked, 18);
    // These two classes are checked directly, without going through a loader.
    for (const NiRTTI* pkRTTI : {&NiObjectNET::ms_RTTI, &NiTimeController::ms_RTTI})
        ExpectRecordMatchesTree(pkRTTI);
}

// The main library's scene-file classes: the names that still have no loader
// are listed (their classes are not built yet); an alias never loads as
// anything but its class.
TEST(StaticData, MainLibraryLoaderList)
{
    static const char* const s_apcNames[] = {"NiAdditionalGeometryData",
                                             "NiAlphaAccumulator",
                                             "NiAlphaProperty",
                                             "NiAmbientLight",
                                             "NiAutoNormalParticles",
                                             "NiAutoNormalParticlesData",
                                             "NiBillboardNode",
                                             "NiBinaryExtraData",
                                             "NiBooleanExtraData",
                                             "NiBSPNode",
                                             "NiCamera",
                                             "NiClusterAccumulator",
                                             "NiCollisionSwitch",
                                             "NiColorExtraData",
                                             "NiDefaultAVObjectPalette",
                                             "NiDirectionalLight",
                                             "NiDitherProperty",
                                             "NiExtraData",
                                             "NiFloatExtraData",
                                             "NiFloatsExtraData",
                                             "NiFogProperty",
                                             "NiIntegerExtraData",
                                             "NiIntegersExtraData",
                                             "NiLODNode",
                                             "NiLines",
                                             "NiLinesData",
                                             "NiMaterialProperty",
                                             "NiNode",
                                             "NiPalette",
                                             "NiParticles",
                                             "NiParticlesData",
                                             "NiPersistentSrcTextureRendererData",
                                             "NiPixelData",
                                             "NiPointLight",
                                             "NiRangeLODData",
                                             "NiRendererSpecificProperty",
                                             "NiScreenLODData",
                                             "NiScreenElements",
                                             "NiScreenElementsData",
                                             "NiScreenTexture",
                                             "NiShadeProperty",
                                             "NiSkinData",
                                             "NiSkinInstance",
                                             "NiSkinPartition",
                                             "NiSortAdjustNode",
                                             "NiSourceTexture",
                                             "NiSourceCubeMap",
                                             "NiSpecularProperty",
                                             "NiSpotLight",
                                             "NiStencilProperty",
                                             "NiStringExtraData",
                                             "NiStringsExtraData",
                                             "NiSwitchNode",
                                             "NiSwitchStringExtraData",
                                             "NiTextureEffect",
                                             "NiTexturingProperty",
                                             "NiTriShape",
                                             "NiTriShapeData",
                                             "NiTriShapeDynamicData",
                                             "NiTriStrips",
                                             "NiTriStripsData",
                                             "NiVectorExtraData",
                                             "NiVertexColorProperty",
                                             "NiVertWeightsExtraData",
                                             "NiWireframeProperty",
                                             "NiZBufferProperty",
                                             "NiScreenSpaceCamera",
                                             "NiScreenGeometry",
                                             "NiScreenGeometryData",
                                             "NiScreenPolygon"};
    // Keeps the list length equal to the 70 printed in the report below.
    static_assert(sizeof(s_apcNames) / sizeof(s_apcNames[0]) == 70);
    std::map<std::string, NiStreamCreateFunction> kByName;
    for (auto& kLoader : RegisteredLoaders())
        kByName[kLoader.first] = kLoader.second;
    std::string kMissing;
    size_t uiMissing = 0;
    for (const char* pcName : s_apcNames)
    {
        if (kByName.count(pcName))
            continue;
        // Puts a separator before every name except the first.
        kMissing += kMissing.empty() ? "" : ", ";
        kMissing += pcName;
        uiMissing++;
    }
    // A report, not a failure: each class's own work registers its loader.
    std::printf("main-library classes without a loader yet (%zu of 70): %s\n", uiMissing,
                kMissing.c_str());
    ASSERT_TRUE(kByName.count("NiCollisionSwitch"));
    // The ASSERT above guarantees the key exists, so operator[] cannot insert a null loader here;
    // the loader is then called.
    NiObjectPtr spSwitch = kByName["NiCollisionSwitch"]();
    EXPECT_STREQ(spSwitch->GetRTTI()->GetName(), "NiNode");
}

TEST(StaticData, LocksAndConstants)
{
    NiCriticalSection& kStream = NiGetEngineLock(NI_LOCK_STREAM);
    // The stream lock is the same object as the engine's stream slot and differs from the
    // scaled-time lock.
    EXPECT_EQ(&kStream, &NiStream::GetStreamLock());
    EXPECT_NE(&kStream, &NiGetEngineLock(NI_LOCK_SCALED_TIME));
    kStream.Lock();
    kStream.Lock();
    // The lock is re-entrant: the same thread takes it twice and the count is 2; both unlocks are
    // needed so later tests do not find it held.
    EXPECT_EQ(kStream.GetCurrentLockCount(), 2u);
    kStream.Unlock();
    kStream.Unlock();

    const NiStaticConstants& k = NiGetStaticConstants();
    // A sample of the constant table is compared with exact float values.
    EXPECT_EQ(k.m_fSqrtMaxFloat, 1.8446743e19f);
    EXPECT_EQ(k.m_afInvalidQuatB[2], -3.4028235e38f);
    EXPECT_EQ(k.m_fOneTwentieth, 0.05f);
    EXPECT_EQ(k.m_afQuatIdentityW[0], 1.0f);
    EXPECT_EQ(k.m_afQuatIdentityLast[3], 1.0f);
    EXPECT_EQ(k.m_afQuatIdentityLast[0], 0.0f);
    // Twelve floats: a 3x3 identity followed by three zeros, compared byte by byte.
    const float afIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(k.m_afPhysicsIdentity, afIdentity, sizeof(afIdentity)), 0);
}

namespace
{
// A function-local static exists from the first call, whatever the order of static initialisation.
std::vector<int>& Started()
{
    static std::vector<int> s_k;
    return s_k;
}
// Each instantiation records its own N, so the vector shows the order in which startups ran.
template <int N>
void Start()
{
    Started().push_back(N);
}
void Stop() {}

// The parent sees only the child's exit code, so a failed check ends the child at once with code
// 1.
void CheckOrExit(bool b)
{
    if (!b)
        std::_Exit(1);
}
} // namespace

// Runs in a child process: the library table is process-wide.
void RegisterInOrderAndStart()
{
    NiLibraryPair akPairs[NI_LIB_COUNT];
    // Given in any order: the table follows the slots.
    akPairs[NI_LIB_D3D10_RENDERER] = {&Start<7>, &Stop};
    akPairs[NI_LIB_ANIMATION] = {&Start<0>, &Stop};
    akPairs[NI_LIB_DX9_RENDERER] = {&Start<5>, &Stop};
    akPairs[NI_LIB_PORTAL] = {&Start<2>, &Stop};
    akPairs[NI_LIB_EFFECT_SHADER] = {&Start<4>, &Stop};
    uint32_t uiBefore = NiGetRegisteredLibraryCount();
    NiRegisterEngineLibraries(akPairs);
    NiRegisterEngineLibraries(akPairs); // a second time adds nothing
    // Registering the same table twice must add only five libraries in total.
    CheckOrExit(NiGetRegisteredLibraryCount() == uiBefore + 5);
    NiEngineStartup(nullptr);
    CheckOrExit(NiIsMainLibraryStarted());
    // Expected order: animation, portal, effect shader, DX9 renderer, then D3D10 renderer, the
    // slot order rather than the order of assignment.
    CheckOrExit((Started() == std::vector<int>{0, 2, 4, 5, 7}));
    // Exits with code 0 at once, skipping the destructors and exit handlers of process-wide state.
    std::_Exit(0);
}

TEST(StaticData, LibrariesRegisterInTheEngineOrder)
{
    // The function runs in a child process; the test passes only if that child exits with code 0,
    // and the empty pattern accepts any output.
    EXPECT_EXIT(RegisterInOrderAndStart(), ::testing::ExitedWithCode(0), "");
}

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStaticData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(StaticData, ClassTree)
{
    EXPECT_EQ(NiGetClassTreeSize(), 365u);
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiLight"));
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiDynamicEffect"));
    EXPECT_TRUE(NiClassTreeIsKindOf("NiSpotLight", "NiObject"));
    EXPECT_FALSE(NiClassTreeIsKindOf("NiSpotLight", "NiNode"));
    EXPECT_EQ(NiFindClassTreeEntry("NiObject")->m_pcBase, nullptr);
    EXPECT_STREQ(NiFindClassTreeEntry("NiOldWall")->m_pcBase, "NiNode");
    EXPECT_STREQ(NiFindClassTreeEntry("NiSwitchStringExtraData")->m_pcBase, "NiExtraData");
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
    for (; pkRTTI; pkRTTI = pkRTTI->GetBaseRTTI())
    {
        const NiClassTreeEntry* pkEntry = NiFindClassTreeEntry(pkRTTI->GetName());
        ASSERT_TRUE(pkEntry) << pkRTTI->GetName();
        const NiRTTI* pkBase = pkRTTI->GetBaseRTTI();
        if (pkBase)
            EXPECT_STREQ(pkEntry->m_pcBase, pkBase->GetName()) << pkRTTI->GetName();
        else
            EXPECT_EQ(pkEntry->m_pcBase, nullptr) << pkRTTI->GetName();
    }
}
} // namespace

TEST(StaticData, EveryRegisteredClassMatchesTheTree)
{
    NiStreamClassStartup();
    NiSceneGraphStartup();
    std::vector<std::pair<std::string, NiStreamCreateFunction>> kLoaders;
    NiStream::ForEachLoader(
        [](const char* pcName, NiStreamCreateFunction pfn, void* pv)
        {
            static_cast<std::vector<std::pair<std::string, NiStreamCreateFunction>>*>(pv)
                ->emplace_back(pcName, pfn);
        },
        &kLoaders);
    int iChecked = 0;
    for (auto& kLoader : kLoaders)
    {
        if (!NiFindClassTreeEntry(kLoader.first.c_str()) && kLoader.first != "NiWall")
            continue; // a test's own class
        NiObjectPtr spObject = kLoader.second ? kLoader.second() : nullptr;
        if (!spObject)
            continue;
        if (kLoader.first != "NiWall")
        {
            EXPECT_STREQ(spObject->GetRTTI()->GetName(), kLoader.first.c_str());
        }
        ExpectRecordMatchesTree(spObject->GetRTTI());
        iChecked++;
    }
    EXPECT_GE(iChecked, 13);
    for (const NiRTTI* pkRTTI : {&NiObjectNET::ms_RTTI, &NiTimeController::ms_RTTI})
        ExpectRecordMatchesTree(pkRTTI);
}

TEST(StaticData, LocksAndConstants)
{
    NiCriticalSection& kStream = NiGetEngineLock(NI_LOCK_STREAM);
    EXPECT_EQ(&kStream, &NiStream::GetStreamLock());
    EXPECT_NE(&kStream, &NiGetEngineLock(NI_LOCK_SCALED_TIME));
    kStream.Lock();
    kStream.Lock();
    EXPECT_EQ(kStream.GetCurrentLockCount(), 2u);
    kStream.Unlock();
    kStream.Unlock();

    const NiStaticConstants& k = NiGetStaticConstants();
    EXPECT_EQ(k.m_fSqrtMaxFloat, 1.8446743e19f);
    EXPECT_EQ(k.m_afInvalidQuatB[2], -3.4028235e38f);
    EXPECT_EQ(k.m_fOneTwentieth, 0.05f);
    EXPECT_EQ(k.m_afQuatIdentityW[0], 1.0f);
    EXPECT_EQ(k.m_afQuatIdentityLast[3], 1.0f);
    EXPECT_EQ(k.m_afQuatIdentityLast[0], 0.0f);
    const float afIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(k.m_afPhysicsIdentity, afIdentity, sizeof(afIdentity)), 0);
}

namespace
{
std::vector<int>& Started()
{
    static std::vector<int> s_k;
    return s_k;
}
template <int N>
void Start()
{
    Started().push_back(N);
}
void Stop() {}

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
    CheckOrExit(NiGetRegisteredLibraryCount() == uiBefore + 5);
    NiEngineStartup(nullptr);
    CheckOrExit(NiIsMainLibraryStarted());
    CheckOrExit((Started() == std::vector<int>{0, 2, 4, 5, 7}));
    std::_Exit(0);
}

TEST(StaticData, LibrariesRegisterInTheEngineOrder)
{
    EXPECT_EXIT(RegisterInOrderAndStart(), ::testing::ExitedWithCode(0), "");
}

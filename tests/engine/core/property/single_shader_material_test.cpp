/*
 * Tests a material that wraps a single shader: how it is created from a shader or a name, how it
 * picks a shader for a requested implementation, and a library that offers the shader factory's
 * descriptions as materials. The fake factory records each retrieval as a name and implementation
 * pair, so the tests can tell a cache hit from a factory lookup by counting those records.
 * Materials are found by name through a registry, which the fixture rebuilds for every test.
 */
#include <gtest/gtest.h>

#include "engine/core/property/NiSingleShaderMaterial.h"
#include "engine/core/shader/NiShaderDesc.h"
#include "tests/support/FakeShaderFactory.h"

using vytest::FakeShaderFactory;
using vytest::FakeShaderLibrary;

namespace
{
// Initialize counts its calls and succeeds only while m_bCanInitialize is true. IsInitialized
// reports the result of the last attempt, so a shader that failed stays uninitialised.
class CountingShader : public NiShader
{
public:
    explicit CountingShader(const char* pcName, uint32_t uiImplementation)
    {
        SetName(pcName);
        SetImplementation(uiImplementation);
    }
    bool IsInitialized() override { return m_bInitialized; }
    bool Initialize() override
    {
        ++m_iInitializations;
        m_bInitialized = m_bCanInitialize;
        return m_bCanInitialize;
    }
    int m_iInitializations = 0;
    bool m_bCanInitialize = true;
};

class SingleShaderMaterial : public ::testing::Test
{
protected:
    // The registry is created before every test and destroyed after it, so a material made by name
    // in one test is never found in the next.
    void SetUp() override { NiMaterial::CreateRegistry(); }
    void TearDown() override { NiMaterial::DestroyRegistry(); }
};
} // namespace

TEST_F(SingleShaderMaterial, OneMaterialPerShaderName)
{
    NiShaderPtr spShader = new CountingShader("Glass", 0);
    NiSingleShaderMaterialPtr spA = NiSingleShaderMaterial::Create(spShader, false);
    ASSERT_TRUE(spA);
    EXPECT_STREQ(spA->GetName().c_str(), "Glass");
    // Create initialises the shader exactly once, and the material takes its name from the shader.
    EXPECT_EQ(static_cast<CountingShader*>(spShader.data())->m_iInitializations, 1);
    // For the same shader name, Create returns the existing material, and its true argument does
    // not change that material: the unload below still releases the shader.
    EXPECT_EQ(NiSingleShaderMaterial::Create(spShader, true), spA.data());
    EXPECT_EQ(NiSingleShaderMaterial::Create("Glass", false), spA.data());
    // A null shader yields no material.
    EXPECT_EQ(NiSingleShaderMaterial::Create(static_cast<NiShader*>(nullptr), false), nullptr);
    EXPECT_TRUE(spA->IsShaderCurrent(spShader, nullptr, nullptr, nullptr, nullptr, 0));

    // Keep false: unloading lets go of the cached shader.
    spA->UnloadShaders();
    EXPECT_EQ(spA->GetCachedShader(), nullptr);

    // A material created with true keeps its shader through UnloadShaders.
    NiShaderPtr spKept = new CountingShader("Stone", 0);
    NiSingleShaderMaterialPtr spB = NiSingleShaderMaterial::Create(spKept, true);
    spB->UnloadShaders();
    EXPECT_EQ(spB->GetCachedShader(), spKept.data());
}

TEST_F(SingleShaderMaterial, CurrentShaderFromCacheOrFactory)
{
    // No factory: nothing beyond the cache, and the input list ends at once.
    NiSingleShaderMaterialPtr spLonely = NiSingleShaderMaterial::Create("Nowhere", true);
    // With no factory, the material can only serve its cached shader, which is null here.
    EXPECT_EQ(spLonely->GetCurrentShader(nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    NiShaderRegisterEntry akInputs[2];
    // The entry is seeded with 5 so the check below proves that the call overwrote it.
    akInputs[0].m_uiSemanticIndex = 5;
    EXPECT_FALSE(spLonely->GetVertexInputSemantics(nullptr, 0, akInputs));
    EXPECT_EQ(akInputs[0].m_uiSemanticIndex, NiShaderRegisterEntry::END_OF_LIST);

    FakeShaderFactory kFactory;
    NiPointer<FakeShaderLibrary> spLibrary = new FakeShaderLibrary("Lib");
    auto* pkImpl2 = new CountingShader("Water", 2);
    spLibrary->AddShader("Water", 2, pkImpl2);
    auto* pkAny = new CountingShader("Water", 1);
    spLibrary->AddShader("Water", 0xFFFFFFFF, pkAny);
    kFactory.InsertLibrary(spLibrary);

    NiSingleShaderMaterialPtr spMaterial = NiSingleShaderMaterial::Create(pkAny, false);
    // Clearing the records here means only the calls below are counted.
    kFactory.m_kRetrievals.clear();
    // -1 with the cached shader as the factory's default: no lookup.
    kFactory.m_kDefaults.insert(pkAny);
    EXPECT_EQ(spMaterial->GetCurrentShader(nullptr, nullptr, nullptr, nullptr, 0xFFFFFFFF), pkAny);
    // Implementation 1 is the cached shader's own, so the cache serves it too.
    EXPECT_EQ(spMaterial->GetCurrentShader(nullptr, nullptr, nullptr, nullptr, 1), pkAny);
    EXPECT_TRUE(kFactory.m_kRetrievals.empty());
    // Another implementation comes from the factory and is initialised.
    EXPECT_EQ(spMaterial->GetCurrentShader(nullptr, nullptr, nullptr, nullptr, 2), pkImpl2);
    EXPECT_EQ(pkImpl2->m_iInitializations, 1);
    // There is exactly one factory retrieval, and it carries the requested implementation 2.
    ASSERT_EQ(kFactory.m_kRetrievals.size(), 1u);
    EXPECT_EQ(kFactory.m_kRetrievals[0].second, 2u);
    // A shader that cannot be initialised is not handed out.
    auto* pkBroken = new CountingShader("Water", 3);
    // Initialize on this shader returns false, so GetCurrentShader gives null for implementation
    // 3.
    pkBroken->m_bCanInitialize = false;
    spLibrary->AddShader("Water", 3, pkBroken);
    EXPECT_EQ(spMaterial->GetCurrentShader(nullptr, nullptr, nullptr, nullptr, 3), nullptr);
    // Implementation 2 still resolves to the shader that is already initialised, so the semantics
    // query succeeds.
    EXPECT_TRUE(spMaterial->GetVertexInputSemantics(nullptr, 2, akInputs));

    // Creating by name with load asks the factory once for any implementation.
    kFactory.m_kRetrievals.clear();
    NiSingleShaderMaterialPtr spLoaded = NiSingleShaderMaterial::Create("Lava", true);
    ASSERT_EQ(kFactory.m_kRetrievals.size(), 1u);
    EXPECT_EQ(kFactory.m_kRetrievals[0].first, "Lava");
    EXPECT_EQ(kFactory.m_kRetrievals[0].second, 0xFFFFFFFFu);
    // No library holds Lava, so the material is left without a cached shader.
    EXPECT_EQ(spLoaded->GetCachedShader(), nullptr);
}

TEST_F(SingleShaderMaterial, LibraryWalksTheFactorysDescriptions)
{
    // Built before any factory exists, the library reports no materials, and both walk calls
    // return null.
    NiSingleShaderMaterialLibrary kLibrary;
    EXPECT_EQ(kLibrary.GetMaterialCount(), 0u);
    EXPECT_EQ(kLibrary.GetMaterialName(0), nullptr);
    EXPECT_EQ(kLibrary.GetFirstMaterialDesc(), nullptr);
    EXPECT_EQ(kLibrary.GetNextMaterialDesc(), nullptr);

    FakeShaderFactory kFactory;
    NiPointer<FakeShaderLibrary> spFirst = new FakeShaderLibrary("First");
    spFirst->Describe("A");
    spFirst->Describe("B");
    spFirst->Describe("C");
    NiPointer<FakeShaderLibrary> spEmpty = new FakeShaderLibrary("Empty");
    kFactory.InsertLibrary(spFirst);
    kFactory.InsertLibrary(spEmpty);
    // The count and the indices span the descriptions of every library: three from First and none
    // from Empty, so index 3 is past the end.
    EXPECT_EQ(kLibrary.GetMaterialCount(), 3u);
    EXPECT_STREQ(kLibrary.GetMaterialName(2), "C");
    EXPECT_EQ(kLibrary.GetMaterialName(3), nullptr);

    // The walk ends with null although the later library has none.
    NiShaderDesc* pkDesc = kLibrary.GetFirstMaterialDesc();
    std::string kNames;
    for (; pkDesc; pkDesc = kLibrary.GetNextMaterialDesc())
        kNames += pkDesc->GetName();
    EXPECT_EQ(kNames, "ABC");
    // Calling GetNext after the walk has ended keeps returning null.
    EXPECT_EQ(kLibrary.GetNextMaterialDesc(), nullptr);

    NiPointer<FakeShaderLibrary> spLast = new FakeShaderLibrary("Last");
    spLast->Describe("D");
    // Last is inserted after Empty, so this walk must step over the empty library to reach D.
    kFactory.InsertLibrary(spLast);
    kNames.clear();
    for (pkDesc = kLibrary.GetFirstMaterialDesc(); pkDesc; pkDesc = kLibrary.GetNextMaterialDesc())
        kNames += pkDesc->GetName();
    EXPECT_EQ(kNames, "ABCD");

    // A file naming a shader as its material resolves through the library.
    NiMaterial* pkMaterial = kLibrary.GetMaterial("D");
    ASSERT_NE(pkMaterial, nullptr);
    // This keeps a reference to the returned material while the registry lookup below runs.
    NiMaterialPtr spHold = pkMaterial;
    // A material made through the library is registered under the shader's name.
    EXPECT_EQ(NiMaterial::GetMaterial("D"), pkMaterial);
}

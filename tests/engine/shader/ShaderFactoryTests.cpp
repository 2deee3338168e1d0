/*
 * Tests the Direct3D shader factory: shaders cached under a name and implementation key, the order
 * in which libraries are asked, one factory taking over from another, global shader constants,
 * purging and restoring renderer data, the order of shutdown, and retrieval from a second thread.
 * TestLibrary hands out TestShaders scripted into its map and counts every query, so a test can
 * tell whether the factory asked it or answered from its cache. The fixture builds a test device,
 * a renderer and the factory, and routes error messages into g_kErrors. TearDown shuts the shader
 * system down before it destroys the factory, then frees the renderer and releases the device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/system/NiTMap.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderLibrary.h"
#include "engine/shader/NiD3DShaderSystem.h"
#include "tests/support/D3D9Check.h"
#include "tests/support/FakeShaderFactory.h"

namespace
{

// A shader whose own implementation number is fixed at construction and need not match the key a
// library files it under. The two renderer-data hooks toggle m_bInitialized, so purge and restore
// can be observed.
class TestShader : public NiD3DShaderInterface
{
public:
    TestShader(const char* pcName, uint32_t uiImplementation)
    {
        SetName(pcName);
        SetImplementation(uiImplementation);
    }
    void DestroyRendererData() override { m_bInitialized = false; }
    void RecreateRendererData() override
    {
        ++m_uiRecreated;
        m_bInitialized = true;
    }
    // Counts RecreateRendererData calls.
    uint32_t m_uiRecreated = 0;
};

// Hands out the shaders a test scripted and records what it was asked.
class TestLibrary : public NiD3DShaderLibrary
{
public:
    explicit TestLibrary(const char* pcName) : NiD3DShaderLibrary(pcName) {}
    // Every call is counted, misses included. An unscripted (name, implementation) pair returns
    // null.
    NiShader* GetShader(NiRenderer*, const char* pcName, uint32_t uiImplementation) override
    {
        ++m_uiAsked;
        auto it = m_kShaders.find({pcName, uiImplementation});
        return it == m_kShaders.end() ? nullptr : it->second.data();
    }
    // Succeeds only while m_bRelease is set and the pointer is non-null. The name form below also
    // needs the pair to be scripted.
    bool ReleaseShader(NiShader* pkShader) override { return m_bRelease && pkShader; }
    bool ReleaseShader(const char* pcName, uint32_t uiImplementation) override
    {
        return m_bRelease && m_kShaders.count({pcName, uiImplementation});
    }
    void SetRenderer(NiDX9Renderer* pkRenderer) override
    {
        // What Shutdown did before it unlinked the renderer.
        if (!pkRenderer && NiD3DShaderFactory::GetD3DFactory())
            m_bCacheEmptyAtUnlink =
                NiD3DShaderFactory::GetD3DFactory()->GetCachedShaderCount() == 0;
        // Forwards to the base so GetRenderer reflects the link, after the cache state was sampled
        // above.
        NiD3DShaderLibrary::SetRenderer(pkRenderer);
    }
    // The map key uses uiImplementation while the shader carries uiOwn. Script("Skin", 0xFFFFFFFF,
    // 2) files a shader numbered 2 under key 0xFFFFFFFF.
    TestShader* Script(const char* pcName, uint32_t uiImplementation, uint32_t uiOwn)
    {
        auto* pkShader = new TestShader(pcName, uiOwn);
        m_kShaders[{pcName, uiImplementation}] = pkShader;
        return pkShader;
    }

    uint32_t m_uiAsked = 0;
    bool m_bRelease = true;
    bool m_bCacheEmptyAtUnlink = false;
    // The map holds the NiPointer references, so clearing it releases the scripted shaders.
    std::map<std::pair<std::string, uint32_t>, NiPointer<TestShader>> m_kShaders;
};

std::vector<std::string> g_kErrors;
// Error callback that only records the message; the other two arguments are ignored and 0 is
// returned.
uint32_t RecordError(const char* pcMessage, uint32_t, uint32_t)
{
    g_kErrors.emplace_back(pcMessage);
    return 0;
}

class ShaderFactoryTest : public ::testing::Test
{
protected:
    // Order matters: the renderer needs the device, and the factory must already be the global
    // instance before the error callback is set on it.
    void SetUp() override
    {
        g_kErrors.clear();
        m_pkDevice = vytest::CreateTestDevice();
        ASSERT_NE(m_pkDevice, nullptr);
        m_pkRenderer = new NiDX9Renderer(m_pkDevice);
        NiD3DShaderFactory::Create();
        m_pkFactory = NiD3DShaderFactory::GetD3DFactory();
        ASSERT_EQ(NiShaderFactory::GetInstance(), m_pkFactory);
        NiShaderFactory::SetErrorCallback(RecordError);
    }
    // Shutdown runs while the factory still exists; only then is the factory destroyed, the
    // renderer deleted and the device released.
    void TearDown() override
    {
        NiD3DShaderSystem::Shutdown();
        NiD3DShaderFactory::Destroy();
        delete m_pkRenderer;
        m_pkDevice->Release();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    vytest::D3D9LeakCheck m_kLeaks;
    d3d9::IDirect3DDevice9* m_pkDevice = nullptr;
    NiDX9Renderer* m_pkRenderer = nullptr;
    NiD3DShaderFactory* m_pkFactory = nullptr;
};

} // namespace

TEST_F(ShaderFactoryTest, RetrieveCachesUnderTheRequestedKeyOnly)
{
    NiPointer<TestLibrary> spLib = new TestLibrary("lib");
    TestShader* pkAny = spLib->Script("Skin", 0xFFFFFFFFu, 2);
    TestShader* pkLeaf1 = spLib->Script("Leaf1", 0, 0);
    TestShader* pkLeaf = spLib->Script("Leaf", 10, 10);
    m_pkFactory->InsertLibrary(spLib);

    // No renderer yet: nothing, not even the cache, is consulted.
    m_pkFactory->InsertShader(pkLeaf, 10);
    EXPECT_EQ(m_pkFactory->RetrieveShader("Leaf", 10, true), nullptr);
    // Clears the hand-inserted entry so later retrievals have to go through the library.
    m_pkFactory->RemoveAllShaders();
    // Startup links the renderer to the factory and to every inserted library, as the next two
    // checks show.
    NiD3DShaderSystem::Startup(m_pkRenderer);
    EXPECT_EQ(m_pkFactory->GetRenderer(), m_pkRenderer);
    EXPECT_EQ(spLib->GetRenderer(), m_pkRenderer);

    // 0xFFFFFFFF is matched as an ordinary key here.
    EXPECT_EQ(m_pkFactory->RetrieveShader("Skin", 0xFFFFFFFFu, true), pkAny);
    EXPECT_EQ(m_pkFactory->FindShader("Skin", 0xFFFFFFFFu), pkAny);
    EXPECT_EQ(m_pkFactory->FindShader("Skin", 2), nullptr); // its own number is no key
    // A miss reports the name and implementation through the error callback.
    EXPECT_EQ(m_pkFactory->RetrieveShader("Skin", 2, true), nullptr);
    ASSERT_EQ(g_kErrors.size(), 1u);
    EXPECT_EQ(g_kErrors[0], "Failed to find shader Skin, Implementation 2\n");
    // A retrieved shader is bound to the renderer and put on its registered list.
    EXPECT_EQ(pkAny->GetD3DRenderer(), m_pkRenderer);
    EXPECT_EQ(m_pkRenderer->GetRegisteredD3DShaders().front(), pkAny);

    // Name and implementation are two parts of the key: "Leaf1"/0 and
    // "Leaf"/10 are different shaders.
    EXPECT_EQ(m_pkFactory->RetrieveShader("Leaf1", 0, false), pkLeaf1);
    EXPECT_EQ(m_pkFactory->RetrieveShader("Leaf", 10, false), pkLeaf);
    EXPECT_EQ(m_pkFactory->FindShader("Leaf1", 0), pkLeaf1);
    // Saved so the next retrieval, a cache hit, can be shown not to query the library.
    const uint32_t uiAsked = spLib->m_uiAsked;
    EXPECT_EQ(m_pkFactory->RetrieveShader("Leaf1", 0, false), pkLeaf1); // a hit asks nobody
    EXPECT_EQ(spLib->m_uiAsked, uiAsked);

    // An empty name is refused and reported before any lookup.
    EXPECT_EQ(m_pkFactory->RetrieveShader("", 0, true), nullptr);
    EXPECT_EQ(g_kErrors.back(), "Attempting to RetrieveShader w/out a valid name!\n");

    // A shader that goes leaves the cache (every key it is filed under) and
    // the renderer's list.
    spLib->m_kShaders.clear();
    EXPECT_EQ(m_pkFactory->FindShader("Leaf1", 0), nullptr);
    EXPECT_TRUE(m_pkRenderer->GetRegisteredD3DShaders().empty());
    EXPECT_EQ(m_pkFactory->GetCachedShaderCount(), 0u);
}

TEST_F(ShaderFactoryTest, LibrariesAreAskedInBucketOrderAndTheFirstAnswerWins)
{
    NiD3DShaderSystem::Startup(m_pkRenderer);
    // Two libraries that both build "Glow"; the one whose name falls in the
    // earlier bucket is asked first.
    const char* apcNames[] = {"alpha", "omega"};
    // The two names are asserted to land in different buckets, so the asking order is fixed.
    NiPointer<TestLibrary> aspLibs[2] = {new TestLibrary(apcNames[0]),
                                         new TestLibrary(apcNames[1])};
    TestShader* apkShaders[2];
    for (int i = 0; i < 2; ++i)
    {
        apkShaders[i] = aspLibs[i]->Script("Glow", 1, 1);
        m_pkFactory->InsertLibrary(aspLibs[i]);
    }
    // Bucket index of each name in a 37-slot table; the smaller index is walked first.
    const uint32_t auiBucket[2] = {NiStringHashFunctor::KeyToHashIndex(apcNames[0], 37),
                                   NiStringHashFunctor::KeyToHashIndex(apcNames[1], 37)};
    ASSERT_NE(auiBucket[0], auiBucket[1]);
    const int iFirst = auiBucket[0] < auiBucket[1] ? 0 : 1;
    EXPECT_EQ(m_pkFactory->GetFirstLibrary(), aspLibs[iFirst].data());

    EXPECT_EQ(m_pkFactory->RetrieveShader("Glow", 1, false), apkShaders[iFirst]);
    // The first library already answered, so the other one was never queried.
    EXPECT_EQ(aspLibs[1 - iFirst]->m_uiAsked, 0u);

    // Release asks the libraries only about a cached shader.
    EXPECT_TRUE(m_pkFactory->ReleaseShader(apkShaders[iFirst]));
    // This shader was never retrieved through the factory, so it is not cached and nothing is
    // asked.
    EXPECT_FALSE(m_pkFactory->ReleaseShader(apkShaders[1 - iFirst]));
    EXPECT_TRUE(m_pkFactory->ReleaseShader("Glow", 1));
    // Only implementation 1 was cached under "Glow".
    EXPECT_FALSE(m_pkFactory->ReleaseShader("Glow", 2));

    // A library someone else holds stays in the map; the walk restarts.
    m_pkFactory->RemoveLibrary(apcNames[0]);
    EXPECT_EQ(m_pkFactory->FindLibrary(apcNames[0]), aspLibs[0].data());
    // The extra reference keeps the library alive after aspLibs[0] lets go, so pkHeld stays valid
    // through the second removal.
    aspLibs[0]->IncRefCount();
    NiShaderLibrary* pkHeld = aspLibs[0];
    aspLibs[0] = nullptr;
    m_pkFactory->RemoveLibrary(apcNames[0]); // only the map and the lookup hold it
    EXPECT_EQ(m_pkFactory->FindLibrary(apcNames[0]), pkHeld);
    // Drops the extra reference taken above.
    pkHeld->DecRefCount();
}

TEST_F(ShaderFactoryTest, MakeActiveTakesOverCallbacksAndLibraries)
{
    // The fixture's factory is destroyed so that the fake one can become the active instance.
    NiD3DShaderFactory::Destroy();
    {
        vytest::FakeShaderFactory kOther;
        // Set while kOther is active; the D3D factory is expected to inherit it through
        // MakeActive.
        NiShaderFactory::SetErrorCallback(RecordError);
        NiPointer<TestLibrary> spLib = new TestLibrary("carried");
        kOther.InsertLibrary(spLib);
        NiD3DShaderFactory::Create(); // another factory is active: stays inactive
        m_pkFactory = NiD3DShaderFactory::GetD3DFactory();
        EXPECT_EQ(NiShaderFactory::GetInstance(), &kOther);
        // The first MakeActive succeeds; the second returns false because this factory is already
        // active.
        EXPECT_TRUE(NiD3DShaderFactory::MakeActive());
        EXPECT_FALSE(NiD3DShaderFactory::MakeActive());
        EXPECT_EQ(NiShaderFactory::GetInstance(), m_pkFactory);
        EXPECT_EQ(m_pkFactory->GetErrorCallback(), &RecordError);
        // Libraries move across, and the old factory is left with none.
        EXPECT_EQ(m_pkFactory->FindLibrary("carried"), spLib.data());
        EXPECT_EQ(kOther.GetFirstLibrary(), nullptr);
    }
    // A create callback that succeeds without a library inserts nothing.
    NiShaderFactory::SetClassCreateCallback([](uint32_t, NiRenderer*, uint32_t, const char**,
                                               uint32_t, NiShaderLibrary**) { return true; });
    const char* apcDirs[] = {"a", "b"};
    // Walks the factory's libraries with the first/next pair and counts them.
    auto countLibraries = [&]
    {
        uint32_t uiCount = 0;
        for (NiShaderLibrary* pkLib = m_pkFactory->GetFirstLibrary(); pkLib;
             pkLib = m_pkFactory->GetNextLibrary())
            ++uiCount;
        return uiCount;
    };
    const uint32_t uiBefore = countLibraries();
    // The callback reports success but hands back no library, so the count stays the same.
    EXPECT_TRUE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 2, apcDirs, 0));
    EXPECT_EQ(countLibraries(), uiBefore);
    // Version words are built from a type tag in the high half and major and minor bytes below it:
    // vertex 3.0 gives 0xFFFE0300, geometry 4.1 gives 0xFFFD0401, and pixel 0xFFFF0201 splits into
    // 2 and 1.
    EXPECT_EQ(m_pkFactory->CreateVertexShaderVersion(3, 0), 0xFFFE0300u);
    EXPECT_EQ(m_pkFactory->CreateGeometryShaderVersion(4, 1), 0xFFFD0401u);
    EXPECT_EQ(m_pkFactory->GetMajorPixelShaderVersion(0xFFFF0201u), 2u);
    EXPECT_EQ(m_pkFactory->GetMinorPixelShaderVersion(0xFFFF0201u), 1u);
    EXPECT_STREQ(m_pkFactory->GetRendererString(), "DX9");
}

TEST_F(ShaderFactoryTest, GlobalConstantsKeepTheirFirstDataAndCapacity)
{
    const NiFixedString kName("g_Fog");
    const float afFog[4] = {1, 2, 3, 4};
    EXPECT_TRUE(NiShaderFactory::RegisterGlobalShaderConstant(kName, 7, 16, afFog));
    const float afOther[2] = {9, 9};
    // The same name with the same type registers again but keeps the first data (checked below).
    EXPECT_TRUE(NiShaderFactory::RegisterGlobalShaderConstant(kName, 7, 8, afOther));
    // A different type under an existing name is refused.
    EXPECT_FALSE(NiShaderFactory::RegisterGlobalShaderConstant(kName, 8, 16, afFog));
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    ASSERT_TRUE(NiShaderFactory::GetGlobalShaderConstant(kName, uiSize, pvData));
    EXPECT_EQ(static_cast<const float*>(pvData)[0], 1.0f);
    // A smaller value is written over the start; the size stays at the capacity.
    EXPECT_TRUE(NiShaderFactory::SetGlobalShaderConstant(kName, 8, afOther));
    ASSERT_TRUE(NiShaderFactory::GetGlobalShaderConstant(kName, uiSize, pvData));
    EXPECT_EQ(uiSize, 16u);
    // Element 3 still holds the 4 from the first registration, because only the first eight bytes
    // were overwritten.
    EXPECT_EQ(static_cast<const float*>(pvData)[3], 4.0f);
    // Two registrations need two releases: the constant is still found after the first, and a
    // third release fails.
    EXPECT_TRUE(NiShaderFactory::ReleaseGlobalShaderConstant(kName));
    EXPECT_NE(NiShaderFactory::FindGlobalShaderConstant(kName), nullptr);
    EXPECT_TRUE(NiShaderFactory::ReleaseGlobalShaderConstant(kName));
    EXPECT_FALSE(NiShaderFactory::ReleaseGlobalShaderConstant(kName));
}

TEST_F(ShaderFactoryTest, PurgeAndRestoreAndTheShutdownOrder)
{
    NiPointer<TestLibrary> spLib = new TestLibrary("lib");
    TestShader* pkShader = spLib->Script("Water", 0, 0);
    m_pkFactory->InsertLibrary(spLib);
    NiD3DShaderSystem::Startup(m_pkRenderer);
    ASSERT_EQ(m_pkFactory->RetrieveShader("Water", 0, false), pkShader);
    // Marks the shader initialized so the purge below has something to undo.
    pkShader->RecreateRendererData();

    // Purging clears the initialized flag and the device and unregisters the shader from the
    // renderer; restoring reverses all three.
    m_pkFactory->PurgeShaderRendererData();
    EXPECT_FALSE(pkShader->IsInitialized());
    EXPECT_EQ(pkShader->GetD3DDevice(), nullptr);
    EXPECT_TRUE(m_pkRenderer->GetRegisteredD3DShaders().empty());
    m_pkFactory->RestoreShaderRendererData();
    EXPECT_TRUE(pkShader->IsInitialized());
    EXPECT_EQ(pkShader->GetD3DDevice(), m_pkDevice);
    EXPECT_EQ(m_pkRenderer->GetRegisteredD3DShaders().size(), 1u);

    // Shutdown empties the shader cache before it unlinks the libraries from the renderer, and
    // drops the libraries after that.
    NiD3DShaderSystem::Shutdown();
    EXPECT_TRUE(spLib->m_bCacheEmptyAtUnlink); // shaders forgotten before the unlink
    EXPECT_EQ(spLib->GetRenderer(), nullptr);
    EXPECT_EQ(m_pkFactory->GetFirstLibrary(), nullptr); // libraries dropped after it
    EXPECT_EQ(m_pkFactory->GetRenderer(), nullptr);
}

TEST_F(ShaderFactoryTest, RetrievalOnAnotherThreadRacesNothing)
{
    NiPointer<TestLibrary> spLib = new TestLibrary("lib");
    TestShader* pkShader = spLib->Script("Hit", 0, 0);
    m_pkFactory->InsertLibrary(spLib);
    NiD3DShaderSystem::Startup(m_pkRenderer);
    // Primes the cache, so every retrieval on the loader thread is a cache hit.
    ASSERT_EQ(m_pkFactory->RetrieveShader("Hit", 0, false), pkShader);
    std::atomic<int> iWrong{0};
    // The loader retrieves under key 0 while this thread inserts and removes the same shader under
    // keys 100 to 2099; any retrieval that returns something else is counted in the atomic.
    std::thread kLoader(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                if (m_pkFactory->RetrieveShader("Hit", 0, false) != pkShader)
                    ++iWrong;
        });
    for (int i = 0; i < 2000; ++i)
    {
        m_pkFactory->InsertShader(pkShader, uint32_t(100 + i));
        m_pkFactory->RemoveShader("Hit", uint32_t(100 + i));
    }
    kLoader.join();
    EXPECT_EQ(iWrong.load(), 0);
}

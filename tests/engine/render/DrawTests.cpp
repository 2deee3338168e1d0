// Drawing: the pass protocol as the shader sees it, the device calls of a
// frame of every geometry kind, batches, skinned partitions, particle quads
// and bone matrices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "tests/engine/core/geometry/SkinnedMeshFixture.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/support/FakeShaderFactory.h"

namespace
{
// A Direct3D shader that records the protocol and binds what the renderer
// packed, as the pipeline's shaders do.
class ProtocolShader : public NiD3DShaderInterface
{
public:
    // Log of the protocol steps in call order: "pre", "update", "passN", "xform" or "xform-part",
    // "post" and "end". The tests compare it whole or count entries in it.
    std::vector<std::string> m_kCalls;
    // Pass count that FirstPass reports. NextPass keeps going while the incremented pass index
    // stays below it.
    uint32_t m_uiPasses = 1;
    // Index of the current pass. FirstPass resets it, NextPass advances it, and SetupRenderingPass
    // writes it into its "passN" entry.
    uint32_t m_uiPass = 0;
    // Returned by PreProcessPipeline. With 1 the batch test sees only "pre" logged and no draws,
    // so a nonzero value makes the renderer abandon the object or batch.
    uint32_t m_uiPreResult = 0;

    // Function-local static holding the most recently created shader, so the fixture can reach the
    // instance the renderer built inside Make(). Nothing here deletes it.
    static ProtocolShader*& Made()
    {
        static ProtocolShader* s_pk = nullptr;
        return s_pk;
    }
    static NiShader* Create(NiDX9Renderer*)
    {
        // Each renderer's shader under a name of its own: the material that
        // wraps it is found by name.
        static int s_iMade = 0;
        // Each call overwrites the slot, so once several renderers have been made only the newest
        // shader is reachable through Made().
        Made() = new ProtocolShader;
        Made()->SetName(NiFixedString(("Protocol Shader " + std::to_string(++s_iMade)).c_str()));
        return Made();
    }

    uint32_t PreProcessPipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                const NiPropertyState*, const NiDynamicEffectState*,
                                const NiTransform&, const NiBound&) override
    {
        // Logged once per object or batch, before any pass.
        m_kCalls.push_back("pre");
        return m_uiPreResult;
    }
    uint32_t UpdatePipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                            const NiPropertyState*, const NiDynamicEffectState*, const NiTransform&,
                            const NiBound&) override
    {
        m_kCalls.push_back("update");
        return 0;
    }
    uint32_t FirstPass() override
    {
        m_uiPass = 0;
        return m_uiPasses;
    }
    // With m_uiPasses = 2, FirstPass sets pass 0 and returns 2. The first NextPass makes the index
    // 1 and returns 1. The second makes it 2 and returns 0, so the passes are logged as "pass0"
    // and "pass1".
    uint32_t NextPass() override { return ++m_uiPass < m_uiPasses ? 1 : 0; }
    uint32_t SetupRenderingPass(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                const NiPropertyState*, const NiDynamicEffectState*,
                                const NiTransform&, const NiBound&) override
    {
        m_kCalls.push_back("pass" + std::to_string(m_uiPass));
        return 0;
    }
    uint32_t SetupTransformations(NiGeometry*, const NiSkinInstance*,
                                  const NiSkinPartition::Partition* pkPartition,
                                  NiGeometryRendererData*, const NiPropertyState*,
                                  const NiDynamicEffectState*, const NiTransform& kWorld,
                                  const NiBound&) override
    {
        // A skinned draw passes its partition here, which is how the skinned test counts one
        // set-up per partition.
        m_kCalls.push_back(pkPartition ? "xform-part" : "xform");
        // Hands the object's world transform to the renderer before the draw, so the device draws
        // with this object's placement.
        NiDX9Renderer::GetRenderer()->SetModelTransform(kWorld, true);
        return 0;
    }
    NiGeometryRendererData* PrepareGeometryForRendering(NiGeometry* pkGeometry,
                                                        NiSkinPartition::Partition* pkPartition,
                                                        NiGeometryRendererData* pkBuffers,
                                                        const NiPropertyState*) override
    {
        NiDX9Renderer* pkRenderer = NiDX9Renderer::GetRenderer();
        // With geometry, the renderer packs it (or, when given, just that partition) into a stream
        // record. With no geometry, the buffers passed in are taken as the record.
        NiDX9GeometryStreamData* pkRecord =
            pkGeometry ? pkRenderer->PackGeometryForDraw(pkGeometry, pkPartition)
                       : static_cast<NiDX9GeometryStreamData*>(pkBuffers);
        // Binds the record's streams to the device. The returned record is what the renderer then
        // draws from.
        pkRenderer->BindGeometryStreams(pkRecord);
        return pkRecord;
    }
    uint32_t SetupShaderPrograms(NiGeometry*, const NiSkinInstance*,
                                 const NiSkinPartition::Partition*, NiGeometryRendererData*,
                                 const NiPropertyState*, const NiDynamicEffectState*,
                                 const NiTransform&, const NiBound&) override
    {
        // Returns without logging, so shader programs never appear in m_kCalls.
        return 0;
    }
    uint32_t PostRender(NiGeometry*, const NiSkinInstance*, const NiSkinPartition::Partition*,
                        NiGeometryRendererData*, const NiPropertyState*,
                        const NiDynamicEffectState*, const NiTransform&, const NiBound&) override
    {
        m_kCalls.push_back("post");
        return 0;
    }
    uint32_t PostProcessPipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                 const NiPropertyState*, const NiDynamicEffectState*,
                                 const NiTransform&, const NiBound&) override
    {
        m_kCalls.push_back("end");
        return 0;
    }
};

NiPoint3* DrawPoints(std::initializer_list<NiPoint3> k)
{
    // Allocated with new[], unlike DrawIndices which uses NiAllocArray. Both arrays are handed to
    // data constructors and not freed here.
    NiPoint3* pk = new NiPoint3[k.size()];
    std::copy(k.begin(), k.end(), pk);
    return pk;
}

uint16_t* DrawIndices(std::initializer_list<uint16_t> k)
{
    uint16_t* pus = NiAllocArray<uint16_t>(k.size());
    std::copy(k.begin(), k.end(), pus);
    return pus;
}

// Fixture that builds a renderer whose default shader is a ProtocolShader, opens a frame and a
// render target, and records device calls for the test body.
class DrawTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        NiDX9RendererShaderHooks kHooks;
        kHooks.m_pfnCreateDefaultShader = &ProtocolShader::Create;
        // The hook is installed only around Make() and cleared right after, so only this
        // renderer's default shader is a ProtocolShader.
        NiDX9Renderer::SetShaderHooks(kHooks);
        // ASSERT_TRUE in a void SetUp returns early on failure, so the steps after it are skipped.
        ASSERT_TRUE(Make());
        NiDX9Renderer::SetShaderHooks({});
        m_pkShader = ProtocolShader::Made();
        ASSERT_TRUE(m_pkShader);
        // The default shader is the default implementation of its name.
        m_kFactory.m_kDefaults.insert(m_pkShader);
        // Geometry without a material of its own draws with the default
        // shader.
        m_spRenderer->UseDefaultShaderMaterial();
        // The property state is set before the frame begins, and the same state is reused for the
        // batches.
        m_spRenderer->SetCurrentPropertyState(m_spState);
        m_spRenderer->BeginFrame();
        m_spRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL);
        // Logging starts only after the frame and target set-up, so the first Draws() sees just
        // the test body's calls.
        d3d9::test::SetCallLog(Device(), true);
    }
    // Undoes SetUp in reverse: closes the target group, then ends and displays the frame before
    // the base fixture tears down.
    void TearDown() override
    {
        m_spRenderer->FinishUsingRenderTargetGroup();
        m_spRenderer->EndFrame();
        m_spRenderer->DisplayFrame();
        RendererTest::TearDown();
    }

    // The draw calls (and only those) logged since the last call.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> kDraws;
        // rfind with position 0 is a prefix test: only entries that begin with "Draw" are kept.
        for (const std::string& k : d3d9::test::CallLog(Device()))
            if (k.rfind("Draw", 0) == 0)
                kDraws.push_back(k);
        // Clearing the log makes each Draws() return only what was drawn since the previous call.
        d3d9::test::ClearCallLog(Device());
        return kDraws;
    }

    NiTriShape* Triangle()
    {
        // Three vertices and one triangle over indices 0, 1, 2. The first draw expects 3 vertices
        // and 1 primitive from it.
        auto* pkData = new NiTriShapeData(3, DrawPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr,
                                          nullptr, nullptr, 0, 0, 1, DrawIndices({0, 1, 2}));
        return new NiTriShape(pkData);
    }

    vytest::FakeShaderFactory m_kFactory;
    ProtocolShader* m_pkShader = nullptr;
    // Shared by SetUp's SetCurrentPropertyState and every BeginBatch in the tests.
    NiPropertyStatePtr m_spState = new NiPropertyState;
};

TEST_F(DrawTest, EachKindReachesTheDeviceWithItsDrawCalls)
{
    // A list, strips of lengths 5 and 4, lines, particles: their draws in
    // order, one pass each.
    NiTriShapePtr spList = Triangle();
    // Six vertices, 5 triangles in 2 strips of lengths 5 and 4 over 9 indices. A strip of length 5
    // gives 3 triangles from index 0, and one of length 4 gives 2 triangles from index 5; the
    // second and third draws expect exactly these.
    auto* pkStripData = new NiTriStripsData(
        6, DrawPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}}), nullptr,
        nullptr, nullptr, 0, 0, 5, 2, DrawIndices({5, 4}),
        DrawIndices({0, 1, 2, 3, 4, 1, 2, 3, 5}));
    NiTriStripsPtr spStrips = new NiTriStrips(pkStripData);
    // Per-point connection flags 1, 1, 0, 0. The fourth point (5, 5, 5) joins no segment, yet the
    // draw still spans all 4 vertices.
    uint8_t* pucFlags = NiAllocArray<uint8_t>(4);
    const uint8_t aucFlags[4] = {1, 1, 0, 0};
    std::memcpy(pucFlags, aucFlags, 4);
    NiPointer<NiLines> spLines =
        new NiLines(new NiLinesData(4, DrawPoints({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {5, 5, 5}}),
                                    nullptr, nullptr, 0, 0, pucFlags));
    NiPointer<NiParticles> spParticles =
        new NiParticles(new NiParticlesData(3, DrawPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}),
                                            nullptr, nullptr, nullptr, nullptr, nullptr));

    // The triangle has no material of its own, so it resolves to the fixture's protocol shader.
    EXPECT_EQ(m_spRenderer->FindShader(spList), m_pkShader);
    spList->RenderImmediate(m_spRenderer);
    spStrips->RenderImmediate(m_spRenderer);
    m_spRenderer->Do_RenderLines(spLines);
    m_spRenderer->Do_RenderPoints(spParticles);
    const std::vector<std::string> kDraws = Draws();
    // Five draws: the list, one per strip, the lines and the particles.
    ASSERT_EQ(kDraws.size(), 5u);
    // (type, base vertex, min index, vertices, start index, primitives)
    EXPECT_NE(kDraws[0].find("(4, "), std::string::npos) << kDraws[0];
    EXPECT_NE(kDraws[0].find(", 0, 3, 0, 1)"), std::string::npos) << kDraws[0];
    EXPECT_NE(kDraws[1].find("(5, "), std::string::npos) << kDraws[1];
    EXPECT_NE(kDraws[1].find(", 0, 6, 0, 3)"), std::string::npos) << kDraws[1];
    EXPECT_NE(kDraws[2].find(", 0, 6, 5, 2)"), std::string::npos) << kDraws[2];
    // Lines 0-1 and 1-2: one list of two segments.
    EXPECT_NE(kDraws[3].find("(2, "), std::string::npos) << kDraws[3];
    EXPECT_NE(kDraws[3].find(", 0, 4, 0, 2)"), std::string::npos) << kDraws[3];
    // Three particles: twelve vertices, six triangles.
    EXPECT_NE(kDraws[4].find("(4, "), std::string::npos) << kDraws[4];
    EXPECT_NE(kDraws[4].find(", 0, 12, 0, 6)"), std::string::npos) << kDraws[4];
    // The protocol of the first object, whole.
    const std::vector<std::string> kFirst(m_pkShader->m_kCalls.begin(),
                                          m_pkShader->m_kCalls.begin() + 6);
    EXPECT_EQ(kFirst, (std::vector<std::string>{"pre", "update", "pass0", "xform", "post", "end"}));
}

TEST_F(DrawTest, ParticlesWithoutColoursAreWhiteCameraFacingQuads)
{
    // Camera looking down +x (right +z, up +y); one particle of radius 2,
    // size 0.5 at (0, 1, 2) with rotation angle 0 equals the plain corners.
    float* pfAngles = NiAllocArray<float>(1);
    pfAngles[0] = 0.0f;
    // The particle is drawn once without and once with rotation angles. With an angle of 0 both
    // must give the same corners.
    for (bool bAngles : {false, true})
    {
        auto* pkData = new NiParticlesData(1, DrawPoints({{0, 1, 2}}), nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
        // Radius 2 times size 0.5 gives a half-side of 1, so the corners lie at y 0 to 2 and z 1
        // to 3 around the centre (0, 1, 2).
        pkData->GetRadii()[0] = 2.0f;
        pkData->GetSizes()[0] = 0.5f;
        if (bAngles)
        {
            float* pf = NiAllocArray<float>(1);
            pf[0] = 0.0f;
            pkData->SetRotationAngles(pf);
        }
        NiPointer<NiParticles> spParticles = new NiParticles(pkData);
        m_spRenderer->Do_RenderPoints(spParticles);
        // The renderer leaves the packed record on the data as its renderer data, which is how the
        // vertices are read back.
        auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
        ASSERT_TRUE(pkRecord);
        NiDX9VBBlock* pkBlock = pkRecord->GetStream(0);
        ASSERT_TRUE(pkBlock && pkBlock->m_pkVB);
        void* pv = nullptr;
        // Four vertices of 36 bytes, that is 9 floats each. Position takes floats 0 to 2, the
        // colour word sits at float 6, and UV at floats 7 and 8; floats 3 to 5 are not checked.
        ASSERT_EQ(pkBlock->m_pkVB->Lock(pkBlock->m_uiOffset, 4 * 36, &pv, d3d9::D3DLOCK_READONLY),
                  d3d9::D3D_OK);
        const float afCorners[4][3] = {{0, 0, 1}, {0, 0, 3}, {0, 2, 3}, {0, 2, 1}};
        const float afUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int v = 0; v < 4; v++)
        {
            const float* pf = static_cast<const float*>(pv) + 9 * v;
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(pf[c], afCorners[v][c], 1e-5f)
                    << "vertex " << v << " angles " << bAngles;
            uint32_t uiColor = 0;
            std::memcpy(&uiColor, pf + 6, 4);
            // With no colours on the data every corner comes out as opaque white.
            EXPECT_EQ(uiColor, 0xFFFFFFFFu);
            EXPECT_EQ(pf[7], afUV[v][0]);
            EXPECT_EQ(pf[8], afUV[v][1]);
        }
        // The lock is read-only, and it is released before the next iteration packs fresh data.
        pkBlock->m_pkVB->Unlock();
    }
    NiFree(pfAngles);
}

TEST_F(DrawTest, BatchesDrawEveryEntryPerPassOrDropWhenThePreProcessRefuses)
{
    NiTriShapePtr spA = Triangle();
    NiTriShapePtr spB = Triangle();
    // Two passes over two entries: pre and update once for the batch, then every entry gets its
    // own xform and post inside each pass. That makes 2 × 2 = 4 draws.
    m_pkShader->m_uiPasses = 2;
    m_spRenderer->BeginBatch(m_spState, nullptr);
    m_spRenderer->BatchRenderShape(spA);
    m_spRenderer->BatchRenderShape(spB);
    m_spRenderer->EndBatch();
    EXPECT_EQ(Draws().size(), 4u);
    EXPECT_EQ(m_pkShader->m_kCalls,
              (std::vector<std::string>{"pre", "update", "pass0", "xform", "post", "xform", "post",
                                        "pass1", "xform", "post", "xform", "post", "end"}));

    m_pkShader->m_kCalls.clear();
    // A nonzero pre-process result stops the batch after "pre": no passes, no post-process, no
    // draws.
    m_pkShader->m_uiPreResult = 1;
    m_spRenderer->BeginBatch(m_spState, nullptr);
    m_spRenderer->BatchRenderShape(spA);
    m_spRenderer->EndBatch();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(m_pkShader->m_kCalls, (std::vector<std::string>{"pre"}));
    // The shader was let go with the entries: a later batch starts afresh.
    m_pkShader->m_uiPreResult = 0;
    m_spRenderer->BeginBatch(m_spState, nullptr);
    m_spRenderer->BatchRenderShape(spB);
    m_spRenderer->EndBatch();
    // One entry times the two passes still set = 2 draws.
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(DrawTest, SkinnedPartitionsDrawInOrderAndTooManyBonesAreSkipped)
{
    geomtest::SkinnedGrid kGrid = geomtest::MakeSkinnedGrid(3, 6, 2);
    NiNodePtr spRoot = new NiNode;
    std::vector<NiAVObject*> kBones;
    // One bone node per bone of the skin data, all children of the root, in the order the skin
    // instance reads them.
    for (uint32_t b = 0; b < kGrid.spSkin->GetBoneCount(); b++)
    {
        NiNode* pkBone = new NiNode;
        spRoot->AttachChild(pkBone);
        kBones.push_back(pkBone);
    }
    NiSkinInstancePtr spSkin = new NiSkinInstance(kGrid.spSkin, spRoot, kBones.data());
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    ASSERT_TRUE(spParts->MakePartitions(kGrid.spData, kGrid.spSkin, 3, 2, true));
    // At least two partitions are needed so that skipping one later still leaves draws to check.
    ASSERT_GE(spParts->GetPartitionCount(), 2u);
    spSkin->SetSkinPartition(spParts);
    NiTriShapePtr spShape = new NiTriShape(kGrid.spData);
    spShape->SetSkinInstance(spSkin);
    spRoot->AttachChild(spShape);
    // Updating the root gives the bones and the shape their world transforms before drawing.
    spRoot->Update(0.0f);

    // The partition-per-draw path is checked only with the hardware skinning cap set.
    ASSERT_TRUE(m_spRenderer->GetFlags() & NiRenderer::CAPS_HARDWARESKINNING);
    spShape->RenderImmediate(m_spRenderer);
    const uint32_t uiParts = spParts->GetPartitionCount();
    std::vector<std::string> kDraws = Draws();
    ASSERT_EQ(kDraws.size(), uiParts);
    for (uint32_t i = 0; i < uiParts; i++)
    {
        // Each draw's vertex count must equal that partition's own count, with min index 0 before
        // it and start index 0 after it.
        const std::string kVerts =
            ", 0, " + std::to_string(spParts->GetPartitions()[i].m_usVertices) + ", 0, ";
        EXPECT_NE(kDraws[i].find(kVerts), std::string::npos) << kDraws[i];
    }
    // Each partition had its own transform set-up.
    EXPECT_EQ(std::count(m_pkShader->m_kCalls.begin(), m_pkShader->m_kCalls.end(), "xform-part"),
              (long)uiParts);

    // A partition past the default shader's bone limit is skipped with a
    // message; the rest of the object is drawn.
    spParts->GetPartitions()[0].m_usBones = (uint16_t)(m_spRenderer->GetMaxBonesPerPartition() + 1);
    spShape->RenderImmediate(m_spRenderer);
    EXPECT_EQ(Draws().size(), uiParts - 1);
    EXPECT_TRUE(m_kLog.Contains("DrawSkinnedPrimitive> Cannot render partition with"));
}
} // namespace

// Geometry objects: materials and shader evaluation, drawing through the
// renderer, effect states of lines and particles, consistency, transforms,
// cloning, and the scene-file body with its material list and version gates.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiPointLight.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/core/geometry/GeometryTestUtil.h"
#include "tests/support/FakeMaterial.h"
#include "tests/support/FakeRenderer.h"

using namespace geomtest;
using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;
using vytest::FakeMaterial;
using vytest::FakeRenderer;

namespace
{
class GeometryObjects : public ::testing::Test
{
protected:
    void SetUp() override { NiGeometryStartup(); }
};

// Builds a fresh right triangle in the z = 0 plane with corners (0,0,0), (1,0,0) and (0,1,0) and
// indices 0, 1, 2; most tests below start from this shape.
NiTriShapePtr Triangle()
{
    return new NiTriShape(3, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr, nullptr, nullptr,
                          0, 0, 1, Indices({0, 1, 2}));
}
} // namespace

TEST_F(GeometryObjects, MaterialListRules)
{
    NiTriShapePtr spShape = Triangle();
    NiPointer<FakeMaterial> spA = new FakeMaterial("GeomTestA");
    NiPointer<FakeMaterial> spB = new FakeMaterial("GeomTestB");

    EXPECT_TRUE(spShape->ApplyMaterial(spA));
    // ApplyMaterial refuses a material already applied and refuses null, so neither call adds an
    // instance; it also never activates, so the count stays 1 with no active material.
    EXPECT_FALSE(spShape->ApplyMaterial(spA));
    EXPECT_FALSE(spShape->ApplyMaterial(nullptr));
    EXPECT_EQ(spShape->GetMaterialCount(), 1u);
    EXPECT_EQ(spShape->GetActiveMaterial(), nullptr);

    // ApplyAndSetActiveMaterial reuses the instance already made for spA rather than adding a
    // second, so the count stays 1 and spA becomes active.
    EXPECT_TRUE(spShape->ApplyAndSetActiveMaterial(spA));
    EXPECT_EQ(spShape->GetActiveMaterial(), spA);
    EXPECT_EQ(spShape->GetMaterialCount(), 1u);
    // A new material goes in as instance 1 and becomes active, and that instance keeps the extra
    // data 7 it was given.
    EXPECT_TRUE(spShape->ApplyAndSetActiveMaterial(spB, 7));
    EXPECT_EQ(spShape->GetActiveMaterialIndex(), 1);
    EXPECT_EQ(spShape->GetMaterialInstance(1)->GetMaterialExtraData(), 7u);

    NiPointer<FakeMaterial> spC = new FakeMaterial("GeomTestC");
    // Selecting a material that was never applied fails, and the next check shows it also leaves
    // no active material (index -1) instead of keeping spB.
    EXPECT_FALSE(spShape->SelectActiveMaterial(spC));
    EXPECT_EQ(spShape->GetActiveMaterialIndex(), -1);
    // Null is accepted here and only clears the active choice, so the index stays -1.
    EXPECT_TRUE(spShape->ApplyAndSetActiveMaterial(nullptr));
    EXPECT_EQ(spShape->GetActiveMaterialIndex(), -1);

    // By name through the registry.
    EXPECT_EQ(NiMaterial::GetMaterial(NiFixedString("GeomTestC")), spC);
    // The name form finds spC in the registry even though spC was never applied to this shape, and
    // both applies and activates it.
    EXPECT_TRUE(spShape->ApplyAndSetActiveMaterial(NiFixedString("GeomTestC")));
    EXPECT_EQ(spShape->GetActiveMaterial(), spC);
}

TEST_F(GeometryObjects, RegistryForgetsDestroyedMaterials)
{
    {
        NiPointer<FakeMaterial> spFirst = new FakeMaterial("GeomTestSame");
        NiPointer<FakeMaterial> spSecond = new FakeMaterial("GeomTestSame");
        // With two live materials under one name, the lookup returns the one made later.
        EXPECT_EQ(NiMaterial::GetMaterial(NiFixedString("GeomTestSame")), spSecond);
        // Dropping the earlier material does not remove the later one's entry.
        spFirst = nullptr;
        EXPECT_EQ(NiMaterial::GetMaterial(NiFixedString("GeomTestSame")), spSecond);
    }
    // Once both have been destroyed at the end of the scope, the name no longer resolves to
    // anything.
    EXPECT_EQ(NiMaterial::GetMaterial(NiFixedString("GeomTestSame")), nullptr);
    EXPECT_EQ(NiMaterial::GetMaterial(NiFixedString("")), nullptr);
}

TEST_F(GeometryObjects, ShadersAreMadeLazilyAndReevaluatedAfterAPropertyChange)
{
    NiTriShapePtr spShape = Triangle();
    NiPointer<FakeMaterial> spMaterial = new FakeMaterial("GeomTestShader");
    spShape->ApplyAndSetActiveMaterial(spMaterial, 5);
    spShape->SetDefaultMaterialNeedsUpdateFlag(false);

    // No shader exists before the first GetShader call.
    EXPECT_EQ(spShape->GetCachedShader(), nullptr);
    // The first call asks the material for a shader, passing the instance's extra data 5, and sets
    // that shader up once. Later calls return the cached shader without making another.
    NiShader* pkShader = spShape->GetShader();
    ASSERT_TRUE(pkShader);
    EXPECT_EQ(spMaterial->m_uiShadersMade, 1u);
    EXPECT_EQ(spMaterial->m_uiLastExtraData, 5u);
    EXPECT_EQ(spMaterial->m_spLastShader->m_uiSetups, 1u);
    EXPECT_EQ(spShape->GetCachedShader(), pkShader);
    EXPECT_EQ(spShape->GetShader(), pkShader);
    EXPECT_EQ(spMaterial->m_uiShadersMade, 1u);

    // A property change marks every instance; the material then decides.
    spMaterial->m_bShadersCurrent = false;
    // UpdateProperties drops the cached shader. With m_bShadersCurrent false the fake material
    // treats its shaders as stale, so the next GetShader makes a second, different one.
    spShape->UpdateProperties();
    EXPECT_EQ(spShape->GetCachedShader(), nullptr);
    NiShader* pkNew = spShape->GetShader();
    EXPECT_EQ(spMaterial->m_uiShadersMade, 2u);
    EXPECT_NE(pkNew, pkShader);

    // A material that makes nothing leaves the state for the next try.
    spMaterial->m_bRefuse = true;
    spShape->SetMaterialNeedsUpdate(true);
    // With the material refusing, the shader asked for after the update request comes back null.
    EXPECT_EQ(spShape->GetShader(), nullptr);
}

TEST_F(GeometryObjects, RenderImmediateHandsTheKindToTheRenderer)
{
    FakeRenderer kRenderer;
    NiTriShapePtr spShape = Triangle();
    // UpdateProperties gives the shape its property state, and the first draw hands that same
    // state to the renderer.
    spShape->UpdateProperties();
    spShape->RenderImmediate(&kRenderer);
    // Each geometry kind reaches the renderer under its own kind name: strips, lines, and
    // particles as "points".
    NiTriStripsPtr spStrips = new NiTriStrips(new NiTriStripsData);
    spStrips->RenderImmediate(&kRenderer);
    NiLinesPtr spLines = new NiLines(2, new NiPoint3[2], nullptr, nullptr, 0, 0, nullptr);
    spLines->RenderImmediate(&kRenderer);
    NiParticlesPtr spParticles = new NiParticles(new NiParticlesData);
    spParticles->RenderImmediate(&kRenderer);
    // Batch rendering records the same kind as immediate rendering, giving five draws in call
    // order.
    kRenderer.BatchRenderShape(spShape);

    ASSERT_EQ(kRenderer.m_kDraws.size(), 5u);
    EXPECT_EQ(kRenderer.m_kDraws[0].kKind, "shape");
    EXPECT_EQ(kRenderer.m_kDraws[0].pkProperties, spShape->GetPropertyState());
    EXPECT_EQ(kRenderer.m_kDraws[1].kKind, "strips");
    EXPECT_EQ(kRenderer.m_kDraws[2].kKind, "lines");
    EXPECT_EQ(kRenderer.m_kDraws[3].kKind, "points");
    EXPECT_EQ(kRenderer.m_kDraws[4].kKind, "shape");
}

TEST_F(GeometryObjects, LinesAndParticlesKeepOnlyLights)
{
    NiPointer<NiPointLight> spLight = new NiPointLight;
    NiPointer<NiTextureEffect> spFog = new NiTextureEffect;
    spFog->SetTextureType(NiTextureEffect::FOG_MAP);
    NiDynamicEffectStatePtr spState = new NiDynamicEffectState;
    spState->AddEffect(spLight);
    spState->AddEffect(spFog);
    // The fog-map texture type is what makes the state report the texture effect as its fog map,
    // alongside the light.
    ASSERT_EQ(spState->GetFogMap(), spFog);

    NiParticlesPtr spParticles = new NiParticles(new NiParticlesData);
    // Particles keep a state of their own holding only the light: no fog map and a light list of
    // one.
    spParticles->UpdateEffectsDownward(spState);
    ASSERT_TRUE(spParticles->GetEffectState());
    EXPECT_EQ(spParticles->GetEffectState()->GetFogMap(), nullptr);
    EXPECT_EQ(spParticles->GetEffectState()->GetLightList().size(), 1u);
    // A null incoming state leaves the particles with no effect state at all.
    spParticles->UpdateEffectsDownward(nullptr);
    EXPECT_EQ(spParticles->GetEffectState(), nullptr);

    NiTriShapePtr spShape = Triangle();
    // A triangle shape keeps the incoming state object itself, fog map included.
    spShape->UpdateEffectsDownward(spState);
    EXPECT_EQ(spShape->GetEffectState(), spState);
}

TEST_F(GeometryObjects, ConsistencyFollowsControllersSkinAndRenderer)
{
    NiTriShapePtr spShape = Triangle();
    // For an unskinned triangle shape, passing false still yields STATIC data.
    spShape->SetConsistency(false);
    EXPECT_EQ(spShape->GetModelData()->GetConsistency(), NiGeometryData::STATIC);

    NiParticlesPtr spParticles = new NiParticles(new NiParticlesData);
    // For particles, false yields VOLATILE.
    spParticles->SetConsistency(false);
    EXPECT_EQ(spParticles->GetModelData()->GetConsistency(), NiGeometryData::VOLATILE);

    // Skinned without partitions: volatile; with partitions, static only
    // when the device skins or the caller forces it.
    NiSkinDataPtr spSkinData = new NiSkinData(0, nullptr, NiTransform());
    // A skin with zero bones and, for now, no partition.
    NiSkinInstancePtr spSkin = new NiSkinInstance(spSkinData, nullptr, nullptr);
    spShape->SetSkinInstance(spSkin);
    // Skinned but without partitions, the data is VOLATILE even when true is passed.
    spShape->SetConsistency(true);
    EXPECT_EQ(spShape->GetModelData()->GetConsistency(), NiGeometryData::VOLATILE);
    spSkin->SetSkinPartition(new NiSkinPartition);
    FakeRenderer kRenderer;
    spShape->SetConsistency(false);
    // From here the renderer's capability flags decide. With none set, false gives VOLATILE and
    // true gives STATIC. Once CAPS_HARDWARESKINNING is set, false also gives STATIC.
    EXPECT_EQ(spShape->GetModelData()->GetConsistency(), NiGeometryData::VOLATILE);
    spShape->SetConsistency(true);
    EXPECT_EQ(spShape->GetModelData()->GetConsistency(), NiGeometryData::STATIC);
    kRenderer.m_uiFlags = NiRenderer::CAPS_HARDWARESKINNING;
    spShape->SetConsistency(false);
    EXPECT_EQ(spShape->GetModelData()->GetConsistency(), NiGeometryData::STATIC);
}

TEST_F(GeometryObjects, NullModelDataIsHarmless)
{
    // A default-constructed shape has no model data. Each call below must cope with that:
    // GetTriangle reports failure, and a deep copy of the empty shape still compares equal to it.
    NiTriShapePtr spShape = new NiTriShape;
    FakeRenderer kRenderer;
    spShape->Update(0.0f);
    spShape->CalculateNormals();
    spShape->SetConsistency(false);
    spShape->ApplyTransform(NiMatrix3::IDENTITY, NiPoint3(1, 2, 3), true);
    spShape->PurgeRendererData(&kRenderer);
    NiPoint3 *p0, *p1, *p2;
    EXPECT_FALSE(spShape->GetTriangle(0, p0, p1, p2));
    NiObjectPtr spCopy = spShape->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_TRUE(spCopy->IsEqual(spShape));
}

TEST_F(GeometryObjects, ApplyTransformMovesVerticesAndTheBound)
{
    NiTriShapePtr spShape = Triangle();
    NiMatrix3 kRot;
    kRot.MakeZRotation(1.5707964f);
    // The expected point is computed with the same matrix, so the check holds whichever way
    // MakeZRotation turns about z.
    spShape->ApplyTransform(kRot, NiPoint3(10, 0, 0), false);
    const NiPoint3* pkV = spShape->GetModelData()->GetVertices();
    NiPoint3 kExpected = kRot * NiPoint3(1, 0, 0) + NiPoint3(10, 0, 0);
    EXPECT_NEAR(pkV[1].x, kExpected.x, 1e-5);
    EXPECT_NEAR(pkV[1].y, kExpected.y, 1e-5);
    const NiBound& kBound = spShape->GetModelData()->GetBound();
    // Every moved vertex must lie inside the model bound, with 1e-5 slack. This shows the bound
    // was recomputed to follow the moved vertices.
    for (int i = 0; i < 3; i++)
    {
        NiPoint3 kD = pkV[i] - kBound.GetCenter();
        EXPECT_LE(std::sqrt(kD.x * kD.x + kD.y * kD.y + kD.z * kD.z), kBound.GetRadius() + 1e-5f);
    }
}

TEST_F(GeometryObjects, ClonesShareDataAndKeepMaterials)
{
    NiTriShapePtr spShape = Triangle();
    NiPointer<FakeMaterial> spA = new FakeMaterial("GeomTestCloneA");
    NiPointer<FakeMaterial> spB = new FakeMaterial("GeomTestCloneB");
    // Instance 0 is spA with extra data 3, applied but not active. Instance 1 is spB, made active.
    spShape->ApplyMaterial(spA, 3);
    spShape->ApplyAndSetActiveMaterial(spB);
    NiObjectPtr spClone = spShape->Clone();
    // The clone shares the same model data object and copies both instances, the active choice and
    // the extra data.
    NiTriShape* pkClone = NiDynamicCast(NiTriShape, spClone.data());
    ASSERT_TRUE(pkClone);
    EXPECT_EQ(pkClone->GetModelData(), spShape->GetModelData());
    EXPECT_EQ(pkClone->GetMaterialCount(), 2u);
    EXPECT_EQ(pkClone->GetActiveMaterial(), spB);
    EXPECT_EQ(pkClone->GetMaterialInstance(0)->GetMaterialExtraData(), 3u);
    EXPECT_TRUE(pkClone->IsEqual(spShape));
}

namespace
{
// The geometry part of a body after the scene-object part.
Bytes GeometryBody(NifBuilder& kFile, uint32_t uiData, uint32_t uiSkin,
                   const std::vector<std::string>& kMaterials, int32_t iActive)
{
    Bytes b = kFile.Body();
    if (kFile.version < V(10, 1, 0, 114))
        b.U32(0);
    kFile.Name(b, "shape");
    b.U32(0).U32(0xFFFFFFFF).U16(0x0010);
    b.F32(0).F32(0).F32(0);
    // Positions 0, 4 and 8 of the nine floats are set to 1 and the rest to 0, which writes an
    // identity matrix.
    for (int i = 0; i < 9; i++)
        b.F32(i % 4 == 0 ? 1.0f : 0.0f);
    b.F32(1.0f).U32(0).U32(0xFFFFFFFF);
    // Callers link the data to object 1, the NiTriShapeData added second, and pass 0xFFFFFFFF as
    // the skin link.
    b.U32(uiData).U32(uiSkin);
    if (kFile.version < V(20, 2, 0, 5))
    {
        b.U8(kMaterials.empty() ? 0 : 1);
        if (!kMaterials.empty())
        {
            kFile.Name(b, kMaterials[0]);
            b.U32(9);
        }
        return b;
    }
    b.U32((uint32_t)kMaterials.size());
    for (const std::string& k : kMaterials)
    {
        b.U32(kFile.String(k));
        b.U32(9);
    }
    b.I32(iActive);
    if (kFile.version >= V(20, 2, 0, 7))
        b.U8(0);
    return b;
}

Bytes TriangleData(NifBuilder& kFile)
{
    Bytes b = DataBody(kFile, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // After the vertex part come the index fields for the single triangle 0, 1, 2, closed by a
    // zero 16-bit field.
    b.U16(1).U32(3).U8(1).U16(0).U16(1).U16(2).U16(0);
    return b;
}
} // namespace

TEST_F(GeometryObjects, FilesOfEveryVersionLoadAndRoundTrip)
{
    NiPointer<FakeMaterial> spMaterial = new FakeMaterial("GeomTestFileMat");
    for (uint32_t uiVersion : {V(10, 1, 0, 101), V(10, 1, 0, 114), V(10, 3, 0, 5), V(10, 3, 0, 7),
                               V(20, 2, 0, 5), V(20, 2, 0, 7)})
    {
        NifBuilder kFile;
        kFile.version = uiVersion;
        kFile.Add("NiTriShape", GeometryBody(kFile, 1, 0xFFFFFFFF, {"GeomTestFileMat"}, 0));
        kFile.Add("NiTriShapeData", TriangleData(kFile));
        kFile.top = {0};
        NiStream kStream;
        ASSERT_TRUE(LoadFile(kStream, kFile))
            << std::hex << uiVersion << " " << kStream.GetLastErrorMessage();
        NiTriShape* pkShape = NiDynamicCast(NiTriShape, kStream.GetObjectAt(0));
        ASSERT_TRUE(pkShape);
        ASSERT_TRUE(pkShape->GetModelData());
        // Every version resolves the stored name to the registered FakeMaterial, active at index 0
        // with extra data 9.
        EXPECT_EQ(pkShape->GetActiveMaterial(), spMaterial) << std::hex << uiVersion;
        EXPECT_EQ(pkShape->GetMaterialInstance(0)->GetMaterialExtraData(), 9u);
        EXPECT_EQ(pkShape->GetDefaultMaterialNeedsUpdateFlag(), uiVersion < V(20, 2, 0, 7));
        NiObjectPtr spCopy = pkShape->CreateDeepCopy();
        ASSERT_TRUE(spCopy);
        EXPECT_TRUE(spCopy->IsEqual(pkShape));
    }
}

TEST_F(GeometryObjects, NoMaterialsGetTheRenderersDefault)
{
    FakeRenderer kRenderer;
    NiPointer<FakeMaterial> spDefault = new FakeMaterial("GeomTestDefault");
    kRenderer.SetDefaultMaterial(spDefault);
    NifBuilder kFile;
    kFile.version = V(20, 2, 0, 5);
    // An empty list with active index 4 still loads. The shape takes the renderer's default as its
    // active material with the update flag set, and the default is reset to null afterwards.
    kFile.Add("NiTriShape", GeometryBody(kFile, 1, 0xFFFFFFFF, {}, 4));
    kFile.Add("NiTriShapeData", TriangleData(kFile));
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile));
    NiTriShape* pkShape = NiDynamicCast(NiTriShape, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkShape);
    EXPECT_EQ(pkShape->GetActiveMaterial(), spDefault);
    EXPECT_TRUE(pkShape->GetDefaultMaterialNeedsUpdateFlag());
    kRenderer.SetDefaultMaterial(nullptr);
}

TEST_F(GeometryObjects, DataOfTheWrongKindLoadsAsNone)
{
    NifBuilder kFile;
    // A strips object linked to triangle-shape data loads without error but keeps no model data,
    // and Update must still run on it.
    kFile.Add("NiTriStrips", GeometryBody(kFile, 1, 0xFFFFFFFF, {}, -1));
    kFile.Add("NiTriShapeData", TriangleData(kFile));
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile));
    NiTriStrips* pkStrips = NiDynamicCast(NiTriStrips, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkStrips);
    EXPECT_EQ(pkStrips->GetModelData(), nullptr);
    pkStrips->Update(0.0f);
}

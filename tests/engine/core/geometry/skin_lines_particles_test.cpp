// Skinning (deformation, bounds, cloning, files), lines and particles data,
// and additional geometry data.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiLinesData.h"
#include "engine/core/geometry/NiParticlesData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "tests/engine/core/geometry/GeometryTestUtil.h"

using namespace geomtest;
using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
// The fixture is shared by every test in this file, including the lines, particles and
// additional-data tests, which use only its startup calls.
class Skinning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skinned copies carry their bones, which are scene nodes.
        NiSceneGraphStartup();
        // Both startups run before each test, so the cloning, deep-copy and file-loading tests
        // below all run with the scene and geometry systems started.
        NiGeometryStartup();
    }
};

// Two bones under a root: bone weights split each vertex.
struct SkinnedModel
{
    // The root is the skin's root parent and both bones hang under it. Their world transforms
    // therefore include the root's offset of (1,0,0), which the deform reference cancels with the
    // root's inverse.
    NiNodePtr spRoot = new NiNode;
    NiNodePtr spBone0 = new NiNode;
    NiNodePtr spBone1 = new NiNode;
    // spData holds the per-bone weights and bounds; spSkin binds that data to the root and to the
    // two bones, in index order.
    NiSkinDataPtr spData;
    NiSkinInstancePtr spSkin;

    SkinnedModel()
    {
        spRoot->AttachChild(spBone0);
        spRoot->AttachChild(spBone1);
        spBone0->SetName("b0");
        // Bone 1 is at y=2, turned 0.5 radians about x and scaled by 1.5, so its matrix differs
        // from bone 0's in translation, rotation and scale.
        spBone1->SetTranslate(0, 2, 0);
        NiMatrix3 kRot;
        kRot.MakeXRotation(0.5f);
        spBone1->SetRotate(kRot);
        spBone1->SetScale(1.5f);
        spRoot->SetTranslate(1, 0, 0);
        // Update(0) fills in the world transforms that the deform reference and the bound tests
        // read.
        spRoot->Update(0.0f);

        NiSkinData::BoneData* pkBones = new NiSkinData::BoneData[2];
        pkBones[0].m_kBound = NiBound(NiPoint3(0, 0, 0), 1.0f);
        pkBones[1].m_kBound = NiBound(NiPoint3(0, 0, 0), 2.0f);
        // Bone 1's skin-to-bone transform translates by (0,-2,0). It is the last factor of the
        // reference matrix built in the deform test.
        pkBones[1].m_kSkinToBone.m_Translate = NiPoint3(0, -2, 0);
        // Bone 0 weighs vertex 0 fully and vertex 1 at 0.25, and bone 1 adds 0.75 to vertex 1, so
        // vertex 1's weights sum to 1. The entry for vertex 7 lies past the three vertices the
        // tests deform, and the expected results give it no effect.
        pkBones[0].m_usVerts = 3;
        pkBones[0].m_pkBoneVertData =
            new NiSkinData::BoneVertData[3]{{0, 1.0f}, {1, 0.25f}, {7, 1.0f}};
        pkBones[1].m_usVerts = 2;
        pkBones[1].m_pkBoneVertData = new NiSkinData::BoneVertData[2]{{1, 0.75f}, {2, 1.0f}};
        // The bone count of 2 must match the BoneData array, which is handed to NiSkinData
        // together with an identity transform.
        spData = new NiSkinData(2, pkBones, NiTransform());
        NiAVObject* apkBones[2] = {spBone0, spBone1};
        // The bone array is read in the same order as the BoneData entries: index 0 is b0 and
        // index 1 is the rotated, scaled bone.
        spSkin = new NiSkinInstance(spData, spRoot, apkBones);
    }
};
} // namespace

TEST_F(Skinning, DeformMatchesADoublePrecisionReference)
{
    SkinnedModel k;
    NiPoint3 akSrc[3] = {{0, 0, 0}, {1, 2, 3}, {-1, 0.5f, 2}};
    NiPoint3 akNrm[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    NiPoint3 akDst[3], akDstN[3];
    // A stride of sizeof(NiPoint3) means the source and destination arrays are tightly packed.
    k.spSkin->Deform(akSrc, akNrm, 3, akDst, akDstN, nullptr, nullptr, sizeof(NiPoint3));

    // Reference: each bone's matrix in double precision.
    auto Apply = [&](int iBone, const NiPoint3& p, bool bPoint, double* pdOut, double dW)
    {
        NiTransform kRootInv;
        k.spRoot->GetWorldTransform().Invert(kRootInv);
        NiAVObject* pkBone = iBone ? (NiAVObject*)k.spBone1 : (NiAVObject*)k.spBone0;
        // The matrix is root inverse × bone world × skin-to-bone, so the result is in the root's
        // space. Without the inverse, every point would carry the root's +1 in x.
        NiTransform kM =
            kRootInv * pkBone->GetWorldTransform() * k.spData->GetBoneData()[iBone].m_kSkinToBone;
        for (int r = 0; r < 3; r++)
        {
            double d = 0;
            for (int c = 0; c < 3; c++)
                d += (double)kM.m_Rotate.GetEntry(r, c) * kM.m_fScale * (&p.x)[c];
            if (bPoint)
                d += (&kM.m_Translate.x)[r];
            // Each bone's contribution is scaled by its weight and accumulated, so a vertex with
            // two bones gets a weighted sum.
            pdOut[r] += dW * d;
        }
    };
    double aadP[3][3] = {}, aadN[3][3] = {};
    Apply(0, akSrc[0], true, aadP[0], 1.0);
    // Vertex 1 is blended 0.25 from bone 0 and 0.75 from bone 1, matching the weights in
    // SkinnedModel; vertex 2 comes wholly from bone 1.
    Apply(0, akSrc[1], true, aadP[1], 0.25);
    Apply(1, akSrc[1], true, aadP[1], 0.75);
    Apply(1, akSrc[2], true, aadP[2], 1.0);
    Apply(0, akNrm[0], false, aadN[0], 1.0);
    Apply(0, akNrm[1], false, aadN[1], 0.25);
    Apply(1, akNrm[1], false, aadN[1], 0.75);
    Apply(1, akNrm[2], false, aadN[2], 1.0);
    for (int v = 0; v < 3; v++)
    {
        // The reference normal is divided by its length before comparison, so the deformed normals
        // are expected to be unit length. They get a looser 5e-3 tolerance than the 1e-5 used for
        // points.
        double l =
            std::sqrt(aadN[v][0] * aadN[v][0] + aadN[v][1] * aadN[v][1] + aadN[v][2] * aadN[v][2]);
        for (int c = 0; c < 3; c++)
        {
            EXPECT_NEAR((&akDst[v].x)[c], aadP[v][c], 1e-5) << v << "," << c;
            EXPECT_NEAR((&akDstN[v].x)[c], aadN[v][c] / l, 5e-3) << v << "," << c;
        }
    }
}

TEST_F(Skinning, FreedWeightsAndMissingBonesAreSkipped)
{
    SkinnedModel k;
    // With bone 1 cleared, vertex 2 has no live bone and stays at the origin, so a missing bone
    // adds nothing rather than failing.
    k.spSkin->SetBone(1, nullptr);
    NiPoint3 akSrc[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    NiPoint3 akDst[3];
    k.spSkin->Deform(akSrc, nullptr, 3, akDst, nullptr, nullptr, nullptr, sizeof(NiPoint3));
    EXPECT_EQ(akDst[2], NiPoint3(0, 0, 0));

    // After freeing, the count of 3 stays, but the next Deform leaves vertex 0 at the origin, so
    // the freed weights are no longer applied.
    k.spData->FreeVertexWeights();
    EXPECT_EQ(k.spData->GetBoneData()[0].m_usVerts, 3);
    k.spSkin->Deform(akSrc, nullptr, 3, akDst, nullptr, nullptr, nullptr, sizeof(NiPoint3));
    EXPECT_EQ(akDst[0], NiPoint3(0, 0, 0));
    // Deep-copying skin data whose weights were freed must still succeed.
    NiObjectPtr spCopy = k.spData->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
}

TEST_F(Skinning, ModelBoundOfBonesAndOfNoBones)
{
    SkinnedModel k;
    NiBound kBound;
    k.spSkin->UpdateModelBound(kBound);
    EXPECT_NEAR(kBound.GetRadius(), 1.0f, 1e-5); // bone 1 is not selectively updated
    k.spBone1->SetSelectiveUpdate(true);
    k.spSkin->UpdateModelBound(kBound);
    // Bone 1's bound (radius 2, scaled 1.5) now holds bone 0's.
    EXPECT_NEAR(kBound.GetRadius(), 3.0f, 1e-5);
    // The centre y=2 is bone 1's position, and bone 0's unit sphere at the origin touches the
    // merged sphere from inside (2 + 1 = 3), so the radius stays 3.
    EXPECT_NEAR(kBound.GetCenter().y, 2.0f, 1e-5);

    // Empty skin data with no root and no bones yields a zero-radius bound rather than failing.
    NiSkinInstancePtr spEmpty = new NiSkinInstance(new NiSkinData, nullptr, nullptr);
    spEmpty->UpdateModelBound(kBound);
    EXPECT_EQ(kBound.GetRadius(), 0.0f);
}

TEST_F(Skinning, ClonedModelsMapBonesAndShareData)
{
    SkinnedModel k;
    NiTriShapePtr spShape =
        new NiTriShape(3, new NiPoint3[3], nullptr, nullptr, nullptr, 0, 0, 1, Indices({0, 1, 2}));
    spShape->SetSkinInstance(k.spSkin);
    // The shape is the root's third child, at index 2, after the two bones; the lookups in the
    // clone rely on that order.
    k.spRoot->AttachChild(spShape);
    NiObjectPtr spClone = k.spRoot->Clone();
    NiNode* pkRoot = NiDynamicCast(NiNode, spClone.data());
    ASSERT_TRUE(pkRoot);
    NiTriShape* pkShape = NiDynamicCast(NiTriShape, pkRoot->GetAt(2));
    ASSERT_TRUE(pkShape && pkShape->GetSkinInstance());
    NiSkinInstance* pkSkin = pkShape->GetSkinInstance();
    // The clone gets its own skin instance, but that instance shares the same skin data. Its root
    // and bones point at the cloned nodes at the same child positions.
    EXPECT_NE(pkSkin, k.spSkin.data());
    EXPECT_EQ(pkSkin->GetSkinData(), k.spData.data());
    EXPECT_EQ(pkSkin->GetRootParent(), pkRoot);
    EXPECT_EQ(pkSkin->GetBone(0), pkRoot->GetAt(0));
    EXPECT_EQ(pkSkin->GetBone(1), pkRoot->GetAt(1));
}

TEST_F(Skinning, SkinnedSceneRoundTripsAndOldFilesMoveThePartition)
{
    SkinnedModel k;
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    NiSkinPartition::Partition* pkParts = new NiSkinPartition::Partition[1];
    pkParts[0].m_usVertices = 3;
    pkParts[0].m_usTriangles = 1;
    pkParts[0].m_usBones = 2;
    // With two bones per vertex and three vertices, the partition needs 3 × 2 = 6 weights, which
    // matches the array below.
    pkParts[0].m_usBonesPerVertex = 2;
    pkParts[0].m_pusBones = Indices({0, 1});
    pkParts[0].m_pusVertexMap = Indices({0, 1, 2});
    pkParts[0].m_pusTriList = Indices({0, 1, 2});
    pkParts[0].m_pfWeights = NiAllocArray<float>(6);
    std::fill(pkParts[0].m_pfWeights, pkParts[0].m_pfWeights + 6, 0.5f);
    spPartition->SetPartitions(pkParts, 1);
    k.spSkin->SetSkinPartition(spPartition);
    NiTriShapePtr spShape =
        new NiTriShape(3, new NiPoint3[3], nullptr, nullptr, nullptr, 0, 0, 1, Indices({0, 1, 2}));
    spShape->SetSkinInstance(k.spSkin);
    k.spRoot->AttachChild(spShape);
    NiObjectPtr spCopy = k.spRoot->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    // The deep copy, which passes through a stream, must compare equal to the original, partition
    // included.
    EXPECT_TRUE(spCopy->IsEqual(k.spRoot));

    // A file older than 10.1.0.101: the skin data names the partition.
    NifBuilder kFile;
    kFile.version = V(10, 1, 0, 0);
    Bytes kSkin = kFile.Body();
    kSkin.U32(0).U32(1).U32(0xFFFFFFFF).U32(0); // group, data, root, no bones
    Bytes kData = kFile.Body();
    kData.U32(0);
    // i % 4 == 0 is true for 0, 4 and 8, the diagonal of a row-major 3×3, so these nine floats
    // form an identity rotation.
    for (int i = 0; i < 9; i++)
        kData.F32(i % 4 == 0 ? 1.0f : 0.0f);
    kData.F32(0).F32(0).F32(0).F32(1).U32(0).U32(2).U8(0);
    Bytes kPart = kFile.Body();
    kPart.U32(0).U32(1).U16(3).U16(1).U16(1).U16(0).U16(1).U16(0);
    kPart.U8(0).U8(0).U8(1).U16(0).U16(1).U16(2).U8(0);
    kFile.Add("NiSkinInstance", kSkin);
    kFile.Add("NiSkinData", kData);
    kFile.Add("NiSkinPartition", kPart);
    // The skin instance, block 0, is the file's only top object; the data and the partition are
    // reached through it.
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile)) << kStream.GetLastErrorMessage();
    NiSkinInstance* pkSkin = NiDynamicCast(NiSkinInstance, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkSkin && pkSkin->GetSkinPartition());
    // After loading, the partition belongs to the skin instance and the skin data no longer holds
    // it.
    EXPECT_EQ(pkSkin->GetSkinData()->GetSkinPartition(), nullptr);
    EXPECT_EQ(pkSkin->GetSkinPartition()->GetPartitions()[0].m_usVertices, 3);
}

TEST_F(Skinning, PartitionsWithBadIndicesOrPaletteFail)
{
    // Case 0 ends its triangle with index 3 instead of 2, case 1 adds a palette entry, and case 2
    // stores a four-index strip. Only case 2 is expected to load.
    for (int iCase = 0; iCase < 3; iCase++)
    {
        NifBuilder kFile;
        Bytes b = kFile.Body();
        b.U32(1).U16(3).U16(1).U16(1).U16(iCase == 2 ? 1 : 0).U16(1).U16(0);
        b.U8(0).U8(0);
        if (iCase == 2)
            b.U16(4); // strip of four indices
        b.U8(1);
        if (iCase == 2)
            b.U16(0).U16(1).U16(2).U16(1);
        else
            b.U16(0).U16(1).U16(iCase == 0 ? 3 : 2);
        b.U8(iCase == 1 ? 1 : 0);
        if (iCase == 1)
            b.U8(0).U8(1).U8(0); // palette entry 1 with one bone
        kFile.Add("NiSkinPartition", b);
        kFile.top = {0};
        NiStream kStream;
        bool bLoaded = LoadFile(kStream, kFile);
        EXPECT_EQ(bLoaded, iCase == 2) << iCase << " " << kStream.GetLastErrorMessage();
        if (iCase == 2 && bLoaded)
        {
            NiSkinPartition* pk = NiDynamicCast(NiSkinPartition, kStream.GetObjectAt(0));
            ASSERT_TRUE(pk);
            // The loaded strip reports four indices, the count written for it.
            EXPECT_EQ(pk->GetPartitions()[0].GetIndexCount(), 4u);
        }
    }
}

TEST_F(Skinning, InstanceBonesFollowTheSkinDataCount)
{
    SkinnedModel k;
    NifBuilder kFile;
    NiObjectPtr spCopy = k.spSkin->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    NiSkinInstance* pkCopy = static_cast<NiSkinInstance*>(spCopy.data());
    // The copy's bone count of 2 follows from the skin data's bone count, since its bone pointers
    // are not carried over.
    EXPECT_EQ(pkCopy->GetBoneCount(), 2u);
    EXPECT_TRUE(pkCopy->IsEqual(k.spSkin));
}

// The skin instance does not own its bones or root: when they go (a file's
// only holder of a bone was the stream), it forgets them instead of reading
// freed memory on the next bound or deformation.
TEST_F(Skinning, BonesAndRootThatGoAreForgotten)
{
    SkinnedModel k;
    // A deep copy's bones came from the copying stream, which let them go.
    NiObjectPtr spDeep = k.spSkin->CreateDeepCopy();
    ASSERT_TRUE(spDeep);
    EXPECT_EQ(static_cast<NiSkinInstance*>(spDeep.data())->GetBone(0), nullptr);
    EXPECT_EQ(static_cast<NiSkinInstance*>(spDeep.data())->GetRootParent(), nullptr);

    // Clone, unlike the deep copy, keeps pointers to the same bone nodes.
    NiObjectPtr spCopy = k.spSkin->Clone();
    NiSkinInstance* pkCopy = static_cast<NiSkinInstance*>(spCopy.data());
    ASSERT_EQ(pkCopy->GetBone(1), k.spBone1);

    // Detaching bone 1 and dropping the last pointer to it clears bone 1 in both the original and
    // the clone, while bone 0 stays.
    k.spRoot->DetachChild(k.spBone1);
    k.spBone1 = nullptr;
    for (NiSkinInstance* pkSkin : {k.spSkin.data(), pkCopy})
    {
        EXPECT_EQ(pkSkin->GetBone(1), nullptr);
        EXPECT_EQ(pkSkin->GetBone(0), k.spBone0);
    }
    // With only bone 0 left and selectively updated, the bound is bone 0's radius-1 sphere alone.
    k.spBone0->SetSelectiveUpdate(true);
    NiBound kBound;
    k.spSkin->UpdateModelBound(kBound);
    EXPECT_NEAR(kBound.GetRadius(), 1.0f, 1e-5);

    k.spBone0 = nullptr;
    // Once bone 0 and the root go as well, both instances forget them, and the bound falls back to
    // radius 0, as for an empty instance.
    k.spRoot = nullptr;
    for (NiSkinInstance* pkSkin : {k.spSkin.data(), pkCopy})
    {
        EXPECT_EQ(pkSkin->GetRootParent(), nullptr);
        EXPECT_EQ(pkSkin->GetBone(0), nullptr);
    }
    k.spSkin->UpdateModelBound(kBound);
    EXPECT_EQ(kBound.GetRadius(), 0.0f);

    // A skin instance that goes first leaves no link behind.
    NiNodePtr spBone = new NiNode;
    {
        NiAVObject* apkBones[2] = {spBone, spBone};
        NiSkinInstancePtr spSkin = new NiSkinInstance(k.spData, spBone, apkBones);
        // One node used as the root and in both bone slots is counted once per reference, three in
        // all. The count drops to 0 when the instance is destroyed at the end of the scope.
        EXPECT_EQ(NiObjectLink::GetCount(spBone), 3u);
    }
    EXPECT_EQ(NiObjectLink::GetCount(spBone), 0u);
}

// ---- Lines and particles ----

TEST_F(Skinning, LinesDefaultFlagsJoinPairs)
{
    // No flags are passed, so the defaults apply: 1,0,1,0,1,0 joins points 0-1, 2-3 and 4-5 and
    // leaves the pairs unconnected.
    NiLinesDataPtr spLines = new NiLinesData(6, new NiPoint3[6], nullptr, nullptr, 0, 0, nullptr);
    const uint8_t aucExpected[6] = {1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(spLines->GetFlags()[i], aucExpected[i]);
    NiObjectPtr spCopy = spLines->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_TRUE(spCopy->IsEqual(spLines));
}

TEST_F(Skinning, ParticleRemovalAndActiveCount)
{
    NiParticlesDataPtr spData = new NiParticlesData(3, Points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    // Particle data is expected to start VOLATILE.
    EXPECT_EQ(spData->GetConsistency(), NiGeometryData::VOLATILE);
    spData->GetRadii()[2] = 7.0f;
    // Removing particle 0 moves the last active particle (index 2) into its slot, together with
    // its radius of 7, and lowers the active count from 3 to 2.
    spData->RemoveParticle(0);
    EXPECT_EQ(spData->GetActiveVertexCount(), 2);
    EXPECT_EQ(spData->GetVertices()[0], NiPoint3(2, 2, 2));
    EXPECT_EQ(spData->GetRadii()[0], 7.0f);
    // Index 1 is now the last active particle, so removing it only lowers the count and leaves
    // slot 0 as it was.
    spData->RemoveParticle(1);
    EXPECT_EQ(spData->GetActiveVertexCount(), 1);
    EXPECT_EQ(spData->GetVertices()[0], NiPoint3(2, 2, 2));

    NiParticlesDataPtr spMany =
        new NiParticlesData(100, new NiPoint3[100], nullptr, nullptr, nullptr, nullptr, nullptr);
    // A count past the 100 particles is clamped to 100.
    spMany->SetActiveVertexCount(500);
    EXPECT_EQ(spMany->GetActiveVertexCount(), 100);
    NiObjectPtr spCopy = spMany->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_TRUE(spCopy->IsEqual(spMany));
}

TEST_F(Skinning, OldParticleFilesTurnQuaternionsIntoAnglesAndAxes)
{
    NifBuilder kFile;
    kFile.version = V(10, 2, 0, 0);
    Bytes b = DataBody(kFile, {{0, 0, 0}, {1, 0, 0}});
    b.U8(0);  // no radii
    b.U16(9); // active count beyond the particles
    b.U8(0);  // no sizes
    b.U8(1);  // rotations
    // The expectations read each quaternion w first. (1,0,0,0) gives angle 0 with a zero axis.
    // (0,0,0,2) has w 0, so its angle is 2·acos(0) = π, and its z part normalised gives the axis
    // (0,0,1).
    b.F32(1).F32(0).F32(0).F32(0);
    b.F32(0).F32(0).F32(0).F32(2);
    kFile.Add("NiParticlesData", b);
    kFile.top = {0};
    NiStream kStream;
    ASSERT_TRUE(LoadFile(kStream, kFile)) << kStream.GetLastErrorMessage();
    NiParticlesData* pkData = NiDynamicCast(NiParticlesData, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    // The stored active count of 9 is clamped to the 2 particles present.
    EXPECT_EQ(pkData->GetActiveVertexCount(), 2);
    // Without stored radii, each radius reads as 1.0.
    EXPECT_EQ(pkData->GetRadii()[1], 1.0f);
    // After loading, only the angle and axis arrays remain; the quaternion array is null.
    EXPECT_EQ(pkData->GetRotations(), nullptr);
    EXPECT_EQ(pkData->GetRotationAngles()[0], 0.0f);
    EXPECT_EQ(pkData->GetRotationAxes()[0], NiPoint3(0, 0, 0));
    EXPECT_NEAR(pkData->GetRotationAngles()[1], 3.1415927f, 1e-5);
    EXPECT_EQ(pkData->GetRotationAxes()[1], NiPoint3(0, 0, 1));
}

// ---- Additional geometry data ----

TEST_F(Skinning, AdditionalDataRegionsAndStreams)
{
    // The calls below use four vertices and stream slots 0 to 2.
    NiAdditionalGeometryDataPtr spAGD = new NiAdditionalGeometryData(4, 3);
    unsigned char aucBlock[128];
    for (int i = 0; i < 128; i++)
        aucBlock[i] = (unsigned char)i;
    // Each byte equals its own offset, so the first byte a stream returns shows where that stream
    // starts.
    ASSERT_TRUE(spAGD->SetDataBlock(0, aucBlock, 128, true));
    // Streams 0 and 1 interleave 8-byte float2 elements at a stride of 16, starting at offsets 0
    // and 8. With four vertices they cover bytes 0 to 63; stream 2 takes float4 elements from byte
    // 64 up to 127.
    EXPECT_TRUE(
        spAGD->SetDataStream(0, 0, 0, NiAdditionalGeometryData::AGD_NITYPE_FLOAT2, 4, 8, 16));
    EXPECT_TRUE(
        spAGD->SetDataStream(1, 0, 8, NiAdditionalGeometryData::AGD_NITYPE_FLOAT2, 4, 8, 16));
    EXPECT_TRUE(
        spAGD->SetDataStream(2, 0, 64, NiAdditionalGeometryData::AGD_NITYPE_FLOAT4, 4, 16, 16));
    // Asking for 5 elements, when the object was made with 4 vertices, is refused.
    EXPECT_FALSE(
        spAGD->SetDataStream(2, 0, 64, NiAdditionalGeometryData::AGD_NITYPE_FLOAT4, 5, 16, 16));

    unsigned char* puc = nullptr;
    uint32_t uiType = 0, uiTotal = 0, uiUnit = 0, uiStride = 0;
    uint16_t usVerts = 0;
    EXPECT_TRUE(spAGD->GetDataStream(1, puc, uiType, usVerts, uiTotal, uiUnit, uiStride));
    EXPECT_EQ(puc[0], 8);
    // The total is 4 elements × 8 bytes = 32, and the first byte is 8, the stream's offset.
    EXPECT_EQ(uiTotal, 32u);

    // Saved as two regions: 0..63 (two interleaved streams) and 64..127.
    NiObjectPtr spCopy = spAGD->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    EXPECT_TRUE(spCopy->IsEqual(spAGD));
    NifBuilder kFile;
    NiStream kOut;
    kOut.InsertObject(spAGD);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kOut.Save(pcBuffer, uiSize));
    std::string kBytes(pcBuffer, uiSize);
    NiFree(pcBuffer);
    // Region count 2, starts 0 and 64, then four 4-byte components.
    const uint32_t auiRegions[] = {128, 2, 0, 64, 4, 4, 4, 4, 4};
    std::string kExpected(reinterpret_cast<const char*>(auiRegions), sizeof(auiRegions));
    EXPECT_NE(kBytes.find(kExpected), std::string::npos);

    // A stream whose last element would end past its block is refused.
    EXPECT_TRUE(
        spAGD->SetDataStream(2, 0, 80, NiAdditionalGeometryData::AGD_NITYPE_FLOAT4, 4, 16, 16));
    EXPECT_FALSE(spAGD->GetDataStream(2, puc, uiType, usVerts, uiTotal, uiUnit, uiStride));

    // Same size keeps the present bytes; removing clears the streams.
    unsigned char aucOther[128] = {};
    spAGD->SetDataBlock(0, aucOther, 128, true);
    uint32_t uiBlockSize = 0;
    // Byte 5 still holds 5, not the zeros that were passed, because the block size did not change.
    EXPECT_EQ(spAGD->GetDataBlock(0, uiBlockSize)[5], 5);
    spAGD->SetConsistency(0, NiGeometryData::VOLATILE);
    EXPECT_TRUE(spAGD->RemoveDataBlock(0, true));
    // Removal resets the stream's type to 0 but keeps its consistency flag.
    EXPECT_EQ(spAGD->GetStreamDescription(0)->m_uiType, 0u);
    EXPECT_EQ(spAGD->GetStreamDescription(0)->m_ucFlags, NiAdditionalGeometryData::AGD_VOLATILE);
    EXPECT_FALSE(spAGD->GetDataStream(0, puc, uiType, usVerts, uiTotal, uiUnit, uiStride));
    // A failed GetDataStream also sets the type it reports to 0.
    EXPECT_EQ(uiType, 0u);

    // A null block is saved as a single 0 and loads back as null.
    NiObjectPtr spNull = spAGD->CreateDeepCopy();
    ASSERT_TRUE(spNull);
    // The removed block stays null after the round trip through a stream.
    EXPECT_EQ(static_cast<NiAdditionalGeometryData*>(spNull.data())->GetDataBlock(0, uiBlockSize),
              nullptr);
}

TEST_F(Skinning, AdditionalDataRegionsOutsideTheirBlockFail)
{
    NifBuilder kFile;
    Bytes b = kFile.Body();
    b.U16(4).U32(0).U32(1).U8(1);
    b.U32(16).U32(1).U32(8); // block of 16, one region at 8
    // Four vertices × 4 bytes starting at byte 8 would end at byte 24, past the 16-byte block.
    b.U32(1).U32(4);         // one 4-byte component: 4 x 4 bytes from 8 > 16
    for (int i = 0; i < 16; i++)
        b.U8(0);
    kFile.Add("NiAdditionalGeometryData", b);
    kFile.top = {0};
    NiStream kStream;
    EXPECT_FALSE(LoadFile(kStream, kFile));
    // The loader rejects the file as corrupt instead of accepting the region.
    EXPECT_EQ(kStream.GetLastError(), NiStream::ERR_CORRUPT);
}

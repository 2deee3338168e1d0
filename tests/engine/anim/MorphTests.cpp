/*
 * Tests the geometry morpher controller, which blends morph target vertices into a shape's vertex
 * array using one weight per target, each weight driven by a float interpolator or set directly.
 * Update decides whether a blend is needed and marks the controller. PrepareForDraw, or a task
 * handed to the task manager, does the blend and clears the mark. Helpers build shapes, varied
 * targets, linear weight ramps, and a controller whose time runs from 0 to 1. Other tests cover
 * the weight threshold, relative targets, update gating, name lookup, bounds, cloning, two old
 * file layouts, and the update task pool.
 */
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiGeomMorpherController.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
NiPointer<NiTriShape> Shape(uint16_t usVertices)
{
    // Vertex i starts at (100 + i, 0, 0), far from any target value, so a vertex the blend did not
    // touch is easy to spot.
    NiPoint3* pkVerts = new NiPoint3[usVertices];
    for (uint16_t i = 0; i < usVertices; i++)
        pkVerts[i] = NiPoint3(100.0f + i, 0.0f, 0.0f);
    return new NiTriShape(
        new NiTriShapeData(usVertices, pkVerts, nullptr, nullptr, nullptr, 0, 0, 0, nullptr));
}

// Targets whose vertices differ per target, vertex and axis.
NiMorphDataPtr Targets(unsigned int uiTargets, unsigned int uiVerts)
{
    NiMorphDataPtr spData = new NiMorphData;
    spData->SetTargets(uiTargets, uiVerts);
    for (unsigned int t = 0; t < uiTargets; t++)
    {
        // Targets are named Shape0, Shape1 and so on, so they can be found by name.
        char acName[16];
        std::snprintf(acName, sizeof(acName), "Shape%u", t);
        spData->SetTargetName(t, acName);
        for (unsigned int j = 0; j < uiVerts; j++)
            spData->GetTargetVerts(t)[j] =
                NiPoint3(std::sin(0.7f * t + j), 0.5f * t - 0.25f * j, 1.0f + 0.1f * j * t);
    }
    return spData;
}

// Weight rises linearly from fFrom at time 0 to fTo at time 1. The raw pointer is held by the
// caller's NiPointer.
NiFloatInterpolator* Ramp(float fFrom, float fTo)
{
    NiFloatDataPtr spData = new NiFloatData;
    spData->ReplaceAnim(FloatKeys(AnimationKey::LINKEY, {{0.0f, fFrom}, {1.0f, fTo}}), 2,
                        AnimationKey::LINKEY);
    return new NiFloatInterpolator(spData);
}

// A controller over the data on a fresh shape, its time running 0..1.
NiPointer<NiGeomMorpherController> Morpher(NiMorphData* pkData, NiTriShape* pkShape)
{
    // The controller is started at time 0 after its target is set, so later Update calls in the
    // tests are inside its time range.
    NiPointer<NiGeomMorpherController> sp = new NiGeomMorpherController(pkData);
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(1.0f);
    sp->SetTarget(pkShape);
    sp->Start(0.0f);
    return sp;
}

// A task manager that reports itself enabled and records the group of every task offered. It keeps
// accepted tasks without running them, so a test can run them itself.
class RecordingTaskManager : public NiTaskManager
{
public:
    bool IsEnabled() const override { return true; }
    bool AddTask(NiTask* pkTask, uint32_t uiGroup) override
    {
        // The group is recorded before the refusal check, so a refused offer is still visible to
        // the test.
        uiLastGroup = uiGroup;
        if (!bAccept)
            return false;
        kTasks.push_back(pkTask);
        return true;
    }
    bool bAccept = false;
    uint32_t uiLastGroup = 0;
    std::vector<NiTask*> kTasks;
};
} // namespace

// Four targets weighted by interpolators over time, against the weighted
// sum in double precision.
TEST(GeomMorpher, BlendsWeightedTargets)
{
    NiMorphDataPtr spData = Targets(4, 10);
    NiPointer<NiTriShape> spShape = Shape(10);
    NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
    // The third weight stays at 0.0005, under the 0.001 cutoff, so the controller must skip it
    // just as the reference sum does.
    NiPointer<NiFloatInterpolator> aspWeights[4] = {Ramp(0.0f, 1.0f), Ramp(1.0f, -0.5f),
                                                    Ramp(0.0005f, 0.0005f), Ramp(0.2f, 2.0f)};
    for (unsigned short i = 0; i < 4; i++)
        sp->SetInterpolator(aspWeights[i], i);
    for (float fTime : {0.0f, 0.3f, 0.77f, 1.0f})
    {
        sp->Update(fTime);
        // Update only marks the controller; the blend itself happens in PrepareForDraw, which
        // clears the mark.
        EXPECT_TRUE(sp->GetNeedsUpdate());
        // Cleared first, so the vertex dirty bit checked next can only come from this
        // PrepareForDraw.
        spShape->GetModelData()->ClearRevisionID();
        sp->PrepareForDraw();
        EXPECT_FALSE(sp->GetNeedsUpdate());
        EXPECT_TRUE(spShape->GetModelData()->GetDirtyFlags() & NiGeometryData::VERTEX_MASK);
        // Targets are not relative here, so each output vertex is the plain weighted sum. For
        // example, at time 0.3 the second weight is 1 + 0.3 × (-1.5) = 0.55. The shape's starting
        // vertices do not add in.
        const NiPoint3* pkOut = spShape->GetModelData()->GetVertices();
        for (unsigned int j = 0; j < 10; j++)
        {
            double adExpected[3] = {0, 0, 0};
            for (unsigned int t = 0; t < 4; t++)
            {
                float w = 0.0f;
                aspWeights[t]->Update(fTime, nullptr, w);
                if (std::fabs(w) < 0.001f)
                    continue; // negligible weights cost and give nothing
                for (int c = 0; c < 3; c++)
                    adExpected[c] += double(w) * spData->GetTargetVerts(t)[j][c];
            }
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(pkOut[j][c], adExpected[c], 1e-5) << fTime << " " << j;
        }
    }
    // After the last update at time 1, the stored weight of item 1 is that ramp's end value.
    EXPECT_EQ(sp->GetWeight(1), -0.5f);
}

TEST(GeomMorpher, WeightRules)
{
    // Each case sets the weight of target 1, with target 0 weighted 0, and checks x of the single
    // output vertex.
    struct Case
    {
        float fWeight;
        bool bRelative;
        float fExpected; // x of vertex 0: target 0 is 1, target 1 is 10
    };
    // Weights of ±0.0009 fall under the cutoff and give 0. A weight of exactly 0.001 counts,
    // giving 0.001 × 10 = 0.01. A relative blend gives 1 + 0.5 × 10 = 6.
    const Case akCases[] = {
        {0.0009f, false, 0.0f},    {-0.0009f, false, 0.0f}, {0.001f, false, 0.01f},
        {2.0f, false, 20.0f},      {-1.0f, false, -10.0f}, // neither clamped nor normalised
        {0.5f, true, 1.0f + 5.0f},                         // relative: the base always counts fully
    };
    for (const Case& k : akCases)
    {
        NiMorphDataPtr spData = new NiMorphData;
        spData->SetTargets(2, 1);
        spData->GetTargetVerts(0)[0] = NiPoint3(1, 0, 0);
        spData->GetTargetVerts(1)[0] = NiPoint3(10, 0, 0);
        spData->SetRelativeTargets(k.bRelative);
        NiPointer<NiTriShape> spShape = Shape(1);
        NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
        sp->SetInterpolator(new NiFloatInterpolator(0.0f), 0); // ignored when relative
        sp->SetInterpolator(new NiFloatInterpolator(k.fWeight), 1);
        sp->Update(0.5f);
        sp->PrepareForDraw();
        EXPECT_NEAR(spShape->GetModelData()->GetVertices()[0].x, k.fExpected, 1e-6f) << k.fWeight;
    }
}

// The blend is redone only when the time moved, unless always-update or a
// manager asks for it; an item without an interpolator keeps its weight.
TEST(GeomMorpher, UpdateGate)
{
    NiMorphDataPtr spData = Targets(2, 3);
    NiPointer<NiTriShape> spShape = Shape(3);
    NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
    // Item 0 has no interpolator, so the weight set here must survive the update unchanged.
    sp->SetWeight(0, 0.5f);
    sp->Update(0.25f);
    sp->PrepareForDraw();
    EXPECT_EQ(sp->GetWeight(0), 0.5f);
    // A second update at the same time does not mark the controller again.
    sp->Update(0.25f);
    EXPECT_FALSE(sp->GetNeedsUpdate());
    sp->SetAlwaysUpdate(true);
    sp->Update(0.25f);
    EXPECT_TRUE(sp->GetNeedsUpdate());
    sp->PrepareForDraw();
    sp->SetAlwaysUpdate(false);
    // With always-update off but manager control on, a repeated time still marks the controller.
    sp->SetManagerControlled(true);
    sp->Update(0.25f);
    EXPECT_TRUE(sp->GetNeedsUpdate());

    // Without morph data nothing is marked.
    NiPointer<NiGeomMorpherController> spEmpty = new NiGeomMorpherController;
    spEmpty->SetTarget(spShape);
    spEmpty->Update(1.0f);
    EXPECT_FALSE(spEmpty->GetNeedsUpdate());
    EXPECT_EQ(spEmpty->GetInterpolatorCount(), 0u);
}

// Targets shorter than the geometry reach only their own vertices.
TEST(GeomMorpher, ShortTargetsBlendTheirOwnVertices)
{
    NiMorphDataPtr spData = Targets(2, 4);
    NiPointer<NiTriShape> spShape = Shape(6);
    NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
    // Only target 1 is weighted, so vertices 0 to 3 become its vertices.
    sp->SetWeight(1, 1.0f);
    sp->Update(0.5f);
    sp->PrepareForDraw();
    const NiPoint3* pkOut = spShape->GetModelData()->GetVertices();
    EXPECT_EQ(pkOut[3], spData->GetTargetVerts(1)[3]);
    // Vertices 4 and 5 lie past the four-vertex targets and keep their starting (100 + i, 0, 0).
    EXPECT_EQ(pkOut[4], NiPoint3(104.0f, 0.0f, 0.0f));
    EXPECT_EQ(pkOut[5], NiPoint3(105.0f, 0.0f, 0.0f));
}

TEST(GeomMorpher, TargetsBoundsIdsAndClones)
{
    NiMorphDataPtr spData = new NiMorphData;
    spData->SetTargets(2, 2);
    spData->SetTargetName(0, "Smile");
    spData->SetTargetName(1, "Frown");
    spData->GetTargetVerts(0)[0] = NiPoint3(-1, 0, 0);
    spData->GetTargetVerts(0)[1] = NiPoint3(1, 0, 0);
    spData->GetTargetVerts(1)[0] = NiPoint3(0, 5, 0);
    spData->GetTargetVerts(1)[1] = NiPoint3(0, 7, 0);
    NiPointer<NiTriShape> spShape = Shape(2);
    NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
    // The bound encloses both shapes, not the current blend.
    const NiBound& kBound = spShape->GetModelData()->GetBound();
    for (unsigned int t = 0; t < 2; t++)
        for (unsigned int j = 0; j < 2; j++)
            EXPECT_LE((spData->GetTargetVerts(t)[j] - kBound.GetCenter()).Length(),
                      kBound.GetRadius() + 1e-5f);

    // Name lookup ignores case: "fROWN" finds Frown at index 1. An unknown name or a null name
    // gives INVALID_INDEX.
    EXPECT_EQ(sp->GetInterpolatorIndex("fROWN"), 1u);
    EXPECT_EQ(sp->GetInterpolatorIndex("Grin"), NiInterpController::INVALID_INDEX);
    EXPECT_EQ(sp->GetInterpolatorIndex(nullptr), NiInterpController::INVALID_INDEX);
    EXPECT_STREQ(sp->GetInterpolatorID(0), "Smile");
    // Index 2 is past the last of the two targets, so there is no ID for it.
    EXPECT_EQ(sp->GetInterpolatorID(2), nullptr);

    // Only geometry can be morphed.
    NiPointer<NiGeomMorpherController> spOther = new NiGeomMorpherController(spData);
    NiPointer<NiNode> spNode = new NiNode;
    spOther->SetTarget(spNode);
    // SetTarget refuses a node that is not geometry and leaves the target null.
    EXPECT_EQ(spOther->GetTarget(), nullptr);

    // Clones share the data and copy weights and interpolators.
    sp->SetInterpolator(Ramp(0.0f, 1.0f), 1);
    sp->SetWeight(0, 0.75f);
    sp->SetAlwaysUpdate(true);
    NiPointer<NiGeomMorpherController> spClone = static_cast<NiGeomMorpherController*>(sp->Clone());
    EXPECT_EQ(spClone->GetMorphData(), spData.data());
    EXPECT_EQ(spClone->GetWeight(0), 0.75f);
    // The clone gets its own copy of the interpolator, not a shared pointer, while the morph data
    // is shared.
    EXPECT_NE(spClone->GetInterpolator(1), sp->GetInterpolator(1));
    // The always-update flag set on the source is not carried into the clone.
    EXPECT_FALSE(spClone->GetAlwaysUpdate());
    NiPointer<NiBlendInterpolator> spBlend = sp->CreateBlendInterpolator();
    EXPECT_TRUE(NiIsKindOf(NiBlendFloatInterpolator, spBlend));
    // The pose interpolator for item 0 holds the weight that item had when the pose was made,
    // 0.75.
    NiInterpolatorPtr spPose = sp->CreatePoseInterpolator(0);
    float fPose = 0.0f;
    ASSERT_TRUE(spPose->Update(0.0f, nullptr, fPose));
    EXPECT_EQ(fPose, 0.75f);

    // Saved and loaded with controller, data and interpolators.
    NiObjectPtr spLoaded = RoundTrip(spShape);
    auto* pkShape = NiDynamicCast(NiTriShape, spLoaded);
    ASSERT_TRUE(pkShape);
    EXPECT_TRUE(sp->IsEqual(pkShape->GetControllers()));
}

// Files older than interpolators name their targets "MT n" and keep the
// weight keys with the targets; files before per-item weights keep a weight
// per target and a list of interpolator links.
TEST(GeomMorpher, OldFiles)
{
    {
        niftest::NifBuilder kFile;
        kFile.version = niftest::V(10, 1, 0, 0);
        // Version 10.1 layout: the controller record holds flags, a data link and an always-update
        // byte, but no interpolator links.
        niftest::Bytes c = ControllerRecord(kFile, 0xFFFFFFFF, Ctlr::Interp);
        c.U16(1).U32(1).U8(1); // normals, data, always update
        kFile.top.push_back(kFile.Add("NiGeomMorpherController", c));
        niftest::Bytes d = RecordHead(kFile);
        // Two targets of one vertex each, not relative. Each target stores its weight keys before
        // its vertices.
        d.U32(2).U32(1).U8(0);
        d.U32(0).U32(AnimationKey::LINKEY).F32(1).F32(2).F32(3);           // target 0: no keys
        d.U32(2).U32(AnimationKey::LINKEY).F32(0).F32(0).F32(1).F32(0.5f); // target 1
        d.F32(4).F32(5).F32(6);
        kFile.Add("NiMorphData", d);
        NiStream kStream;
        ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
        auto* pk = NiDynamicCast(NiGeomMorpherController, kStream.GetObjectAt(0));
        ASSERT_TRUE(pk && pk->GetMorphData());
        EXPECT_TRUE(pk->GetUpdateNormals());
        EXPECT_TRUE(pk->GetAlwaysUpdate());
        // With no names in the file, targets are named "MT " followed by their index.
        EXPECT_STREQ(pk->GetInterpolatorID(0), "MT 0");
        EXPECT_STREQ(pk->GetInterpolatorID(1), "MT 1");
        ASSERT_TRUE(pk->GetInterpolator(1));
        float w = 0.0f;
        ASSERT_TRUE(pk->GetInterpolator(1)->Update(0.5f, nullptr, w));
        // Halfway between keys 0 and 0.5 at time 0.5 gives 0.25.
        EXPECT_FLOAT_EQ(w, 0.25f);
        EXPECT_EQ(pk->GetMorphData()->GetTargetVerts(1)[0], NiPoint3(4, 5, 6));
    }
    {
        niftest::NifBuilder kFile;
        kFile.version = niftest::V(20, 0, 0, 5);
        niftest::Bytes c = ControllerRecord(kFile, 0xFFFFFFFF, Ctlr::Interp);
        c.U16(0).U32(1).U8(0).U32(2).U32(2).U32(0xFFFFFFFF); // two links, the second none
        kFile.top.push_back(kFile.Add("NiGeomMorpherController", c));
        niftest::Bytes d = RecordHead(kFile);
        // Relative targets; each target is a name, a stored weight, then its vertex.
        d.U32(2).U32(1).U8(1);
        d.Str("Base").F32(0.0f).F32(1).F32(1).F32(1);
        d.Str("Lift").F32(0.4f).F32(0).F32(2).F32(0);
        kFile.Add("NiMorphData", d);
        niftest::Bytes i = RecordHead(kFile);
        // A constant float interpolator with value 0.8 and no data.
        i.F32(0.8f).U32(0xFFFFFFFF);
        kFile.Add("NiFloatInterpolator", i);
        NiStream kStream;
        ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
        auto* pk = NiDynamicCast(NiGeomMorpherController, kStream.GetObjectAt(0));
        ASSERT_TRUE(pk && pk->GetMorphData());
        EXPECT_TRUE(pk->GetMorphData()->GetRelativeTargets());
        EXPECT_EQ(pk->GetInterpolatorIndex("lift"), 1u);
        // With no interpolator on item 1, its weight is the one stored in the file.
        EXPECT_EQ(pk->GetWeight(1), 0.4f);
        EXPECT_TRUE(pk->GetInterpolator(0));
        EXPECT_FALSE(pk->GetInterpolator(1));
    }
}

// A task manager may take the blend; one that refuses gives the task back.
TEST(GeomMorpher, UpdateTasks)
{
    RecordingTaskManager kManager;
    // The manager and the task switch are global, so both are reset at the end of the test to keep
    // them from leaking into other tests.
    NiTaskManager::SetManager(&kManager);
    NiGeomMorpherController::SetMorphTasksEnabled(true);
    NiMorphDataPtr spData = Targets(1, 2);
    NiPointer<NiTriShape> spShape = Shape(2);
    NiPointer<NiGeomMorpherController> sp = Morpher(spData, spShape);
    sp->SetWeight(0, 1.0f);

    // The pool's free count is taken before the update, because the pool may already hold tasks
    // from earlier tests.
    const size_t uiFree = NiGeomMorpherUpdateTask::GetPoolFreeCount();
    // The manager refuses this task. Group 1 is still recorded, and the task goes back to the
    // pool: the free count returns to its old value, or to 8 if a first block of eight was just
    // created.
    sp->Update(0.1f);
    EXPECT_EQ(kManager.uiLastGroup, 1u);
    EXPECT_EQ(NiGeomMorpherUpdateTask::GetPoolFreeCount(), uiFree > 0 ? uiFree : 8u);
    // The refused task did not blend, so the controller stays marked for the blend at display
    // time.
    EXPECT_TRUE(sp->GetNeedsUpdate()); // the blend waits for display

    kManager.bAccept = true;
    sp->Update(0.2f);
    ASSERT_EQ(kManager.kTasks.size(), 1u);
    NiTask* pkTask = kManager.kTasks[0];
    EXPECT_EQ(pkTask->GetStatus(), NiTask::PENDING);
    // The test runs the accepted task itself. The task does the blend, clears the mark and returns
    // to idle.
    pkTask->DoTask();
    EXPECT_EQ(pkTask->GetStatus(), NiTask::IDLE);
    EXPECT_FALSE(sp->GetNeedsUpdate());
    // The single target has weight 1, so each output vertex equals that target's vertex.
    EXPECT_EQ(spShape->GetModelData()->GetVertices()[1], spData->GetTargetVerts(0)[1]);
    EXPECT_GE(NiGeomMorpherUpdateTask::GetPoolTaskCount(), 8u);

    // Taking more tasks than the pool holds grows it in doubling blocks.
    std::vector<NiGeomMorpherUpdateTask*> kTaken;
    // Taking 20 tasks goes past the first block of 8, so one block of 16 is added: 8 + 16 = 24
    // tasks in all.
    for (int i = 0; i < 20; i++)
        kTaken.push_back(NiGeomMorpherUpdateTask::TakeUpdateTask());
    EXPECT_EQ(NiGeomMorpherUpdateTask::GetPoolTaskCount(), 8u + 16u);
    for (NiGeomMorpherUpdateTask* pk : kTaken)
        pk->Release();
    // Releasing every taken task returns all 24 to the free list.
    EXPECT_EQ(NiGeomMorpherUpdateTask::GetPoolFreeCount(), 24u);

    NiGeomMorpherController::SetMorphTasksEnabled(false);
    NiTaskManager::SetManager(nullptr);
}

// A frame of the character registry: 40 characters of 60 bones each, each
// playing two motions that cross-fade in turn, through the action, position
// and post-position phases with the registry's worker. Reports the time per
// frame and the allocations per frame (steady state).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "character/CharacterManager.h"
#include "character/CharacterModelSet.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionPlayer.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/scene/NiNode.h"

namespace
{
constexpr int kBenchCharacters = 40;
constexpr int kBenchBones = 60;

// A sequence of 60 constant transforms, one per bone named "boneN". Bone b sits at x = fPhase + b,
// so motion 1 and motion 2 differ by one unit on every bone.
NiControllerSequencePtr BenchMotion(float fPhase)
{
    NiControllerSequencePtr sp =
        new NiControllerSequence(NiFixedString("motion"), kBenchBones, kBenchBones);
    for (int b = 0; b < kBenchBones; ++b)
    {
        const std::string kBone = "bone" + std::to_string(b);
        sp->AddInterpolator(new NiTransformInterpolator(NiQuatTransform(NiPoint3(fPhase + b, 0, 0),
                                                                        NiQuaternion::IDENTITY, 1)),
                            NiControllerSequence::IdTag(kBone.c_str(), nullptr,
                                                        "NiTransformController", nullptr, nullptr));
    }
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(1.0f);
    return sp;
}

// A character that plays its two motions in turn, switching every 20
// frames with a blend of a quarter second.
class BenchCharacter : public CCharacterBase
{
public:
    // Builds body, then "main", then 60 bones in a chain of groups: every sixth bone becomes the
    // parent of the next six. Bones 0 to 5 hang under main, 6 to 11 under bone5, 12 to 17 under
    // bone11, and so on.
    BenchCharacter(CActionManager& kActions) : m_kPlayer(&kActions)
    {
        NiNodePtr spBody = new NiNode;
        NiNode* pkParent = spBody;
        NiNodePtr spMain = new NiNode;
        spMain->SetName("main");
        spBody->AttachChild(spMain);
        pkParent = spMain;
        for (int b = 0; b < kBenchBones; ++b)
        {
            NiNodePtr spBone = new NiNode;
            spBone->SetName(("bone" + std::to_string(b)).c_str());
            pkParent->AttachChild(spBone);
            if (b % 6 == 5)
                pkParent = spBone;
        }
        m_spSet = new CCharacterModelSet(nullptr, std::make_unique<CNameModel>("body", spBody),
                                         nullptr, nullptr, nullptr);
        m_kPlayer.Init(m_spSet);
        for (int m = 0; m < 2; ++m)
        {
            MotionSetRecord k;
            // Motion ids are 1 and 2, the ids Step toggles between.
            k.iMotion = m + 1;
            k.aspLayers[0] = BenchMotion(static_cast<float>(m));
            m_kPlayer.AddMotion(k, 0);
        }
        // Starts motion 1 with no blend time.
        m_kPlayer.Play(1, 0.0f, 0.0f, 1.0f);
    }
    bool Step(float) override
    {
        // Every 20th call switches to the other motion with a 0.25 s blend. At 30 frames a second
        // 20 frames is 0.67 s, so each blend ends well before the next switch.
        if (++m_iFrame % 20 == 0)
            m_kPlayer.Play(m_kPlayer.GetCurrentId() == 1 ? 2 : 1, 0.0f, 0.25f, 1.0f);
        m_kPlayer.Update();
        return true;
    }
    void UpdatePosition() override
    {
        // Updates the hierarchy at the player's current time.
        if (NiAVObject* pkRoot = m_spSet->GetRootNode())
            pkRoot->Update(m_kPlayer.GetTime(), false);
    }

    CMotionPlayer m_kPlayer;
    CCharacterModelSetPtr m_spSet;
    int m_iFrame = 0;
};

void BM_RegistryFrame(benchmark::State& kState)
{
    CCharacterManager* pkRegistry = CCharacterManager::Create();
    pkRegistry->Init();
    CActionManager kActions;
    for (int i = 0; i < kBenchCharacters; ++i)
        pkRegistry->RegisterCharacter(i, new BenchCharacter(kActions));
    const float fStep = 1.0f / 30.0f;
    // Sixty frames hold three switches, enough for both motions to have been played and blended.
    for (int i = 0; i < 60; ++i) // warm up: every motion played and blended once
    {
        pkRegistry->UpdateAction(fStep);
        pkRegistry->UpdatePosition();
        pkRegistry->UpdatePositionAfter(fStep);
    }
    // Baseline taken after the warm-up, so the count covers steady frames only.
    const long lBefore = BenchAllocations();
    int64_t iFrames = 0;
    for (auto _ : kState)
    {
        pkRegistry->UpdateAction(fStep);
        pkRegistry->UpdatePosition();
        pkRegistry->UpdatePositionAfter(fStep);
        ++iFrames;
    }
    // The 1 only guards against dividing by zero when the loop does not run.
    kState.counters["allocations_per_frame"] = static_cast<double>(BenchAllocations() - lBefore) /
                                               static_cast<double>(iFrames ? iFrames : 1);
    CCharacterManager::Destroy();
}
// Real time is used because the registry's worker does part of each frame on another thread, which
// the main thread's CPU time would not include.
BENCHMARK(BM_RegistryFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// Animation sampling: a 60-bone skeleton with two keyed sources per bone
// (Bezier and TCB keys) blended through one multi-target transform
// controller, played forward at 30 frames a second, the same two sources as
// sequences cross-fading under a controller manager, against a flat loop
// doing the same arithmetic; the cached forward key search against a binary
// search; and full against compressed B-spline sampling. Allocations per
// frame are counted through the global operator new.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/CountingNew.h"
#include "engine/anim/NiAnimationKey.h"
#include "engine/anim/NiBSplineInterpolator.h"
#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/scene/NiNode.h"

namespace
{
using AK = AnimationKey;

constexpr int kBones = 60;
// Keys per channel, spread evenly over kLength. Two seconds over 23 gaps puts keys about 0.087 s
// apart, while a frame is 0.033 s, so from one frame to the next a forward search moves past at
// most one key.
constexpr int kKeys = 24;
// Length in seconds of every channel; the playback loops wrap their time back into [0, kLength).
constexpr float kLength = 2.0f;
constexpr float kFrame = 1.0f / 30.0f;

// Gives a repeatable value in [-1, 1] that varies with bone, key and phase. MakeData passes phases
// 0 to 4 so that each component gets its own curve; for example, bone 0, key 0 at phase 0 gives
// sin(0) = 0.
float Wave(int iBone, int iKey, float fPhase)
{
    return std::sin(0.37f * iBone + 0.61f * iKey + fPhase);
}

// Position keys of one kind, rotation keys of the same kind, scale keys.
NiTransformDataPtr MakeData(int iBone, KeyType eType)
{
    NiTransformDataPtr spData = new NiTransformData;
    // Key layouts differ by type, so each array comes from the create function for its (channel,
    // type) pair and is walked with GetKeyAt and the stride from GetKeySize, never by plain
    // pointer arithmetic.
    AnimationKey* pkPos = AK::GetCreateFunction(AK::POSKEY, eType)(kKeys);
    AnimationKey* pkRot = AK::GetCreateFunction(AK::ROTKEY, eType)(kKeys);
    AnimationKey* pkScale = AK::GetCreateFunction(AK::FLOATKEY, eType)(kKeys);
    unsigned char ucPos = AK::GetKeySize(AK::POSKEY, eType);
    unsigned char ucRot = AK::GetKeySize(AK::ROTKEY, eType);
    unsigned char ucScale = AK::GetKeySize(AK::FLOATKEY, eType);
    for (int k = 0; k < kKeys; k++)
    {
        // The first key falls at 0 and the last exactly at kLength: k = 23 gives 2 * 23 / 23 =
        // 2.0, and k = 1 gives about 0.087.
        float t = kLength * k / (kKeys - 1);
        auto* p = static_cast<PosKey*>(pkPos->GetKeyAt(k, ucPos));
        p->m_fTime = t;
        p->m_kPos = NiPoint3(Wave(iBone, k, 0), Wave(iBone, k, 1), Wave(iBone, k, 2));
        auto* r = static_cast<RotKey*>(pkRot->GetKeyAt(k, ucRot));
        r->m_fTime = t;
        // The vector (0.6, 0, 0.8) has unit length, since 0.36 + 0.64 = 1; only the scalar
        // argument varies per bone and key.
        r->m_quat = NiQuaternion(Wave(iBone, k, 3), NiPoint3(0.6f, 0.0f, 0.8f));
        auto* s = static_cast<FloatKey*>(pkScale->GetKeyAt(k, ucScale));
        s->m_fTime = t;
        // Scale stays within 0.9 to 1.1.
        s->m_fValue = 1.0f + 0.1f * Wave(iBone, k, 4);
        // Only Bezier position and scale keys get hand-set tangents. TCB keys and Bezier rotation
        // keys are left to the fill step below.
        if (eType == AK::BEZKEY)
        {
            auto* b = static_cast<BezierPosKey*>(p);
            b->m_kInTan = b->m_kOutTan = NiPoint3(0.1f, 0.2f, 0.0f);
            static_cast<BezierFloatKey*>(s)->m_fInTan = 0.05f;
            static_cast<BezierFloatKey*>(s)->m_fOutTan = 0.05f;
        }
    }
    // Runs only after every key's time, value and tangent is written. The derived per-key fields
    // that FlatSample reads (m_kA, m_kB, m_kDD, m_A and the like) are not set above, so they come
    // from here. A null function means the pair needs no such step.
    for (auto [c, pk, n] : {std::tuple{AK::POSKEY, pkPos, ucPos},
                            {AK::ROTKEY, pkRot, ucRot},
                            {AK::FLOATKEY, pkScale, ucScale}})
        if (auto pfn = AK::GetFillDerivedFunction(c, eType))
            pfn(pk, kKeys, n);
    spData->ReplacePosKeys(pkPos, kKeys, eType);
    spData->ReplaceRotKeys(pkRot, kKeys, eType);
    spData->ReplaceScaleKeys(pkScale, kKeys, eType);
    return spData;
}

// One root and one multi-target controller; each bone owns one blend interpolator mixing a Bezier
// and a TCB source. The data vectors keep both sources reachable so that BM_SkeletonFlatLoop can
// read the very same keys.
struct Skeleton
{
    NiPointer<NiNode> spRoot = new NiNode;
    NiPointer<NiMultiTargetTransformController> spCtlr = new NiMultiTargetTransformController;
    std::vector<NiPointer<NiNode>> m_kBones;
    std::vector<NiTransformDataPtr> m_kBezier, m_kTCB;

    Skeleton()
    {
        spCtlr->SetTarget(spRoot);
        // Sizes the controller before any target is added; GetBlendInterpolator(i) below relies on
        // bone i being the i-th target added.
        spCtlr->SetNumInterps(kBones);
        for (int i = 0; i < kBones; i++)
        {
            NiPointer<NiNode> spBone = new NiNode;
            spBone->SetSelectiveUpdate(true);
            spRoot->AttachChild(spBone);
            m_kBones.push_back(spBone);
            spCtlr->AddInterpolatorTarget(spBone);
            m_kBezier.push_back(MakeData(i, AK::BEZKEY));
            m_kTCB.push_back(MakeData(i, AK::TCBKEY));
            NiBlendInterpolator* pkBlend = spCtlr->GetBlendInterpolator(uint16_t(i));
            // Both items take the same arguments (0.5, 0). That is the even split
            // BM_SkeletonFlatLoop rebuilds by hand with its 0.5 and 0.5 weights.
            pkBlend->AddInterpItem(new NiTransformInterpolator(m_kBezier.back()), 0.5f, 0);
            pkBlend->AddInterpItem(new NiTransformInterpolator(m_kTCB.back()), 0.5f, 0);
        }
    }
};

// Forward playback through the controller.
void BM_SkeletonController(benchmark::State& state)
{
    Skeleton kSkeleton;
    float t = 0.0f;
    // One update at time 0 before the baseline, so work done only on the first evaluation stays
    // out of both the timing and the allocation count.
    kSkeleton.spCtlr->Update(t);
    uint64_t uiNews = BenchAllocations();
    uint64_t uiFrames = 0;
    for (auto _ : state)
    {
        // Wraps time into [0, kLength). After about 60 frames t passes 2.0 and drops back near 0,
        // so the forward key search restarts from the front once per loop.
        t += kFrame;
        if (t >= kLength)
            t -= kLength;
        kSkeleton.spCtlr->Update(t);
        uiFrames++;
    }
    // With kIsRate and kInvert the counter reports elapsed time divided by frames times bones,
    // that is, the cost of one bone for one frame.
    state.counters["ns_per_bone_frame"] = benchmark::Counter(
        double(uiFrames * kBones), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The 1 stands in for a zero frame count only to avoid dividing by zero.
    state.counters["allocs_per_frame"] =
        double(BenchAllocations() - uiNews) / double(uiFrames ? uiFrames : 1);
}
BENCHMARK(BM_SkeletonController);

// Two sequences cross-fading on a 60-bone skeleton under a manager: per
// frame the sequences push weights and times into the blends, then the
// multi-target controller evaluates them. The transition is long enough to
// stay in progress, so the weights change every frame.
void BM_ManagerCrossFade(benchmark::State& state)
{
    NiPointer<NiNode> spRoot = new NiNode;
    spRoot->SetName("root");
    NiControllerManagerPtr spManager = new NiControllerManager(spRoot);
    NiControllerSequencePtr spWalk = new NiControllerSequence("walk", kBones, 0);
    NiControllerSequencePtr spRun = new NiControllerSequence("run", kBones, 0);
    for (int i = 0; i < kBones; i++)
    {
        // Sixteen bytes hold the longest name, "bone59", with room to spare.
        char acName[16];
        std::snprintf(acName, sizeof(acName), "bone%d", i);
        NiPointer<NiNode> spBone = new NiNode;
        spBone->SetName(acName);
        spRoot->AttachChild(spBone);
        // The tag carries the same name the bone was just given, together with the controller type
        // the sequence's interpolator is bound to.
        const NiControllerSequence::IdTag kTag(acName, nullptr, "NiTransformController", nullptr,
                                               nullptr);
        spWalk->AddInterpolator(new NiTransformInterpolator(MakeData(i, AK::BEZKEY)), kTag);
        spRun->AddInterpolator(new NiTransformInterpolator(MakeData(i, AK::TCBKEY)), kTag);
    }
    // Both sequences cover key times 0 to kLength, the same span as the keys MakeData writes.
    for (NiControllerSequence* pk : {spWalk.data(), spRun.data()})
    {
        pk->SetBeginKeyTime(0.0f);
        pk->SetEndKeyTime(kLength);
        spManager->AddSequence(pk);
    }
    // Looked up only after both sequences are added. Frame updates this controller itself, after
    // the manager.
    auto* pkMulti = static_cast<NiMultiTargetTransformController*>(
        spRoot->GetControllerOfType(&NiMultiTargetTransformController::ms_RTTI));
    // The 1e6 passed to Deactivate and Activate is the long transition the header describes: at
    // kFrame steps it would take 3e7 frames to finish, so the weights keep changing for the whole
    // run.
    spWalk->Activate(0, true, 1.0f, 0.0f, nullptr, false);
    spWalk->Deactivate(1e6f, true);
    spRun->Activate(0, true, 1.0f, 1e6f, nullptr, true);

    float t = 0.0f;
    // The manager goes first so that the sequences write this frame's weights and times before the
    // controller evaluates the blends. In the other order each frame would evaluate the previous
    // frame's weights.
    auto Frame = [&]()
    {
        spManager->Update(t);
        pkMulti->Update(t);
    };
    Frame();
    uint64_t uiNews = BenchAllocations();
    uint64_t uiFrames = 0;
    for (auto _ : state)
    {
        // Time is never wrapped here; the sequences are handed the absolute time.
        t += kFrame;
        Frame();
        uiFrames++;
    }
    state.counters["time_per_frame"] = benchmark::Counter(
        double(uiFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] =
        double(BenchAllocations() - uiNews) / double(uiFrames ? uiFrames : 1);
}
BENCHMARK(BM_ManagerCrossFade);

// The same arithmetic over flat arrays: one cached index per channel,
// the same segment formulas and the same two-source blend.
struct FlatChannel
{
    // One channel's key array, read with stride ucSize.
    const AnimationKey* pkKeys;
    unsigned char ucSize;
    // Index found by the last Find; it lets the next search resume where it stopped.
    unsigned int uiLast = 0;
    // Returns the i of the segment [key i, key i+1] that holds t. It resumes at uiLast, restarts
    // at 0 when t has moved back before that key, and stops at kKeys - 2 so that i + 1 stays
    // valid. For example, with keys 0.087 apart, t = 0.1 and uiLast = 0: key 1 at 0.087 is below
    // 0.1, so i becomes 1, and key 2 at 0.174 is not, so the search stops at 1.
    unsigned int Find(float t)
    {
        unsigned int i = uiLast;
        if (pkKeys->GetKeyAt(i, ucSize)->m_fTime > t)
            i = 0;
        while (i + 1 < unsigned(kKeys) && pkKeys->GetKeyAt(i + 1, ucSize)->m_fTime < t)
            i++;
        uiLast = i;
        return i;
    }
    // Fraction of the way through the segment, 0 at key i and 1 at key i+1; with i = 1 and t = 0.1
    // it is about (0.1 - 0.087) / 0.087, or 0.15.
    float U(unsigned int i, float t) const
    {
        float t0 = pkKeys->GetKeyAt(i, ucSize)->m_fTime;
        float t1 = pkKeys->GetKeyAt(i + 1, ucSize)->m_fTime;
        return (t - t0) / (t1 - t0);
    }
};

// The three key types choose which fields each if constexpr branch reads: tangents for Bezier
// keys, derived terms for TCB keys. The channels must come in the order position, rotation, scale.
template <class PK, class RK, class SK>
NiQuatTransform FlatSample(FlatChannel* pkChannels, float t)
{
    NiQuatTransform k;
    {
        FlatChannel& c = pkChannels[0];
        unsigned int i = c.Find(t);
        auto* k0 = static_cast<const PK*>(c.pkKeys->GetKeyAt(i, c.ucSize));
        float u = c.U(i, t);
        NiPoint3 kT0;
        if constexpr (std::is_same_v<PK, BezierPosKey>)
            kT0 = k0->m_kOutTan;
        else
            kT0 = k0->m_kDD;
        // Horner form of P0 + T0 u + A u^2 + B u^3, with T0 being the outgoing tangent or the TCB
        // term depending on the key type.
        k.m_kTranslate = k0->m_kPos + (kT0 + (k0->m_kA + k0->m_kB * u) * u) * u;
    }
    {
        FlatChannel& c = pkChannels[1];
        unsigned int i = c.Find(t);
        auto* k0 = static_cast<const RK*>(c.pkKeys->GetKeyAt(i, c.ucSize));
        auto* k1 = static_cast<const RK*>(c.pkKeys->GetKeyAt(i + 1, c.ucSize));
        float u = c.U(i, t);
        // Squad between the two keys through their inner control quaternions: the intermediate
        // quaternions for Bezier keys, A and B for TCB keys.
        if constexpr (std::is_same_v<RK, BezierRotKey>)
            k.m_kRotate =
                NiQuaternion::Squad(u, k0->m_quat, k0->m_IntQuat, k1->m_IntQuat, k1->m_quat);
        else
            k.m_kRotate = NiQuaternion::Squad(u, k0->m_quat, k0->m_A, k1->m_B, k1->m_quat);
    }
    {
        FlatChannel& c = pkChannels[2];
        unsigned int i = c.Find(t);
        auto* k0 = static_cast<const SK*>(c.pkKeys->GetKeyAt(i, c.ucSize));
        auto* k1 = static_cast<const SK*>(c.pkKeys->GetKeyAt(i + 1, c.ucSize));
        float u = c.U(i, t);
        float fT0, fT1;
        if constexpr (std::is_same_v<SK, BezierFloatKey>)
        {
            fT0 = k0->m_fOutTan;
            fT1 = k1->m_fInTan;
        }
        else
        {
            fT0 = k0->m_fDD;
            fT1 = k1->m_fDS;
        }
        float d = k1->m_fValue - k0->m_fValue;
        // Hermite coefficients. At u = 1 the value is v0 + T0 + a + b, and T0 + (3d - T1 - 2T0) +
        // (T0 + T1 - 2d) = d, so the curve ends exactly on k1's value.
        float a = 3 * d - (fT1 + 2 * fT0), b = fT0 + fT1 - 2 * d;
        k.m_fScale = k0->m_fValue + u * (fT0 + u * (a + u * b));
    }
    return k;
}

void BM_SkeletonFlatLoop(benchmark::State& state)
{
    Skeleton kSkeleton;
    std::vector<FlatChannel> kChannels;
    // Six channels per bone: Bezier position, rotation and scale, then the TCB three. So bone i's
    // Bezier set starts at 6i and its TCB set at 6i + 3.
    for (int i = 0; i < kBones; i++)
        for (NiTransformData* pk : {kSkeleton.m_kBezier[i].data(), kSkeleton.m_kTCB[i].data()})
            for (const NiKeyChannel* c :
                 {&pk->GetPosChannel(), &pk->GetRotChannel(), &pk->GetScaleChannel()})
                kChannels.push_back({c->m_pkKeys, c->m_ucKeySize});
    std::vector<NiTransform> kOut(kBones);
    float t = 0.0f;
    for (auto _ : state)
    {
        t += kFrame;
        if (t >= kLength)
            t -= kLength;
        for (int i = 0; i < kBones; i++)
        {
            NiQuatTransform a =
                FlatSample<BezierPosKey, BezierRotKey, BezierFloatKey>(&kChannels[6 * i], t);
            NiQuatTransform b =
                FlatSample<TCBPosKey, TCBRotKey, TCBFloatKey>(&kChannels[6 * i + 3], t);
            NiQuaternion qb = b.m_kRotate;
            // q and -q give the same rotation. Flipping qb when the dot product is negative keeps
            // the average on the short arc, where two opposite-signed quaternions could otherwise
            // cancel toward zero.
            if (NiQuaternion::Dot(a.m_kRotate, qb) < 0.0f)
                qb = -qb;
            NiQuaternion q = a.m_kRotate * 0.5f + qb * 0.5f;
            // An average of two unit quaternions is shorter than 1 unless they are equal, so it is
            // renormalised before conversion.
            q.Normalize();
            q.ToRotation(kOut[i].m_Rotate);
            kOut[i].m_Translate = a.m_kTranslate * 0.5f + b.m_kTranslate * 0.5f;
            kOut[i].m_fScale = std::fabs(a.m_fScale * 0.5f + b.m_fScale * 0.5f);
        }
        // Makes the written transforms count as used, so the loop body cannot be dropped.
        benchmark::DoNotOptimize(kOut.data());
    }
    // No frame counter is kept here; each iteration is one frame, so the iteration count serves
    // instead.
    state.counters["ns_per_bone_frame"] =
        benchmark::Counter(double(state.iterations() * kBones),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkeletonFlatLoop);

// Forward search over 1000 linear keys, cached against a binary search.
constexpr int kSearchKeys = 1000;
// Built once on the first call and shared by both search benchmarks. Key times are 0, 0.01, ... up
// to 9.99.
AnimationKey* SearchKeys()
{
    static AnimationKey* s_pk = []
    {
        AnimationKey* pk = AK::GetCreateFunction(AK::FLOATKEY, AK::LINKEY)(kSearchKeys);
        for (int i = 0; i < kSearchKeys; i++)
        {
            // The stride sizeof(LinearFloatKey) matches the LINKEY type the array was created
            // with.
            auto* k = static_cast<FloatKey*>(pk->GetKeyAt(i, sizeof(LinearFloatKey)));
            k->m_fTime = 0.01f * i;
            // Values cycle 0 through 6.
            k->m_fValue = float(i % 7);
        }
        return pk;
    }();
    return s_pk;
}

void BM_ForwardSearchCached(benchmark::State& state)
{
    AnimationKey* pk = SearchKeys();
    // Carried across calls so that GenInterp can resume its search from the previous key.
    unsigned int uiLast = 0;
    float t = 0.0f;
    for (auto _ : state)
    {
        // A step of 0.0033 is about a third of the 0.01 key spacing. Time wraps at 9.99, the last
        // key time, so the search falls back to the start once every 3,000 or so calls.
        t += 0.0033f;
        if (t >= 9.99f)
            t = 0.0f;
        benchmark::DoNotOptimize(
            FloatKey::GenInterp(t, pk, AK::LINKEY, kSearchKeys, uiLast, sizeof(LinearFloatKey)));
    }
}
BENCHMARK(BM_ForwardSearchCached);

void BM_ForwardSearchUpperBound(benchmark::State& state)
{
    AnimationKey* pk = SearchKeys();
    // Plain copies of times and values, so std::upper_bound runs over contiguous floats.
    std::vector<float> kTimes(kSearchKeys), kValues(kSearchKeys);
    for (int i = 0; i < kSearchKeys; i++)
    {
        kTimes[i] = pk->GetKeyAt(i, sizeof(LinearFloatKey))->m_fTime;
        kValues[i] = static_cast<FloatKey*>(pk->GetKeyAt(i, sizeof(LinearFloatKey)))->m_fValue;
    }
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 0.0033f;
        if (t >= 9.99f)
            t = 0.0f;
        // upper_bound finds the first key later than t, and one step back is the key at or before
        // t. The clamp keeps i + 1 in range. For example, t = 0.025 finds key 3 at 0.03, so i = 2
        // and u is about 0.5.
        size_t i = std::upper_bound(kTimes.begin(), kTimes.end(), t) - kTimes.begin();
        i = i == 0 ? 0 : i - 1;
        if (i + 1 >= kTimes.size())
            i = kTimes.size() - 2;
        float u = (t - kTimes[i]) / (kTimes[i + 1] - kTimes[i]);
        benchmark::DoNotOptimize(u * kValues[i + 1] + (1.0f - u) * kValues[i]);
    }
}
BENCHMARK(BM_ForwardSearchUpperBound);

// B-spline sampling of one 3-d channel with 40 control points, full and
// compressed, at a new time every call.
template <bool COMPACT>
void BM_BSplineChannel(benchmark::State& state)
{
    NiBSplineDataPtr spData = new NiBSplineData;
    // 40 control points of 3 components each, the 120 floats filled below.
    NiBSplineBasisDataPtr spBasis = new NiBSplineBasisData(40);
    std::vector<float> kPoints(120);
    std::vector<int16_t> kCompact(120);
    for (int i = 0; i < 120; i++)
    {
        kPoints[i] = std::sin(0.1f * i);
        // Scales sin values in [-1, 1] to the full int16 range of ±32767.
        kCompact[i] = int16_t(32767 * std::sin(0.1f * i));
    }
    // The returned handle names this block of control points in both Get calls.
    uint32_t uiHandle = COMPACT ? spData->AppendCompactControlPoints(kCompact.data(), 120)
                                : spData->AppendControlPoints(kPoints.data(), 120);
    float af[3];
    float t = 0.0f;
    for (auto _ : state)
    {
        // Steps of 0.00037 through [0, 1], so nearly every call samples a new time.
        t += 0.00037f;
        if (t > 1.0f)
            t = 0.0f;
        if (COMPACT)
            spData->GetCompactValue(t, af, 3, spBasis, uiHandle, 0.0f, 1.0f);
        else
            spData->GetValue(t, af, 3, spBasis, uiHandle);
        benchmark::DoNotOptimize(af);
    }
    state.counters["ns_per_channel"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BSplineChannel<false>)->Name("BM_BSplineChannelFull");
BENCHMARK(BM_BSplineChannel<true>)->Name("BM_BSplineChannelCompressed");
} // namespace

BENCHMARK_MAIN();

/*
 * Builds one character's model set from cloned parts the model manager hands out, and drives it
 * frame by frame. The constructor looks up the body's bones by name, hangs the head under
 * "head_Base", gives the body and each hand its own alpha property, and attaches the low hand pair
 * under the wrists. The four level-of-detail slots are 0 body, 1 head, 2 left hand and 3 right
 * hand; slots 2 and 3 change whenever the hand pair is switched. SetSwitchLevelFaded starts fades,
 * UpdateFade advances them one step per call, and ApplyFade writes the alpha into every material
 * under the body root, which includes the attached head and hands. A shadow model gets a
 * ShadowModelMirror that copies the body pose into it, and ReleaseParts returns every clone to the
 * manager.
 */
#include "character/CharacterModelSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "character/CharacterModelManager.h"
#include "character/CharacterServices.h"
#include "engine/anim/NiBoneLODController.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/scene/NiNode.h"

namespace
{
// The alpha changes by 1/16 per UpdateFade call, so a full fade between 1 and 0 takes 16 calls.
constexpr float kModelFadeStep = 0.0625f;

// Null when the object is not a node or the index is past its child array.
NiAVObject* ModelChildAt(NiAVObject* pkObject, unsigned int uiIndex)
{
    NiNode* pkNode = NiDynamicCast(NiNode, pkObject);
    return pkNode && uiIndex < pkNode->GetArrayCount() ? pkNode->GetAt(uiIndex) : nullptr;
}

// A null root gives null; otherwise the name is searched in the root's whole subtree.
NiAVObject* ModelObjectByName(NiAVObject* pkRoot, const char* pcName)
{
    return pkRoot ? pkRoot->GetObjectByName(NiFixedString(pcName)) : nullptr;
}

// Every material of the subtree takes the alpha.
void SetModelMaterialAlpha(NiAVObject* pkObject, float fAlpha)
{
    if (!pkObject)
        return;
    // Only a material property attached directly to this object is changed; children are reached
    // by the recursion below.
    if (NiMaterialProperty* pkMaterial =
            static_cast<NiMaterialProperty*>(pkObject->GetProperty(NiProperty::MATERIAL)))
        pkMaterial->SetAlpha(fAlpha);
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int c = 0; c < pkNode->GetArrayCount(); ++c)
            SetModelMaterialAlpha(pkNode->GetAt(c), fAlpha);
}

// Children 1 to n - 1 of the root's first child are culled or shown.
void SetChildMeshesCulled(NiAVObject* pkRoot, bool bShow)
{
    NiNode* pkFirst = NiDynamicCast(NiNode, ModelChildAt(pkRoot, 0));
    // With fewer than two children there is nothing past child 0 to change, and child 0 itself is
    // never touched.
    if (!pkFirst || pkFirst->GetArrayCount() < 2)
        return;
    for (unsigned int c = 1; c < pkFirst->GetArrayCount(); ++c)
        if (NiAVObject* pkChild = pkFirst->GetAt(c))
            pkChild->SetAppCulled(!bShow);
}

void DetachModelFromParent(NiAVObject* pkObject)
{
    if (pkObject && pkObject->GetParent())
        pkObject->GetParent()->DetachChild(pkObject);
}

// The object keeps its own alpha property so that fading touches only this
// character.
NiAlphaProperty* OwnAlphaProperty(NiAVObject* pkObject)
{
    // Returns the property now attached to the object; the object's reference keeps it alive after
    // spOwn goes out of scope.
    if (!pkObject)
        return nullptr;
    NiAlphaProperty* pkShared =
        static_cast<NiAlphaProperty*>(pkObject->GetProperty(NiProperty::ALPHA));
    // Cloning keeps the shared property's settings; without one, a default property is created.
    NiAlphaPropertyPtr spOwn =
        pkShared ? static_cast<NiAlphaProperty*>(pkShared->Clone()) : new NiAlphaProperty;
    // The shared property is detached first so the object never carries two alpha properties.
    if (pkShared)
        pkObject->DetachProperty(pkShared);
    pkObject->AttachProperty(spOwn);
    return spOwn;
}
} // namespace

const char* const CCharacterModelSet::kNodeNames[NODE_COUNT] = {"main",
                                                                "waist",
                                                                "chest",
                                                                "neck",
                                                                "head",
                                                                "r_shoulder",
                                                                "l_shoulder",
                                                                "r_shoulder_Base",
                                                                "l_shoulder_Base",
                                                                "r_elbow",
                                                                "l_elbow",
                                                                "r_elbow_Base",
                                                                "l_elbow_Base",
                                                                "r_wrist",
                                                                "l_wrist",
                                                                "r_wrist_Base",
                                                                "l_wrist_Base",
                                                                "r_knee",
                                                                "l_knee",
                                                                "r_ankle",
                                                                "l_ankle",
                                                                "l_weapon",
                                                                "r_weapon",
                                                                "r_weapon_Base",
                                                                "l_weapon_Base",
                                                                "r_hip_Base",
                                                                "l_hip_Base",
                                                                "r_crotch_Base",
                                                                "l_crotch_Base"};

// Depth-first search: an object's own controller chain is checked before any of its children, and
// the children are visited in index order.
NiBoneLODController* FindBoneLodController(NiAVObject* pkObject)
{
    if (!pkObject)
        return nullptr;
    for (NiTimeController* pkController = pkObject->GetControllers(); pkController;
         pkController = pkController->GetNext())
        if (NiBoneLODController* pkLod = NiDynamicCast(NiBoneLODController, pkController))
            return pkLod;
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int c = 0; c < pkNode->GetArrayCount(); ++c)
            if (NiBoneLODController* pkLod = FindBoneLodController(pkNode->GetAt(c)))
                return pkLod;
    return nullptr;
}

CCharacterModelHand::CCharacterModelHand(CCharacterModelManager* pkManager,
                                         std::unique_ptr<CNameModel> spRight,
                                         std::unique_ptr<CNameModel> spLeft)
    : m_spRight(std::move(spRight)), m_spLeft(std::move(spLeft)), m_pkManager(pkManager)
{
}

// Both clones go back to the manager so its use counts drop; without a manager the clones are
// simply destroyed with the unique pointers.
CCharacterModelHand::~CCharacterModelHand()
{
    if (m_pkManager)
    {
        m_pkManager->ReleaseModel(std::move(m_spRight));
        m_pkManager->ReleaseModel(std::move(m_spLeft));
    }
}

ShadowModelMirror::ShadowModelMirror(NiAVObject* pkShadowRoot, NiAVObject* pkBodyRoot)
    : m_pkShadowRoot(pkShadowRoot), m_pkBodyRoot(pkBodyRoot)
{
    // Pose pairs come from walking the body's and the shadow's "main" subtrees in parallel.
    m_pkShadowMain = ModelObjectByName(pkShadowRoot, "main");
    Collect(ModelObjectByName(pkBodyRoot, "main"), m_pkShadowMain);
    if (NiNode* pkFirst = NiDynamicCast(NiNode, ModelChildAt(pkShadowRoot, 0)))
    {
        // Children 1 and 2 of the shadow root's first child get the body's world bound in Update;
        // child 2 is used only when there are exactly three children.
        m_apkExtra[0] = ModelChildAt(pkFirst, 1);
        if (pkFirst->GetChildCount() == 3)
            m_apkExtra[1] = ModelChildAt(pkFirst, 2);
    }
}

// Children are matched by index up to the shorter array; with 5 source and 4 destination children
// only indices 0 to 3 are compared. Non-node children are skipped.
void ShadowModelMirror::Collect(NiAVObject* pkSource, NiAVObject* pkDestination)
{
    NiNode* pkSourceNode = NiDynamicCast(NiNode, pkSource);
    NiNode* pkDestinationNode = NiDynamicCast(NiNode, pkDestination);
    if (!pkSourceNode || !pkDestinationNode)
        return;
    const unsigned int uiCount =
        std::min(pkSourceNode->GetArrayCount(), pkDestinationNode->GetArrayCount());
    for (unsigned int c = 0; c < uiCount && m_uiPairs < kMaxPairs; ++c)
    {
        NiNode* pkFrom = NiDynamicCast(NiNode, pkSourceNode->GetAt(c));
        NiNode* pkTo = NiDynamicCast(NiNode, pkDestinationNode->GetAt(c));
        if (!pkFrom || !pkTo)
            continue;
        const char* pcName = pkTo->GetName();
        // Only destination nodes whose name contains "_Base" are recorded, but the walk still
        // descends through every matched node pair. Recording stops at 60 pairs.
        if (pcName && std::strstr(pcName, "_Base"))
        {
            m_apkSources[m_uiPairs] = pkFrom;
            m_apkDestinations[m_uiPairs] = pkTo;
            ++m_uiPairs;
        }
        Collect(pkFrom, pkTo);
    }
}

void ShadowModelMirror::Update()
{
    if (!m_pkBodyRoot || !m_pkShadowRoot)
        return;
    // The pose copy runs only while bit 0x20 of the body root's flags is set; the placement below
    // runs on every call.
    if (m_pkBodyRoot->GetFlags() & 0x20)
    {
        for (uint32_t i = 0; i < m_uiPairs; ++i)
        {
            m_apkDestinations[i]->SetRotate(m_apkSources[i]->GetRotate());
            // Rotation is copied as is and translation is scaled: with scale 0.5 a source
            // translation of (2, 0, 4) becomes (1, 0, 2).
            m_apkDestinations[i]->SetTranslate(m_apkSources[i]->GetTranslate() * m_fScale);
        }
    }
    if (m_pkShadowMain && m_pkShadowMain->GetParent())
    {
        NiNode* pkParent = m_pkShadowMain->GetParent();
        // The shadow's "main" parent takes the body root's world transform, so the shadow follows
        // the body's placement.
        pkParent->SetRotate(m_pkBodyRoot->GetWorldRotate());
        pkParent->SetTranslate(m_pkBodyRoot->GetWorldTranslate());
    }
    // The world bounds are set after the shadow root's update, so the values written below stand
    // until the next call.
    m_pkShadowRoot->Update(0.0f, false);
    for (NiAVObject* pkExtra : m_apkExtra)
        if (pkExtra)
            pkExtra->SetWorldBound(m_pkBodyRoot->GetWorldBound());
}

CCharacterModelSet::CCharacterModelSet(CCharacterModelManager* pkManager,
                                       std::unique_ptr<CNameModel> spBody,
                                       std::unique_ptr<CNameModel> spHead,
                                       std::unique_ptr<CCharacterModelHand> spLowHands,
                                       std::unique_ptr<CCharacterModelHand> spHighHands)
    : m_pkManager(pkManager), m_spBody(std::move(spBody)), m_spHead(std::move(spHead))
{
    m_aspHands[0] = std::move(spLowHands);
    m_aspHands[1] = std::move(spHighHands);
    // Bones and the body controller are looked up before AttachHead, so these name searches see
    // only the body's own tree and never nodes of the head.
    NiAVObject* pkBody = GetRootNode();
    m_aspControllers[0] = FindBoneLodController(pkBody);
    for (uint32_t i = 0; i < NODE_COUNT; ++i)
        m_apkNodes[i] = NiDynamicCast(NiNode, ModelObjectByName(pkBody, kNodeNames[i]));
    m_pkSpc = ModelObjectByName(pkBody, "spc");
    AttachHead();
    m_spAlpha = OwnAlphaProperty(pkBody);
    for (const auto& spPair : m_aspHands)
    {
        if (!spPair)
            continue;
        OwnAlphaProperty(spPair->GetRight());
        OwnAlphaProperty(spPair->GetLeft());
    }
    // m_iHandPair starts at -1, so this call is not skipped by the same-pair check and attaches
    // the low pair.
    SetHandModels(0);
}

CCharacterModelSet::~CCharacterModelSet()
{
    ReleaseParts();
}

void CCharacterModelSet::AttachHead()
{
    NiNode* pkHeadBase = NiDynamicCast(NiNode, ModelObjectByName(GetRootNode(), "head_Base"));
    NiAVObject* pkHead = GetSubRootNode();
    if (!pkHeadBase || !pkHead)
        return;
    m_aspControllers[1] = FindBoneLodController(pkHead);
    if (NiAVObject* pkLow = ModelObjectByName(pkHead, "head_low"))
    {
        // Zeroing head_low's local transform puts the head exactly at the head_Base bone.
        pkLow->SetTranslate(0.0f, 0.0f, 0.0f);
        pkLow->SetRotate(NiMatrix3::IDENTITY);
    }
    pkHeadBase->AttachChild(pkHead);
}

NiAVObject* CCharacterModelSet::GetNode(uint32_t uiIndex) const
{
    return uiIndex < NODE_COUNT ? m_apkNodes[uiIndex] : nullptr;
}

NiAVObject* CCharacterModelSet::GetRootNode() const
{
    return m_spBody ? m_spBody->GetModel() : nullptr;
}

NiAVObject* CCharacterModelSet::GetSubRootNode() const
{
    return m_spHead ? m_spHead->GetModel() : nullptr;
}

NiBoneLODController* CCharacterModelSet::GetController(uint32_t uiIndex) const
{
    // Takes a slot index 0 to 3 (body, head, left hand, right hand); any higher index gives null.
    return uiIndex < 4 ? m_aspControllers[uiIndex].data() : nullptr;
}

int32_t CCharacterModelSet::GetLODLevel(uint32_t uiSwitch) const
{
    // Switch 2 reports only the left-hand controller in slot 2.
    if (uiSwitch > 2 || !m_aspControllers[uiSwitch])
        return -1;
    return m_aspControllers[uiSwitch]->GetLOD();
}

bool CCharacterModelSet::SetLODLevel(int32_t iLevel)
{
    // Returns true whatever the individual controllers report; empty slots are skipped.
    for (auto& spController : m_aspControllers)
        if (spController)
            spController->SetLOD(iLevel);
    return true;
}

bool CCharacterModelSet::SetSwitchLevel(uint32_t uiSwitch, int32_t iLevel)
{
    // A missing controller counts as failure for its switch.
    auto set = [&](uint32_t i)
    { return m_aspControllers[i] && m_aspControllers[i]->SetLOD(iLevel); };
    switch (uiSwitch)
    {
    case 0: return set(0);
    case 1: return set(1);
    case 2:
    {
        // Both hand calls always run, so the right hand is still set when the left fails; the
        // result is true only when both succeed.
        const bool bLeft = set(2);
        const bool bRight = set(3);
        return bLeft && bRight;
    }
    default: return false;
    }
}

void CCharacterModelSet::SetBlending(bool bOn)
{
    if (m_spAlpha)
        m_spAlpha->SetAlphaBlending(bOn);
}

void CCharacterModelSet::ApplyFade()
{
    SetModelMaterialAlpha(GetRootNode(), m_fFadeAlpha);
}

bool CCharacterModelSet::SetSwitchLevelFaded(uint32_t uiSwitch, int32_t iLevel)
{
    // Level 3 is applied only once the set is fully faded out. Until then a fade-out is started,
    // or left running, and false is returned, so the caller repeats the request until the alpha
    // reaches 0.
    if (iLevel == 3)
    {
        if (m_fFadeAlpha == 0.0f)
            return SetSwitchLevel(uiSwitch, iLevel);
        if (m_iFadeState == FADE_IDLE)
        {
            SetBlending(true);
            m_iFadeState = FADE_OUT;
        }
        return false;
    }
    // Any other level is applied at once. A set that is not fully opaque fades back in, which also
    // reverses a running fade-out: at alpha 0.5 it takes 8 steps to reach 1.
    if (m_fFadeAlpha != 1.0f)
    {
        if (m_iFadeState == FADE_IDLE)
            SetBlending(true);
        m_iFadeState = FADE_IN;
    }
    return SetSwitchLevel(uiSwitch, iLevel);
}

void CCharacterModelSet::UpdateFade()
{
    // An idle set returns early without touching any material; each active step rewrites all
    // material alphas.
    if (m_iFadeState == FADE_IN)
    {
        m_fFadeAlpha += kModelFadeStep;
        if (m_fFadeAlpha >= 1.0f)
        {
            // The alpha is clamped so overshoot never leaves it above 1, and blending is turned
            // off only once the set is opaque again.
            m_fFadeAlpha = 1.0f;
            SetBlending(false);
            m_iFadeState = FADE_IDLE;
        }
    }
    else if (m_iFadeState == FADE_OUT)
    {
        m_fFadeAlpha -= kModelFadeStep;
        if (m_fFadeAlpha <= 0.0f)
        {
            m_fFadeAlpha = 0.0f;
            m_iFadeState = FADE_IDLE;
            if (m_aspControllers[0])
                SetBlending(false);
        }
    }
    else
        return;
    ApplyFade();
}

void CCharacterModelSet::ResetFade()
{
    // The early return avoids walking the body subtree when nothing would change.
    if (m_fFadeAlpha == 1.0f && m_iFadeState == FADE_IDLE)
        return;
    m_fFadeAlpha = 1.0f;
    m_iFadeState = FADE_IDLE;
    SetBlending(false);
    ApplyFade();
}

void CCharacterModelSet::FadeOutNow()
{
    if (m_fFadeAlpha == 0.0f && m_iFadeState == FADE_IDLE)
        return;
    m_fFadeAlpha = 0.0f;
    m_iFadeState = FADE_IDLE;
    // Blending stays on because a zero alpha is drawn only through blending.
    SetBlending(true);
    ApplyFade();
}

void CCharacterModelSet::SetVisible(bool bShow)
{
    NiAVObject* pkBody = GetRootNode();
    // Nothing happens when the culled state already matches, so the shadow is not attached or
    // detached twice.
    if (!pkBody || pkBody->GetAppCulled() == !bShow)
        return;
    pkBody->SetAppCulled(!bShow);
    NiAVObject* pkShadow = m_spShadow ? m_spShadow->GetModel() : nullptr;
    ICharacterServices& kServices = GetCharacterServices();
    NiNode* pkCasters = kServices.GetShadowCasterRoot();
    if (!pkShadow || !pkCasters)
        return;
    if (bShow)
        pkCasters->AttachChild(pkShadow);
    else if (pkShadow->GetParent() == pkCasters)
        pkCasters->DetachChild(pkShadow);
    kServices.MarkShadowCastersChanged();
}

bool CCharacterModelSet::IsVisible() const
{
    NiAVObject* pkBody = GetRootNode();
    return pkBody && !pkBody->GetAppCulled();
}

void CCharacterModelSet::SetChildNodesCulled(bool bShow)
{
    // Applies to the head and to both hand pairs, including the pair that is not attached.
    SetChildMeshesCulled(GetRootNode(), bShow);
    SetChildMeshesCulled(GetSubRootNode(), bShow);
    for (const auto& spPair : m_aspHands)
    {
        if (!spPair)
            continue;
        SetChildMeshesCulled(spPair->GetRight(), bShow);
        SetChildMeshesCulled(spPair->GetLeft(), bShow);
    }
}

void CCharacterModelSet::SetHandModels(int32_t iPair)
{
    // Requests for the current pair or for a pair outside 0 to 1 are ignored.
    if (iPair == m_iHandPair || iPair < 0 || iPair > 1)
        return;
    // The new pair number is stored before the check below, so when either pair is missing nothing
    // is attached but the number still changes.
    m_iHandPair = iPair;
    CCharacterModelHand* pkNew = m_aspHands[iPair].get();
    CCharacterModelHand* pkOld = m_aspHands[1 - iPair].get();
    if (!pkNew || !pkOld)
        return;
    const bool bLow = iPair == 0;
    // The new pair's hand bone is reset to identity rotation before it is hung under the wrist.
    if (NiAVObject* pkHand = ModelObjectByName(pkNew->GetLeft(), bLow ? "l_hand_l" : "l_hand_h"))
        pkHand->SetRotate(NiMatrix3::IDENTITY);
    if (NiAVObject* pkHand = ModelObjectByName(pkNew->GetRight(), bLow ? "r_hand_l" : "r_hand_h"))
        pkHand->SetRotate(NiMatrix3::IDENTITY);
    NiAVObject* pkBody = GetRootNode();
    struct Side
    {
        const char* pcWrist;
        NiAVObject* pkOld;
        NiAVObject* pkNew;
    };
    const Side akSides[2] = {{"l_wrist_Base", pkOld->GetLeft(), pkNew->GetLeft()},
                             {"r_wrist_Base", pkOld->GetRight(), pkNew->GetRight()}};
    for (const Side& kSide : akSides)
    {
        NiNode* pkWrist = NiDynamicCast(NiNode, ModelObjectByName(pkBody, kSide.pcWrist));
        if (!pkWrist)
            continue;
        // The old hand is removed only while it hangs under this wrist.
        if (kSide.pkOld && kSide.pkOld->GetParent() == pkWrist)
            pkWrist->DetachChild(kSide.pkOld);
        if (kSide.pkNew)
        {
            pkWrist->AttachChild(kSide.pkNew);
            // The properties and effects of the newly attached hand are refreshed under its new
            // parent.
            kSide.pkNew->UpdateProperties();
            kSide.pkNew->UpdateEffects();
        }
    }
    // Slots 2 and 3 always follow the attached pair, so hand level-of-detail switches act on the
    // visible hands.
    m_aspControllers[2] = FindBoneLodController(pkNew->GetLeft());
    m_aspControllers[3] = FindBoneLodController(pkNew->GetRight());
}

NiAVObject* CCharacterModelSet::GetHandModel(uint32_t uiPair, bool bRight) const
{
    if (uiPair > 1 || !m_aspHands[uiPair])
        return nullptr;
    return bRight ? m_aspHands[uiPair]->GetRight() : m_aspHands[uiPair]->GetLeft();
}

void CCharacterModelSet::SetShadowModel(std::unique_ptr<CNameModel> spShadow)
{
    // The previous shadow goes back to the manager before the new one is taken.
    if (m_spShadow && m_pkManager)
        m_pkManager->ReleaseModel(std::move(m_spShadow));
    m_spShadow = std::move(spShadow);
    m_spMirror.reset();
    NiAVObject* pkShadow = m_spShadow ? m_spShadow->GetModel() : nullptr;
    if (!pkShadow)
        return;
    // The mirror is built against the current body root, so the body must already be set.
    m_spMirror = std::make_unique<ShadowModelMirror>(pkShadow, GetRootNode());
    ICharacterServices& kServices = GetCharacterServices();
    if (NiNode* pkCasters = kServices.GetShadowCasterRoot())
    {
        pkCasters->AttachChild(pkShadow);
        pkShadow->UpdateProperties();
        kServices.MarkShadowCastersChanged();
    }
}

void CCharacterModelSet::SetShadowScale(float fScale)
{
    // The mirror keeps the signed scale for translations while the model takes its magnitude: -1.2
    // scales copied translations by -1.2 and gives the shadow model scale 1.2.
    if (m_spMirror)
        m_spMirror->SetScale(fScale);
    if (NiAVObject* pkShadow = m_spShadow ? m_spShadow->GetModel() : nullptr)
        pkShadow->SetScale(std::fabs(fScale));
}

void CCharacterModelSet::UpdateShadowMirror()
{
    if (m_spMirror)
        m_spMirror->Update();
}

void CCharacterModelSet::SetResetObject(uint32_t uiIndex, NiAVObject* pkObject)
{
    // Only slots 0 and 1 exist; other indices are ignored.
    if (uiIndex < 2)
        m_apkResetObjects[uiIndex] = pkObject;
}

void CCharacterModelSet::AfterUpdate()
{
    // The "spc" object's controllers run on the shared animation time from the character services.
    if (m_pkSpc)
        m_pkSpc->UpdateControllers(GetCharacterServices().GetAnimationTime());
    for (NiAVObject* pkObject : m_apkResetObjects)
        if (pkObject)
            pkObject->SetTranslate(0.0f, 0.0f, 0.0f);
    NiAVObject* pkRightHip = m_apkNodes[NODE_R_HIP_BASE];
    NiAVObject* pkLeftHip = m_apkNodes[NODE_L_HIP_BASE];
    NiAVObject* pkRightCrotch = m_apkNodes[NODE_R_CROTCH_BASE];
    NiAVObject* pkLeftCrotch = m_apkNodes[NODE_L_CROTCH_BASE];
    // The crotch bones copy the hip rotations only when all four bones were found.
    if (pkRightHip && pkLeftHip && pkRightCrotch && pkLeftCrotch)
    {
        pkRightCrotch->SetRotate(pkRightHip->GetRotate());
        pkLeftCrotch->SetRotate(pkLeftHip->GetRotate());
    }
}

void CCharacterModelSet::DetachFromScene()
{
    DetachModelFromParent(GetRootNode());
    DetachModelFromParent(GetSubRootNode());
    // Only the current hand pair is detached; the other pair is not parented while inactive.
    if (m_iHandPair >= 0 && m_aspHands[m_iHandPair])
    {
        DetachModelFromParent(m_aspHands[m_iHandPair]->GetRight());
        DetachModelFromParent(m_aspHands[m_iHandPair]->GetLeft());
    }
    if (NiAVObject* pkShadow = m_spShadow ? m_spShadow->GetModel() : nullptr)
    {
        ICharacterServices& kServices = GetCharacterServices();
        NiNode* pkCasters = kServices.GetShadowCasterRoot();
        if (pkCasters && pkShadow->GetParent() == pkCasters)
            pkCasters->DetachChild(pkShadow);
        // The shadow casters are marked as changed whenever a shadow exists, even when it was not
        // under the caster root.
        kServices.MarkShadowCastersChanged();
    }
}

void CCharacterModelSet::ReleaseParts()
{
    // The mirror and the node pointers point into the body clone, so they are cleared before the
    // clones are released.
    m_spMirror.reset();
    for (NiAVObject*& pkNode : m_apkNodes)
        pkNode = nullptr;
    m_pkSpc = nullptr;
    for (auto& spController : m_aspControllers)
        spController = nullptr;
    if (m_pkManager)
    {
        m_pkManager->ReleaseModel(std::move(m_spBody));
        m_pkManager->ReleaseModel(std::move(m_spHead));
        m_pkManager->ReleaseModel(std::move(m_spShadow));
    }
    // These resets cover a set without a manager, where the clones were not moved out above.
    m_spBody.reset();
    m_spHead.reset();
    m_spShadow.reset();
    // Destroying the hand pairs returns their clones to the manager through the pair destructor.
    m_aspHands[0].reset();
    m_aspHands[1].reset();
}

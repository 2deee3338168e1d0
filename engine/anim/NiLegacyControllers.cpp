/*
 * Implements three controllers that write an object's transform directly: a roll angle from float
 * keys, a position along a path curve, and a rotation toward a looked-at object. Each also
 * streams, clones and compares itself. For files older than the interpolator-link version, loading
 * converts them into transform controllers with interpolators by walking each object's controller
 * chain and then its children. A look-at becomes a look-at interpolator that also takes over the
 * position and scale keys of an existing transform interpolator. A roll becomes that
 * interpolator's roll child, so it converts only when the look-at interpolator already sits in the
 * transform controller's first slot. A path goes into an empty transform slot or into a new
 * controller.
 */
#include "engine/anim/NiLegacyControllers.h"

#include "engine/anim/NiAnimCompare.h"
#include "engine/anim/NiLookAtInterpolator.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiNode.h"

NiImplementRTTI(NiFloatController, NiTimeController);
NiImplementRTTI(NiRollController, NiFloatController);
NiImplementRTTI(NiPathController, NiTimeController);
NiImplementRTTI(NiLookAtController, NiTimeController);
NiImplementCreateObject(NiRollController);
NiImplementCreateObject(NiPathController);
NiImplementCreateObject(NiLookAtController);
NiImplementCreateClone(NiRollController);
NiImplementCreateClone(NiPathController);
NiImplementCreateClone(NiLookAtController);

// ---------------------------------------------------------------------------
// NiFloatController

NiFloatController::~NiFloatController()
{
    // Only this controller's reference is released; clones that share the key data keep it alive.
    m_spFloatData = nullptr;
}

AnimationKey* NiFloatController::GetKeys(unsigned int& uiNumKeys, KeyType& eType,
                                         unsigned char& ucSize) const
{
    // Without data the outputs are still set to an empty result, so callers always receive defined
    // values.
    if (!m_spFloatData)
    {
        uiNumKeys = 0;
        eType = AnimationKey::BASEKEY;
        ucSize = 0;
        return nullptr;
    }
    return m_spFloatData->GetAnim(uiNumKeys, eType, ucSize);
}

void NiFloatController::CopyMembers(NiFloatController* pkDest, NiCloningProcess& kCloning)
{
    NiTimeController::CopyMembers(pkDest, kCloning);
    pkDest->m_spFloatData = m_spFloatData; // key data is shared by clones
}

void NiFloatController::ProcessClone(NiCloningProcess& kCloning)
{
    NiTimeController::ProcessClone(kCloning);
    // The shared key data takes part in the clone pass as well, even though CopyMembers kept it
    // shared rather than copied.
    if (m_spFloatData)
        m_spFloatData->ProcessClone(kCloning);
}

bool NiFloatController::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    // Only the link id is read here; LinkObject turns it into the float data once the stream's
    // objects exist.
    kStream.ReadLinkID(); // float data
    return !kStream.GetLoadFailed();
}

void NiFloatController::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
    SetFloatData(kStream.GetObjectFromLinkIDAs<NiFloatData>());
}

bool NiFloatController::RegisterStreamables(NiStream& kStream)
{
    if (!NiTimeController::RegisterStreamables(kStream))
        return false;
    // The data is registered here because SaveBinary writes only its link id, not its keys.
    if (m_spFloatData)
        m_spFloatData->RegisterStreamables(kStream);
    return true;
}

void NiFloatController::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
    kStream.SaveLinkID(m_spFloatData);
}

bool NiFloatController::IsEqual(NiObject* pkObject)
{
    // The cast is reached only after the base comparison has returned true.
    return NiTimeController::IsEqual(pkObject) &&
           NiObjectsEqual(m_spFloatData, static_cast<NiFloatController*>(pkObject)->m_spFloatData);
}

void NiFloatController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiFloatController::ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// NiRollController

void NiRollController::Update(float fTime)
{
    auto* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    // The target must be a scene object; other targets, and updates DontDoUpdate rejects, leave
    // everything unchanged.
    if (!pkTarget || DontDoUpdate(fTime))
        return;
    // Without data, keys or an array there is no angle to read, so the rotation stays as it is.
    if (!m_spFloatData || m_spFloatData->GetNumKeys() == 0 || !m_spFloatData->GetKeys())
        return;
    // The angle is read at the scaled time, using the data's own key type and key size as the
    // stride.
    const float fAngle =
        FloatKey::GenInterp(m_fScaledTime, m_spFloatData->GetKeys(), m_spFloatData->GetType(),
                            m_spFloatData->GetNumKeys(), m_uiLastIdx, m_spFloatData->GetKeySize());
    NiMatrix3 kRoll;
    // The negated angle about Z is multiplied on the right of the current rotation, so the roll is
    // about the object's own axis.
    kRoll.MakeZRotation(-fAngle);
    pkTarget->SetRotate(pkTarget->GetRotate() * kRoll);
}

bool NiRollController::TargetIsRequiredType() const
{
    return NiIsKindOf(NiAVObject, m_pkTarget);
}

void NiRollController::CopyMembers(NiRollController* pkDest, NiCloningProcess& kCloning)
{
    NiFloatController::CopyMembers(pkDest, kCloning);
}

bool NiRollController::LoadBinary(NiStream& kStream)
{
    return NiFloatController::LoadBinary(kStream);
}

void NiRollController::LinkObject(NiStream& kStream)
{
    NiFloatController::LinkObject(kStream);
}

bool NiRollController::RegisterStreamables(NiStream& kStream)
{
    return NiFloatController::RegisterStreamables(kStream);
}

void NiRollController::SaveBinary(NiStream& kStream)
{
    NiFloatController::SaveBinary(kStream);
}

bool NiRollController::IsEqual(NiObject* pkObject)
{
    return NiFloatController::IsEqual(pkObject);
}

void NiRollController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiFloatController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// NiPathController

void NiPathController::Update(float fTime)
{
    auto* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    NiFloatData* pkPercent = m_kPath.m_spPercentData;
    NiPosData* pkPath = m_kPath.m_spPathData;
    // Without keys in either the percent or the path data there is nothing to evaluate, so the
    // object keeps its transform.
    if (!pkTarget || !pkPercent || pkPercent->GetNumKeys() == 0 || !pkPath ||
        pkPath->GetNumKeys() == 0)
        return;
    if (DontDoUpdate(fTime))
        return;
    const bool bFollow = m_kPath.GetFlag(NiPathCurve::FOLLOW_MASK);
    NiMatrix3 kRotation;
    NiPoint3 kPosition;
    // The rotation is requested only when the follow flag is set. A failed evaluation leaves both
    // translation and rotation unchanged.
    if (!m_kPath.Evaluate(m_fScaledTime, kPosition, bFollow ? &kRotation : nullptr))
        return;
    if (bFollow)
        pkTarget->SetRotate(kRotation);
    pkTarget->SetTranslate(kPosition);
}

bool NiPathController::TargetIsRequiredType() const
{
    return NiIsKindOf(NiAVObject, m_pkTarget);
}

void NiPathController::CopyMembers(NiPathController* pkDest, NiCloningProcess& kCloning)
{
    NiTimeController::CopyMembers(pkDest, kCloning);
    // The clone shares the key data and keeps the table and the largest
    // curvature, so that it moves and banks exactly as its source.
    pkDest->m_kPath = m_kPath;
    if (pkDest->m_kPath.GetFlag(NiPathCurve::CONSTANT_SPEED_MASK))
        pkDest->m_kPath.EnsureArcLengths();
}

void NiPathController::ProcessClone(NiCloningProcess& kCloning)
{
    NiTimeController::ProcessClone(kCloning);
    // Both key-data objects that the curve holds take part in the clone pass.
    if (m_kPath.m_spPathData)
        m_kPath.m_spPathData->ProcessClone(kCloning);
    if (m_kPath.m_spPercentData)
        m_kPath.m_spPercentData->ProcessClone(kCloning);
}

bool NiPathController::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    // The curve's own result is not checked here; the stream's failure flag decides the return
    // value.
    m_kPath.LoadBinary(kStream);
    return !kStream.GetLoadFailed();
}

void NiPathController::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
    // The curve resolves the link ids it read in LoadBinary into its key data.
    m_kPath.LinkObject(kStream);
}

bool NiPathController::RegisterStreamables(NiStream& kStream)
{
    if (!NiTimeController::RegisterStreamables(kStream))
        return false;
    m_kPath.RegisterStreamables(kStream);
    return true;
}

void NiPathController::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
    m_kPath.SaveBinary(kStream);
}

bool NiPathController::IsEqual(NiObject* pkObject)
{
    return NiTimeController::IsEqual(pkObject) &&
           m_kPath.IsEqual(static_cast<NiPathController*>(pkObject)->m_kPath);
}

void NiPathController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// NiLookAtController

NiLookAtController::NiLookAtController()
{
    // The look-at follows the scene, not a clock: no scaled time.
    m_usFlags &= ~COMPUTESCALEDTIME_MASK;
}

NiLookAtController::~NiLookAtController()
{
    // Undoes the link that SetLookAt made to the looked-at object.
    NiObjectLink::Remove(m_pkLookAt, this);
}

void NiLookAtController::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    NiTimeController::OnLinkTargetGone(pkTarget);
    // Only the look-at pointer is cleared here; the base class handles its own target.
    if (m_pkLookAt == pkTarget)
        m_pkLookAt = nullptr;
}

void NiLookAtController::SetLookAt(NiAVObject* pkLookAt)
{
    // m_pkLookAt is a raw pointer. It is kept through the link so that OnLinkTargetGone can clear
    // it when the looked-at object goes away.
    NiObjectLink::Replace(m_pkLookAt, pkLookAt, this);
}

void NiLookAtController::Update(float)
{
    auto* pkTarget = NiDynamicCast(NiAVObject, m_pkTarget);
    // The time argument is unused; only the active flag, the look-at and the target gate the
    // update.
    if (!GetActive() || !m_pkLookAt || !pkTarget)
        return;
    NiMatrix3 kParentRotate = NiMatrix3::IDENTITY;
    NiPoint3 kPosition = pkTarget->GetTranslate();
    // The target's position is taken to world space through the parent's rotation, scale and
    // translation. For example, local (1,0,0) under an unrotated parent with scale 2 at (0,5,0)
    // gives (2,5,0).
    if (NiNode* pkParent = pkTarget->GetParent())
    {
        kParentRotate = pkParent->GetWorldRotate();
        kPosition =
            kParentRotate * kPosition * pkParent->GetWorldScale() + pkParent->GetWorldTranslate();
    }
    NiPoint3 kDir = m_pkLookAt->GetWorldTranslate() - kPosition;
    // Below a squared distance of 0.001 (about 0.03 units) the direction is not normalised; the
    // rotation is reset to identity instead.
    if (kDir.SqrLength() < 0.001f)
    {
        pkTarget->SetRotate(NiMatrix3::IDENTITY);
        return;
    }
    NormalizeVector3(kDir);
    // The frame is built in world space. Multiplying by the transpose of the parent's world
    // rotation turns it into the target's local rotation: a parent rotation R and a world frame F
    // give R transposed times F.
    pkTarget->SetRotate(kParentRotate.TransposeTimes(NiLookAtFrame(kDir, GetAxis(), GetFlip())));
}

bool NiLookAtController::TargetIsRequiredType() const
{
    return NiIsKindOf(NiAVObject, m_pkTarget);
}

void NiLookAtController::CopyMembers(NiLookAtController* pkDest, NiCloningProcess& kCloning)
{
    NiTimeController::CopyMembers(pkDest, kCloning);
    // The look-at is set through SetLookAt so the clone gets its own link; ProcessClone may later
    // redirect it.
    pkDest->m_usLookAtFlags = m_usLookAtFlags;
    pkDest->SetLookAt(m_pkLookAt);
}

void NiLookAtController::ProcessClone(NiCloningProcess& kCloning)
{
    NiTimeController::ProcessClone(kCloning);
    NiObject* pkClone = nullptr;
    // The clone map gives this controller's clone, and NiLookAtCloneTarget picks, from the cloning
    // process, the object that clone looks at.
    if (m_pkLookAt && kCloning.m_pkCloneMap->GetAt(this, pkClone) && pkClone)
        static_cast<NiLookAtController*>(pkClone)->SetLookAt(
            NiLookAtCloneTarget(m_pkLookAt, kCloning));
}

bool NiLookAtController::LoadBinary(NiStream& kStream)
{
    if (!NiTimeController::LoadBinary(kStream))
        return false;
    // The flags come before the link id, the same order in which SaveBinary writes them.
    NiStreamLoadBinary(kStream, m_usLookAtFlags);
    kStream.ReadLinkID(); // looked-at object
    return !kStream.GetLoadFailed();
}

void NiLookAtController::LinkObject(NiStream& kStream)
{
    NiTimeController::LinkObject(kStream);
    // Resolves the link id read in LoadBinary and links it in through SetLookAt.
    SetLookAt(kStream.GetObjectFromLinkIDAs<NiAVObject>());
}

bool NiLookAtController::RegisterStreamables(NiStream& kStream)
{
    if (!NiTimeController::RegisterStreamables(kStream))
        return false;
    // The looked-at object is registered because SaveBinary writes only its link id.
    if (m_pkLookAt)
        m_pkLookAt->RegisterStreamables(kStream);
    return true;
}

void NiLookAtController::SaveBinary(NiStream& kStream)
{
    NiTimeController::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usLookAtFlags);
    kStream.SaveLinkID(m_pkLookAt);
}

bool NiLookAtController::IsEqual(NiObject* pkObject)
{
    return NiTimeController::IsEqual(pkObject) &&
           NiLookAtTargetsEqual(m_pkLookAt, static_cast<NiLookAtController*>(pkObject)->m_pkLookAt);
}

void NiLookAtController::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTimeController::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_pkLookAt", m_pkLookAt));
}

// ---------------------------------------------------------------------------
// Conversion of old files

namespace
{
// The timing a converted controller takes over: start rule, cycle type,
// direction, active flag, frequency and key range (not the phase).
void CopyTiming(const NiTimeController* pkFrom, NiTimeController* pkTo)
{
    // Only these bits of the flags move; the destination's other flag bits stay as they were.
    constexpr uint16_t usMask = NiTimeController::ANIMTYPE_MASK | NiTimeController::CYCLETYPE_MASK |
                                NiTimeController::ACTIVE_MASK | NiTimeController::DIRECTION_MASK;
    pkTo->SetFlags(uint16_t((pkTo->GetFlags() & ~usMask) | (pkFrom->GetFlags() & usMask)));
    pkTo->SetFrequency(pkFrom->GetFrequency());
    pkTo->SetBeginKeyTime(pkFrom->GetBeginKeyTime());
    pkTo->SetEndKeyTime(pkFrom->GetEndKeyTime());
}

NiTransformController* TransformControllerOf(NiAVObject* pkTarget)
{
    return static_cast<NiTransformController*>(
        pkTarget->GetControllerOfType(&NiTransformController::ms_RTTI));
}

void ConvertLookAtController(NiLookAtController* pkLookAt, NiAVObject* pkTarget)
{
    // An existing transform controller is reused only when its first slot already holds a
    // transform interpolator. Otherwise a new controller with the look-at's timing takes its place
    // here.
    NiTransformController* pkTransform = TransformControllerOf(pkTarget);
    NiTransformInterpolator* pkOldInterp =
        pkTransform ? NiDynamicCast(NiTransformInterpolator, pkTransform->GetInterpolator(0))
                    : nullptr;
    NiTransformControllerPtr spNew;
    if (!pkOldInterp)
    {
        spNew = new NiTransformController;
        CopyTiming(pkLookAt, spNew);
        pkTransform = spNew;
    }
    // The look-at interpolator starts from the controller's look-at object, axis and flip.
    NiPointer<NiLookAtInterpolator> spInterp = new NiLookAtInterpolator(
        pkLookAt->GetLookAt(), NiLookAtInterpolator::Axis(pkLookAt->GetAxis()),
        pkLookAt->GetFlip());
    // The axis as stored, 3 included (the frame reads it as Z).
    spInterp->SetAxis(pkLookAt->GetAxis());
    // Only a reused transform interpolator's data is split up; a new controller starts with the
    // look-at interpolator alone.
    if (NiTransformData* pkData = pkOldInterp ? pkOldInterp->GetTransformData() : nullptr)
    {
        // Position and scale keys move to the look-at's children: the
        // transform data no longer drives them.
        unsigned int uiCount = 0;
        KeyType eType = AnimationKey::BASEKEY;
        unsigned char ucSize = 0;
        // The position array is handed to a new position data object, and the transform data's
        // position keys are then cleared. From then on the look-at interpolator's translate child
        // drives position.
        if (AnimationKey* pkKeys = pkData->GetPosAnim(uiCount, eType, ucSize); pkKeys && uiCount)
        {
            NiPosDataPtr spPos = new NiPosData;
            spPos->ReplaceAnim(pkKeys, uiCount, eType);
            pkData->SetPosData(nullptr, 0, AnimationKey::BASEKEY);
            spInterp->SetTranslateInterpolator(new NiPoint3Interpolator(spPos));
        }
        // Scale keys move the same way, into a float data object driven by a float interpolator.
        if (AnimationKey* pkKeys = pkData->GetScaleAnim(uiCount, eType, ucSize); pkKeys && uiCount)
        {
            NiFloatDataPtr spScale = new NiFloatData;
            spScale->ReplaceAnim(pkKeys, uiCount, eType);
            pkData->SetScaleData(nullptr, 0, AnimationKey::BASEKEY);
            spInterp->SetScaleInterpolator(new NiFloatInterpolator(spScale));
        }
    }
    // The look-at interpolator replaces whatever was in the first slot of a reused controller, and
    // Collapse runs once it is installed.
    pkTransform->SetInterpolator(spInterp, 0);
    spInterp->Collapse();
    // Only a newly made controller needs a target; a reused one already has this object. The
    // look-at controller is removed last.
    if (spNew)
        spNew->SetTarget(pkTarget);
    pkTarget->RemoveController(pkLookAt);
}

void ConvertRollController(NiRollController* pkRoll, NiAVObject* pkTarget)
{
    NiTransformController* pkTransform = TransformControllerOf(pkTarget);
    auto* pkLookAt = pkTransform
                         ? NiDynamicCast(NiLookAtInterpolator, pkTransform->GetInterpolator(0))
                         : nullptr;
    // Without a look-at interpolator to carry the roll, the roll controller stays in place,
    // unconverted.
    if (!pkLookAt)
        return;
    // The roll interpolator shares the roll controller's float data. The transform controller also
    // takes over the roll's timing, replacing its own.
    pkLookAt->SetRollInterpolator(new NiFloatInterpolator(pkRoll->GetFloatData()));
    CopyTiming(pkRoll, pkTransform);
    pkTarget->RemoveController(pkRoll);
}

void ConvertPathController(NiPathController* pkPath, NiAVObject* pkTarget)
{
    NiPointer<NiPathInterpolator> spInterp = new NiPathInterpolator;
    NiPathCurve& kCurve = spInterp->GetCurve();
    // The curve is copied with its search indices reset to 0, so evaluation starts from the first
    // keys. Arc lengths are rebuilt only when the curve is marked out of date.
    kCurve = pkPath->GetCurve();
    kCurve.m_uiLastPathIdx = 0;
    kCurve.m_uiLastPercentIdx = 0;
    if (kCurve.GetFlag(NiPathCurve::OUT_OF_DATE_MASK))
        kCurve.SetUpArcLengths();

    NiTransformController* pkTransform = TransformControllerOf(pkTarget);
    // An existing transform controller is used only when its first slot is empty. One that already
    // holds an interpolator is left alone, and a new controller is added.
    if (pkTransform && !pkTransform->GetInterpolator(0))
    {
        pkTransform->SetInterpolator(spInterp, 0);
        CopyTiming(pkPath, pkTransform);
    }
    else
    {
        // The new controller takes the path controller's place in the chain.
        NiTransformControllerPtr spNew = new NiTransformController;
        spNew->SetInterpolator(spInterp, 0);
        CopyTiming(pkPath, spNew);
        spNew->SetNext(pkPath->GetNext());
        pkPath->SetNext(spNew);
        spNew->SetTarget(pkTarget);
    }
    spInterp->Collapse();
    pkTarget->RemoveController(pkPath);
}

void ConvertObject(NiObjectNET* pkObject)
{
    auto* pkTarget = NiDynamicCast(NiAVObject, pkObject);
    if (!pkTarget)
        return;
    // The chain head and each next controller are held in smart pointers because the conversions
    // remove the current controller. Reading spNext first keeps the walk going after that removal
    // and also skips a controller inserted right after the current one.
    NiTimeControllerPtr spControl = pkTarget->GetControllers();
    while (spControl)
    {
        NiTimeControllerPtr spNext = spControl->GetNext();
        // A controller that names another target than the object whose
        // chain holds it is left alone.
        if (spControl->GetTarget() == pkTarget)
        {
            if (auto* pkLookAt = NiDynamicCast(NiLookAtController, spControl))
                ConvertLookAtController(pkLookAt, pkTarget);
            else if (auto* pkRoll = NiDynamicCast(NiRollController, spControl))
                ConvertRollController(pkRoll, pkTarget);
            else if (auto* pkPath = NiDynamicCast(NiPathController, spControl))
                ConvertPathController(pkPath, pkTarget);
        }
        spControl = spNext;
    }
    if (auto* pkNode = NiDynamicCast(NiNode, pkTarget))
    {
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
        {
            NiAVObject* pkChild = pkNode->GetAt(i);
            // Children that report a different parent are not visited.
            if (pkChild && pkChild->GetParent() == pkNode)
                ConvertObject(pkChild);
        }
    }
}
} // namespace

void ConvertLegacyControllers(NiStream& kStream, NiObject* pkObject)
{
    // Only files older than the interpolator-link version are converted; newer files return at
    // once.
    if (kStream.GetFileVersion() >= NiSingleInterpController::INTERPOLATOR_LINK_VERSION)
        return;
    // Objects that are not NiObjectNET are ignored here, and ConvertObject ignores any that are
    // not NiAVObject.
    if (auto* pkNET = NiDynamicCast(NiObjectNET, pkObject))
        ConvertObject(pkNET);
}

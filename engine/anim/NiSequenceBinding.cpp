// Binding a controller sequence to a scene: each entry's names become live
// connections to a controller and a blend interpolator inside it. Also
// builds sequences from existing controllers, which is how sequences of
// older files are converted.

#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiAVObjectPalette.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <strings.h>

namespace
{
// Class name identifying transform entries, compared against each entry's controller type when
// counting and when binding.
const char* const TRANSFORM_CONTROLLER = "NiTransformController";

// Null and "" both count as empty.
bool IsEmptyText(const char* pc)
{
    return !pc || !*pc;
}

// Two empty values, null or "", match each other; an empty value never matches a non-empty one.
bool SameOptionalText(const char* a, const char* b)
{
    if (IsEmptyText(a) || IsEmptyText(b))
        return IsEmptyText(a) && IsEmptyText(b);
    return std::strcmp(a, b) == 0;
}

// Puts the controller directly behind the manager in its target's chain, so
// that the manager's update runs first and the controller reads what the
// sequences pushed in the same pass.
void RelinkBehindManager(NiObjectNET* pkTarget, NiTimeController* pkController,
                         NiControllerManager* pkManager)
{
    // A controller is never linked behind itself.
    if (pkController == pkManager)
        return;
    // Keeps the controller referenced while it is out of the target's chain.
    NiTimeControllerPtr spHold = pkController;
    pkTarget->RemoveController(pkController);
    // Splices it in so the chain becomes manager, then this controller, then the manager's former
    // next.
    pkController->SetNext(pkManager->GetNext());
    pkManager->SetNext(pkController);
}
} // namespace

bool NiControllerSequence::AddInterpolatorsOfController(const char* pcTargetDescription,
                                                        NiInterpController* pkController)
{
    // A missing description or controller adds nothing and fails.
    if (!pcTargetDescription || !pkController)
        return false;
    pkController->SetCycleType(NiTimeController::CycleType(m_eCycleType));
    pkController->SetPlayBackwards(false);
    pkController->SetFrequency(m_fFrequency);

    char acBuffer[260];
    // Copied into a buffer because the lines are split in place; descriptions longer than 259
    // characters are cut off.
    std::strncpy(acBuffer, pcTargetDescription, sizeof(acBuffer) - 1);
    acBuffer[sizeof(acBuffer) - 1] = '\0';
    const char* apcLines[3] = {"", "", ""};
    char* pc = acBuffer;
    // Splits up to three newline-separated lines; missing lines stay "". For example
    // "Body\nPROP\nNiMaterialProperty" gives object Body and property NiMaterialProperty, while
    // "Body" alone gives no property.
    for (int i = 0; i < 3 && pc; i++)
    {
        apcLines[i] = pc;
        char* pcEnd = std::strchr(pc, '\n');
        if (pcEnd)
            *pcEnd++ = '\0';
        pc = pcEnd;
    }
    const NiFixedString kObject(IsEmptyText(apcLines[0]) ? nullptr : apcLines[0]);
    const NiFixedString kProperty(
        std::strcmp(apcLines[1], "PROP") == 0 && !IsEmptyText(apcLines[2]) ? apcLines[2] : nullptr);
    const NiFixedString kCtlrType(pkController->GetClassName());
    const char* pcCtlrID = pkController->GetCtlrID();
    const NiFixedString kCtlrID(IsEmptyText(pcCtlrID) ? nullptr : pcCtlrID);

    // Adds one entry per interpolator, each tagged with that interpolator's ID; a failed add
    // returns false and keeps the entries already added.
    for (unsigned short i = 0; i < pkController->GetInterpolatorCount(); i++)
    {
        const char* pcInterpID = pkController->GetInterpolatorID(i);
        IdTag kTag(kObject, kProperty, kCtlrType, kCtlrID,
                   NiFixedString(IsEmptyText(pcInterpID) ? nullptr : pcInterpID));
        const uint32_t uiIndex = AddInterpolator(pkController->GetInterpolator(i), kTag);
        if (uiIndex == INVALID_INDEX)
            return false;
        // The controller is remembered so that BindToManagerTarget can fall back to it when the
        // channel has no matching controller.
        m_pkInterpArray[uiIndex].m_spInterpCtlr = pkController;
    }
    return true;
}

void NiControllerSequence::ConvertOldFile()
{
    // The key range spans every controller's; timing comes from the first.
    bool bAny = false;
    bool bFirst = true;
    float fBegin = FLT_MAX, fEnd = -FLT_MAX;
    // Controllers and object names are saved first, because the ClearValues loop below wipes the
    // entries they come from.
    std::vector<NiInterpControllerPtr> kControllers(m_uiArraySize);
    std::vector<NiFixedString> kNames(m_uiArraySize);
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        NiInterpController* pk = m_pkInterpArray[i].m_spInterpCtlr;
        kControllers[i] = pk;
        kNames[i] = m_pkIdTagArray[i].m_kAVObjectName;
        if (!pk)
            continue;
        if (bFirst)
        {
            bFirst = false;
            // CLAMP stays CLAMP; every other cycle type becomes LOOP.
            const NiTimeController::CycleType eCycle = pk->GetCycleType();
            m_eCycleType = eCycle == NiTimeController::CLAMP ? CLAMP : LOOP;
            m_fFrequency = pk->GetFrequency();
        }
        // Controllers whose begin is after their end are left out, and with none valid both key
        // times are 0; ranges 0 to 2 and 1 to 5 give 0 to 5.
        if (pk->GetBeginKeyTime() <= pk->GetEndKeyTime())
        {
            bAny = true;
            fBegin = std::min(fBegin, pk->GetBeginKeyTime());
            fEnd = std::max(fEnd, pk->GetEndKeyTime());
        }
    }
    m_fBeginKeyTime = bAny ? fBegin : 0.0f;
    m_fEndKeyTime = bAny ? fEnd : 0.0f;
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        m_pkInterpArray[i].ClearValues();
        m_pkIdTagArray[i].ClearValues();
    }
    for (uint32_t i = 0; i < kControllers.size(); i++)
    {
        if (!kControllers[i])
            continue;
        const char* pcName = kNames[i];
        // The saved object name serves as the whole description, so the re-added entries carry no
        // property name.
        AddInterpolatorsOfController(pcName ? pcName : "", kControllers[i]);
    }
}

void NiControllerSequence::ClearTargets()
{
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        // Drops only the scene links; interpolators and ID tags stay, so the sequence can be bound
        // again.
        m_pkInterpArray[i].m_spInterpCtlr = nullptr;
        m_pkInterpArray[i].m_pkBlendInterp = nullptr;
    }
}

void NiControllerSequence::SortInterpArray()
{
    if (m_uiArraySize < 2)
        return;
    std::vector<uint32_t> kOrder(m_uiArraySize);
    std::iota(kOrder.begin(), kOrder.end(), 0u);
    // Orders entries by blend-interpolator address; the stable sort keeps equal ones, such as
    // unbound nulls, in their old order.
    std::stable_sort(kOrder.begin(), kOrder.end(),
                     [&](uint32_t a, uint32_t b)
                     {
                         return std::less<const void*>()(m_pkInterpArray[a].m_pkBlendInterp,
                                                         m_pkInterpArray[b].m_pkBlendInterp);
                     });
    bool bSorted = true;
    for (uint32_t i = 0; i < m_uiArraySize && bSorted; i++)
        bSorted = kOrder[i] == i;
    // When the order is already correct, the arrays are not reallocated.
    if (bSorted)
        return;
    auto* pkItems = new InterpArrayItem[m_uiArraySize];
    auto* pkTags = new IdTag[m_uiArraySize];
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        // Entries and tags are permuted together, so index i still pairs an interpolator with its
        // tag.
        pkItems[i] = m_pkInterpArray[kOrder[i]];
        pkTags[i] = m_pkIdTagArray[kOrder[i]];
    }
    delete[] m_pkInterpArray;
    delete[] m_pkIdTagArray;
    m_pkInterpArray = pkItems;
    m_pkIdTagArray = pkTags;
}

bool NiControllerSequence::BindTransformInterpolators(NiObjectNET* pkTarget,
                                                      NiAVObjectPalette* pkPalette)
{
    if (!pkTarget || !pkPalette)
        return false;
    NiControllerManager* pkManager = m_pkOwner;
    auto* pkMulti = static_cast<NiMultiTargetTransformController*>(
        pkTarget->GetControllerOfType(&NiMultiTargetTransformController::ms_RTTI));
    bool bCreated = false;
    // A shared transform controller is created only when the target has none; it is sized to the
    // number of transform entries, capped at 0xFFFE, and returns false if there are none.
    if (!pkMulti)
    {
        unsigned int uiCount = 0;
        for (uint32_t i = 0; i < m_uiArraySize; i++)
        {
            const char* pc = m_pkIdTagArray[i].m_kCtlrType;
            if (pc && strcasecmp(pc, TRANSFORM_CONTROLLER) == 0)
                uiCount++;
        }
        if (uiCount == 0)
            return false;
        NiMultiTargetTransformControllerPtr sp = new NiMultiTargetTransformController;
        sp->SetNumInterps(static_cast<unsigned short>(std::min(uiCount, 0xFFFEu)));
        sp->SetTarget(pkTarget);
        sp->SetManagerControlled(true);
        // Linked behind the manager only when the target is the manager's own target.
        if (pkManager && pkTarget == pkManager->GetTarget())
            RelinkBehindManager(pkTarget, sp, pkManager);
        pkMulti = sp;
        bCreated = true;
    }
    const bool bCumulative = pkManager && pkManager->GetCumulativeAnimations();
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        const IdTag& kTag = m_pkIdTagArray[i];
        const char* pcType = kTag.m_kCtlrType;
        if (!pcType || std::strcmp(pcType, TRANSFORM_CONTROLLER) != 0)
            continue;
        NiAVObject* pkNode = pkPalette->GetAVObject(kTag.m_kAVObjectName);
        // Nodes missing from the palette are skipped, and in cumulative mode so is the
        // accumulation root.
        if (!pkNode || (pkNode == m_pkAccumRoot && bCumulative))
            continue;
        NiTimeController* pkOwn = pkNode->GetControllerOfType(&NiTransformController::ms_RTTI);
        unsigned short usIndex = NiInterpController::INVALID_INDEX;
        for (unsigned short j = 0; j < pkMulti->GetNumInterps(); j++)
        {
            if (pkMulti->GetInterpolatorTarget(j) == pkNode)
            {
                usIndex = j;
                break;
            }
        }
        // A node not yet driven is added as a new target; a node already present gets the
        // selective-update override instead.
        if (usIndex == NiInterpController::INVALID_INDEX)
            usIndex = pkMulti->AddInterpolatorTarget(pkNode);
        else
            pkNode->SetSelectiveUpdateTransformsOverride(true);
        if (usIndex == NiInterpController::INVALID_INDEX)
            continue;
        // The node's own transform controller is removed once the shared one drives the node.
        if (pkOwn)
            pkNode->RemoveController(pkOwn);
        InterpArrayItem& kItem = m_pkInterpArray[i];
        NiBlendTransformInterpolator* pkBlend = pkMulti->GetBlendInterpolator(usIndex);
        kItem.m_spInterpCtlr = pkMulti;
        kItem.m_pkBlendInterp = pkBlend;
        pkBlend->SetManagerControlled(true);
    }
    // Reports only whether a controller was created, which BindToManagerTarget uses to decide
    // whether to reset update flags.
    return bCreated;
}

bool NiControllerSequence::BindToManagerTarget(NiAVObject* pkTarget)
{
    NiControllerManager* pkManager = m_pkOwner;
    NiAVObjectPalette* pkPalette = pkManager ? pkManager->GetObjectPalette() : nullptr;
    // Without a target or palette nothing is bound, yet the call still reports success.
    if (!pkTarget || !pkPalette)
        return true;
    if (!IsEmptyText(m_kAccumRootName))
        m_pkAccumRoot = pkPalette->GetAVObject(m_kAccumRootName);
    bool bChanged = BindTransformInterpolators(pkTarget, pkPalette);
    const bool bCumulative = pkManager->GetCumulativeAnimations();

    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        InterpArrayItem& kItem = m_pkInterpArray[i];
        const IdTag& kTag = m_pkIdTagArray[i];
        // Skips entries with no interpolator, entries already bound (including the transforms just
        // done), and interpolators whose dependencies the palette cannot resolve.
        if (!kItem.m_spInterpolator || kItem.m_pkBlendInterp ||
            !kItem.m_spInterpolator->ResolveDependencies(pkPalette))
            continue;
        NiAVObject* pkObject = pkPalette->GetAVObject(kTag.m_kAVObjectName);
        if (!pkObject)
            continue;
        NiObjectNET* pkChannel = pkObject;
        // A property type redirects the channel to the object's first property with that exact
        // class name; if none matches, the object itself stays the channel.
        if (!IsEmptyText(kTag.m_kPropertyType))
        {
            for (unsigned int p = 0; p < pkObject->GetPropertyCount(); p++)
            {
                NiProperty* pkProperty = pkObject->GetPropertyAt(p);
                if (pkProperty &&
                    std::strcmp(pkProperty->GetClassName(), kTag.m_kPropertyType) == 0)
                {
                    pkChannel = pkProperty;
                    break;
                }
            }
        }

        NiInterpController* pkController = nullptr;
        const char* pcType = kTag.m_kCtlrType;
        // Searches the channel for a controller of the same class and ID; an entry with no
        // controller type skips the search.
        for (NiTimeController* pk = pkChannel->GetControllers(); pk && pcType; pk = pk->GetNext())
        {
            auto* pkInterp = NiDynamicCast(NiInterpController, pk);
            if (pkInterp && std::strcmp(pk->GetClassName(), pcType) == 0 &&
                SameOptionalText(pkInterp->GetCtlrID(), kTag.m_kCtlrID))
            {
                pkController = pkInterp;
                break;
            }
        }
        if (!pkController)
        {
            // Falls back to the controller stored in the entry and attaches it to this channel,
            // which counts as a change.
            pkController = kItem.m_spInterpCtlr;
            if (!pkController)
                continue;
            pkController->SetTarget(pkChannel);
            bChanged = true;
            if (pkChannel == pkManager->GetTarget())
                RelinkBehindManager(pkChannel, pkController, pkManager);
        }

        const unsigned short usIndex = pkController->GetInterpolatorIndex(kTag.m_kInterpolatorID);
        if (usIndex == NiInterpController::INVALID_INDEX)
            continue;
        NiBlendInterpolator* pkBlend =
            NiDynamicCast(NiBlendInterpolator, pkController->GetInterpolator(usIndex));
        if (!pkBlend)
        {
            // The blend accumulates only when the channel is the accumulation root and the manager
            // runs cumulative animations.
            const bool bAccumulate = pkChannel == m_pkAccumRoot && bCumulative;
            NiBlendInterpolatorPtr spBlend =
                pkController->CreateBlendInterpolator(usIndex, true, bAccumulate, 0.0f, 2);
            if (!spBlend)
                continue;
            pkController->SetInterpolator(spBlend, usIndex);
            pkBlend = NiDynamicCast(NiBlendInterpolator, pkController->GetInterpolator(usIndex));
            if (!pkBlend)
                continue;
        }
        pkController->SetManagerControlled(true);
        kItem.m_spInterpCtlr = pkController;
        kItem.m_pkBlendInterp = pkBlend;
    }

    // Any new attachment resets the target's selective-update flags to not selective and rigid.
    if (bChanged)
    {
        bool bSelective = false;
        bool bRigid = true;
        pkTarget->SetSelectiveUpdateFlags(bSelective, false, bRigid);
    }
    // Sorted last, once every entry has its final blend interpolator.
    SortInterpArray();
    return true;
}

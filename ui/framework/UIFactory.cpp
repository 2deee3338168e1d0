/*
 * Keeps one creator per screen id in a fixed table of 52 slots. Creation looks up the slot, calls
 * the creator and forces the new screen's state to off, returning null instead of throwing when
 * allocation fails.
 */
#include "ui/framework/UIFactory.h"

#include <new>

#include "ui/framework/UIBase.h"

namespace
{
UIScreenCreator s_apfnCreators[kUIFactoryMaxId + 1] = {};
} // namespace

bool RegisterUIScreen(int32_t iId, UIScreenCreator pfnCreator)
{
    if (iId < 0 || iId > kUIFactoryMaxId)
        return false;
    // A second registration under the same id replaces the first.
    s_apfnCreators[iId] = pfnCreator;
    return true;
}

void ClearUIScreenRegistry()
{
    for (UIScreenCreator& pfnCreator : s_apfnCreators)
        pfnCreator = nullptr;
}

bool HasUIScreenCreator(int32_t iId)
{
    return iId >= 0 && iId <= kUIFactoryMaxId && s_apfnCreators[iId];
}

CUIBase* UIFactoryCreate(int32_t iId)
{
    if (!HasUIScreenCreator(iId))
        return nullptr;
    try
    {
        CUIBase* pkScreen = s_apfnCreators[iId]();
        if (pkScreen)
            pkScreen->SetState(CUIBase::STATE_OFF);
        return pkScreen;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

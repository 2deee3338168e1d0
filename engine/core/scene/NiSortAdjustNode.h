#pragma once

// A node that switches depth sorting off (or on) for every geometry object
// its subtree adds to the visible array.

#include <cstdint>

#include "engine/core/scene/NiNode.h"

class NiSortAdjustNode : public NiNode
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum SortingMode : uint32_t
    {
        SORTING_INHERIT = 0,
        SORTING_OFF = 1,
        SORTING_MAX = 2
    };

    NiSortAdjustNode() = default;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void OnVisible(NiCullingProcess& kCuller) override;

    SortingMode GetSortingMode() const { return m_eSortingMode; }
    void SetSortingMode(SortingMode eMode) { m_eSortingMode = eMode; }

protected:
    SortingMode m_eSortingMode = SORTING_INHERIT;
};

using NiSortAdjustNodePtr = NiPointer<NiSortAdjustNode>;

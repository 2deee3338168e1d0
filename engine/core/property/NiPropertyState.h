#pragma once

// The render state that reaches one geometry object: one property per type,
// the nearest above the object or the type's default instance.

#include "engine/core/property/NiProperty.h"

class NiPropertyState : public NiRefObject
{
public:
    // Every entry holds the default instance of its type.
    NiPropertyState();
    // Shares the source's twelve properties.
    NiPropertyState(const NiPropertyState& kState);
    ~NiPropertyState() override;

    NiPropertyState& operator=(const NiPropertyState&) = delete;

    // Points every entry back at its type's default instance.
    void Reset();

    // Stores the property under its own type; null is ignored.
    void SetProperty(NiProperty* pkProperty);

    NiProperty* GetProperty(unsigned int uiType) const
    {
        return uiType < NiProperty::MAX_TYPES ? (NiProperty*)m_aspProps[uiType] : nullptr;
    }
    void SetProperty(unsigned int uiType, NiProperty* pkProperty)
    {
        if (uiType < NiProperty::MAX_TYPES)
            m_aspProps[uiType] = pkProperty;
    }
    NiProperty* operator[](unsigned int uiType) const { return GetProperty(uiType); }

private:
    NiPropertyPtr m_aspProps[NiProperty::MAX_TYPES];
};

using NiPropertyStatePtr = NiPointer<NiPropertyState>;

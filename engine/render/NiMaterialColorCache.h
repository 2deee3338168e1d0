#pragma once

// The current material's colours in the device's form. Converting a
// material property on every draw, or sending the device the material it
// already has, would waste time: the cache keeps one converted record per
// material property (hung on the property as its renderer data), rebuilds
// it only when the property's revision moves, and sends a material only
// when the current one changed. One lives inside the render-state object.

#include <cstdint>

#include "sdk/d3d9/d3d9.h"

class NiMaterialProperty;

class NiMaterialColorCache
{
public:
    // A property's converted colours and the revision they were made from.
    struct Record
    {
        d3d9::D3DMATERIAL9 m_kMaterial;
        uint32_t m_uiRevisionID = 0;
        // The cache's list of its records (so that none outlives it).
        NiMaterialProperty* m_pkProperty = nullptr;
        Record* m_pkPrev = nullptr;
        Record* m_pkNext = nullptr;
    };

    NiMaterialColorCache() = default;
    // Detaches and frees every record still hung on a property: a property
    // that outlives the renderer must not keep (or leak) its record.
    ~NiMaterialColorCache() { ReleaseAllRecords(); }
    NiMaterialColorCache(const NiMaterialColorCache&) = delete;
    NiMaterialColorCache& operator=(const NiMaterialColorCache&) = delete;

    // Rebuilds the record from the property when the revisions differ;
    // false (nothing changed) when they are equal.
    static bool UpdateRecord(Record& kRecord, const NiMaterialProperty* pkProperty);

    // Makes the property's record current (making it first when there is
    // none); true when its colours were rebuilt.
    bool SetMaterial(NiMaterialProperty* pkProperty);
    // The engine's default material becomes current.
    bool SetDefaultMaterial();
    // Sends the current record when the device does not have it yet.
    void Commit(d3d9::IDirect3DDevice9* pkDevice);

    // Frees a property's record (the property is going away).
    void ReleaseRecord(NiMaterialProperty* pkProperty);
    void ReleaseDefaultRecord();
    void ReleaseAllRecords();

    const Record* GetCurrent() const { return m_pkCurrent; }
    bool IsChanged() const { return m_bChanged; }

private:
    Record* m_pkCurrent = nullptr;
    Record* m_pkHead = nullptr;
    bool m_bChanged = false;
};

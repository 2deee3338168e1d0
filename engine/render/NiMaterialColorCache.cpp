/*
 * Converts material properties into device materials and decides when the device needs a new one.
 * SetMaterial finds the record hung on the property, or makes one and puts it at the head of a
 * doubly linked list, and refreshes it through UpdateRecord. It raises m_bChanged when the record
 * is new, rebuilt, or not already current. Commit then sends the current record once and clears
 * the flag.
 */
#include "engine/render/NiMaterialColorCache.h"

#include "engine/core/property/NiMaterialProperty.h"

bool NiMaterialColorCache::UpdateRecord(Record& kRecord, const NiMaterialProperty* pkProperty)
{
    if (kRecord.m_uiRevisionID == pkProperty->GetRevisionID())
        return false;
    const float fAlpha = pkProperty->GetAlpha();
    // Every colour takes the property's single alpha, so the four colours differ only in RGB.
    auto kColor = [fAlpha](const NiColor& k) { return d3d9::D3DCOLORVALUE{k.r, k.g, k.b, fAlpha}; };
    kRecord.m_kMaterial.Diffuse = kColor(pkProperty->GetDiffuseColor());
    kRecord.m_kMaterial.Ambient = kColor(pkProperty->GetAmbientColor());
    kRecord.m_kMaterial.Specular = kColor(pkProperty->GetSpecularColor());
    kRecord.m_kMaterial.Emissive = kColor(pkProperty->GetEmittance());
    kRecord.m_kMaterial.Power = pkProperty->GetShineness();
    kRecord.m_uiRevisionID = pkProperty->GetRevisionID();
    return true;
}

bool NiMaterialColorCache::SetMaterial(NiMaterialProperty* pkProperty)
{
    if (!pkProperty)
        return false;
    auto* pkRecord = static_cast<Record*>(pkProperty->GetRendererData());
    if (!pkRecord)
    {
        pkRecord = new Record;
        // Seeding the revision one past the property's makes the next UpdateRecord see a mismatch
        // and fill the colours; e.g. revision 7 gives 8, 8 != 7, so the record is built and
        // stamped 7.
        pkRecord->m_uiRevisionID = pkProperty->GetRevisionID() + 1;
        UpdateRecord(*pkRecord, pkProperty);
        pkRecord->m_pkProperty = pkProperty;
        pkRecord->m_pkNext = m_pkHead;
        if (m_pkHead)
            m_pkHead->m_pkPrev = pkRecord;
        m_pkHead = pkRecord;
        pkProperty->SetRendererData(pkRecord);
        m_bChanged = true;
    }
    // For a record made just above, this call finds equal revisions and returns false, so a new
    // record reports no rebuild although m_bChanged is already set.
    const bool bRebuilt = UpdateRecord(*pkRecord, pkProperty);
    if (bRebuilt)
        m_bChanged = true;
    if (pkRecord != m_pkCurrent)
    {
        m_pkCurrent = pkRecord;
        m_bChanged = true;
    }
    return bRebuilt;
}

bool NiMaterialColorCache::SetDefaultMaterial()
{
    // Clearing the current record first makes SetMaterial count a switch even when the default
    // record was already current.
    m_pkCurrent = nullptr;
    const bool bResult =
        SetMaterial(static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL)));
    m_bChanged = true;
    return bResult;
}

void NiMaterialColorCache::Commit(d3d9::IDirect3DDevice9* pkDevice)
{
    // With no current record or no device, the flag stays set so that a later call still sends the
    // material.
    if (!m_bChanged || !m_pkCurrent || !pkDevice)
        return;
    m_bChanged = false;
    pkDevice->SetMaterial(&m_pkCurrent->m_kMaterial);
}

void NiMaterialColorCache::ReleaseRecord(NiMaterialProperty* pkProperty)
{
    if (!pkProperty)
        return;
    auto* pkRecord = static_cast<Record*>(pkProperty->GetRendererData());
    if (!pkRecord)
        return;
    pkProperty->SetRendererData(nullptr);
    if (pkRecord == m_pkCurrent)
        m_pkCurrent = nullptr;
    // A record without a predecessor is the head, so the head moves on to its successor.
    if (pkRecord->m_pkPrev)
        pkRecord->m_pkPrev->m_pkNext = pkRecord->m_pkNext;
    else
        m_pkHead = pkRecord->m_pkNext;
    if (pkRecord->m_pkNext)
        pkRecord->m_pkNext->m_pkPrev = pkRecord->m_pkPrev;
    delete pkRecord;
}

void NiMaterialColorCache::ReleaseAllRecords()
{
    // Each pass relies on the head's property still carrying that record as its renderer data, so
    // that ReleaseRecord unhooks it and m_pkHead advances.
    while (m_pkHead)
        ReleaseRecord(m_pkHead->m_pkProperty);
}

void NiMaterialColorCache::ReleaseDefaultRecord()
{
    ReleaseRecord(static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL)));
}

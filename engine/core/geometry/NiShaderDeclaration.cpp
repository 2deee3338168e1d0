/*
 * Holds a vertex declaration as an array of stream records, each with the same number of entry
 * slots, and builds one for a geometry from what its materials ask for. CreateStreams sizes that
 * storage. SetEntry and RemoveEntry refuse any stream or slot outside it, and every real change
 * calls MarkAsModified. CreateForGeometry asks each material instance for its vertex inputs and
 * merges the answers into one list of at most 16 records with no repeated semantic and index pair,
 * adding the data's default inputs when a material asks for them. It then has the renderer make a
 * declaration sized for the fullest stream and fills it stream by stream.
 */
#include "engine/core/geometry/NiShaderDeclaration.h"

#include <algorithm>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiShaderDeclaration, NiObject);

NiShaderDeclaration::~NiShaderDeclaration()
{
    // Each record owns its slot array, so those are freed before the record array itself.
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
        delete[] m_pkStreamEntries[i].m_pkEntries;
    delete[] m_pkStreamEntries;
}

// Any earlier layout is freed first; entries already set are dropped, not carried over.
void NiShaderDeclaration::CreateStreams(uint32_t uiEntries, uint32_t uiStreams)
{
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
        delete[] m_pkStreamEntries[i].m_pkEntries;
    delete[] m_pkStreamEntries;
    // Zero streams leave a null record array and zero entries leave each slot array null, so every
    // later SetEntry on them fails its bounds check.
    m_pkStreamEntries = uiStreams ? new StreamRecord[uiStreams] : nullptr;
    for (uint32_t i = 0; i < uiStreams; i++)
        m_pkStreamEntries[i].m_pkEntries =
            uiEntries ? new NiShaderRegisterEntry[uiEntries] : nullptr;
    // Every stream gets the same slot capacity; each new record's entry count starts at zero from
    // StreamRecord's defaults.
    m_uiMaxStreamEntryCount = uiEntries;
    m_uiStreamCount = uiStreams;
    MarkAsModified();
}

bool NiShaderDeclaration::SetEntry(uint32_t uiEntry, uint32_t uiShaderParameter,
                                   uint32_t uiDataType, uint32_t uiStream)
{
    // Indexed by shader parameter; the eight TEXCOORD names belong to parameters 5 to 12.
    static const char* const s_apcSemantics[PARAMETER_COUNT] = {
        "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "COLOR",
        "TEXCOORD", "TEXCOORD",    "TEXCOORD",     "TEXCOORD", "TEXCOORD",
        "TEXCOORD", "TEXCOORD",    "TEXCOORD",     "TANGENT",  "BINORMAL"};
    if (uiShaderParameter >= PARAMETER_COUNT)
        return false;
    uint32_t uiIndex = 0;
    // Texture coordinate parameters take their set number as semantic index; for example,
    // parameter 7 gives TEXCOORD index 2. All other parameters use index 0.
    if (uiShaderParameter >= 5 && uiShaderParameter <= 12)
        uiIndex = uiShaderParameter - 5;
    // This overload takes the entry before the stream, and the full one takes the stream first;
    // extra data is always 0 here.
    return SetEntry(uiStream, uiEntry, uiShaderParameter, uiDataType,
                    NiFixedString(s_apcSemantics[uiShaderParameter]), uiIndex, 0);
}

bool NiShaderDeclaration::SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiShaderParameter,
                                   uint32_t uiDataType, const NiFixedString& kSemantic,
                                   uint32_t uiSemanticIndex, uint32_t uiExtraData)
{
    // A slot past the capacity or a stream past the count is refused with false; storage is never
    // grown here.
    if (uiEntry >= m_uiMaxStreamEntryCount || uiStream >= m_uiStreamCount)
        return false;
    // Blend weights are always three floats.
    if (uiShaderParameter == 1)
        uiDataType = NiShaderRegisterEntry::TYPE_FLOAT3;
    StreamRecord& kStream = m_pkStreamEntries[uiStream];
    NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[uiEntry];
    // An identical entry returns true without calling MarkAsModified, so rewriting the same layout
    // leaves the modified flag as it was.
    if (kEntry.m_uiShaderParameter == uiShaderParameter && kEntry.m_uiDataType == uiDataType &&
        kEntry.m_kSemantic == kSemantic && kEntry.m_uiSemanticIndex == uiSemanticIndex &&
        kEntry.m_uiExtraData == uiExtraData)
        return true;
    kEntry.m_uiShaderParameter = uiShaderParameter;
    kEntry.m_uiDataType = uiDataType;
    kEntry.m_kSemantic = kSemantic;
    kEntry.m_uiSemanticIndex = uiSemanticIndex;
    kEntry.m_uiExtraData = uiExtraData;
    // The count is one past the highest slot ever written. Setting slot 3 of an empty stream gives
    // 4, and slots 0 to 2 stay as they were.
    if (kStream.m_uiEntryCount < uiEntry + 1)
        kStream.m_uiEntryCount = uiEntry + 1;
    MarkAsModified();
    return true;
}

bool NiShaderDeclaration::RemoveEntry(uint32_t uiEntry, uint32_t uiStream)
{
    // Only parameter and type are cleared; semantic, index and extra data remain, and the stream's
    // entry count is not lowered.
    if (uiEntry >= m_uiMaxStreamEntryCount || uiStream >= m_uiStreamCount)
        return false;
    NiShaderRegisterEntry& kEntry = m_pkStreamEntries[uiStream].m_pkEntries[uiEntry];
    kEntry.m_uiShaderParameter = NiShaderRegisterEntry::UNUSED_PARAMETER;
    kEntry.m_uiDataType = NiShaderRegisterEntry::TYPE_UNUSED;
    MarkAsModified();
    return true;
}

namespace
{
// Capacity of both the request and merged lists; inputs beyond it are dropped.
constexpr uint32_t s_uiDeclListSize = 16;

// Input records are copied to the end of the merged list unless a record
// of the same semantic and index is there; the list ends at END_OF_LIST.
void MergeDeclInputs(const NiShaderRegisterEntry* pkInput, NiShaderRegisterEntry* pkMerged,
                     uint32_t& ruiMerged)
{
    // Stops at the input's END_OF_LIST marker, after 16 inputs, or once the merged list is full.
    for (uint32_t i = 0; i < s_uiDeclListSize && ruiMerged < s_uiDeclListSize; i++)
    {
        const NiShaderRegisterEntry& kIn = pkInput[i];
        if (kIn.m_uiSemanticIndex == NiShaderRegisterEntry::END_OF_LIST)
            break;
        bool bFound = false;
        for (uint32_t j = 0; j < ruiMerged && !bFound; j++)
            bFound = pkMerged[j].m_kSemantic == kIn.m_kSemantic &&
                     pkMerged[j].m_uiSemanticIndex == kIn.m_uiSemanticIndex;
        // The first record for a semantic and index wins; a later one is discarded even if its
        // type or stream differ.
        if (!bFound)
            pkMerged[ruiMerged++] = kIn;
    }
}

void SetDeclInput(NiShaderRegisterEntry& kEntry, uint32_t uiParameter, uint32_t uiType,
                  const char* pcSemantic, uint32_t uiIndex)
{
    // Every default input goes in stream 0 with no extra data.
    kEntry.m_uiStreamOrOffset = 0;
    kEntry.m_uiShaderParameter = uiParameter;
    kEntry.m_uiDataType = uiType;
    kEntry.m_kSemantic = pcSemantic;
    kEntry.m_uiSemanticIndex = uiIndex;
    kEntry.m_uiExtraData = 0;
}

// The default inputs of the geometry's data, ended by END_OF_LIST.
void BuildDefaultDeclInputs(NiGeometry* pkGeometry, NiShaderRegisterEntry* pkList)
{
    constexpr uint32_t FLOAT2 = 1, FLOAT3 = 2, COLOR = 4, UBYTE4 = 5;
    uint32_t n = 0;
    NiGeometryData* pkData = pkGeometry->GetModelData();
    // Position is always listed, and listed first.
    SetDeclInput(pkList[n++], 0, FLOAT3, "POSITION", 0);
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    NiSkinPartition* pkPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    if (pkPartition)
    {
        SetDeclInput(pkList[n++], 1, FLOAT3, "BLENDWEIGHT", 0);
        // Blend indices are added only when the first partition has a bone palette.
        if (pkPartition->GetPartitionCount() && pkPartition->GetPartitions()[0].m_pucBonePalette)
            SetDeclInput(pkList[n++], 2, UBYTE4, "BLENDINDICES", 0);
    }
    auto Has = [&](uint32_t uiKind) { return pkData && pkData->ContainsVertexData(uiKind); };
    if (Has(NiGeometryData::SEMANTIC_NORMAL))
        SetDeclInput(pkList[n++], 3, FLOAT3, "NORMAL", 0);
    if (Has(NiGeometryData::SEMANTIC_COLOR))
        SetDeclInput(pkList[n++], 4, COLOR, "COLOR", 0);
    // Sets 0 to 7 map to parameters 5 to 12 and keep their set number as semantic index.
    for (uint32_t uiSet = 0; uiSet < 8; uiSet++)
    {
        if (Has(NiGeometryData::SEMANTIC_TEXCOORD0 + uiSet))
            SetDeclInput(pkList[n++], 5 + uiSet, FLOAT2, "TEXCOORD", uiSet);
    }
    // Needs a nonzero method and both kinds 13 and 14 in the data; binormal is listed before
    // tangent.
    if (pkData && pkData->GetNormalBinormalTangentMethod() && Has(13) && Has(14))
    {
        SetDeclInput(pkList[n++], 14, FLOAT3, "BINORMAL", 0);
        SetDeclInput(pkList[n++], 13, FLOAT3, "TANGENT", 0);
    }
    // At most 15 inputs are written (position, weight, indices, normal, colour, eight sets,
    // binormal and tangent), so the marker at index 15 still fits in the 16 records.
    pkList[n].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
}
} // namespace

bool NiShaderDeclaration::CreateForGeometry(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    // Reused for each material's answer; merged entries are copied out of it, so clearing it later
    // does not touch them.
    NiShaderRegisterEntry akRequest[s_uiDeclListSize];
    NiShaderRegisterEntry akMerged[s_uiDeclListSize];
    uint32_t uiMerged = 0;
    bool bDefaults = false;
    bool bAnswered = false;

    auto Ask = [&](const NiMaterialInstance* pkInstance)
    {
        NiMaterial* pkMaterial = pkInstance ? pkInstance->GetMaterial() : nullptr;
        if (!pkMaterial)
            return;
        // Reset to default records before each call so a shorter answer cannot leave stale entries
        // from the previous material.
        for (NiShaderRegisterEntry& kEntry : akRequest)
            kEntry = NiShaderRegisterEntry();
        // A true answer is merged. A false answer with DEFAULT_INPUTS in the first record asks for
        // the data's defaults, and any other false answer is ignored.
        if (pkMaterial->GetVertexInputSemantics(pkGeometry, pkInstance->GetMaterialExtraData(),
                                                akRequest))
        {
            MergeDeclInputs(akRequest, akMerged, uiMerged);
            bAnswered = true;
        }
        else if (akRequest[0].m_uiSemanticIndex == NiShaderRegisterEntry::DEFAULT_INPUTS)
        {
            bDefaults = true;
        }
    };

    // The active material is asked first so its inputs take the earliest slots and win every
    // clash. Asking it again in the loop adds nothing new.
    int32_t iActive = pkGeometry->GetActiveMaterialIndex();
    if (iActive >= 0 && (uint32_t)iActive < pkGeometry->GetMaterialCount())
        Ask(pkGeometry->GetMaterialInstance((uint32_t)iActive));

    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return false;
    NiMaterial* pkDefault = pkRenderer->GetDefaultMaterial();
    const NiMaterialInstance* pkDefaultInstance = nullptr;
    // Instances of the renderer's default material are skipped here and the last one found is
    // remembered, so the default is always asked last.
    for (uint32_t i = 0; i < pkGeometry->GetMaterialCount(); i++)
    {
        const NiMaterialInstance* pkInstance = pkGeometry->GetMaterialInstance(i);
        if (pkDefault && pkInstance->GetMaterial() == pkDefault)
        {
            pkDefaultInstance = pkInstance;
            continue;
        }
        Ask(pkInstance);
    }
    // When no material supplied an input, the default material is applied and its instance looked
    // up so it can still answer.
    if (uiMerged == 0 && pkDefault)
    {
        pkGeometry->ApplyMaterial(pkDefault, NiMaterialInstance::DEFAULT_EXTRA_DATA);
        for (uint32_t i = 0; i < pkGeometry->GetMaterialCount() && !pkDefaultInstance; i++)
        {
            if (pkGeometry->GetMaterialInstance(i)->GetMaterial() == pkDefault)
                pkDefaultInstance = pkGeometry->GetMaterialInstance(i);
        }
    }
    if (pkDefaultInstance)
        Ask(pkDefaultInstance);

    // Default inputs are merged after every answer, so a material's own record for the same
    // semantic and index keeps precedence.
    if (bDefaults)
    {
        for (NiShaderRegisterEntry& kEntry : akRequest)
            kEntry = NiShaderRegisterEntry();
        BuildDefaultDeclInputs(pkGeometry, akRequest);
        MergeDeclInputs(akRequest, akMerged, uiMerged);
    }
    else if (!bAnswered)
    {
        return false;
    }

    // One past the highest stream number used. Inputs in streams 0 and 2 give 3 streams, with
    // stream 1 left empty.
    uint32_t uiStreams = 0;
    for (uint32_t i = 0; i < uiMerged; i++)
        uiStreams = std::max(uiStreams, akMerged[i].m_uiStreamOrOffset + 1);
    // Capacity is the largest number of inputs in any one stream. Streams holding 5 and 2 inputs
    // give every stream 5 slots.
    uint32_t uiEntries = 0;
    for (uint32_t s = 0; s < uiStreams; s++)
    {
        uint32_t uiInStream = 0;
        for (uint32_t i = 0; i < uiMerged; i++)
            uiInStream += akMerged[i].m_uiStreamOrOffset == s;
        uiEntries = std::max(uiEntries, uiInStream);
    }
    // An empty merged list gives zero streams; zero or more than 16 streams are refused.
    if (uiStreams == 0 || uiStreams > 16)
        return false;
    NiShaderDeclarationPtr spDecl = pkRenderer->CreateShaderDeclaration(uiEntries, uiStreams);
    if (!spDecl)
        return false;
    // Within each stream, inputs keep merged-list order and are packed into slots from 0 upward.
    for (uint32_t s = 0; s < uiStreams; s++)
    {
        uint32_t uiSlot = 0;
        for (uint32_t i = 0; i < uiMerged; i++)
        {
            const NiShaderRegisterEntry& k = akMerged[i];
            if (k.m_uiStreamOrOffset != s)
                continue;
            spDecl->SetEntry(s, uiSlot++, k.m_uiShaderParameter, k.m_uiDataType, k.m_kSemantic,
                             k.m_uiSemanticIndex, k.m_uiExtraData);
        }
    }
    // The new declaration becomes the geometry's only after every entry has been set.
    pkGeometry->SetShaderDeclaration(spDecl);
    return true;
}

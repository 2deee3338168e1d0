/*
 * Turns map entries into Direct3D 9 shader constant values and hands them to a shader program at
 * draw time. AddEntry sends each new entry, by the kind bits of its flags, to a per-kind adder,
 * and InsertEntry files it in the first empty slot. Removing an entry empties its slot, so the
 * indices of later entries do not change. SetShaderConstants walks the slots in order and sends
 * each entry's value, first laid out as whole registers in m_afImage (single values) or m_kScratch
 * (arrays). Those two buffers are overwritten by the next conversion. Global entries hold a
 * shader-factory registration from when they are added until they are removed or the map is
 * destroyed.
 */
#include "engine/shader/NiD3DShaderConstantMap.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DRendererLink.h"
#include "engine/shader/NiD3DShaderProgram.h"
#include "engine/shader/NiSCMExtraData.h"

namespace
{
using MapAttr = NiShaderAttributeDesc;
using MapEntry = NiShaderConstantMapEntry;

// The name under which a shader leaves its attribute cache on a geometry.
const char* const g_pcSCMDataName = "__NI_SCMData";

// Bytes a value of the type needs in its own data (0: no fixed size).
uint32_t MapTypeBytes(uint32_t uiType)
{
    // SetGlobalConstant uses this as the least size a global's data must have. For example, a
    // POINT3 global with 8 bytes of data fails, and a global whose type has no size here is
    // skipped without error.
    switch (uiType)
    {
    case MapAttr::ATTRIB_TYPE_BOOL: return 1;
    case MapAttr::ATTRIB_TYPE_UNSIGNEDINT:
    case MapAttr::ATTRIB_TYPE_FLOAT: return 4;
    case MapAttr::ATTRIB_TYPE_POINT2: return 8;
    case MapAttr::ATTRIB_TYPE_POINT3: return 12;
    case MapAttr::ATTRIB_TYPE_POINT4:
    case MapAttr::ATTRIB_TYPE_COLOR: return 16;
    case MapAttr::ATTRIB_TYPE_MATRIX3: return 36;
    case MapAttr::ATTRIB_TYPE_MATRIX4: return 64;
    default: return 0;
    }
}

// Registers a type sends through an attribute entry (0: the entry's count).
uint32_t MapAttributeSendCount(uint32_t uiType)
{
    // The register count passed to SetShaderConstant for attribute entries. Matrices always send
    // their full row count, whatever register count the entry was given.
    return uiType == MapAttr::ATTRIB_TYPE_MATRIX4   ? 4
           : uiType == MapAttr::ATTRIB_TYPE_MATRIX3 ? 3
                                                    : 0;
}
} // namespace

NiD3DShaderConstantMap::NiD3DShaderConstantMap(NiDX9Renderer* pkRenderer, uint32_t uiProgramType)
    : NiShaderConstantMap(uiProgramType), m_kSCMDataName(g_pcSCMDataName),
      m_kUpdateTimeName("NI_UpdateTime")
{
    // Fills the renderer, device and render-state fields together; the destructor calls this again
    // with null to clear them.
    SetD3DRenderer(pkRenderer);
}

NiD3DShaderConstantMap::~NiD3DShaderConstantMap()
{
    // Undoes the factory registration that AddGlobalEntry made for each global entry. Empty slots
    // left by RemoveEntry are skipped.
    for (NiShaderConstantMapEntryPtr& spEntry : m_kEntries)
        if (spEntry && spEntry->IsGlobal())
            NiShaderFactory::ReleaseGlobalShaderConstant(spEntry->GetKey());
    m_kEntries.clear();
    SetD3DRenderer(nullptr);
}

void NiD3DShaderConstantMap::SetD3DRenderer(NiDX9Renderer* pkRenderer)
{
    NiD3DLinkRenderer(pkRenderer, m_pkD3DRenderer, m_pkD3DDevice, m_pkRenderState);
}

// ---------------------------------------------------------------------------
// Adding, finding, removing

NiShaderConstantMapEntry* NiD3DShaderConstantMap::NewEntry(const char* pcKey, uint32_t uiFlags,
                                                           uint32_t uiExtra,
                                                           uint32_t uiShaderRegister,
                                                           uint32_t uiRegisterCount,
                                                           const char* pcVariableName)
{
    // Returned without a holder; each caller wraps it in an entry smart pointer at once, so an
    // entry that is refused is freed when that pointer goes out of scope.
    MapEntry* pkEntry = new MapEntry;
    pkEntry->SetKey(NiFixedString(pcKey));
    pkEntry->SetFlags(uiFlags);
    pkEntry->SetExtra(uiExtra);
    pkEntry->SetShaderRegister(uiShaderRegister);
    pkEntry->SetRegisterCount(uiRegisterCount);
    pkEntry->SetVariableName(NiFixedString(pcVariableName));
    return pkEntry;
}

uint32_t NiD3DShaderConstantMap::AddEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                                          uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                                          const char* pcVariableName, uint32_t uiDataSize,
                                          uint32_t uiDataStride, const void* pvDataSource,
                                          bool bCopyData)
{
    m_uiLastError = SCMERR_OK;
    // An entry counts as a duplicate only when the key matches (case-insensitively) and both the
    // extra value and the flags match. For example, the same key with a different extra value is
    // added again, and GetEntry then still finds the earlier one.
    MapEntry* pkExisting = GetEntry(pcKey);
    if (pkExisting && pkExisting->GetExtra() == uiExtra && pkExisting->GetFlags() == uiFlags)
        return m_uiLastError = SCMERR_ENTRY_EXISTS;

    // The kind bits choose the adder. Defined entries keep only their extra value and register.
    // Object entries take their object type from the object bits of the flags, and the extra value
    // becomes their object index.
    switch (uiFlags & MapEntry::SCM_KIND_MASK)
    {
    case MapEntry::SCM_KIND_ATTRIBUTE:
        return AddAttributeEntry(pcKey, uiFlags, uiExtra, uiShaderRegister, uiRegisterCount,
                                 pcVariableName, uiDataSize, uiDataStride, pvDataSource, bCopyData);
    case MapEntry::SCM_KIND_CONSTANT:
        return AddConstantEntry(pcKey, uiFlags, uiExtra, uiShaderRegister, uiRegisterCount,
                                pcVariableName, uiDataSize, uiDataStride, pvDataSource, bCopyData);
    case MapEntry::SCM_KIND_GLOBAL:
        return AddGlobalEntry(pcKey, uiFlags, uiExtra, uiShaderRegister, uiRegisterCount,
                              pcVariableName, uiDataSize, uiDataStride, pvDataSource, bCopyData);
    case MapEntry::SCM_KIND_DEFINED:
        return AddDefinedEntry(pcKey, uiExtra, uiShaderRegister, pcVariableName);
    case MapEntry::SCM_KIND_OPERATOR:
        return AddOperatorEntry(pcKey, uiFlags, uiExtra, uiShaderRegister, uiRegisterCount,
                                pcVariableName);
    case MapEntry::SCM_KIND_OBJECT:
        return AddObjectEntry(pcKey, uiShaderRegister, pcVariableName, uiExtra,
                              (uiFlags & MapEntry::SCM_OBJECT_MASK) >> MapEntry::SCM_OBJECT_SHIFT);
    default: return m_uiLastError = SCMERR_INVALID_MAPPING;
    }
}

uint32_t NiD3DShaderConstantMap::AddDefinedEntry(const char* pcKey, uint32_t uiExtra,
                                                 uint32_t uiShaderRegister,
                                                 const char* pcVariableName)
{
    m_uiLastError = SCMERR_OK;
    NiShaderConstantMapEntryPtr spEntry =
        NewEntry(pcKey, MapEntry::SCM_KIND_DEFINED, uiExtra, uiShaderRegister, 0, pcVariableName);
    // Set up before insertion, so a rejected entry never reaches the slots and is freed with
    // spEntry.
    const uint32_t uiResult = SetupDefinedEntry(spEntry);
    if (uiResult != SCMERR_OK)
        return m_uiLastError = uiResult;
    return InsertEntry(spEntry);
}

uint32_t NiD3DShaderConstantMap::AddAttributeEntry(const char* pcKey, uint32_t uiFlags,
                                                   uint32_t uiExtra, uint32_t uiShaderRegister,
                                                   uint32_t uiRegisterCount,
                                                   const char* pcVariableName, uint32_t uiDataSize,
                                                   uint32_t uiDataStride, const void* pvDataSource,
                                                   bool bCopyData)
{
    m_uiLastError = SCMERR_OK;
    // Any kind bits the caller passed are replaced by the attribute kind. When data is given, it
    // is what SetAttributeConstant sends if the geometry has no extra data under the key.
    NiShaderConstantMapEntryPtr spEntry =
        NewEntry(pcKey, (uiFlags & ~MapEntry::SCM_KIND_MASK) | MapEntry::SCM_KIND_ATTRIBUTE,
                 uiExtra, uiShaderRegister, uiRegisterCount, pcVariableName);
    if (pvDataSource)
        spEntry->SetData(uiDataSize, uiDataStride, pvDataSource, bCopyData);
    return InsertEntry(spEntry);
}

uint32_t NiD3DShaderConstantMap::AddConstantEntry(const char* pcKey, uint32_t uiFlags,
                                                  uint32_t uiExtra, uint32_t uiShaderRegister,
                                                  uint32_t uiRegisterCount,
                                                  const char* pcVariableName, uint32_t uiDataSize,
                                                  uint32_t uiDataStride, const void* pvDataSource,
                                                  bool bCopyData)
{
    m_uiLastError = SCMERR_OK;
    uint32_t uiNewFlags = (uiFlags & ~MapEntry::SCM_KIND_MASK) | MapEntry::SCM_KIND_CONSTANT;
    // The size names the type only when the caller gave none: a colour or an
    // array keeps its own type whatever its size.
    if ((uiNewFlags & MapEntry::SCM_ATTRIBUTE_MASK) == 0)
    {
        // Examples: 12 bytes become POINT3 and 36 become MATRIX3; 32, 48 and 64 all become
        // MATRIX4. A size of 4, or any other size, leaves the type at zero.
        switch (uiDataSize)
        {
        case 8: uiNewFlags |= MapAttr::ATTRIB_TYPE_POINT2; break;
        case 12: uiNewFlags |= MapAttr::ATTRIB_TYPE_POINT3; break;
        case 16: uiNewFlags |= MapAttr::ATTRIB_TYPE_POINT4; break;
        case 32:
        case 48:
        case 64: uiNewFlags |= MapAttr::ATTRIB_TYPE_MATRIX4; break;
        case 36: uiNewFlags |= MapAttr::ATTRIB_TYPE_MATRIX3; break;
        default: break;
        }
    }
    NiShaderConstantMapEntryPtr spEntry =
        NewEntry(pcKey, uiNewFlags, uiExtra, uiShaderRegister, uiRegisterCount, pcVariableName);
    // Data is stored even when the source is null; SetConstantConstant then fails on the missing
    // data at draw time.
    spEntry->SetData(uiDataSize, uiDataStride, pvDataSource, bCopyData);
    return InsertEntry(spEntry);
}

uint32_t NiD3DShaderConstantMap::AddGlobalEntry(const char* pcKey, uint32_t uiFlags,
                                                uint32_t uiExtra, uint32_t uiShaderRegister,
                                                uint32_t uiRegisterCount,
                                                const char* pcVariableName, uint32_t uiDataSize,
                                                uint32_t uiDataStride, const void* pvDataSource,
                                                bool bCopyData)
{
    m_uiLastError = SCMERR_OK;
    NiShaderConstantMapEntryPtr spEntry =
        NewEntry(pcKey, (uiFlags & ~MapEntry::SCM_KIND_MASK) | MapEntry::SCM_KIND_GLOBAL, uiExtra,
                 uiShaderRegister, uiRegisterCount, pcVariableName);
    // Stored as the entry's data, so it is the fallback SetGlobalConstant starts from when the
    // factory gives back nothing different.
    spEntry->SetData(uiDataSize, uiDataStride, pvDataSource, bCopyData);
    // Inserted before registering, so that the key the factory receives is the entry's own fixed
    // string.
    const uint32_t uiResult = InsertEntry(spEntry);
    if (uiResult != SCMERR_OK)
        return uiResult;
    // A global of that name with another type stays the other owner's: the
    // entry goes again instead of releasing a registration it never made.
    if (!NiShaderFactory::RegisterGlobalShaderConstant(
            spEntry->GetKey(), spEntry->GetAttributeType(), uiDataSize, spEntry->GetDataSource()))
    {
        // The slot is emptied rather than erased, so other entries keep their indices, and the
        // next InsertEntry can reuse it. The entry itself is freed when spEntry goes.
        for (NiShaderConstantMapEntryPtr& spSlot : m_kEntries)
            if (spSlot == spEntry)
                spSlot = nullptr;
        return m_uiLastError = SCMERR_INVALID_MAPPING;
    }
    // Always SCMERR_OK at this point.
    return uiResult;
}

uint32_t NiD3DShaderConstantMap::AddOperatorEntry(const char* pcKey, uint32_t uiFlags,
                                                  uint32_t uiExtra, uint32_t uiShaderRegister,
                                                  uint32_t uiRegisterCount,
                                                  const char* pcVariableName)
{
    m_uiLastError = SCMERR_OK;
    NiShaderConstantMapEntryPtr spEntry =
        NewEntry(pcKey, (uiFlags & ~MapEntry::SCM_KIND_MASK) | MapEntry::SCM_KIND_OPERATOR, uiExtra,
                 uiShaderRegister, uiRegisterCount, pcVariableName);
    return InsertEntry(spEntry);
}

uint32_t NiD3DShaderConstantMap::AddObjectEntry(const char* pcKey, uint32_t uiShaderRegister,
                                                const char* pcVariableName, uint32_t uiObjectIndex,
                                                uint32_t uiObjectType)
{
    m_uiLastError = SCMERR_OK;
    // Only the low 8 bits of the object type fit into the flags.
    NiShaderConstantMapEntryPtr spEntry = NewEntry(
        pcKey, MapEntry::SCM_KIND_OBJECT + ((uiObjectType & 0xFF) << MapEntry::SCM_OBJECT_SHIFT),
        uiObjectIndex, uiShaderRegister, 0, pcVariableName);
    const uint32_t uiResult = SetupObjectEntry(spEntry);
    if (uiResult != SCMERR_OK)
        return m_uiLastError = uiResult;
    return InsertEntry(spEntry);
}

// Fills the first empty slot, or appends. For example, with slots [A, empty, C], the new entry
// takes index 1, so draw order follows slot position, not the order entries were added. The result
// is m_uiLastError, which the adders reset to SCMERR_OK first.
uint32_t NiD3DShaderConstantMap::InsertEntry(NiShaderConstantMapEntry* pkEntry)
{
    if (!pkEntry)
        return m_uiLastError = SCMERR_NOT_ADDED;
    for (NiShaderConstantMapEntryPtr& spSlot : m_kEntries)
    {
        if (!spSlot)
        {
            spSlot = pkEntry;
            return m_uiLastError;
        }
    }
    m_kEntries.emplace_back(pkEntry);
    return m_uiLastError;
}

NiShaderConstantMapEntry* NiD3DShaderConstantMap::GetEntry(const char* pcKey)
{
    const int32_t iIndex = GetEntryIndex(pcKey);
    // A raw pointer into the slot; no reference is taken, so it lives only as long as the entry
    // stays in the map.
    return iIndex < 0 ? nullptr : m_kEntries[size_t(iIndex)].data();
}

NiShaderConstantMapEntry* NiD3DShaderConstantMap::GetEntryAtIndex(uint32_t uiIndex)
{
    return uiIndex < m_kEntries.size() ? m_kEntries[uiIndex].data() : nullptr;
}

// Compares case-insensitively and answers the first matching slot, skipping empty slots and
// keyless entries. It gives -1 for a null key or when nothing matches.
int32_t NiD3DShaderConstantMap::GetEntryIndex(const char* pcKey)
{
    if (!pcKey)
        return -1;
    for (size_t i = 0; i < m_kEntries.size(); i++)
    {
        const MapEntry* pkEntry = m_kEntries[i];
        if (pkEntry && pkEntry->GetKey().Exists() && strcasecmp(pkEntry->GetKey(), pcKey) == 0)
            return int32_t(i);
    }
    return -1;
}

uint32_t NiD3DShaderConstantMap::RemoveEntry(const char* pcKey)
{
    const int32_t iIndex = GetEntryIndex(pcKey);
    if (iIndex < 0)
        return m_uiLastError = SCMERR_UNKNOWN_ENTRY;
    NiShaderConstantMapEntryPtr& spSlot = m_kEntries[size_t(iIndex)];
    // The factory registration goes with the entry, just as the destructor releases it for entries
    // still present.
    if (spSlot->IsGlobal())
        NiShaderFactory::ReleaseGlobalShaderConstant(spSlot->GetKey());
    // Emptied, not erased: later indices stay valid, and the slot is reused by the next insert.
    spSlot = nullptr;
    return m_uiLastError;
}

// ---------------------------------------------------------------------------
// Setting

uint32_t NiD3DShaderConstantMap::SetShaderConstants(
    NiD3DShaderProgram* pkProgram, NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
    const NiSkinPartition::Partition* pkPartition, NiGeometryRendererData* pkBuffers,
    const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
    const NiTransform& kWorld, const NiBound& kWorldBound, uint32_t uiPass, bool bShaderWide)
{
    // Recorded even when null, before the null check.
    m_pkLastProgram = pkProgram;
    if (!pkProgram)
        return SCMERR_FAILED;
    // Holds the addresses of the transform and bound, so it is only valid for the length of this
    // call.
    const DrawState kDraw{pkGeometry, pkSkin,    pkPartition, pkBuffers,
                          pkState,    pkEffects, &kWorld,     &kWorldBound};

    // The cache is used only when it is what the name promises.
    NiSCMExtraData* pkCache = nullptr;
    if (pkGeometry)
        pkCache = NiDynamicCastObject<NiSCMExtraData>(pkGeometry->GetExtraData(m_kSCMDataName));

    bool bSuccess = true;
    // Entries are visited in slot order on every draw. The attribute path matches cache entries
    // against that order, and one entry failing does not stop the rest.
    for (size_t i = 0; i < m_kEntries.size(); i++)
    {
        MapEntry* pkEntry = m_kEntries[i];
        if (!pkEntry)
            continue;
        // An entry with neither a register nor a variable name has nowhere to go. It is skipped
        // silently and does not count as a failure.
        if (pkEntry->GetShaderRegister() == MapEntry::NO_REGISTER &&
            (!pkEntry->GetVariableName().Exists() || pkEntry->GetVariableName().GetLength() == 0))
            continue;

        uint32_t uiResult;
        switch (pkEntry->GetKind())
        {
        case MapEntry::SCM_KIND_DEFINED:
            uiResult = SetDefinedConstant(pkProgram, pkEntry, kDraw);
            break;
        case MapEntry::SCM_KIND_CONSTANT:
            uiResult = SetConstantConstant(pkProgram, pkEntry, uiPass);
            break;
        case MapEntry::SCM_KIND_ATTRIBUTE:
            uiResult =
                SetAttributeConstant(pkProgram, pkEntry, kDraw, uiPass, bShaderWide, pkCache);
            break;
        case MapEntry::SCM_KIND_GLOBAL:
            uiResult = SetGlobalConstant(pkProgram, pkEntry, uiPass);
            break;
        case MapEntry::SCM_KIND_OPERATOR:
            uiResult = SetOperatorConstant(pkProgram, pkEntry, kDraw, uiPass);
            break;
        case MapEntry::SCM_KIND_OBJECT:
            uiResult = SetObjectConstant(pkProgram, pkEntry, kDraw);
            break;
        default: uiResult = SCMERR_INVALID_MAPPING; break;
        }
        // Any other result makes the whole call answer SCMERR_FAILED. A missing effect is logged
        // only when ms_bReportMissingEffects is set, but it still counts as a failure.
        if (uiResult == SCMERR_OK)
            continue;
        bSuccess = false;
        const char* pcKey = pkEntry->GetKey().Exists() ? pkEntry->GetKey().c_str() : "";
        switch (uiResult)
        {
        case SCMERR_UNKNOWN_ENTRY:
            NiDebugOutput("NiD3DShaderConstantMap::SetShaderConstants - Constant %s has unknown "
                          "entry 0x%8x\n",
                          pcKey, pkEntry->GetInternal());
            break;
        case SCMERR_INVALID_MAPPING:
            NiDebugOutput("NiD3DShaderConstantMap::SetShaderConstants - Constant %s has invalid "
                          "mapping 0x%8x\n",
                          pcKey, pkEntry->GetKind());
            break;
        case SCMERR_NOT_SET:
            NiDebugOutput(
                "NiD3DShaderConstantMap::SetShaderConstants - Constant %s failed to be set\n",
                pcKey);
            break;
        case SCMERR_EFFECT_MISSING:
            if (ms_bReportMissingEffects)
                NiDebugOutput("NiD3DShaderConstantMap::SetShaderConstants - Constant %s "
                              "references a nonexistent NiDynamicEffect object. Default values "
                              "used.\n",
                              pcKey);
            break;
        default:
            NiDebugOutput("NiD3DShaderConstantMap::SetShaderConstants - Constant %s failed to be "
                          "set with unknown error\n",
                          pcKey);
            break;
        }
    }
    return bSuccess ? SCMERR_OK : SCMERR_FAILED;
}

// Lays one value out as whole float4 registers in m_afImage, which is zeroed first so that unused
// lanes read 0. The returned pointer is m_afImage itself, so it must be sent before the next
// conversion. Null data, or an element count not handled below, gives null.
const void* NiD3DShaderConstantMap::ImageFromElements(uint32_t uiType, const void* pvData,
                                                      uint32_t uiElements)
{
    if (!pvData)
        return nullptr;
    float* pfImage = m_afImage;
    int32_t* piImage = reinterpret_cast<int32_t*>(m_afImage);
    const float* pfData = static_cast<const float*>(pvData);
    const int32_t* piData = static_cast<const int32_t*>(pvData);
    const bool bInt = uiType == MapAttr::ATTRIB_TYPE_UNSIGNEDINT;
    std::memset(m_afImage, 0, sizeof(m_afImage));
    switch (uiElements)
    {
    case 1:
        // A bool is read as one byte and stored as the integer 0 or 1 in lane 0, leaving the other
        // lanes 0. Scalars fill all four lanes: 2.5 becomes (2.5, 2.5, 2.5, 2.5).
        if (uiType == MapAttr::ATTRIB_TYPE_BOOL)
            piImage[0] = *static_cast<const uint8_t*>(pvData);
        else if (bInt)
            piImage[0] = piImage[1] = piImage[2] = piImage[3] = piData[0];
        else
            pfImage[0] = pfImage[1] = pfImage[2] = pfImage[3] = pfData[0];
        return m_afImage;
    // Example: (x, y) becomes (x, y, x, y).
    case 2:
        if (bInt)
        {
            piImage[0] = piImage[2] = piData[0];
            piImage[1] = piImage[3] = piData[1];
        }
        else
        {
            pfImage[0] = pfImage[2] = pfData[0];
            pfImage[1] = pfImage[3] = pfData[1];
        }
        return m_afImage;
    // Example: (x, y, z) becomes (x, y, z, 1), with an integer 1 for integer data.
    case 3:
        if (bInt)
        {
            std::memcpy(piImage, piData, 12);
            piImage[3] = 1;
        }
        else
        {
            std::memcpy(pfImage, pfData, 12);
            pfImage[3] = 1.0f;
        }
        return m_afImage;
    case 4:
    case 8:
    case 12:
    // Whole registers are copied as they are: 1, 2, 3 or 4 float4 rows.
    case 16: std::memcpy(m_afImage, pvData, size_t(uiElements) * 4); return m_afImage;
    // A 3x3 matrix becomes three registers, each row followed by a zero lane.
    case 9:
        for (int r = 0; r < 3; r++)
            std::memcpy(pfImage + r * 4, pfData + r * 3, 12);
        return m_afImage;
    default: return nullptr;
    }
}

uint32_t NiD3DShaderConstantMap::SetConstantConstant(NiD3DShaderProgram* pkProgram,
                                                     NiShaderConstantMapEntry* pkEntry, uint32_t)
{
    // Arrays bypass the single-register image and are packed per stride.
    if (pkEntry->GetAttributeType() == MapAttr::ATTRIB_TYPE_ARRAY)
        return SetArrayConstant(pkProgram, pkEntry, pkEntry->GetDataSource(),
                                pkEntry->GetDataSize());
    const uint32_t uiStride = pkEntry->GetDataStride();
    // Example: 12 bytes with a stride of 4 give 3 elements, which becomes (x, y, z, 1). A stride
    // of 0 gives no elements and fails.
    const uint32_t uiElements = uiStride ? pkEntry->GetDataSize() / uiStride : 0;
    // Elements are 32-bit values: the data must hold them all.
    if (uiElements == 0 || uiElements * 4 > pkEntry->GetDataSize())
        return SCMERR_FAILED;
    const void* pvImage =
        ImageFromElements(pkEntry->GetAttributeType(), pkEntry->GetDataSource(), uiElements);
    if (!pvImage)
        return SCMERR_FAILED;
    return pkProgram->SetShaderConstant(pkEntry, pvImage, 0) ? SCMERR_OK : SCMERR_NOT_SET;
}

uint32_t NiD3DShaderConstantMap::SetGlobalConstant(NiD3DShaderProgram* pkProgram,
                                                   NiShaderConstantMapEntry* pkEntry, uint32_t)
{
    // The factory's current value, so that a global changed after the map
    // was built is sent as it is now.
    uint32_t uiSize = pkEntry->GetDataSize();
    const void* pvData = pkEntry->GetDataSource();
    // The size and pointer are passed by reference, so the factory's current values replace the
    // entry's own.
    NiShaderFactory::GetGlobalShaderConstant(pkEntry->GetKey(), uiSize, pvData);

    const uint32_t uiType = pkEntry->GetAttributeType();
    if (uiType == MapAttr::ATTRIB_TYPE_ARRAY)
        return SetArrayConstant(pkProgram, pkEntry, pvData, uiSize);
    const uint32_t uiNeeded = MapTypeBytes(uiType);
    if (uiNeeded == 0)
        return SCMERR_OK;
    if (!pvData || uiSize < uiNeeded)
        return SCMERR_FAILED;
    const void* pvImage = nullptr;
    switch (uiType)
    {
    // A 4x4 matrix is copied as 16 floats with no repacking.
    case MapAttr::ATTRIB_TYPE_MATRIX4:
        std::memcpy(m_afImage, pvData, 64);
        pvImage = m_afImage;
        break;
    case MapAttr::ATTRIB_TYPE_COLOR: pvImage = ImageFromElements(uiType, pvData, 4); break;
    // The element count comes from the type's byte size. POINT3 gives 12/4 = 3, so (x, y, z, 1);
    // MATRIX3 gives 9, so padded rows; an unsigned int gives 1, so it is repeated across all four
    // lanes.
    default:
        pvImage = ImageFromElements(uiType, pvData,
                                    uiType == MapAttr::ATTRIB_TYPE_BOOL ? 1 : uiNeeded / 4);
        break;
    }
    return pkProgram->SetShaderConstant(pkEntry, pvImage, 0) ? SCMERR_OK : SCMERR_NOT_SET;
}

// Accepts only the extra-data class that fits the type and answers null otherwise, which
// SetAttributeConstant reports as an invalid mapping. Float lists may hold more values than
// needed; only the leading ones are used.
const void* NiD3DShaderConstantMap::ConvertAttributeValue(uint32_t uiType,
                                                          const NiExtraData* pkData)
{
    if (!pkData)
        return nullptr;
    // The class tests below read only.
    NiExtraData* pkExtra = const_cast<NiExtraData*>(pkData);
    std::memset(m_afImage, 0, sizeof(m_afImage));
    const auto* pkFloats = NiDynamicCastObject<NiFloatsExtraData>(pkExtra);
    const auto* pkColor = NiDynamicCastObject<NiColorExtraData>(pkExtra);
    const uint32_t uiFloats = pkFloats ? pkFloats->GetSize() : 0;
    switch (uiType)
    {
    case MapAttr::ATTRIB_TYPE_BOOL:
        if (const auto* pkBool = NiDynamicCastObject<NiBooleanExtraData>(pkExtra))
        {
            // Local values are copied into m_afImage before the call returns, so their addresses
            // do not outlive it.
            const uint8_t ucValue = pkBool->GetValue() ? 1 : 0;
            return ImageFromElements(uiType, &ucValue, 1);
        }
        return nullptr;
    case MapAttr::ATTRIB_TYPE_UNSIGNEDINT:
        if (const auto* pkInt = NiDynamicCastObject<NiIntegerExtraData>(pkExtra))
        {
            const int32_t iValue = pkInt->GetValue();
            return ImageFromElements(uiType, &iValue, 1);
        }
        return nullptr;
    case MapAttr::ATTRIB_TYPE_FLOAT:
        if (const auto* pkFloat = NiDynamicCastObject<NiFloatExtraData>(pkExtra))
        {
            const float fValue = pkFloat->GetValue();
            return ImageFromElements(uiType, &fValue, 1);
        }
        return nullptr;
    case MapAttr::ATTRIB_TYPE_POINT2:
        return uiFloats >= 2 ? ImageFromElements(uiType, pkFloats->GetArray(), 2) : nullptr;
    case MapAttr::ATTRIB_TYPE_POINT3:
        return uiFloats >= 3 ? ImageFromElements(uiType, pkFloats->GetArray(), 3) : nullptr;
    case MapAttr::ATTRIB_TYPE_POINT4:
        // With fewer than 4 floats, a colour extra data item is accepted instead.
        if (uiFloats >= 4)
            return ImageFromElements(uiType, pkFloats->GetArray(), 4);
        return pkColor ? ImageFromElements(uiType, pkColor->GetValue(), 4) : nullptr;
    case MapAttr::ATTRIB_TYPE_MATRIX3:
        return uiFloats >= 9 ? ImageFromElements(uiType, pkFloats->GetArray(), 9) : nullptr;
    case MapAttr::ATTRIB_TYPE_MATRIX4:
        return uiFloats >= 16 ? ImageFromElements(uiType, pkFloats->GetArray(), 16) : nullptr;
    case MapAttr::ATTRIB_TYPE_COLOR:
        return pkColor ? ImageFromElements(uiType, pkColor->GetValue(), 4) : nullptr;
    default: return nullptr;
    }
}

uint32_t NiD3DShaderConstantMap::SetAttributeConstant(NiD3DShaderProgram* pkProgram,
                                                      NiShaderConstantMapEntry* pkEntry,
                                                      const DrawState& kDraw, uint32_t uiPass,
                                                      bool bShaderWide, NiSCMExtraData* pkCache)
{
    NiGeometry* pkGeometry = kDraw.m_pkGeometry;
    if (!pkGeometry)
        return SCMERR_FAILED;

    NiExtraData* pkData = nullptr;
    if (!pkCache)
    {
        pkData = pkGeometry->GetExtraData(pkEntry->GetKey());
    }
    else
    {
        // The cache keeps vertex and pixel maps apart, and keeps shader-wide lookups apart from
        // per-pass ones.
        const NiSCMExtraData::List eList = m_uiProgramType == SCM_PROGRAM_PIXEL
                                               ? NiSCMExtraData::LIST_PIXEL
                                               : NiSCMExtraData::LIST_VERTEX;
        const uint32_t uiGroup = bShaderWide ? NiSCMExtraData::SHADER_WIDE_GROUP : uiPass;
        // A cached item is used only when its name equals the entry key. Otherwise the geometry is
        // searched by name, and any item found is recorded in the cache under this register and
        // pass.
        NiExtraData* pkCached = pkCache->GetNextEntry(eList, pkEntry->GetShaderRegister(), uiGroup);
        if (pkCached && pkCached->GetName() == pkEntry->GetKey())
        {
            pkData = pkCached;
        }
        else
        {
            pkData = pkGeometry->GetExtraData(pkEntry->GetKey());
            if (pkData)
                pkCache->AddEntry(eList, pkEntry->GetShaderRegister(), uiPass, pkData, bShaderWide);
        }
    }

    const uint32_t uiType = pkEntry->GetAttributeType();
    if (uiType == MapAttr::ATTRIB_TYPE_ARRAY)
    {
        // Without extra data, the entry's own data is sent.
        if (!pkData)
            return SetArrayConstant(pkProgram, pkEntry, pkEntry->GetDataSource(),
                                    pkEntry->GetDataSize());
        // Only exact float-list or integer-list classes are accepted, each value counted as 4
        // bytes. Any other class reaches SetArrayConstant with null and fails.
        if (const auto* pkFloats = NiDynamicCastObject<NiFloatsExtraData>(pkData);
            pkFloats && NiIsExactKindOf(NiFloatsExtraData, pkData))
            return SetArrayConstant(pkProgram, pkEntry, pkFloats->GetArray(),
                                    pkFloats->GetSize() * 4);
        if (const auto* pkInts = NiDynamicCastObject<NiIntegersExtraData>(pkData);
            pkInts && NiIsExactKindOf(NiIntegersExtraData, pkData))
            return SetArrayConstant(pkProgram, pkEntry, pkInts->GetArray(), pkInts->GetSize() * 4);
        return SetArrayConstant(pkProgram, pkEntry, nullptr, 0);
    }

    const void* pvImage = nullptr;
    // Without extra data, the entry's own data is used as constant entries use theirs. If that too
    // gives nothing, the key is reported as an unknown entry.
    if (!pkData)
    {
        const uint32_t uiStride = pkEntry->GetDataStride();
        const uint32_t uiElements = uiStride ? pkEntry->GetDataSize() / uiStride : 0;
        if (uiElements && uiElements * 4 <= pkEntry->GetDataSize())
            pvImage = ImageFromElements(uiType, pkEntry->GetDataSource(), uiElements);
        if (!pvImage)
            return SCMERR_UNKNOWN_ENTRY;
    }
    else
    {
        pvImage = ConvertAttributeValue(uiType, pkData);
        if (!pvImage)
            return SCMERR_INVALID_MAPPING;
    }
    return pkProgram->SetShaderConstant(pkEntry, pvImage, MapAttributeSendCount(uiType))
               ? SCMERR_OK
               : SCMERR_NOT_SET;
}

// ---------------------------------------------------------------------------
// Arrays

void NiD3DShaderConstantMap::GetRegisterLayout(uint32_t uiStride, uint32_t& uiRegistersPerElement,
                                               uint32_t& uiFloatsPerRegister)
{
    // Maps an element stride to registers per element and floats per register. For example, 36
    // (3x3) gives 3 registers of 3 floats, and 32 gives 2 registers of 4. Any stride not listed is
    // read as one float per element.
    switch (uiStride)
    {
    case 4: uiRegistersPerElement = 1, uiFloatsPerRegister = 1; break;
    case 8: uiRegistersPerElement = 1, uiFloatsPerRegister = 2; break;
    case 12: uiRegistersPerElement = 1, uiFloatsPerRegister = 3; break;
    case 16: uiRegistersPerElement = 1, uiFloatsPerRegister = 4; break;
    case 32: uiRegistersPerElement = 2, uiFloatsPerRegister = 4; break;
    case 36: uiRegistersPerElement = 3, uiFloatsPerRegister = 3; break;
    case 48: uiRegistersPerElement = 3, uiFloatsPerRegister = 4; break;
    case 64: uiRegistersPerElement = 4, uiFloatsPerRegister = 4; break;
    default: uiRegistersPerElement = 1, uiFloatsPerRegister = 1; break;
    }
}

// Strides that already fill whole registers (16, 32, 48, 64) are sent straight from the caller's
// data without copying. Other strides are repacked into m_kScratch, whose pointer stays valid
// until the next pack. A null source or a stride under 4 gives null.
const float* NiD3DShaderConstantMap::PackRegisters(const NiShaderConstantMapEntry* pkEntry,
                                                   const void* pvData, uint32_t uiDataSize)
{
    const uint32_t uiStride = pkEntry->GetDataStride();
    if (!pvData || uiStride < 4)
        return nullptr;
    uint32_t uiRegisters = 0;
    uint32_t uiFloats = 0;
    GetRegisterLayout(uiStride, uiRegisters, uiFloats);
    if (uiFloats == 4)
        return static_cast<const float*>(pvData);
    // Bytes past the last whole element are ignored. Example: 36 bytes with a stride of 12 give 3
    // elements, packed as three registers (x, y, z, 0).
    const uint32_t uiElements = uiDataSize / uiStride;
    m_kScratch.assign(size_t(uiElements) * uiRegisters * 4, 0.0f);
    const uint8_t* pucData = static_cast<const uint8_t*>(pvData);
    for (uint32_t e = 0; e < uiElements; e++)
    {
        // Each element's floats are read from its own stride, so an odd
        // stride never reads past the data.
        const float* pfElement = reinterpret_cast<const float*>(pucData + size_t(e) * uiStride);
        for (uint32_t r = 0; r < uiRegisters; r++)
            std::memcpy(&m_kScratch[(size_t(e) * uiRegisters + r) * 4], pfElement + r * uiFloats,
                        size_t(uiFloats) * 4);
    }
    return m_kScratch.data();
}

uint32_t NiD3DShaderConstantMap::SetArrayConstant(NiD3DShaderProgram* pkProgram,
                                                  NiShaderConstantMapEntry* pkEntry,
                                                  const void* pvData, uint32_t uiDataSize)
{
    const float* pfPacked = PackRegisters(pkEntry, pvData, uiDataSize);
    if (!pfPacked)
        return SCMERR_FAILED;
    uint32_t uiRegisters = 0;
    uint32_t uiFloats = 0;
    GetRegisterLayout(pkEntry->GetDataStride(), uiRegisters, uiFloats);
    // Recomputed from the same stride and size as PackRegisters, so the count matches what was
    // packed.
    const uint32_t uiElements = uiDataSize / pkEntry->GetDataStride();
    return pkProgram->SetShaderConstantArray(pkEntry, pfPacked, uiElements, uiRegisters, nullptr)
               ? SCMERR_OK
               : SCMERR_NOT_SET;
}

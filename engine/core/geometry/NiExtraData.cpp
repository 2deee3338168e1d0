/*
 * Implements the thirteen extra-data classes: a named base and twelve subclasses, each carrying
 * one payload. The payload is a scalar, four floats, raw bytes, a fixed string, an int or float
 * array, or a list of C strings. Except for NiVertWeightsExtraData, which reads and writes
 * nothing, each kind's CopyMembers, LoadBinary, SaveBinary and GetViewerStrings first run the
 * NiExtraData part and then handle the payload, so a file holds the base part, the name and then
 * the payload. The kinds that own heap memory free the old payload before taking a new one and
 * keep each pointer null exactly when its count is zero. Payload comparisons go through SameKind,
 * which accepts only an object of exactly the same class.
 */
#include "engine/core/geometry/NiExtraData.h"

#include "engine/core/math/NiQuaternion.h"
#include "engine/core/system/NiAllocator.h"

#include <cstdio>
#include <cstring>

// Each kind names its RTTI parent here; SameKind below tells the kinds apart by comparing the
// exact RTTI pointer, not by walking this chain.
NiImplementRTTI(NiExtraData, NiObject);
NiImplementRTTI(NiBooleanExtraData, NiExtraData);
NiImplementRTTI(NiIntegerExtraData, NiExtraData);
NiImplementRTTI(NiFloatExtraData, NiExtraData);
NiImplementRTTI(NiColorExtraData, NiExtraData);
NiImplementRTTI(NiVectorExtraData, NiExtraData);
NiImplementRTTI(NiBinaryExtraData, NiExtraData);
NiImplementRTTI(NiStringExtraData, NiExtraData);
NiImplementRTTI(NiIntegersExtraData, NiExtraData);
NiImplementRTTI(NiFloatsExtraData, NiExtraData);
NiImplementRTTI(NiStringsExtraData, NiExtraData);
NiImplementRTTI(NiSwitchStringExtraData, NiExtraData);
NiImplementRTTI(NiVertWeightsExtraData, NiExtraData);

// NiImplementCreateClone and then NiImplementCreateObject are applied once to each of the thirteen
// classes; the run of macro uses ends where NiRegisterExtraDataLoaders begins.
NiImplementCreateClone(NiExtraData) NiImplementCreateClone(NiBooleanExtraData)
    NiImplementCreateClone(NiIntegerExtraData) NiImplementCreateClone(NiFloatExtraData)
        NiImplementCreateClone(NiColorExtraData) NiImplementCreateClone(
            NiVectorExtraData) NiImplementCreateClone(NiBinaryExtraData)
            NiImplementCreateClone(NiStringExtraData) NiImplementCreateClone(
                NiIntegersExtraData) NiImplementCreateClone(NiFloatsExtraData)
                NiImplementCreateClone(NiStringsExtraData) NiImplementCreateClone(
                    NiSwitchStringExtraData) NiImplementCreateClone(NiVertWeightsExtraData)

                    NiImplementCreateObject(NiExtraData) NiImplementCreateObject(NiBooleanExtraData)
                        NiImplementCreateObject(NiIntegerExtraData) NiImplementCreateObject(
                            NiFloatExtraData) NiImplementCreateObject(NiColorExtraData)
                            NiImplementCreateObject(NiVectorExtraData) NiImplementCreateObject(
                                NiBinaryExtraData) NiImplementCreateObject(NiStringExtraData)
                                NiImplementCreateObject(NiIntegersExtraData)
                                    NiImplementCreateObject(NiFloatsExtraData)
                                        NiImplementCreateObject(NiStringsExtraData)
                                            NiImplementCreateObject(NiSwitchStringExtraData)
                                                NiImplementCreateObject(NiVertWeightsExtraData)

                                                    void NiRegisterExtraDataLoaders()
{
    // Registers each of the thirteen classes with the stream, one NiRegisterStream per class;
    // NiUnregisterExtraDataLoaders removes the same list.
    NiRegisterStream(NiExtraData);
    NiRegisterStream(NiBooleanExtraData);
    NiRegisterStream(NiIntegerExtraData);
    NiRegisterStream(NiFloatExtraData);
    NiRegisterStream(NiColorExtraData);
    NiRegisterStream(NiVectorExtraData);
    NiRegisterStream(NiBinaryExtraData);
    NiRegisterStream(NiStringExtraData);
    NiRegisterStream(NiIntegersExtraData);
    NiRegisterStream(NiFloatsExtraData);
    NiRegisterStream(NiStringsExtraData);
    NiRegisterStream(NiSwitchStringExtraData);
    NiRegisterStream(NiVertWeightsExtraData);
}

void NiUnregisterExtraDataLoaders()
{
    // The same thirteen classes as the register function, so every registration made there has its
    // matching removal.
    NiUnregisterStream(NiExtraData);
    NiUnregisterStream(NiBooleanExtraData);
    NiUnregisterStream(NiIntegerExtraData);
    NiUnregisterStream(NiFloatExtraData);
    NiUnregisterStream(NiColorExtraData);
    NiUnregisterStream(NiVectorExtraData);
    NiUnregisterStream(NiBinaryExtraData);
    NiUnregisterStream(NiStringExtraData);
    NiUnregisterStream(NiIntegersExtraData);
    NiUnregisterStream(NiFloatsExtraData);
    NiUnregisterStream(NiStringsExtraData);
    NiUnregisterStream(NiSwitchStringExtraData);
    NiUnregisterStream(NiVertWeightsExtraData);
}

namespace
{
// The kinds compare payloads only with an object of exactly their class.
template <class T>
T* SameKind(NiObject* pkObject)
{
    // Only an exact RTTI match passes: null, a subclass of T or a base of T all give null, so each
    // IsEqual built on this returns false for them.
    if (!pkObject || pkObject->GetRTTI() != &T::ms_RTTI)
        return nullptr;
    return static_cast<T*>(pkObject);
}

// Allocates with NiAlloc and copies uiSize elements bytewise; both callers only reach it with a
// non-null source and a non-zero size, and the result is later released with NiFree.
template <class T>
T* CopyArray(const T* pkSource, uint32_t uiSize)
{
    T* pkCopy = static_cast<T*>(NiAlloc(sizeof(T) * uiSize));
    std::memcpy(pkCopy, pkSource, sizeof(T) * uiSize);
    return pkCopy;
}

// Null in gives null out, so a null entry in a string list stays null; otherwise the text and its
// terminator are copied, e.g. a two-letter text takes 3 bytes.
char* CopyText(const char* pcText)
{
    if (!pcText)
        return nullptr;
    size_t uiLength = std::strlen(pcText);
    char* pcCopy = static_cast<char*>(NiAlloc(uiLength + 1));
    std::memcpy(pcCopy, pcText, uiLength + 1);
    return pcCopy;
}

// For the default colour this builds "Color = (0.000,0.000,0.000,1.000)": 33 characters plus the
// terminator is 34 bytes, inside the 5 + 48 = 53 allocated; the caller receives the NiAlloc'd
// buffer.
char* MakeFourFloats(const char* pcName, const float* pf)
{
    size_t uiSize = std::strlen(pcName) + 48;
    char* pcText = static_cast<char*>(NiAlloc(uiSize));
    std::snprintf(pcText, uiSize, "%s = (%5.3f,%5.3f,%5.3f,%5.3f)", pcName, pf[0], pf[1], pf[2],
                  pf[3]);
    return pcText;
}

// Writes "member[i]" into the caller's buffer and returns that buffer; the longest case,
// "m_ppcValue[4294967295]", is 22 characters, within the 32-byte buffers used below.
char* MakeIndexedName(char* pcBuffer, size_t uiSize, const char* pcMember, uint32_t i)
{
    std::snprintf(pcBuffer, uiSize, "%s[%u]", pcMember, i);
    return pcBuffer;
}
} // namespace

// ---------------------------------------------------------------------------
// NiExtraData

void NiExtraData::CopyMembers(NiExtraData* pkDest, NiCloningProcess& kCloning)
{
    // Every kind's CopyMembers calls this before copying its own payload, so the clone always
    // receives the name.
    NiObject::CopyMembers(pkDest, kCloning);
    pkDest->m_kName = m_kName;
}

// The name follows whatever NiObject::LoadBinary reads, the order SaveBinary writes; a failed base
// load returns false before the name is touched.
bool NiExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    LoadName(kStream);
    return true;
}

void NiExtraData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

// Registers the name as a fixed string after the base registration; a false from the base stops
// early, and otherwise the result of the name registration is returned.
bool NiExtraData::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    return kStream.RegisterFixedString(m_kName);
}

void NiExtraData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    SaveName(kStream);
}

// After the NiObject part agrees, the two names decide the result.
bool NiExtraData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    return m_kName == static_cast<NiExtraData*>(pkObject)->m_kName;
}

void NiExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    // Lists the NiObject lines, then a title with this class name, then the name; NI_EXTRA_TITLE
    // reuses this so every kind starts its list the same way.
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiExtraData::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringText("m_pcName", m_kName));
}

// The kinds share these shapes: the base part, then the payload.
#define NI_EXTRA_TITLE(classname)                                                                  \
    NiExtraData::GetViewerStrings(pkStrings);                                                      \
    NiAddViewerString(pkStrings, MakeViewerTitle(classname::ms_RTTI.GetName()))

// Defines LinkObject and RegisterStreamables as plain calls to the base, for kinds whose payload
// has nothing further to link or register; NiStringExtraData writes its own pair because it also
// registers its value string.
#define NI_EXTRA_NO_LINKS(classname)                                                               \
    void classname::LinkObject(NiStream& kStream)                                                  \
    {                                                                                              \
        NiExtraData::LinkObject(kStream);                                                          \
    }                                                                                              \
    bool classname::RegisterStreamables(NiStream& kStream)                                         \
    {                                                                                              \
        return NiExtraData::RegisterStreamables(kStream);                                          \
    }

// ---------------------------------------------------------------------------
// Scalars

NI_EXTRA_NO_LINKS(NiBooleanExtraData)

void NiBooleanExtraData::CopyMembers(NiBooleanExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // A plain member copy; the scalar kinds own no heap memory, so nothing is freed first.
    pkDest->m_bValue = m_bValue;
}

bool NiBooleanExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The value follows the name in the file; SaveBinary writes the same two fields in the same
    // order, and reordering either side would misread every later byte.
    NiStreamLoadBinary(kStream, m_bValue);
    return true;
}

void NiBooleanExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_bValue);
}

bool NiBooleanExtraData::IsEqual(NiObject* pkObject)
{
    // Only the values are compared: this does not call NiExtraData::IsEqual, so two items with
    // different names but the same value compare equal.
    auto* pkOther = SameKind<NiBooleanExtraData>(pkObject);
    return pkOther && m_bValue == pkOther->m_bValue;
}

void NiBooleanExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiBooleanExtraData);
    NiAddViewerString(pkStrings, MakeViewerStringBool("m_bValue", m_bValue));
}

NI_EXTRA_NO_LINKS(NiIntegerExtraData)

void NiIntegerExtraData::CopyMembers(NiIntegerExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    pkDest->m_iValue = m_iValue;
}

bool NiIntegerExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // Read after the name, matching the order in SaveBinary below.
    NiStreamLoadBinary(kStream, m_iValue);
    return true;
}

void NiIntegerExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_iValue);
}

bool NiIntegerExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiIntegerExtraData>(pkObject);
    // Integer ==, after SameKind rules out every other class.
    return pkOther && m_iValue == pkOther->m_iValue;
}

void NiIntegerExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiIntegerExtraData);
    NiAddViewerString(pkStrings, MakeViewerStringInt("m_iValue", m_iValue));
}

NI_EXTRA_NO_LINKS(NiFloatExtraData)

void NiFloatExtraData::CopyMembers(NiFloatExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    pkDest->m_fValue = m_fValue;
}

bool NiFloatExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The float follows the name, as SaveBinary writes it.
    NiStreamLoadBinary(kStream, m_fValue);
    return true;
}

void NiFloatExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fValue);
}

bool NiFloatExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiFloatExtraData>(pkObject);
    // Plain float ==, so 0.0 and -0.0 compare equal while a NaN value never equals anything, not
    // even a copy of itself.
    return pkOther && m_fValue == pkOther->m_fValue;
}

void NiFloatExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiFloatExtraData);
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fValue", m_fValue));
}

// ---------------------------------------------------------------------------
// Colour and vector

NI_EXTRA_NO_LINKS(NiColorExtraData)

void NiColorExtraData::CopyMembers(NiColorExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // sizeof of the member array covers all four components in one copy.
    std::memcpy(pkDest->m_afColor, m_afColor, sizeof(m_afColor));
}

bool NiColorExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // Four floats in r, g, b, a order, the same layout SaveBinary writes and the constructor
    // fills.
    NiStreamLoadBinary(kStream, m_afColor, 4);
    return true;
}

void NiColorExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_afColor, 4);
}

bool NiColorExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiColorExtraData>(pkObject);
    // The four components are compared through NiQuaternion::IsNotEqual, treating the colour as a
    // four-float array.
    return pkOther && !NiQuaternion::IsNotEqual(m_afColor, pkOther->m_afColor);
}

void NiColorExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiColorExtraData);
    // One line for all four components, e.g. "Color = (0.000,0.000,0.000,1.000)" for a
    // default-constructed item.
    NiAddViewerString(pkStrings, MakeFourFloats("Color", m_afColor));
}

NI_EXTRA_NO_LINKS(NiVectorExtraData)

void NiVectorExtraData::CopyMembers(NiVectorExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    std::memcpy(pkDest->m_afVector, m_afVector, sizeof(m_afVector));
}

bool NiVectorExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // Four floats in x, y, z, w order after the name.
    NiStreamLoadBinary(kStream, m_afVector, 4);
    return true;
}

void NiVectorExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_afVector, 4);
}

bool NiVectorExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiVectorExtraData>(pkObject);
    if (!pkOther)
        return false;
    // Componentwise ==, stopping at the first difference; a NaN component makes the item unequal
    // even to an exact copy.
    for (int i = 0; i < 4; i++)
        if (!(m_afVector[i] == pkOther->m_afVector[i]))
            return false;
    return true;
}

void NiVectorExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiVectorExtraData);
    // A default item shows as "Vector = (0.000,0.000,0.000,0.000)".
    NiAddViewerString(pkStrings, MakeFourFloats("Vector", m_afVector));
}

// ---------------------------------------------------------------------------
// Binary

NI_EXTRA_NO_LINKS(NiBinaryExtraData)

NiBinaryExtraData::~NiBinaryExtraData()
{
    FreeData();
}

// Releases the bytes and resets both fields together, which keeps m_pucData null whenever m_uiSize
// is 0.
void NiBinaryExtraData::FreeData()
{
    NiFree(m_pucData);
    m_pucData = nullptr;
    m_uiSize = 0;
}

void NiBinaryExtraData::SetValue(uint32_t uiSize, const void* pvData)
{
    // The old bytes go first; a zero size or a null source then leaves the item empty, so
    // SetValue(0, p) simply clears it.
    FreeData();
    if (uiSize && pvData)
    {
        m_pucData = CopyArray(static_cast<const unsigned char*>(pvData), uiSize);
        m_uiSize = uiSize;
    }
}

void NiBinaryExtraData::CopyMembers(NiBinaryExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // Goes through SetValue so the clone owns a separate copy of the bytes instead of sharing the
    // pointer that this object frees.
    pkDest->SetValue(m_uiSize, m_pucData);
}

bool NiBinaryExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The old bytes are dropped before the size is read, so when the new bytes are not taken the
    // item ends empty, not holding its previous payload.
    FreeData();
    uint32_t uiSize = 0;
    NiStreamLoadBinary(kStream, uiSize);
    // The size comes from the file; memory is allocated only when the stream reports that many
    // bytes can be read, so e.g. a size of 100 with 40 bytes left leaves the item empty.
    if (uiSize && kStream.CanRead(uiSize))
    {
        m_pucData = static_cast<unsigned char*>(NiAlloc(uiSize));
        m_uiSize = uiSize;
        kStream.ReadRaw(m_pucData, uiSize);
    }
    return true;
}

void NiBinaryExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    // The size precedes the raw bytes, the layout LoadBinary reads back.
    NiStreamSaveBinary(kStream, m_uiSize);
    kStream.WriteRaw(m_pucData, m_uiSize);
}

bool NiBinaryExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiBinaryExtraData>(pkObject);
    if (!pkOther || m_uiSize != pkOther->m_uiSize)
        return false;
    // Zero-size items match without calling memcmp, so two empty items whose pointers are both
    // null compare equal.
    return m_uiSize == 0 || std::memcmp(m_pucData, pkOther->m_pucData, m_uiSize) == 0;
}

void NiBinaryExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiBinaryExtraData);
    // Only the byte count is listed; the bytes themselves are not shown.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiSize", m_uiSize));
}

// ---------------------------------------------------------------------------
// String

void NiStringExtraData::LinkObject(NiStream& kStream)
{
    NiExtraData::LinkObject(kStream);
}

bool NiStringExtraData::RegisterStreamables(NiStream& kStream)
{
    if (!NiExtraData::RegisterStreamables(kStream))
        return false;
    // The value string is registered after the name, the same order in which SaveBinary later
    // writes the two.
    kStream.RegisterFixedString(m_kString);
    return true;
}

void NiStringExtraData::CopyMembers(NiStringExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    pkDest->m_kString = m_kString;
}

bool NiStringExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The value follows the name, as SaveBinary writes it.
    kStream.LoadFixedString(m_kString);
    return true;
}

void NiStringExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    kStream.SaveFixedString(m_kString);
}

bool NiStringExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiStringExtraData>(pkObject);
    // Fixed strings compare with ==; as with the other kinds, the item names are not part of this
    // comparison.
    return pkOther && m_kString == pkOther->m_kString;
}

void NiStringExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiStringExtraData);
    NiAddViewerString(pkStrings, MakeViewerStringText("m_kString", m_kString));
}

// ---------------------------------------------------------------------------
// Integer and float arrays

namespace
{
template <class T>
void LoadArray(NiStream& kStream, uint32_t& uiSize, T*& pkArray)
{
    // Drops the old array, reads the count and allocates only when the stream reports that count
    // elements of sizeof(T) bytes remain, e.g. 3 int32_t values need 12; on a zero count or a
    // short stream the array stays null with size 0.
    NiFree(pkArray);
    pkArray = nullptr;
    uiSize = 0;
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    if (uiCount == 0 || !kStream.CanReadCount(uiCount, sizeof(T)))
        return;
    pkArray = static_cast<T*>(NiAlloc(sizeof(T) * uiCount));
    uiSize = uiCount;
    NiStreamLoadBinary(kStream, pkArray, uiCount);
}

template <class T>
void SaveArray(NiStream& kStream, uint32_t uiSize, const T* pkArray)
{
    // A null array is written as count 0 even when uiSize is not zero, and LoadArray reads that
    // back as an empty array.
    uint32_t uiCount = pkArray ? uiSize : 0;
    NiStreamSaveBinary(kStream, uiCount);
    if (uiCount)
        NiStreamSaveBinary(kStream, pkArray, uiCount);
}

// Same contract as NiBinaryExtraData::SetValue: free the old array, then copy only for a non-zero
// size and a non-null source, so size and pointer change together.
template <class T>
void SetArrayCopy(uint32_t& uiSize, T*& pkArray, uint32_t uiNewSize, const T* pkSource)
{
    NiFree(pkArray);
    pkArray = nullptr;
    uiSize = 0;
    if (uiNewSize && pkSource)
    {
        pkArray = CopyArray(pkSource, uiNewSize);
        uiSize = uiNewSize;
    }
}

// Equal when the counts match, both pointers are null or both are set, and every element compares
// ==; e.g. {1,2} against {1,2} is equal, while {1,2} against {1} fails on the count first.
template <class T>
bool ArraysEqual(uint32_t uiSizeA, const T* pA, uint32_t uiSizeB, const T* pB)
{
    if (uiSizeA != uiSizeB)
        return false;
    // With one pointer null and the other set the arrays differ, and checking this first keeps the
    // loop below from reading through a null pointer.
    if ((pA == nullptr) != (pB == nullptr))
        return false;
    for (uint32_t i = 0; pA && i < uiSizeA; i++)
        if (!(pA[i] == pB[i]))
            return false;
    return true;
}
} // namespace

NI_EXTRA_NO_LINKS(NiIntegersExtraData)

NiIntegersExtraData::~NiIntegersExtraData()
{
    NiFree(m_piValue);
}

void NiIntegersExtraData::SetArray(uint32_t uiSize, const int32_t* piValues)
{
    // Replaces the array with a copy of the caller's values, which the caller keeps owning.
    SetArrayCopy(m_uiSize, m_piValue, uiSize, piValues);
}

void NiIntegersExtraData::CopyMembers(NiIntegersExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // The clone gets its own array through SetArray rather than sharing this one.
    pkDest->SetArray(m_uiSize, m_piValue);
}

bool NiIntegersExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The count and values follow the name, the layout SaveArray writes.
    LoadArray(kStream, m_uiSize, m_piValue);
    return true;
}

void NiIntegersExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    SaveArray(kStream, m_uiSize, m_piValue);
}

bool NiIntegersExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiIntegersExtraData>(pkObject);
    return pkOther && ArraysEqual(m_uiSize, m_piValue, pkOther->m_uiSize, pkOther->m_piValue);
}

void NiIntegersExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiIntegersExtraData);
    // One line for the count, then one per element named m_piValue[0], m_piValue[1] and so on.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiSize", m_uiSize));
    // acName is rewritten each pass, and each name is used before the next pass overwrites it.
    char acName[32];
    for (uint32_t i = 0; i < m_uiSize; i++)
        NiAddViewerString(
            pkStrings, MakeViewerStringInt(MakeIndexedName(acName, sizeof(acName), "m_piValue", i),
                                           m_piValue[i]));
}

NI_EXTRA_NO_LINKS(NiFloatsExtraData)

NiFloatsExtraData::~NiFloatsExtraData()
{
    NiFree(m_pfValue);
}

void NiFloatsExtraData::SetArray(uint32_t uiSize, const float* pfValues)
{
    SetArrayCopy(m_uiSize, m_pfValue, uiSize, pfValues);
}

bool NiFloatsExtraData::SetValue(uint32_t uiIndex, float fValue)
{
    // The index is checked against the count, so an empty array rejects every index and m_pfValue
    // is never written past its end.
    if (uiIndex >= m_uiSize)
        return false;
    m_pfValue[uiIndex] = fValue;
    return true;
}

float NiFloatsExtraData::GetValue(uint32_t uiIndex) const
{
    // Out-of-range reads return 0.0f instead of touching memory past the array.
    return uiIndex < m_uiSize ? m_pfValue[uiIndex] : 0.0f;
}

void NiFloatsExtraData::CopyMembers(NiFloatsExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // As for the integers, the clone receives its own copy.
    pkDest->SetArray(m_uiSize, m_pfValue);
}

bool NiFloatsExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // Same layout as the integer arrays: a count, then that many floats.
    LoadArray(kStream, m_uiSize, m_pfValue);
    return true;
}

void NiFloatsExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    SaveArray(kStream, m_uiSize, m_pfValue);
}

bool NiFloatsExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiFloatsExtraData>(pkObject);
    return pkOther && ArraysEqual(m_uiSize, m_pfValue, pkOther->m_uiSize, pkOther->m_pfValue);
}

void NiFloatsExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiFloatsExtraData);
    // Count first, then one line per float named m_pfValue[i].
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiSize", m_uiSize));
    char acName[32];
    for (uint32_t i = 0; i < m_uiSize; i++)
        NiAddViewerString(
            pkStrings, MakeViewerStringFloat(
                           MakeIndexedName(acName, sizeof(acName), "m_pfValue", i), m_pfValue[i]));
}

// ---------------------------------------------------------------------------
// String arrays

void NiExtraDataStringArray::Free()
{
    // Frees each text, then the pointer array, and resets to empty so that Set and Load always
    // start from a clean state.
    for (uint32_t i = 0; i < m_uiSize; i++)
        NiFree(m_ppcValue[i]);
    NiFree(m_ppcValue);
    m_ppcValue = nullptr;
    m_uiSize = 0;
}

void NiExtraDataStringArray::Set(uint32_t uiSize, const char* const* ppcValues)
{
    Free();
    // A zero size or a null list leaves the array empty; a null entry inside a list is copied as
    // null by CopyText.
    if (uiSize == 0 || !ppcValues)
        return;
    m_ppcValue = static_cast<char**>(NiAlloc(sizeof(char*) * uiSize));
    for (uint32_t i = 0; i < uiSize; i++)
        m_ppcValue[i] = CopyText(ppcValues[i]);
    // The size is set only after all copies are made.
    m_uiSize = uiSize;
}

void NiExtraDataStringArray::Load(NiStream& kStream)
{
    Free();
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // Each entry has at least its four-byte length.
    if (uiCount == 0 || !kStream.CanReadCount(uiCount, 4))
        return;
    m_ppcValue = static_cast<char**>(NiAlloc(sizeof(char*) * uiCount));
    // Slots start null and m_uiSize is set before reading, so if loading stops partway the unread
    // entries stay null and Free still walks every slot.
    std::memset(m_ppcValue, 0, sizeof(char*) * uiCount);
    m_uiSize = uiCount;
    // Stops at the first failure the stream reports; entries after it stay null.
    for (uint32_t i = 0; i < uiCount && !kStream.GetLoadFailed(); i++)
        kStream.LoadCString(m_ppcValue[i]);
}

void NiExtraDataStringArray::Save(NiStream& kStream) const
{
    // As with the numeric arrays, a null list is saved as count 0; each entry is then written with
    // SaveCString, the form Load reads back with LoadCString.
    uint32_t uiCount = m_ppcValue ? m_uiSize : 0;
    NiStreamSaveBinary(kStream, uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
        kStream.SaveCString(m_ppcValue[i]);
}

void NiExtraDataStringArray::CopyTo(NiExtraDataStringArray& kDest) const
{
    // Every text is copied into kDest's own storage through Set, replacing whatever kDest held.
    kDest.Set(m_uiSize, m_ppcValue);
}

bool NiExtraDataStringArray::Equals(const NiExtraDataStringArray& kOther) const
{
    if (m_uiSize != kOther.m_uiSize)
        return false;
    if ((m_ppcValue == nullptr) != (kOther.m_ppcValue == nullptr))
        return false;
    // Per entry, two nulls are equal, one null is unequal, and otherwise strcmp decides; e.g.
    // {"a", null} equals {"a", null} but not {"a", "b"}.
    for (uint32_t i = 0; m_ppcValue && i < m_uiSize; i++)
    {
        const char* a = m_ppcValue[i];
        const char* b = kOther.m_ppcValue[i];
        if ((a == nullptr) != (b == nullptr))
            return false;
        if (a && std::strcmp(a, b) != 0)
            return false;
    }
    return true;
}

void NiExtraDataStringArray::AddViewerLines(NiViewerStringsArray* pkStrings) const
{
    // Count first, then one line per entry named m_ppcValue[i], built in the reused acName buffer.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiSize", m_uiSize));
    char acName[32];
    for (uint32_t i = 0; i < m_uiSize; i++)
        NiAddViewerString(pkStrings, MakeViewerStringText(
                                         MakeIndexedName(acName, sizeof(acName), "m_ppcValue", i),
                                         m_ppcValue[i]));
}

NI_EXTRA_NO_LINKS(NiStringsExtraData)

void NiStringsExtraData::CopyMembers(NiStringsExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // The clone receives its own copies of every text.
    m_kStrings.CopyTo(pkDest->m_kStrings);
}

bool NiStringsExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    // The list follows the name: a count, then each C string.
    m_kStrings.Load(kStream);
    return true;
}

void NiStringsExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    m_kStrings.Save(kStream);
}

bool NiStringsExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiStringsExtraData>(pkObject);
    return pkOther && m_kStrings.Equals(pkOther->m_kStrings);
}

void NiStringsExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiStringsExtraData);
    m_kStrings.AddViewerLines(pkStrings);
}

NI_EXTRA_NO_LINKS(NiSwitchStringExtraData)

void NiSwitchStringExtraData::CopyMembers(NiSwitchStringExtraData* pkDest,
                                          NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    m_kStrings.CopyTo(pkDest->m_kStrings);
    // The index survives only when it names a copied entry.
    bool bCopied = pkDest->m_kStrings.GetSize() != 0;
    // E.g. with 3 copied entries, index 2 is kept; index 5, a negative index or an empty list all
    // give -1.
    pkDest->m_iIndex =
        (bCopied && m_iIndex >= 0 && uint32_t(m_iIndex) < m_kStrings.GetSize()) ? m_iIndex : -1;
}

bool NiSwitchStringExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    m_kStrings.Load(kStream);
    // The index is read as stored, after the list, with no check against the list size.
    NiStreamLoadBinary(kStream, m_iIndex);
    return true;
}

void NiSwitchStringExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    m_kStrings.Save(kStream);
    // The index is written after the list, the order LoadBinary reads.
    NiStreamSaveBinary(kStream, m_iIndex);
}

bool NiSwitchStringExtraData::IsEqual(NiObject* pkObject)
{
    auto* pkOther = SameKind<NiSwitchStringExtraData>(pkObject);
    // Both the list and the index must match; the names are not compared.
    return pkOther && m_kStrings.Equals(pkOther->m_kStrings) && m_iIndex == pkOther->m_iIndex;
}

void NiSwitchStringExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NI_EXTRA_TITLE(NiSwitchStringExtraData);
    m_kStrings.AddViewerLines(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerStringInt("m_iIndex", m_iIndex));
}

// ---------------------------------------------------------------------------
// Vertex weights: nothing in the file at all

void NiVertWeightsExtraData::CopyMembers(NiVertWeightsExtraData* pkDest, NiCloningProcess& kCloning)
{
    // Only the name is copied; this kind has no payload.
    NiExtraData::CopyMembers(pkDest, kCloning);
}

// Reads nothing, not even the base part, so this item's body takes no bytes of the file.
bool NiVertWeightsExtraData::LoadBinary(NiStream&)
{
    return true;
}

// Does not call the base LinkObject either.
void NiVertWeightsExtraData::LinkObject(NiStream&) {}

bool NiVertWeightsExtraData::RegisterStreamables(NiStream& kStream)
{
    // Calls NiObject directly, skipping NiExtraData's registration of the name, which this kind
    // never saves.
    return NiObject::RegisterStreamables(kStream);
}

// Writes nothing, matching LoadBinary.
void NiVertWeightsExtraData::SaveBinary(NiStream&) {}

bool NiVertWeightsExtraData::IsEqual(NiObject* pkObject)
{
    // Uses the base comparison, so unlike the other kinds the names are compared here.
    return NiExtraData::IsEqual(pkObject);
}

void NiVertWeightsExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    // Only the base lines and the title; there is no payload to list.
    NI_EXTRA_TITLE(NiVertWeightsExtraData);
}

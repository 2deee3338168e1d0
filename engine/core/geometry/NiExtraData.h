/*
 * Declares the extra-data kinds: NiExtraData carries a fixed-string name, and each subclass adds
 * one payload with get and set methods. Each class declares its RTTI, clone and stream support
 * through the Ni macros, and the two functions at the end register and unregister every kind with
 * the stream. The classes with heap payloads own them and free them on destruction, and
 * NiExtraDataStringArray holds the C-string list shared by NiStringsExtraData and
 * NiSwitchStringExtraData. Setters that take arrays copy the caller's data rather than keeping the
 * pointer.
 */
#pragma once

#include "engine/core/math/NiColor.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"

#include <cstdint>

// Small named blocks of user data carried in an object's extra-data list.
class NiExtraData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiExtraData);
    NiDeclareStream;

public:
    NiExtraData() = default;
    explicit NiExtraData(const NiFixedString& kName) : m_kName(kName) {}
    ~NiExtraData() override = default;

    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& kName) { m_kName = kName; }

    // Whether the owner writes, registers and compares the item when saving.
    virtual bool IsStreamable() const { return true; }
    // Whether the owner copies the item into its clones.
    virtual bool IsCloneable() const { return true; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Loads and saves only the name; the kinds call these before their payload.
    void LoadName(NiStream& kStream) { kStream.LoadFixedString(m_kName); }
    void SaveName(NiStream& kStream) { kStream.SaveFixedString(m_kName); }

    // Loaded and saved by LoadName and SaveName, registered in RegisterStreamables and compared in
    // NiExtraData::IsEqual.
    NiFixedString m_kName;
};
NiSmartPointer(NiExtraData);

class NiBooleanExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiBooleanExtraData);
    NiDeclareStream;

public:
    NiBooleanExtraData() = default;
    explicit NiBooleanExtraData(bool bValue) : m_bValue(bValue) {}
    bool GetValue() const { return m_bValue; }
    void SetValue(bool bValue) { m_bValue = bValue; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // False until set or loaded.
    bool m_bValue = false;
};

class NiIntegerExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiIntegerExtraData);
    NiDeclareStream;

public:
    NiIntegerExtraData() = default;
    explicit NiIntegerExtraData(int32_t iValue) : m_iValue(iValue) {}
    int32_t GetValue() const { return m_iValue; }
    void SetValue(int32_t iValue) { m_iValue = iValue; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Zero until set or loaded.
    int32_t m_iValue = 0;
};

class NiFloatExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiFloatExtraData);
    NiDeclareStream;

public:
    NiFloatExtraData() = default;
    explicit NiFloatExtraData(float fValue) : m_fValue(fValue) {}
    float GetValue() const { return m_fValue; }
    void SetValue(float fValue) { m_fValue = fValue; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    float m_fValue = 0.0f;
};

class NiColorExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiColorExtraData);
    NiDeclareStream;

public:
    NiColorExtraData() = default;
    // Components are stored in r, g, b, a order, the order the file uses.
    NiColorExtraData(float r, float g, float b, float a) : m_afColor{r, g, b, a} {}
    const float* GetValue() const { return m_afColor; }
    void SetValue(float r, float g, float b, float a)
    {
        m_afColor[0] = r;
        m_afColor[1] = g;
        m_afColor[2] = b;
        m_afColor[3] = a;
    }
    // Splits the colour into the four floats; GetColor builds it back from them.
    void SetValue(NiColorA kColor) { SetValue(kColor.r, kColor.g, kColor.b, kColor.a); }
    NiColorA GetColor() const { return {m_afColor[0], m_afColor[1], m_afColor[2], m_afColor[3]}; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // The fourth component starts at 1.0 and the other three at 0.
    float m_afColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

class NiVectorExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiVectorExtraData);
    NiDeclareStream;

public:
    NiVectorExtraData() = default;
    NiVectorExtraData(float x, float y, float z, float w) : m_afVector{x, y, z, w} {}
    const float* GetValue() const { return m_afVector; }
    void SetValue(float x, float y, float z, float w)
    {
        m_afVector[0] = x;
        m_afVector[1] = y;
        m_afVector[2] = z;
        m_afVector[3] = w;
    }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // All four components start at 0, unlike the colour's fourth component.
    float m_afVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class NiBinaryExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiBinaryExtraData);
    NiDeclareStream;

public:
    NiBinaryExtraData() = default;
    ~NiBinaryExtraData() override;
    // Copies the bytes.
    void SetValue(uint32_t uiSize, const void* pvData);
    // Null when the item is empty, and GetSize then returns 0.
    const unsigned char* GetValue() const { return m_pucData; }
    uint32_t GetSize() const { return m_uiSize; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Frees the bytes and zeroes the size; called before every new value and from the destructor.
    void FreeData();

    // Null exactly when m_uiSize is 0, because every path that sets one of the two sets the other.
    unsigned char* m_pucData = nullptr;
    uint32_t m_uiSize = 0;
};

class NiStringExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiStringExtraData);
    NiDeclareStream;

public:
    NiStringExtraData() = default;
    explicit NiStringExtraData(const NiFixedString& kValue) : m_kString(kValue) {}
    const NiFixedString& GetValue() const { return m_kString; }
    void SetValue(const NiFixedString& kValue) { m_kString = kValue; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiFixedString m_kString;
};

class NiIntegersExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiIntegersExtraData);
    NiDeclareStream;

public:
    NiIntegersExtraData() = default;
    ~NiIntegersExtraData() override;
    // Replaces the array with a copy of uiSize values; a zero size or a null pointer leaves it
    // empty.
    void SetArray(uint32_t uiSize, const int32_t* piValues);
    uint32_t GetSize() const { return m_uiSize; }
    const int32_t* GetArray() const { return m_piValue; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Count of m_piValue; 0 whenever the pointer is null.
    uint32_t m_uiSize = 0;
    int32_t* m_piValue = nullptr;
};

class NiFloatsExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiFloatsExtraData);
    NiDeclareStream;

public:
    NiFloatsExtraData() = default;
    ~NiFloatsExtraData() override;
    // Replaces the array with a copy; a zero size or a null pointer leaves it empty.
    void SetArray(uint32_t uiSize, const float* pfValues);
    uint32_t GetSize() const { return m_uiSize; }
    const float* GetArray() const { return m_pfValue; }
    // False, with nothing changed, for an index at or beyond the count.
    bool SetValue(uint32_t uiIndex, float fValue);
    // 0 for an index at or beyond the count.
    float GetValue(uint32_t uiIndex) const;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    uint32_t m_uiSize = 0;
    // Owned and freed by the destructor; null whenever m_uiSize is 0.
    float* m_pfValue = nullptr;
};

// An owned array of owned texts, each of which may be null; shared by the
// two string-list kinds.
class NiExtraDataStringArray
{
public:
    NiExtraDataStringArray() = default;
    ~NiExtraDataStringArray() { Free(); }
    // Copying is deleted because the object owns its texts; CopyTo makes deep copies instead.
    NiExtraDataStringArray(const NiExtraDataStringArray&) = delete;
    NiExtraDataStringArray& operator=(const NiExtraDataStringArray&) = delete;

    // Replaces the list with copies of the given texts.
    void Set(uint32_t uiSize, const char* const* ppcValues);
    void Free();
    uint32_t GetSize() const { return m_uiSize; }
    // Null for an index at or past the size, and also for an entry that is itself null.
    const char* Get(uint32_t i) const { return i < m_uiSize ? m_ppcValue[i] : nullptr; }
    // Reads a count and then that many C strings, stopping at a stream failure.
    void Load(NiStream& kStream);
    void Save(NiStream& kStream) const;
    void CopyTo(NiExtraDataStringArray& kDest) const;
    bool Equals(const NiExtraDataStringArray& kOther) const;
    void AddViewerLines(NiViewerStringsArray* pkStrings) const;

private:
    // Non-zero only while m_ppcValue points to that many slots.
    uint32_t m_uiSize = 0;
    char** m_ppcValue = nullptr;
};

class NiStringsExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiStringsExtraData);
    NiDeclareStream;

public:
    NiStringsExtraData() = default;
    // Copies the texts; a null entry stays null.
    void SetArray(uint32_t uiSize, const char* const* ppcValues)
    {
        m_kStrings.Set(uiSize, ppcValues);
    }
    uint32_t GetSize() const { return m_kStrings.GetSize(); }
    // Null past the end of the list.
    const char* GetValue(uint32_t uiIndex) const { return m_kStrings.Get(uiIndex); }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiExtraDataStringArray m_kStrings;
};

class NiSwitchStringExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiSwitchStringExtraData);
    NiDeclareStream;

public:
    NiSwitchStringExtraData() = default;
    // Replaces the list only; m_iIndex is left as it was, whatever the new size.
    void SetArray(uint32_t uiSize, const char* const* ppcValues)
    {
        m_kStrings.Set(uiSize, ppcValues);
    }
    uint32_t GetSize() const { return m_kStrings.GetSize(); }
    const char* GetValue(uint32_t uiIndex) const { return m_kStrings.Get(uiIndex); }
    int32_t GetIndex() const { return m_iIndex; }
    // Stores the index without checking it against the list.
    void SetIndex(int32_t iIndex) { m_iIndex = iIndex; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiExtraDataStringArray m_kStrings;
    // -1 marks no chosen entry; cloning also writes -1 when the index does not name a copied
    // entry.
    int32_t m_iIndex = -1;
};

// Read from files and dropped by the owner after linking; its body is empty
// (not even a name).
class NiVertWeightsExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareClone(NiVertWeightsExtraData);
    NiDeclareStream;

public:
    NiVertWeightsExtraData() = default;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

// Registers the create functions of the extra-data kinds with the stream.
void NiRegisterExtraDataLoaders();
// Calls NiUnregisterStream for each kind that NiRegisterExtraDataLoaders registered.
void NiUnregisterExtraDataLoaders();

/*
 * Keeps two arrays of m_uiArraySize entries each, interpolator entries and identity tags, and both
 * GetInterpolator and GetIdTag read the same index, so slot i of each belongs to one channel. The
 * building methods fill and grow these arrays. The binding methods resolve tags against a scene.
 * The playback methods change m_eState and push weight and time into the blends that entries are
 * attached to. Loading can first record palette offsets per entry in m_kPaletteTags, which
 * CompleteLoading turns into names.
 */
#pragma once

// A named animation clip: interpolators, each tagged with the identity of
// the scene target it animates, with timing, a weight, text keys and a small
// state machine for activation, easing and transitions. Once a controller
// manager has bound it to a scene, every entry feeds one blend interpolator
// inside a scene controller; each update pushes the sequence's weight, ease
// factor and local time into those blends and the controllers evaluate them.

#include "engine/anim/NiBlendInterpolator.h"
#include "engine/anim/NiInterpController.h"
#include "engine/anim/NiStringPalette.h"
#include "engine/anim/NiTextKeyExtraData.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/system/NiFixedString.h"

#include <cfloat>
#include <cstdint>
#include <vector>

class NiAVObject;
class NiAVObjectPalette;
class NiControllerManager;
class NiObjectNET;
class NiControllerSequence;
NiSmartPointer(NiControllerSequence);

class NiControllerSequence : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiControllerSequence);

public:
    // Kept in m_eState and read through GetState; a new sequence starts as INACTIVE.
    enum AnimState : uint32_t
    {
        INACTIVE = 0,
        ANIMATING = 1,
        EASINGIN = 2,
        EASINGOUT = 3,
        TRANSSOURCE = 4,
        TRANSDEST = 5
    };
    // LOOP wraps into the key range; every other value clamps.
    enum CycleType : uint32_t
    {
        LOOP = 0,
        REVERSE = 1,
        CLAMP = 2
    };
    // Lies above every index the arrays can hold, since they grow to at most MAX_ARRAY_SIZE
    // (0xFFFF) entries.
    static constexpr uint32_t INVALID_INDEX = 0xFFFFFFFF;
    // The most entries a sequence grows to.
    static constexpr uint32_t MAX_ARRAY_SIZE = 0xFFFF;

    // The identity of an animated channel.
    class IdTag
    {
    public:
        IdTag() = default;
        IdTag(const NiFixedString& kAVObjectName, const NiFixedString& kPropertyType,
              const NiFixedString& kCtlrType, const NiFixedString& kCtlrID,
              const NiFixedString& kInterpolatorID)
            : m_kAVObjectName(kAVObjectName), m_kPropertyType(kPropertyType),
              m_kCtlrType(kCtlrType), m_kCtlrID(kCtlrID), m_kInterpolatorID(kInterpolatorID)
        {
        }
        // Two tags match only when all five names compare equal, so tags that differ only in the
        // interpolator ID are distinct channels.
        bool operator==(const IdTag& k) const
        {
            return m_kAVObjectName == k.m_kAVObjectName && m_kPropertyType == k.m_kPropertyType &&
                   m_kCtlrType == k.m_kCtlrType && m_kCtlrID == k.m_kCtlrID &&
                   m_kInterpolatorID == k.m_kInterpolatorID;
        }
        // Assigns a default-constructed tag, which resets all five names at once.
        void ClearValues() { *this = IdTag(); }

        // Together these five names identify the channel: the target object, a property type, the
        // controller type and ID, and the interpolator ID.
        NiFixedString m_kAVObjectName;
        NiFixedString m_kPropertyType;
        NiFixedString m_kCtlrType;
        NiFixedString m_kCtlrID;
        NiFixedString m_kInterpolatorID;
    };

    // The runtime side of one channel: a counted reference to its interpolator and controller,
    // plus the blend slot it holds while attached.
    class InterpArrayItem
    {
    public:
        // Drops both references and sets the blend index to the blend class's own invalid value,
        // so the entry holds no slot.
        void ClearValues()
        {
            m_spInterpolator = nullptr;
            m_spInterpCtlr = nullptr;
            m_pkBlendInterp = nullptr;
            m_ucBlendIdx = NiBlendInterpolator::INVALID_INDEX;
        }

        NiInterpolatorPtr m_spInterpolator;
        NiInterpControllerPtr m_spInterpCtlr;
        // A plain pointer that this entry does not count a reference on.
        NiBlendInterpolator* m_pkBlendInterp = nullptr;
        // The slot inside m_pkBlendInterp; NiBlendInterpolator::INVALID_INDEX while no slot is
        // held.
        uint8_t m_ucBlendIdx = NiBlendInterpolator::INVALID_INDEX;
    };

    // Told of every state change made by Activate or Deactivate.
    class ActivationCallback
    {
    public:
        // Virtual so a callback can be destroyed through this base type.
        virtual ~ActivationCallback() = default;
        virtual void ActivationChanged(NiControllerSequence* pkSequence, AnimState eState) = 0;
    };

    // The arrays start at uiArraySize entries, and uiArrayGrowBy is kept as the growth step; both
    // default to 12.
    NiControllerSequence(const NiFixedString& kName, uint32_t uiArraySize = 12,
                         uint32_t uiArrayGrowBy = 12);
    NiControllerSequence();
    ~NiControllerSequence() override;

    // ---- Playback ----
    bool Activate(int iPriority, bool bStartOver, float fWeight, float fEaseInTime,
                  NiControllerSequence* pkTimeSyncSeq, bool bTransition);
    bool Deactivate(float fEaseOutTime, bool bTransition);
    void Update(float fTime, bool bUpdateInterpolators);
    float ComputeScaledTime(float fTime, bool bStoreLastTime);
    float FindCorrespondingMorphFrame(NiControllerSequence* pkOther, float fOtherTime);
    bool VerifyMatchingMorphKeys(NiControllerSequence* pkOther) const;
    // False when this sequence occurs along the chain of time-sync partners
    // that starts at the given one.
    bool CanSyncTo(NiControllerSequence* pkTimeSyncSeq) const;

    // ---- Building and editing ----
    uint32_t AddInterpolator(NiInterpolator* pkInterpolator, const IdTag& kIdTag);
    // Returns a counted pointer, so the removed interpolator lives on while the caller holds it.
    NiInterpolatorPtr RemoveInterpolator(uint32_t uiIndex);
    bool AddInterpolatorsOfController(const char* pcTargetDescription,
                                      NiInterpController* pkController);

    // ---- Binding to a scene ----
    bool BindToManagerTarget(NiAVObject* pkTarget);
    bool BindTransformInterpolators(NiObjectNET* pkTarget, NiAVObjectPalette* pkPalette);
    void ClearTargets();
    void SortInterpArray();

    // ---- Files ----
    static NiControllerSequencePtr GetSequenceFromStream(NiStream& kStream, unsigned int uiIndex);
    static bool LoadSequencesFromFile(const char* pcFileName,
                                      std::vector<NiControllerSequencePtr>& kSequences);

    // ---- Fields ----
    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& kName) { m_kName = kName; }
    uint32_t GetArraySize() const { return m_uiArraySize; }
    uint32_t GetArrayGrowBy() const { return m_uiArrayGrowBy; }
    // Raw arrays of GetArraySize entries; the same index names one channel in both.
    InterpArrayItem* GetInterpArray() const { return m_pkInterpArray; }
    IdTag* GetIdTagArray() const { return m_pkIdTagArray; }
    // Null at or beyond m_uiArraySize; a slot inside the range may still hold no interpolator.
    NiInterpolator* GetInterpolator(uint32_t uiIndex) const
    {
        return uiIndex < m_uiArraySize ? m_pkInterpArray[uiIndex].m_spInterpolator.data() : nullptr;
    }
    const IdTag* GetIdTag(uint32_t uiIndex) const
    {
        return uiIndex < m_uiArraySize ? &m_pkIdTagArray[uiIndex] : nullptr;
    }
    float GetWeight() const { return m_fSeqWeight; }
    void SetWeight(float fWeight) { m_fSeqWeight = fWeight; }
    NiTextKeyExtraData* GetTextKeys() const { return m_spTextKeys; }
    void SetTextKeys(NiTextKeyExtraData* pkKeys) { m_spTextKeys = pkKeys; }
    CycleType GetCycleType() const { return m_eCycleType; }
    void SetCycleType(CycleType eType) { m_eCycleType = eType; }
    float GetFrequency() const { return m_fFrequency; }
    void SetFrequency(float fFrequency) { m_fFrequency = fFrequency; }
    float GetBeginKeyTime() const { return m_fBeginKeyTime; }
    float GetEndKeyTime() const { return m_fEndKeyTime; }
    void SetBeginKeyTime(float f) { m_fBeginKeyTime = f; }
    void SetEndKeyTime(float f) { m_fEndKeyTime = f; }
    float GetLastTime() const { return m_fLastTime; }
    // Returns m_fWeightedLastTime, while GetLastSequenceTime below returns m_fLastScaledTime.
    float GetLastScaledTime() const { return m_fWeightedLastTime; }
    float GetLastSequenceTime() const { return m_fLastScaledTime; }
    NiControllerManager* GetOwner() const { return m_pkOwner; }
    void SetOwner(NiControllerManager* pkOwner) { m_pkOwner = pkOwner; }
    AnimState GetState() const { return m_eState; }
    float GetOffset() const { return m_fOffset; }
    void SetOffset(float fOffset) { m_fOffset = fOffset; }
    float GetStartTime() const { return m_fStartTime; }
    float GetEndTime() const { return m_fEndTime; }
    NiControllerSequence* GetTimeSyncSequence() const { return m_pkPartnerSequence; }
    const NiFixedString& GetAccumRootName() const { return m_kAccumRootName; }
    void SetAccumRootName(const NiFixedString& kName) { m_kAccumRootName = kName; }
    NiAVObject* GetAccumRoot() const { return m_pkAccumRoot; }
    uint32_t GetExtraWord() const { return m_uiExtraWord; }
    void SetExtraWord(uint32_t ui) { m_uiExtraWord = ui; }
    // Returned by reference so callers can add or remove callbacks in place; the vector holds
    // plain pointers.
    std::vector<ActivationCallback*>& GetActivationCallbacks() { return m_kActivationCallbacks; }

    void ProcessClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;
    // Turns palette offsets into names and converts older files; runs once,
    // from the sequence's own post-link step or earlier from its manager's.
    void CompleteLoading();

protected:
    // Lets the controller manager reach the protected methods and fields below.
    friend class NiControllerManager;

    // Takes the priority as int8_t, so it covers -128 to 127, although Activate accepts an int.
    void AttachInterpolators(int8_t cPriority);
    void DetachInterpolators();
    void SetInterpolatorsWeightAndTime(float fWeight, float fEaseSpinner, float fTime);
    void NotifyActivationCallbacks();
    void AllocateArrays(uint32_t uiSize);
    void FreeArrays();
    bool GrowArrays();
    void ConvertOldFile();
    // Clears the partner link only when it points at the given sequence, so calling this on many
    // sequences with one argument removes only the links to that one.
    void ClearTimeSyncTo(const NiControllerSequence* pkSequence)
    {
        if (m_pkPartnerSequence == pkSequence)
            m_pkPartnerSequence = nullptr;
    }

    NiFixedString m_kName;
    uint32_t m_uiArraySize = 0;
    uint32_t m_uiArrayGrowBy = 0;
    InterpArrayItem* m_pkInterpArray = nullptr;
    IdTag* m_pkIdTagArray = nullptr;
    float m_fSeqWeight = 1.0f;
    NiTextKeyExtraDataPtr m_spTextKeys;
    CycleType m_eCycleType = LOOP;
    float m_fFrequency = 1.0f;
    // The begin time starts above the end time, an inverted range that holds until key times are
    // set.
    float m_fBeginKeyTime = FLT_MAX;
    float m_fEndKeyTime = -FLT_MAX;
    // These last times start at -FLT_MAX until a time is stored.
    float m_fLastTime = -FLT_MAX;
    float m_fWeightedLastTime = -FLT_MAX;
    float m_fLastScaledTime = -FLT_MAX;
    NiControllerManager* m_pkOwner = nullptr;
    AnimState m_eState = INACTIVE;
    std::vector<ActivationCallback*> m_kActivationCallbacks;
    float m_fOffset = -FLT_MAX;
    float m_fStartTime = -FLT_MAX;
    float m_fEndTime = -FLT_MAX;
    // A plain pointer to the time-sync partner; ClearTimeSyncTo resets it.
    NiControllerSequence* m_pkPartnerSequence = nullptr;
    NiStringPalettePtr m_spStringPalette;
    NiFixedString m_kAccumRootName;
    NiAVObject* m_pkAccumRoot = nullptr;
    uint32_t m_uiExtraWord = 0;

    // Loading state: palette offsets per entry (files that name targets by
    // palette offset) and whether the entries still need converting.
    struct PaletteTag
    {
        NiStringPalettePtr m_spPalette;
        // Five offsets, one for each name of an IdTag.
        uint32_t m_auiOffsets[5];
    };
    std::vector<PaletteTag> m_kPaletteTags;
    // Set while entries still need converting, as the comment on the struct above describes.
    bool m_bConvertOnLink = false;
};

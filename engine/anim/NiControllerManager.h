#pragma once

// The time controller on the root of an animated scene: it owns the scene's
// controller sequences, keeps them by name, binds each to the scene's
// controllers through an object palette and advances them once per scene
// update. Activation, easing and transitions are the sequences' own
// operations.

#include "engine/anim/NiControllerSequence.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/system/NiTMap.h"

#include <cstdint>
#include <vector>

class NiAVObject;

class NiControllerManager : public NiTimeController
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiControllerManager);

public:
    static constexpr uint32_t MAX_SEQUENCES = 0xFFFF;

    NiControllerManager(NiAVObject* pkTarget, bool bCumulativeAnimations = false);
    NiControllerManager();
    ~NiControllerManager() override;

    bool AddSequence(NiControllerSequence* pkSequence, const NiFixedString& kName = NiFixedString(),
                     bool bBindTargets = true);
    NiControllerSequencePtr RemoveSequence(NiControllerSequence* pkSequence);
    void RemoveAllSequences();

    // Slots of the sequence array (a slot may be empty).
    uint32_t GetSequenceCount() const { return static_cast<uint32_t>(m_kSequenceArray.size()); }
    NiControllerSequence* GetSequenceAt(uint32_t uiIndex) const
    {
        return uiIndex < m_kSequenceArray.size() ? m_kSequenceArray[uiIndex].data() : nullptr;
    }
    NiControllerSequence* GetSequenceByName(const char* pcName) const;
    bool HoldsSequence(const NiControllerSequence* pkSequence) const;

    bool GetCumulativeAnimations() const { return m_bCumulative; }
    NiDefaultAVObjectPalette* GetObjectPalette() const { return m_spObjectPalette; }
    void SetObjectPalette(NiDefaultAVObjectPalette* pkPalette) { m_spObjectPalette = pkPalette; }

    void Update(float fTime) override;
    // The target is set once, by the constructor.
    void SetTarget(NiObjectNET*) override {}
    bool TargetIsRequiredType() const override;

    void ProcessClone(NiCloningProcess& kCloning) override;
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Stores an unowned (or already this manager's) sequence without
    // binding it; false when there is no room.
    bool StoreSequence(NiControllerSequence* pkSequence);
    void RemoveNameOfIndex(uint32_t uiIndex);
    // A manager without a palette (older files) gets one over its target.
    void EnsureObjectPalette();
    NiAVObject* GetTargetObject() const;

    std::vector<NiControllerSequencePtr> m_kSequenceArray;
    NiTStringMap<uint32_t> m_kIndexMap{37, true};
    bool m_bCumulative = false;
    NiDefaultAVObjectPalettePtr m_spObjectPalette;
    uint32_t m_uiLoadedLinks = 0;
};
NiSmartPointer(NiControllerManager);

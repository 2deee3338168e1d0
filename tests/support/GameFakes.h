#pragma once
// Fakes of the services the game-state record and the item code call, for
// tests: each installs itself as the instance while it lives and records
// what was asked of it.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Src/VeylithLite/vySteam.h"
#include "app/gamedata/GameText.h"
#include "character/CharacterCtrlManager.h"
#include "character/CharacterManager.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiNode.h"
#include "items/PartnerData.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsManager.h"
#include "platform/SoundManager.h"
#include "tests/support/AsBuilders.h"
#include "tests/support/FakeCharacterAction.h"
#include "ui/framework/UIManager.h"
#include "ui/hud/UIInfoPlate.h"
#include "world/EffectManager.h"

namespace fakes
{

class FakeSoundManager : public CSoundManager
{
public:
    FakeSoundManager() { SetInstance(this); }
    ~FakeSoundManager() override { SetInstance(nullptr); }

    // Logs each id in play order, repeats included, and returns no source.
    CTesSource* PlaySe(int iSoundId, NiAVObject*) override
    {
        m_kPlayed.push_back(iSoundId);
        return nullptr;
    }
    void SetBgmVolume(float f) override { m_fBgm = f; }
    void SetSeVolume(float f) override { m_fSe = f; }
    void SetVoiceVolume(float f) override { m_fVoice = f; }

    std::vector<int> m_kPlayed;
    // Volumes start at -1, so a test can tell a volume never set from one set to 0.
    float m_fBgm = -1.0f;
    float m_fSe = -1.0f;
    float m_fVoice = -1.0f;
};

class FakeAchievements : public CAchievement
{
public:
    FakeAchievements() { SetInstance(this); }
    ~FakeAchievements() override { SetInstance(nullptr); }

    // Always succeeds and logs every call, so unlocking the same number twice leaves two entries.
    bool UnlockAchievement(int32_t n) override
    {
        m_kUnlocked.push_back(n);
        return true;
    }
    // A number counts as unlocked when it appears anywhere in the log.
    bool IsAchievementUnlocked(int32_t n) override
    {
        for (int i : m_kUnlocked)
            if (i == n)
                return true;
        return false;
    }

    std::vector<int> m_kUnlocked;
};

class FakeGameText : public CGameText
{
public:
    FakeGameText() { SetInstance(this); }
    ~FakeGameText() override { SetInstance(nullptr); }

    // An unknown id gives an empty literal that lives for the whole program. A known id points
    // into the map's string, which stays valid until that entry is changed or erased.
    const char16_t* GetText(int iTextId) override
    {
        const auto kFound = m_kTexts.find(iTextId);
        return kFound == m_kTexts.end() ? u"" : kFound->second.c_str();
    }

    std::map<int, std::u16string> m_kTexts;
};

class FakeInfoPlate : public CUIInfoPlate
{
public:
    void Open() override { ++m_iOpened; }
    // Keeps a copy of each text, so the caller's buffer may go away after the call; kind and time
    // limit keep only the last call's values.
    void ShowMessage(const char16_t* pkText, int iKind, int iTimeLimit) override
    {
        m_kMessages.push_back(pkText);
        m_iLastKind = iKind;
        m_iLastTimeLimit = iTimeLimit;
    }

    int m_iOpened = 0;
    int m_iLastKind = 0;
    int m_iLastTimeLimit = 0;
    std::vector<std::u16string> m_kMessages;
};

class FakeUIManager : public CUIManager
{
public:
    FakeUIManager() { SetInstance(this); }
    ~FakeUIManager() override { SetInstance(nullptr); }

    CUIBase* GetScreen(int iScreenId) override
    {
        // Only the info plate's screen id is answered, with the member plate, so the plate lives
        // exactly as long as this manager.
        return iScreenId == CUIInfoPlate::kScreenId ? &m_kPlate : nullptr;
    }

    FakeInfoPlate m_kPlate;
};

class FakeAsManager : public CAsManager
{
public:
    FakeAsManager() { SetInstance(this); }
    ~FakeAsManager() override { SetInstance(nullptr); }

    int32_t GetNpcSaveIndex(int32_t iId) override
    {
        const auto kFound = m_kSaveIndexes.find(iId);
        // An id never mapped gives -1.
        return kFound == m_kSaveIndexes.end() ? -1 : kFound->second;
    }
    // Gives a label a value in the action-script data's label table.
    void SetLabel(uint16_t usLabelId, uint16_t usValue)
    {
        // Each call rebuilds the whole label file from every label given to the builder so far and
        // reads it again, so earlier labels stay in the table.
        m_kLabelBuilder.Set(usLabelId, usValue);
        m_kLabelFile = m_kLabelBuilder.Build();
        // The data hands out only a const table, so the cast is what lets the fake fill it; the
        // file bytes stay in a member after the read.
        const_cast<CAsLabelTable*>(m_kData.GetLabelTable())
            ->Read(m_kLabelFile.data(), static_cast<uint32_t>(m_kLabelFile.size()));
    }

    // Only ids in m_kMayLeave may leave, while LeaveMap logs every request whether or not it was
    // allowed.
    bool CanLeaveMap(int32_t iCharacterId) override { return m_kMayLeave.count(iCharacterId) != 0; }
    void LeaveMap(int32_t iCharacterId, int32_t iRun) override
    {
        m_kLeaving.push_back({iCharacterId, iRun});
    }
    float GetNpcSensorRange(int32_t iCharacterId, uint32_t uiKind) override
    {
        const auto kFound = m_kSensorRanges.find({iCharacterId, uiKind});
        // A (character, kind) pair never set gives -1.
        return kFound == m_kSensorRanges.end() ? -1.0f : kFound->second;
    }
    // Only the lowest bit picks the list, so list 2 is list 0 and list 3 is list 1.
    std::vector<NiPoint3>& EventPoints(uint32_t uiList) { return m_akEventPoints[uiList & 1]; }
    // Reads an NpcDefinition file into the action-script data.
    void SetDefinitions(astest::Bytes kFile)
    {
        // The file is moved into a member first, so the bytes handed to Read outlive this call.
        m_kDefinitionFile = std::move(kFile);
        const_cast<CAsDefinitionTable*>(m_kData.GetNpcDefinitionTable())
            ->Read(m_kDefinitionFile.data(), static_cast<uint32_t>(m_kDefinitionFile.size()),
                   CAsNpcDefinitions::RECORD_SIZE, "NpcDefinition");
    }

    std::map<int32_t, int32_t> m_kSaveIndexes;
    std::set<int32_t> m_kMayLeave;
    std::vector<std::pair<int32_t, int32_t>> m_kLeaving;
    std::map<std::pair<int32_t, uint32_t>, float> m_kSensorRanges;
    CAsData m_kData;
    astest::Bytes m_kDefinitionFile;
    astest::LabelTableBuilder m_kLabelBuilder;
    astest::Bytes m_kLabelFile;
};

class FakePartnerData : public CPartnerDataManager
{
public:
    FakePartnerData() { SetInstance(this); }
    ~FakePartnerData() override { SetInstance(nullptr); }

    const CPartnerData* GetPartnerData(uint32_t uiKey) const override
    {
        // Keys are reduced modulo 256 before the lookup, so keys 3 and 259 both find the partner
        // stored under 3, and a partner stored under 259 is never found.
        const auto kFound = m_kPartners.find(uiKey % 256);
        return kFound == m_kPartners.end() ? nullptr : &kFound->second;
    }

    std::map<uint32_t, CPartnerData> m_kPartners;
};

// A character's controller table: the kinds it holds and which is current.
class FakeCtrlManager : public CCharacterCtrlManager
{
public:
    bool AddController(int32_t iKind, CCharacterCtrlBase* pkController) override
    {
        // A null controller is refused and leaves any controller of that kind in place.
        if (!pkController)
            return false;
        // The table takes ownership, and adding a second controller of a kind deletes the first.
        m_kControllers[iKind].reset(pkController);
        return true;
    }
    bool ActivateController(int32_t iKind) override
    {
        // An unknown kind leaves the current one unchanged.
        if (!HasController(iKind))
            return false;
        m_iCurrent = iKind;
        return true;
    }
    bool HasController(int32_t iKind) const override { return m_kControllers.count(iKind) != 0; }
    bool Init(CCharacterParameter&) override { return m_bInitAnswer; }
    bool GetCurrentId(int32_t& iId) const override
    {
        // Writes -1 when nothing was activated and then reports false.
        iId = m_iCurrent;
        return m_iCurrent != -1;
    }
    bool IsEnabled() const override { return m_bEnabled; }
    void Update() override { m_uiUpdates++; }

    std::map<int32_t, std::unique_ptr<CCharacterCtrlBase>> m_kControllers;
    int32_t m_iCurrent = -1;
    bool m_bInitAnswer = true;
    bool m_bEnabled = true;
    uint32_t m_uiUpdates = 0;
};

class FakeCharacter : public CCharacterBase
{
public:
    // The id goes into the parameter's descriptor.
    explicit FakeCharacter(int32_t iId = 0) : m_kParameter(CharacterDescriptor{iId}) {}

    CCharacterParameter* GetParameter() override { return &m_kParameter; }
    CCharacterAction* GetAction() override { return m_bHasAction ? &m_kAction : nullptr; }
    CCharacterCtrlManager* GetCtrlManager() override { return &m_kControllers; }
    NiAVObject* GetModelNode(uint32_t uiIndex) override
    {
        // Only model node 4 is answered, and only after SetEye; any other index gives null.
        return uiIndex == 4 ? m_spEye.data() : nullptr;
    }
    uint32_t GetStatusWord() const override { return m_uiStatusWord; }
    uint8_t GetWeaponHidden() const override { return m_ucWeaponHidden; }

    // Gives the character an eye node (model node 4) at a world position.
    void SetEye(const NiPoint3& kAt)
    {
        // Each call makes a new node and replaces the previous one.
        m_spEye = new NiNode;
        m_spEye->SetWorldTranslate(kAt);
    }

    CCharacterParameter m_kParameter;
    FakeCharacterAction m_kAction;
    bool m_bHasAction = true;
    FakeCtrlManager m_kControllers;
    NiNodePtr m_spEye;
    uint32_t m_uiStatusWord = 0;
    uint8_t m_ucWeaponHidden = 0;
};

class FakeController : public CCharacterCtrlBase
{
public:
    explicit FakeController(int32_t iKind) : m_iKind(iKind) {}
    int32_t m_iKind;
};

class FakeCharacterManager : public CCharacterManager
{
public:
    FakeCharacterManager() { SetInstance(this); }
    ~FakeCharacterManager() override { SetInstance(nullptr); }

    CCharacterBase* GetCharacter(int32_t iId) override
    {
        const auto kFound = m_kCharacters.find(iId);
        return kFound == m_kCharacters.end() ? nullptr : kFound->second.get();
    }
    const std::vector<int32_t>& GetCharacterTypeList() const override { return m_kTypes; }
    CCharacterCtrlBase* CreateCharacterController(int32_t iKind) override
    {
        m_kCreatedControllers.push_back(iKind);
        // Every requested kind is logged. Only kinds 0, 1 and 6 get a new FakeController, which
        // this manager does not keep, so the caller owns it, for example by handing it to
        // FakeCtrlManager::AddController.
        return (iKind == 0 || iKind == 1 || iKind == 6) ? new FakeController(iKind) : nullptr;
    }
    void GiveSpecialEquipment(CCharacterBase* pkCharacter, uint32_t uiIndex) override
    {
        m_kSpecialEquipment.push_back({pkCharacter, uiIndex});
    }

    FakeCharacter& AddCharacter(int32_t iId)
    {
        // Replaces any character already at that id, destroying it and invalidating references to
        // it; characters at other ids are untouched.
        auto& kSlot = m_kCharacters[iId];
        kSlot = std::make_unique<FakeCharacter>(iId);
        return *kSlot;
    }

    std::map<int32_t, std::unique_ptr<FakeCharacter>> m_kCharacters;
    std::vector<int32_t> m_kTypes;
    std::vector<int32_t> m_kCreatedControllers;
    std::vector<std::pair<CCharacterBase*, uint32_t>> m_kSpecialEquipment;
};

class FakeCameraManager : public CCameraManager
{
public:
    FakeCameraManager() { SetInstance(this); }
    ~FakeCameraManager() override { SetInstance(nullptr); }
    // Counts calls only.
    void ApplySettings() override { ++m_iApplied; }
    int m_iApplied = 0;
};

class FakeEffectManager : public CEffectManager
{
public:
    FakeEffectManager() { SetInstance(this); }
    ~FakeEffectManager() override { SetInstance(nullptr); }
    void StartBladeEffect(const NiPoint3& kPosition, int) override
    {
        // Copies the coordinates, so the log does not depend on the caller's point.
        m_kStarted.push_back({kPosition.x, kPosition.y, kPosition.z});
    }
    std::vector<std::array<float, 3>> m_kStarted;
};

} // namespace fakes

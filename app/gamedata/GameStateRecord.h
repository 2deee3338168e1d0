#pragma once
// The game-state record: everything a playthrough remembers and the player's
// options, in one block of bytes that the save files store as it stands.
// Its byte offsets are therefore a file format: every field is read and
// written little-endian at a fixed offset with a fixed width, through the
// named accessors below. Every subsystem reads the record through this header
// and adds its own fields here.
//
// The record sits below the game's subsystems: what it must ask of one of
// them (the live state it stores, the lookups of the chapter reset) it asks
// through the hooks in GameStateRecordHooks, which that subsystem registers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sdk/crt/byte_order.h"

class CNickNameManager;
class GameStateRecord;

// A clock as the record stores it (the world clock at 172, its rate at
// 366412, the mission timer at 57244): hour, minute and a 16-bit count
// (milliseconds within the minute; tenths of a second for the timer).
struct GameClock
{
    uint8_t ucHour = 0;
    uint8_t ucMinute = 0;
    uint16_t usMilliseconds = 0;
};

// What the record asks of the subsystems above it. Each subsystem registers
// its own hooks (characters, items, action scripts) when the program starts;
// a hook left null answers as its subsystem does when it does not exist.
// Hooks are set on the main thread, before play, like the record itself.
struct GameStateRecordHooks
{
    // Characters: the camera manager re-reads the option bytes.
    void (*pfnApplyCameraSettings)() = nullptr;
    // Characters: position of a character type in the character manager's
    // list of types; -1 when absent or when no character manager exists.
    int (*pfnGetCharacterTypeIndex)(int32_t iTypeId) = nullptr;
    // Live state written before a save or a part change, in this order:
    // the characters' (the player's hit points), then the items' (the
    // player's weapons, the partners, the item layouts).
    void (*pfnStoreCharacterState)(GameStateRecord& kRecord) = nullptr;
    void (*pfnStoreItemState)(GameStateRecord& kRecord) = nullptr;
    // Items: the item layouts read back from the record after a load.
    void (*pfnRestoreItemLayouts)(GameStateRecord& kRecord) = nullptr;
    // Action scripts: whether the action-script manager exists, the save
    // index of an NPC definition (-1 none) and the value of a label.
    bool (*pfnHasActionScriptManager)() = nullptr;
    int32_t (*pfnGetNpcSaveIndex)(int32_t iDefinitionId) = nullptr;
    uint16_t (*pfnGetAsLabelValue)(uint32_t uiLabelId) = nullptr;
    // Items: the group byte of the partner data entry under a key (taken
    // modulo 256), or -1 when there is none.
    int32_t (*pfnGetPartnerGroup)(uint32_t uiKey) = nullptr;
    // Action scripts: the manager's evaluation value and count value, read
    // by the nickname conditions (0 without the manager).
    float (*pfnGetAsEvaluationValue)() = nullptr;
    int32_t (*pfnGetAsCountValue)() = nullptr;
    // Items: the partner data's entry count; the companion manager's
    // companion count byte (-1 when there is no companion manager).
    int32_t (*pfnGetPartnerEntryCount)() = nullptr;
    int32_t (*pfnGetCompanionCount)() = nullptr;
};

// The one set of hooks; subsystems fill in theirs.
GameStateRecordHooks& GetGameStateRecordHooks();

namespace gsr
{
// Sizes of the parts of the record.
inline constexpr size_t kRecordSize = 366460;
inline constexpr size_t kOptionBytes = 128;
inline constexpr uint32_t kHeaderWords = 128;     // eight u32 words
inline constexpr uint32_t kGameData = 160;        // start of the saved game data
inline constexpr size_t kGameDataSize = 366248;   // 160-366407
inline constexpr uint32_t kRuntime = 366408;      // run-time state, not saved
inline constexpr size_t kRuntimeSize = 48;        // 366408-366455
inline constexpr uint32_t kNickNameWord = 366456; // stays zero: the manager is a member
inline constexpr size_t kSavePayloadSize = 32 + kGameDataSize;

// Game data.
inline constexpr uint32_t kStartChoice = 160;
inline constexpr uint32_t kDifficulty = 161;
inline constexpr uint32_t kGameStartChoices = 162; // two bytes
inline constexpr uint32_t kMoney = 164;
inline constexpr uint32_t kClockHour = 172;
inline constexpr uint32_t kClockMinute = 173;
inline constexpr uint32_t kClockMilliseconds = 174;
inline constexpr uint32_t kScenarioProgress = 176;
inline constexpr uint32_t kProgressAdvanceRequest = 178;
inline constexpr uint32_t kDayStartCounter = 179;
inline constexpr uint32_t kHeadingTextId = 180;
inline constexpr uint32_t kModeByte = 182;
inline constexpr uint32_t kCurrentArea = 183;
inline constexpr uint32_t kAlternateEnvironment = 184;
inline constexpr uint32_t kEarlyEnvironmentStarted = 185;
inline constexpr uint32_t kCustomSkillTreeCount = 186;
inline constexpr uint32_t kSheathedBodyPartMask = 188;
inline constexpr uint32_t kDrawnBodyPartMask = 189;
inline constexpr uint32_t kPlayerName = 190;
inline constexpr size_t kPlayerNameUnits = 17; // 16 units and a terminator: 190-223
inline constexpr uint32_t kPlayerModelListEntry = 224;
inline constexpr uint32_t kPlayerBodyModel = 228;
inline constexpr uint32_t kPlayerHeadModel = 232;
inline constexpr uint32_t kPlayerHitPoints = 236;
inline constexpr uint32_t kPlayerMaxHitPoints = 238;
inline constexpr uint32_t kStateBytes = 240;
inline constexpr size_t kStateByteCount = 320;
inline constexpr uint32_t kStatistic560 = 560;
inline constexpr uint32_t kStatistic564 = 564;
inline constexpr uint32_t kStatisticF568 = 568;
inline constexpr uint32_t kStatisticF572 = 572;
inline constexpr uint32_t kStatistic576 = 576;
inline constexpr uint32_t kChapterPlayTime = 580;
inline constexpr uint32_t kTotalPlayTime = 584;
inline constexpr uint32_t kStatistic588 = 588;
inline constexpr uint32_t kStatistic592 = 592;
inline constexpr uint32_t kStatisticCounters = 596;
inline constexpr size_t kStatisticCounterCount = 39; // 596-751
inline constexpr uint32_t kHighestDay = 752;
inline constexpr uint32_t kCharacterStatistic = 756;
inline constexpr uint32_t kCharacterTypeFlags = 760;
inline constexpr size_t kCharacterTypeFlagCount = 192; // up to the model-set flags at 952
inline constexpr uint32_t kModelSetFlags = 952;
inline constexpr size_t kModelSetFlagCount = 8;
inline constexpr uint32_t kModelFlags = 960;
inline constexpr size_t kModelFlagCount = 18;
inline constexpr uint32_t kDailyFlag = 978;
inline constexpr uint32_t kCompanionKept = 979;
inline constexpr uint32_t kCompanionEntries = 980;
inline constexpr size_t kCompanionEntrySize = 8;
inline constexpr size_t kCompanionEntryCount = 40;
inline constexpr uint32_t kCurrentCompanion = 1300;
inline constexpr uint32_t kCarriedOverCompanion = 1548;
inline constexpr size_t kCompanionBlockSize = 62 * 4;
inline constexpr uint32_t kCompanionKeptByteOffset = 244; // byte of the kept bit within a block
inline constexpr uint8_t kCompanionKeptBit = 0x04;
inline constexpr uint32_t kNickNameCounters = 1812;
// Nickname counters stop before the bonus-reward flags at 1876.
inline constexpr size_t kNickNameCounterCount = 64;
inline constexpr uint32_t kRewardFlags = 1876;
inline constexpr uint32_t kCarryOverFlags = 1916; // five bytes
inline constexpr uint32_t kDayNumber = 1927;
// 64 bytes, all 0xFF at new game: sixteen i32 slots or the 32 i16 ids of the
// worn accessories, whose owner gives it its width.
inline constexpr uint32_t kSlotTable = 1952;
inline constexpr size_t kSlotTableSize = 64;
inline constexpr uint32_t kCarriedWeapons = 2016;
inline constexpr size_t kWeaponRecordSize = 204;
inline constexpr size_t kCarriedWeaponCount = 3;
inline constexpr uint32_t kCarriedWeaponCountByte = 2628;
inline constexpr uint32_t kCurrentWeaponSlot = 2629;
inline constexpr uint32_t kSecondWeaponSlot = 2630;
inline constexpr uint32_t kTwoWeaponFlag = 2631;
inline constexpr uint32_t kWeaponHiddenFlag = 2632;
inline constexpr uint32_t kWeaponKind10Flag = 2633;
// Three pieces agree on 2636; 2708 and 2740 lie inside the chest.
inline constexpr uint32_t kChestWeapons = 2636;
inline constexpr size_t kChestWeaponCount = 200;
inline constexpr uint32_t kChestSwordCount = 43436;
inline constexpr uint32_t kChestLevel = 43438;
inline constexpr uint32_t kBladeObtainedFlags = 43440;
inline constexpr size_t kBladeObtainedFlagCount = 192;
inline constexpr uint32_t kItemPockets = 43632; // three pockets of 50 four-byte entries
inline constexpr size_t kItemPocketCount = 3;
inline constexpr size_t kItemPocketEntries = 50;
inline constexpr size_t kItemPocketEntrySize = 4;
// The pockets in order: the storage box, the carried items (43832) and the
// carried items of type 14 (44032).
inline constexpr size_t kBoxPocket = 0;
inline constexpr size_t kCarriedPocket = 1;
inline constexpr size_t kType14Pocket = 2;
inline constexpr uint32_t kAccessoryOwnedFlags = 44232;
inline constexpr uint32_t kAccessoryPlacements = 44432; // 200 blocks of 64 bytes
inline constexpr size_t kAccessoryPlacementSize = 64;
inline constexpr size_t kAccessoryPlacementCount = 200;
// The new-game values of a placement block sit at +52: two scales 1.0 and
// three bytes 255 (the "records at 44484" of the reset are these blocks).
inline constexpr uint32_t kAccessoryPlacementDefaults = 52;
inline constexpr uint32_t kBattleAiState = 57232;
inline constexpr size_t kBattleAiStateSize = 80;
inline constexpr uint32_t kMissionTimer = 57244;
inline constexpr uint32_t kCustomSkillTrees = 57312;
inline constexpr size_t kCustomSkillTreeSize = 1040;
inline constexpr size_t kCustomSkillTreeCapacity = 260;
// The skill data owns the learned flags: 1024 per character slot, the
// companion's from 328736.
inline constexpr uint32_t kLearnedSkillFlags = 327712;
inline constexpr size_t kLearnedSkillSlotSize = 1024;
inline constexpr size_t kLearnedSkillSlots = 2;
// 328423-328428 and 328430-328432; these lie inside the player's learned
// skill flags (skills 711-716 and 718-720), set at new game as they always were.
inline constexpr uint32_t kScreenFlags = 328423;
inline constexpr uint32_t kTrainingCounter = 329760;
inline constexpr uint32_t kMasteredSwordCount = 329762;
inline constexpr uint32_t kCarriedBladeParts = 329764;
inline constexpr size_t kCarriedBladePartCount = 300;
inline constexpr uint32_t kBoxedBladeParts = 335764;
inline constexpr size_t kBoxedBladePartCount = 1000;
inline constexpr size_t kBladePartRecordSize = 20;
// Three pieces agree on 355764 (one says 355760).
inline constexpr uint32_t kNpcRecords = 355764;
inline constexpr size_t kNpcRecordSize = 16;
inline constexpr size_t kNpcRecordCount = 512;
inline constexpr uint32_t kCompanionRecordKept = 363045;
inline constexpr uint32_t kCompanionObjectCount = 363050;
inline constexpr uint32_t kChapterRecords = 363956; // 12 records of 128 bytes
inline constexpr size_t kChapterRecordSize = 128;
inline constexpr size_t kChapterRecordCount = 12;
inline constexpr uint32_t kEnvironmentLevels = 365492;  // four bytes
inline constexpr uint32_t kBladeSoldFlags = 365496;     // 200 bytes
inline constexpr uint32_t kBladePartSoldFlags = 365696; // 300 bytes
inline constexpr uint32_t kShopByte365996 = 365996;
inline constexpr uint32_t kShopValue = 365997;
inline constexpr uint32_t kShopWord365998 = 365998;
// Two f32 written by the resets; users that count with them take the f32.
inline constexpr uint32_t kShopFloat366028 = 366028;
inline constexpr uint32_t kShopFloat366032 = 366032;
inline constexpr uint32_t kItemUseCounters = 366036; // 64 u32
inline constexpr size_t kItemUseCounterCount = 64;
// Three u16 item ids (0xFFFF empty), saved; the new-game reset writes them as
// an i32 -1 and a u16 0xFFFF, the same bytes.
inline constexpr uint32_t kQuickUseSlots = 366292;
inline constexpr uint32_t kScreenIdentifier = 366308;
inline constexpr uint32_t kItemLayoutMasks = 366312; // 8 layouts of two u32
inline constexpr uint32_t kShopValues = 366376;      // eight f32

// Run-time state.
inline constexpr uint32_t kTitleSaveInfo = 366408; // four bytes
inline constexpr uint32_t kClockRate = 366412;     // hour, minute, u16 ms
inline constexpr uint32_t kFrameTime = 366416;
inline constexpr uint32_t kSecondTick = 366420;
inline constexpr uint32_t kStatusPage = 366421;
inline constexpr uint32_t kStatusSubPage = 366422;
inline constexpr uint32_t kPendingMenu = 366423;
inline constexpr uint32_t kPendingNotice = 366424;
inline constexpr uint32_t kScriptResult = 366425;
inline constexpr uint32_t kPendingShop = 366426;
inline constexpr uint32_t kPendingSata = 366427;
inline constexpr uint32_t kScriptValue366428 = 366428;
inline constexpr uint32_t kScriptValue366432 = 366432;
inline constexpr uint32_t kWarpState = 366436;
inline constexpr uint32_t kPreviousArea = 366437;
inline constexpr uint32_t kDestinationArea = 366438;
inline constexpr uint32_t kTravelDestination = 366439;
inline constexpr uint32_t kEnvironmentLevelCopy = 366440; // four bytes
// A u16: 366446 after it is the storage screens' own byte.
inline constexpr uint32_t kDoorState = 366444;
inline constexpr uint32_t kStorageScreenFlag = 366446;

static_assert(kGameData + kGameDataSize == kRuntime);
static_assert(kRuntime + kRuntimeSize == kNickNameWord);
static_assert(kNickNameWord + 4 == kRecordSize);
static_assert(kSavePayloadSize == 366280);
static_assert(kPlayerName + 2 * kPlayerNameUnits == kPlayerModelListEntry);
static_assert(kStateBytes + kStateByteCount == kStatistic560);
static_assert(kStatisticCounters + 4 * kStatisticCounterCount == kHighestDay);
static_assert(kCharacterTypeFlags + kCharacterTypeFlagCount == kModelSetFlags);
static_assert(kCompanionEntries + kCompanionEntrySize * kCompanionEntryCount == kCurrentCompanion);
static_assert(kCurrentCompanion + kCompanionBlockSize == kCarriedOverCompanion);
static_assert(kNickNameCounters + kNickNameCounterCount == kRewardFlags);
static_assert(kSlotTable + kSlotTableSize == kCarriedWeapons);
static_assert(kCarriedWeapons + kCarriedWeaponCount * kWeaponRecordSize == 2628);
static_assert(kChestWeapons + kChestWeaponCount * kWeaponRecordSize == kChestSwordCount);
static_assert(kBladeObtainedFlags + kBladeObtainedFlagCount == kItemPockets);
static_assert(kItemPockets + kItemPocketCount * kItemPocketEntries * kItemPocketEntrySize ==
              kAccessoryOwnedFlags);
static_assert(kAccessoryPlacements + kAccessoryPlacementSize * kAccessoryPlacementCount == 57232);
static_assert(kCustomSkillTrees + kCustomSkillTreeCapacity * kCustomSkillTreeSize ==
              kLearnedSkillFlags);
static_assert(kLearnedSkillFlags + kLearnedSkillSlots * kLearnedSkillSlotSize == kTrainingCounter);
static_assert(kCarriedBladeParts + kCarriedBladePartCount * kBladePartRecordSize ==
              kBoxedBladeParts);
static_assert(kBoxedBladeParts + kBoxedBladePartCount * kBladePartRecordSize == kNpcRecords);
static_assert(kNpcRecords + kNpcRecordCount * kNpcRecordSize == 363956);
static_assert(kChapterRecords + kChapterRecordCount * kChapterRecordSize == kEnvironmentLevels);
static_assert(kItemUseCounters + 4 * kItemUseCounterCount == kQuickUseSlots);
static_assert(kItemLayoutMasks + 8 * 8 == kShopValues);
static_assert(kShopValues + 8 * 4 == kRuntime);
} // namespace gsr

class GameStateRecord
{
public:
    GameStateRecord();
    ~GameStateRecord();
    GameStateRecord(const GameStateRecord&) = delete;
    GameStateRecord& operator=(const GameStateRecord&) = delete;

    // The whole record as bytes (for the save files and tests).
    uint8_t* Data() { return m_aucBytes.data(); }
    const uint8_t* Data() const { return m_aucBytes.data(); }

    CNickNameManager* GetNickNameManager() const { return m_pkNickNames.get(); }
    // The nickname queries of the result, title and records screens.
    bool LoadNickNames();
    int32_t GetNickNameId() const;
    const char16_t* GetNickNameText() const;
    float GetEvaluationScore() const;
    int32_t GetNickNameBonus() const;

    // Resets.
    void ResetOptions();
    void ResetControlOptions();
    void ResetSoundOptions();
    void ResetDisplayOptions();
    void ResetSpecialOptions();
    void ResetAll(bool bWithOptions);
    void ResetGameData();
    void ResetChapter();
    void ResetClockAndProgress();
    void ResetRuntimeState();
    void ResetSceneState();

    // Options.
    uint8_t GetOption(size_t uiIndex) const;
    void SetOptionByte(size_t uiIndex, uint8_t ucValue);
    void ApplyOptions();
    void GetOptions(uint8_t* pucDestination) const; // 128 bytes
    void SetOptions(const uint8_t* pucSource);      // 128 bytes, then ApplyOptions
    // The option colour table row chosen by option 11 (row 0 for an index
    // outside the table), as RGBA channels 0..1.
    void GetOptionColour(float* pfRgba) const;

    // Save payload: the eight header words and the game data.
    void PackSavePayload(uint8_t* pucDestination) const; // kSavePayloadSize bytes
    void UnpackSavePayload(const uint8_t* pucSource);    // kSavePayloadSize bytes

    uint32_t GetHeaderWord(size_t uiIndex) const;

    // Game data.
    uint8_t GetStartChoice() const { return U8(gsr::kStartChoice); }
    void SetStartChoice(uint8_t v) { SetU8(gsr::kStartChoice, v); }
    int8_t GetDifficulty() const { return I8(gsr::kDifficulty); }
    void SetDifficulty(int8_t v) { SetI8(gsr::kDifficulty, v); }
    int32_t GetMoney() const { return I32(gsr::kMoney); }
    // Money + delta, stored as 0 below 1 and capped at 99,999.
    void AddMoney(int32_t iDelta);
    uint8_t GetClockHour() const { return U8(gsr::kClockHour); }
    void SetClockHour(uint8_t v) { SetU8(gsr::kClockHour, v); }
    uint8_t GetClockMinute() const { return U8(gsr::kClockMinute); }
    void SetClockMinute(uint8_t v) { SetU8(gsr::kClockMinute, v); }
    uint16_t GetClockMilliseconds() const { return U16(gsr::kClockMilliseconds); }
    void SetClockMilliseconds(uint16_t v) { SetU16(gsr::kClockMilliseconds, v); }
    int16_t GetScenarioProgress() const { return I16(gsr::kScenarioProgress); }
    void SetScenarioProgress(uint16_t v) { SetU16(gsr::kScenarioProgress, v); }
    uint8_t GetProgressAdvanceRequest() const { return U8(gsr::kProgressAdvanceRequest); }
    void SetProgressAdvanceRequest(uint8_t v) { SetU8(gsr::kProgressAdvanceRequest, v); }
    uint8_t GetDayStartCounter() const { return U8(gsr::kDayStartCounter); }
    void SetDayStartCounter(uint8_t v) { SetU8(gsr::kDayStartCounter, v); }
    uint16_t GetHeadingTextId() const { return U16(gsr::kHeadingTextId); }
    void SetHeadingTextId(uint16_t v) { SetU16(gsr::kHeadingTextId, v); }
    // Game text of the heading identifier, or of 1418 when it is 0.
    const char16_t* GetHeadingText() const;
    uint8_t GetModeByte() const { return U8(gsr::kModeByte); }
    void SetModeByte(uint8_t v) { SetU8(gsr::kModeByte, v); }
    uint8_t GetCurrentArea() const { return U8(gsr::kCurrentArea); }
    void SetCurrentArea(uint8_t v) { SetU8(gsr::kCurrentArea, v); }
    uint8_t GetAlternateEnvironment() const { return U8(gsr::kAlternateEnvironment); }
    void SetAlternateEnvironment(uint8_t v) { SetU8(gsr::kAlternateEnvironment, v); }
    // 186 is the number of custom weapon skill trees stored (written by the
    // skill-tree store, which makes it an i16).
    int16_t GetCustomSkillTreeCount() const { return I16(gsr::kCustomSkillTreeCount); }
    void SetCustomSkillTreeCount(int16_t v) { SetI16(gsr::kCustomSkillTreeCount, v); }
    // 188 and 189: the player's body-part masks with the sword sheathed and drawn.
    uint8_t GetSheathedBodyPartMask() const { return U8(gsr::kSheathedBodyPartMask); }
    uint8_t GetDrawnBodyPartMask() const { return U8(gsr::kDrawnBodyPartMask); }
    // The player's name: at most 16 units and a terminator.
    std::u16string GetPlayerName() const;
    void SetPlayerName(std::u16string_view kName);
    int32_t GetPlayerModelListEntry() const { return I32(gsr::kPlayerModelListEntry); }
    int32_t GetPlayerBodyModel() const { return I32(gsr::kPlayerBodyModel); }
    int32_t GetPlayerHeadModel() const { return I32(gsr::kPlayerHeadModel); }
    uint16_t GetPlayerHitPoints() const { return U16(gsr::kPlayerHitPoints); }
    void SetPlayerHitPoints(uint16_t v) { SetU16(gsr::kPlayerHitPoints, v); }
    uint16_t GetPlayerMaxHitPoints() const { return U16(gsr::kPlayerMaxHitPoints); }
    void SetPlayerMaxHitPoints(uint16_t v) { SetU16(gsr::kPlayerMaxHitPoints, v); }
    // State byte of a key 0-319; other keys read 0 and are not written.
    uint8_t GetStateByte(uint32_t uiKey) const;
    void SetStateByte(uint32_t uiKey, uint8_t ucValue);
    // The two evaluation statistics: a sum and the count it was taken over.
    float GetEvaluationSum() const { return F32(gsr::kStatisticF568); }
    void SetEvaluationSum(float v) { SetF32(gsr::kStatisticF568, v); }
    float GetEvaluationCount() const { return F32(gsr::kStatisticF572); }
    void SetEvaluationCount(float v) { SetF32(gsr::kStatisticF572, v); }
    int32_t GetChapterPlayTime() const { return I32(gsr::kChapterPlayTime); }
    void SetChapterPlayTime(int32_t v) { SetI32(gsr::kChapterPlayTime, v); }
    int32_t GetTotalPlayTime() const { return I32(gsr::kTotalPlayTime); }
    void SetTotalPlayTime(int32_t v) { SetI32(gsr::kTotalPlayTime, v); }
    // Statistics counter i (0-38) at 596 + 4 i; others read 0, not written.
    uint32_t GetStatisticCounter(size_t uiIndex) const;
    void SetStatisticCounter(size_t uiIndex, uint32_t uiValue);
    uint32_t GetHighestDay() const { return U32(gsr::kHighestDay); }
    void SetHighestDay(uint32_t v) { SetU32(gsr::kHighestDay, v); }

    // Per-character-type flag at 760 + the type's position in the character
    // manager's type list; positions 192 and above would reach the model-set
    // flags and are treated as absent.
    int GetCharacterTypeIndex(int32_t iTypeId) const;
    uint8_t GetCharacterTypeFlag(int32_t iTypeId) const;
    int SetCharacterTypeFlag(int32_t iTypeId, uint8_t ucValue);

    bool IsModelUnlocked(size_t uiIndex) const;
    void SetModelUnlocked(size_t uiIndex, uint8_t ucValue);
    bool IsModelSetUnlocked(size_t uiIndex) const;
    void SetModelSetUnlocked(size_t uiIndex, uint8_t ucValue);

    uint8_t GetDailyFlag() const { return U8(gsr::kDailyFlag); }
    void SetDailyFlag(uint8_t v) { SetU8(gsr::kDailyFlag, v); }
    uint8_t GetCompanionKept() const { return U8(gsr::kCompanionKept); }
    // Companion entry i (0-39): a u32 word and a flag byte; empty when out of range.
    std::span<uint8_t> CompanionEntry(size_t uiIndex);
    std::span<uint8_t> CurrentCompanionBlock()
    {
        return Block(gsr::kCurrentCompanion, gsr::kCompanionBlockSize);
    }
    std::span<uint8_t> CarriedOverCompanionBlock()
    {
        return Block(gsr::kCarriedOverCompanion, gsr::kCompanionBlockSize);
    }
    uint8_t GetCarryOverFlag(size_t uiIndex) const; // 1916 + index, 0-4
    // Earned counter of a nickname number; numbers 64 and above would reach
    // the reward flags at 1876 and read 0, not written.
    uint8_t GetNickNameCounter(uint32_t uiNumber) const;
    void SetNickNameCounter(uint32_t uiNumber, uint8_t ucValue);
    uint8_t GetDayNumber() const { return U8(gsr::kDayNumber); }
    void SetDayNumber(uint8_t v) { SetU8(gsr::kDayNumber, v); }

    // Weapons: the player's three carried sword records and the storage chest.
    std::span<uint8_t> CarriedWeaponRecord(size_t uiSlot);
    std::span<uint8_t> ChestWeaponRecord(size_t uiIndex);
    uint8_t GetCarriedSwordCount() const { return U8(gsr::kCarriedWeaponCountByte); }
    void SetCarriedSwordCount(uint8_t v) { SetU8(gsr::kCarriedWeaponCountByte, v); }
    int8_t GetCurrentWeaponSlot() const { return I8(gsr::kCurrentWeaponSlot); }
    void SetCurrentWeaponSlot(int8_t v) { SetI8(gsr::kCurrentWeaponSlot, v); }
    int8_t GetSecondWeaponSlot() const { return I8(gsr::kSecondWeaponSlot); }
    void SetSecondWeaponSlot(int8_t v) { SetI8(gsr::kSecondWeaponSlot, v); }
    uint8_t GetTwoWeaponFlag() const { return U8(gsr::kTwoWeaponFlag); }
    void SetTwoWeaponFlag(uint8_t v) { SetU8(gsr::kTwoWeaponFlag, v); }
    uint8_t GetWeaponHiddenFlag() const { return U8(gsr::kWeaponHiddenFlag); }
    void SetWeaponHiddenFlag(uint8_t v) { SetU8(gsr::kWeaponHiddenFlag, v); }
    uint8_t GetWeaponKind10Flag() const { return U8(gsr::kWeaponKind10Flag); }
    void SetWeaponKind10Flag(uint8_t v) { SetU8(gsr::kWeaponKind10Flag, v); }
    int16_t GetChestSwordCount() const { return I16(gsr::kChestSwordCount); }
    void SetChestSwordCount(int16_t v) { SetI16(gsr::kChestSwordCount, v); }
    int8_t GetChestLevel() const { return I8(gsr::kChestLevel); }
    void SetChestLevel(int8_t v) { SetI8(gsr::kChestLevel, v); }

    // Custom weapon skill tree record k (0-259), 1040 bytes; empty when out of range.
    std::span<uint8_t> CustomSkillTreeRecord(size_t uiIndex);

    // Learned flag of a skill for a character slot (0 the player, 1 the
    // companion); skill ids outside 0-1023 read 0 and are not written.
    uint8_t GetLearnedSkillFlag(size_t uiSlot, int32_t iSkillId) const;
    void SetLearnedSkillFlag(size_t uiSlot, int32_t iSkillId, uint8_t ucValue);
    uint16_t GetTrainingCounter() const { return U16(gsr::kTrainingCounter); }
    void SetTrainingCounter(uint16_t v) { SetU16(gsr::kTrainingCounter, v); }
    uint16_t GetMasteredSwordCount() const { return U16(gsr::kMasteredSwordCount); }
    void SetMasteredSwordCount(uint16_t v) { SetU16(gsr::kMasteredSwordCount, v); }

    // Item id of entry uiEntry (0-49) of a pocket (0-2); 0xFFFF (empty) out of range.
    uint16_t GetPocketItemId(size_t uiPocket, size_t uiEntry) const;
    void SetPocketEntry(size_t uiPocket, size_t uiEntry, uint16_t usItemId, uint8_t ucCount);

    // Persistent record n (0-511) of a non-player character; empty when out of range.
    std::span<uint8_t> NpcRecord(int32_t iIndex);
    uint8_t GetCompanionRecordKept() const { return U8(gsr::kCompanionRecordKept); }

    uint8_t GetEnvironmentLevel(size_t uiIndex) const; // 0-3
    // Copies the environment levels to their run-time copy.
    void CopyEnvironmentLevels();
    uint8_t GetShopValue() const { return U8(gsr::kShopValue); }

    // Run-time state.
    float GetFrameTime() const { return F32(gsr::kFrameTime); }
    int8_t GetSecondTick() const { return I8(gsr::kSecondTick); }
    void SetSecondTick(int8_t v) { SetI8(gsr::kSecondTick, v); }
    int8_t GetScriptResult() const { return I8(gsr::kScriptResult); }
    // The shop a script runs for (the same byte: -1 and -2 the smith's), the
    // shop keeper's character id, the pending partner reason (reason + 1),
    // the money when the shop script started and the shop's outcome.
    int8_t GetShopNumber() const { return I8(gsr::kScriptResult); }
    void SetShopNumber(int8_t v) { SetI8(gsr::kScriptResult, v); }
    uint8_t GetShopKeeperId() const { return U8(gsr::kPendingShop); }
    void SetShopKeeperId(uint8_t v) { SetU8(gsr::kPendingShop, v); }
    uint8_t GetPartnerReason() const { return U8(gsr::kPendingSata); }
    void SetPartnerReason(uint8_t v) { SetU8(gsr::kPendingSata, v); }
    int32_t GetShopEntryMoney() const { return I32(gsr::kScriptValue366428); }
    void SetShopEntryMoney(int32_t v) { SetI32(gsr::kScriptValue366428, v); }
    int32_t GetShopOutcome() const { return I32(gsr::kScriptValue366432); }
    void SetShopOutcome(int32_t v) { SetI32(gsr::kScriptValue366432, v); }
    uint8_t GetWarpState() const { return U8(gsr::kWarpState); }
    void SetWarpState(uint8_t v) { SetU8(gsr::kWarpState, v); }
    uint8_t GetPreviousArea() const { return U8(gsr::kPreviousArea); }
    uint8_t GetDestinationArea() const { return U8(gsr::kDestinationArea); }
    int8_t GetTravelDestination() const { return I8(gsr::kTravelDestination); }
    uint16_t GetDoorState() const { return U16(gsr::kDoorState); }
    void SetDoorState(uint16_t v) { SetU16(gsr::kDoorState, v); }
    void SetFrameTime(float v) { SetF32(gsr::kFrameTime, v); }

    // The clocks, four bytes each.
    GameClock GetClock() const { return Clock(gsr::kClockHour); }
    void SetClock(const GameClock& k) { SetClockAt(gsr::kClockHour, k); }
    GameClock GetClockRate() const { return Clock(gsr::kClockRate); }
    void SetClockRate(const GameClock& k) { SetClockAt(gsr::kClockRate, k); }
    GameClock GetMissionTimer() const { return Clock(gsr::kMissionTimer); }
    void SetMissionTimer(const GameClock& k) { SetClockAt(gsr::kMissionTimer, k); }
    uint8_t GetEnvironmentChange() const { return U8(gsr::kEarlyEnvironmentStarted); }
    void SetEnvironmentChange(uint8_t v) { SetU8(gsr::kEarlyEnvironmentStarted, v); }
    // A byte of the battle state block (57232-57311) by its record offset;
    // other offsets read 0.
    uint8_t GetBattleStateByte(uint32_t uiOffset) const
    {
        return uiOffset - gsr::kBattleAiState < gsr::kBattleAiStateSize ? U8(uiOffset) : 0;
    }

    // Live state of the managers into the record, before saving or a part change.
    void StoreLiveStateInRecord();
    void RestoreItemLayoutsFromRecord();

private:
    uint8_t U8(uint32_t o) const { return m_aucBytes[o]; }
    int8_t I8(uint32_t o) const { return static_cast<int8_t>(m_aucBytes[o]); }
    uint16_t U16(uint32_t o) const { return crt::ReadLe16(&m_aucBytes[o]); }
    int16_t I16(uint32_t o) const { return crt::ReadLeI16(&m_aucBytes[o]); }
    uint32_t U32(uint32_t o) const { return crt::ReadLe32(&m_aucBytes[o]); }
    int32_t I32(uint32_t o) const { return crt::ReadLeI32(&m_aucBytes[o]); }
    float F32(uint32_t o) const { return crt::ReadLeF32(&m_aucBytes[o]); }
    void SetU8(uint32_t o, uint8_t v) { m_aucBytes[o] = v; }
    void SetI8(uint32_t o, int8_t v) { m_aucBytes[o] = static_cast<uint8_t>(v); }
    void SetU16(uint32_t o, uint16_t v) { crt::WriteLe16(&m_aucBytes[o], v); }
    void SetI16(uint32_t o, int16_t v) { crt::WriteLe16(&m_aucBytes[o], static_cast<uint16_t>(v)); }
    void SetU32(uint32_t o, uint32_t v) { crt::WriteLe32(&m_aucBytes[o], v); }
    void SetI32(uint32_t o, int32_t v) { crt::WriteLe32(&m_aucBytes[o], static_cast<uint32_t>(v)); }
    void SetF32(uint32_t o, float v) { crt::WriteLeF32(&m_aucBytes[o], v); }
    void Fill(uint32_t o, size_t n, uint8_t v);
    GameClock Clock(uint32_t o) const { return {U8(o), U8(o + 1), U16(o + 2)}; }
    void SetClockAt(uint32_t o, const GameClock& k)
    {
        SetU8(o, k.ucHour);
        SetU8(o + 1, k.ucMinute);
        SetU16(o + 2, k.usMilliseconds);
    }
    std::span<uint8_t> Block(uint32_t o, size_t n) { return {&m_aucBytes[o], n}; }
    void ResetStateBytes();
    void ResetCompanionsAndCharacterRecords();

    std::array<uint8_t, gsr::kRecordSize> m_aucBytes{};
    std::unique_ptr<CNickNameManager> m_pkNickNames;
};

// The one record, or null before CreateGameStateRecord and after
// DestroyGameStateRecord.
GameStateRecord* GetGameStateRecord();
void CreateGameStateRecord();
void DestroyGameStateRecord();

/*
 * Keeps the game's state as one fixed-size byte record, reached through a single global instance,
 * with typed reads and writes at offsets named in gsr. The option bytes come first; the save
 * payload is the header words followed by the game-data block. Resets rebuild groups of fields in
 * layers, and the constructor runs the option, game-data, chapter and run-time resets in turn.
 * Work that needs other subsystems goes through a hook table that other code fills; every hook is
 * tested for null before a call, and a missing hook skips that step. Most indexed accessors check
 * their range and answer 0, -1, 0xFFFF or an empty span outside it.
 */
#include "app/gamedata/GameStateRecord.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/gamedata/FrameRate.h"
#include "app/gamedata/GameText.h"
#include "app/gamedata/NickNameManager.h"
#include "platform/SoundManager.h"

namespace
{
// Null before CreateGameStateRecord and after DestroyGameStateRecord, so callers of
// GetGameStateRecord must handle null.
GameStateRecord* g_pkRecord = nullptr;
// Hooks are read at each call, so a hook set after the record exists still takes effect.
GameStateRecordHooks g_kHooks;

// A byte index in the option area and the value a reset writes there.
struct OptionDefault
{
    uint8_t ucByte;
    uint8_t ucValue;
};

// The default tables use disjoint byte indices, so resetting one settings page leaves the other
// pages alone. Bytes 15 to 19 appear in no table; ResetGameData reads them as carry-over sources.
constexpr OptionDefault kControlDefaults[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 1}, {5, 1}};
constexpr OptionDefault kSoundDefaults[] = {{6, 8}, {7, 8}, {8, 8}, {20, 1}};
constexpr OptionDefault kDisplayDefaults[] = {{9, 1}, {10, 1}, {11, 0}, {21, 1}, {22, 1}};
constexpr OptionDefault kSpecialDefaults[] = {{12, 0}, {13, 0}, {14, 0}, {26, 1}, {27, 1}, {28, 0}};
// Kept with the options but edited by no settings page.
constexpr OptionDefault kOtherDefaults[] = {{23, 0}, {24, 0}, {25, 1}, {29, 1}};

// Rows of red, green and blue bytes; GetOptionColour picks a row by option byte 11.
constexpr uint8_t kOptionColours[12][3] = {
    {90, 1, 4},    {237, 28, 36},  {237, 28, 112}, {237, 89, 28},  {237, 183, 28}, {109, 237, 28},
    {25, 123, 48}, {28, 197, 237}, {92, 28, 237},  {152, 28, 237}, {0, 0, 0},      {255, 255, 255}};

constexpr uint8_t kOptionColourIndex = 11;
constexpr int kDefaultHeadingText = 1418;
constexpr int kDefaultPlayerNameText = 1521;
// Partner entries are found by the companion's identifier minus this label's value.
constexpr int32_t kPartnerBaseLabel = 2438;
// Statistics counters that the chapter reset keeps.
constexpr uint32_t kKeptCounters[] = {604, 612, 620, 624, 636, 728, 740};
// Written into the four environment levels and their copy by the chapter, clock and run-time
// resets.
constexpr uint8_t kEnvironmentLevelDefault = 40;
} // namespace

GameStateRecordHooks& GetGameStateRecordHooks()
{
    return g_kHooks;
}

GameStateRecord* GetGameStateRecord()
{
    return g_pkRecord;
}

// A second call keeps the existing record; with nothrow, a failed allocation leaves the global
// null.
void CreateGameStateRecord()
{
    if (g_pkRecord)
        return;
    g_pkRecord = new (std::nothrow) GameStateRecord();
}

void DestroyGameStateRecord()
{
    delete g_pkRecord;
    g_pkRecord = nullptr;
}

GameStateRecord::GameStateRecord() : m_pkNickNames(std::make_unique<CNickNameManager>(this))
{
    // The bytes start zeroed: options, header words and run-time state included.
    ResetOptions();
    // Game data comes after the options because its carry-over flags are read from option bytes 15
    // to 19, and before the chapter because the chapter copies the maximum hit points into the hit
    // points.
    ResetGameData();
    ResetChapter();
    Fill(gsr::kTitleSaveInfo, 4, 0);
    ResetRuntimeState();
}

GameStateRecord::~GameStateRecord() = default;

// The offset and count must lie inside the record, since memset checks no bounds.
void GameStateRecord::Fill(uint32_t o, size_t n, uint8_t v)
{
    std::memset(&m_aucBytes[o], v, n);
}

// ---------------------------------------------------------------- options

namespace
{
template <size_t N>
void WriteDefaults(std::array<uint8_t, gsr::kRecordSize>& kBytes, const OptionDefault (&akTable)[N])
{
    for (const OptionDefault& kDefault : akTable)
        kBytes[kDefault.ucByte] = kDefault.ucValue;
}
} // namespace

// Only the bytes in the tables are written; every other option byte, 15 to 19 included, keeps its
// value.
void GameStateRecord::ResetOptions()
{
    ResetControlOptions();
    ResetSoundOptions();
    ResetDisplayOptions();
    ResetSpecialOptions();
    WriteDefaults(m_aucBytes, kOtherDefaults);
}

void GameStateRecord::ResetControlOptions()
{
    WriteDefaults(m_aucBytes, kControlDefaults);
}

void GameStateRecord::ResetSoundOptions()
{
    WriteDefaults(m_aucBytes, kSoundDefaults);
}

void GameStateRecord::ResetDisplayOptions()
{
    WriteDefaults(m_aucBytes, kDisplayDefaults);
}

void GameStateRecord::ResetSpecialOptions()
{
    WriteDefaults(m_aucBytes, kSpecialDefaults);
}

// Indices at or beyond the option area read as 0, and writes to them are ignored.
uint8_t GameStateRecord::GetOption(size_t uiIndex) const
{
    return uiIndex < gsr::kOptionBytes ? m_aucBytes[uiIndex] : 0;
}

void GameStateRecord::SetOptionByte(size_t uiIndex, uint8_t ucValue)
{
    if (uiIndex < gsr::kOptionBytes)
        m_aucBytes[uiIndex] = ucValue;
}

void GameStateRecord::ApplyOptions()
{
    if (g_kHooks.pfnApplyCameraSettings)
        g_kHooks.pfnApplyCameraSettings();
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
    {
        // Volumes are the option bytes divided by 10: the default of 8 gives 0.8.
        pkSound->SetBgmVolume(static_cast<float>(U8(6)) / 10.0f);
        pkSound->SetSeVolume(static_cast<float>(U8(7)) / 10.0f);
        pkSound->SetVoiceVolume(static_cast<float>(U8(8)) / 10.0f);
    }
    // No pad vibration service exists: option 20 is stored and saved only.
}

void GameStateRecord::GetOptions(uint8_t* pucDestination) const
{
    // The destination must hold kOptionBytes bytes.
    std::memcpy(pucDestination, m_aucBytes.data(), gsr::kOptionBytes);
}

void GameStateRecord::SetOptions(const uint8_t* pucSource)
{
    // The bytes are taken as they come and applied at once, so new volumes take effect
    // immediately.
    std::memcpy(m_aucBytes.data(), pucSource, gsr::kOptionBytes);
    ApplyOptions();
}

void GameStateRecord::GetOptionColour(float* pfRgba) const
{
    // The default for byte 11 is 0, which selects the first row; each component is divided by 255,
    // and alpha is always 1.
    size_t uiRow = U8(kOptionColourIndex);
    if (uiRow >= std::size(kOptionColours))
        uiRow = 0; // options come from a file: an unknown index takes the first row
    for (int i = 0; i < 3; ++i)
        pfRgba[i] = static_cast<float>(kOptionColours[uiRow][i]) / 255.0f;
    pfRgba[3] = 1.0f;
}

// ---------------------------------------------------------------- save payload

void GameStateRecord::PackSavePayload(uint8_t* pucDestination) const
{
    // The payload is 32 bytes of header words (eight words of four bytes) followed by the
    // game-data block, so the destination must hold 32 + kGameDataSize bytes. Unpacking uses the
    // same layout, so a pack followed by an unpack gives back the same bytes.
    std::memcpy(pucDestination, &m_aucBytes[gsr::kHeaderWords], 32);
    std::memcpy(pucDestination + 32, &m_aucBytes[gsr::kGameData], gsr::kGameDataSize);
}

void GameStateRecord::UnpackSavePayload(const uint8_t* pucSource)
{
    std::memcpy(&m_aucBytes[gsr::kHeaderWords], pucSource, 32);
    std::memcpy(&m_aucBytes[gsr::kGameData], pucSource + 32, gsr::kGameDataSize);
}

uint32_t GameStateRecord::GetHeaderWord(size_t uiIndex) const
{
    // The eight words match the 32 header bytes in the save payload.
    return uiIndex < 8 ? U32(gsr::kHeaderWords + 4 * static_cast<uint32_t>(uiIndex)) : 0;
}

// ---------------------------------------------------------------- resets

void GameStateRecord::ResetGameData()
{
    Fill(gsr::kGameData, gsr::kGameDataSize, 0);
    SetU8(gsr::kStartChoice, 0);
    SetI8(gsr::kDifficulty, 1);

    // Carry-over flags from options 16, 15, 17, 18 and 19, in that order.
    constexpr uint8_t kCarryOverSources[] = {16, 15, 17, 18, 19};
    // Each flag is normalised to 0 or 1, so an option byte of 5 gives 1.
    for (size_t i = 0; i < std::size(kCarryOverSources); ++i)
        SetU8(gsr::kCarryOverFlags + static_cast<uint32_t>(i),
              U8(kCarryOverSources[i]) != 0 ? 1 : 0);

    SetPlayerName(GetGameText(kDefaultPlayerNameText));

    SetI32(gsr::kPlayerBodyModel, 6);
    SetI32(gsr::kPlayerHeadModel, 4);
    SetI32(gsr::kPlayerModelListEntry, -1);
    SetI32(gsr::kScreenIdentifier, -1);

    Fill(gsr::kModelSetFlags, 3, 1);
    Fill(gsr::kModelFlags, 3, 1);

    SetU16(gsr::kPlayerHitPoints, 1000);
    SetU16(gsr::kPlayerMaxHitPoints, 1000);

    // Sets every pocket entry's item id to 0xFFFF, the same value GetPocketItemId answers out of
    // range.
    for (size_t e = 0; e < gsr::kItemPocketCount * gsr::kItemPocketEntries; ++e)
        SetU16(gsr::kItemPockets + static_cast<uint32_t>(e * gsr::kItemPocketEntrySize), 0xFFFF);

    for (size_t e = 0; e < gsr::kCarriedBladePartCount; ++e)
        SetI32(gsr::kCarriedBladeParts + static_cast<uint32_t>(e * gsr::kBladePartRecordSize), -1);
    for (size_t e = 0; e < gsr::kBoxedBladePartCount; ++e)
        SetI32(gsr::kBoxedBladeParts + static_cast<uint32_t>(e * gsr::kBladePartRecordSize), -1);

    Fill(gsr::kScreenFlags, 6, 1);     // 328423-328428
    Fill(gsr::kScreenFlags + 7, 3, 1); // 328430-328432

    SetI32(gsr::kQuickUseSlots, -1);
    SetU16(gsr::kQuickUseSlots + 4, 0xFFFF);

    Fill(gsr::kSlotTable, gsr::kSlotTableSize, 0xFF);

    // In each accessory placement, the defaults at kAccessoryPlacementDefaults are two floats of
    // 1.0 followed by three bytes of 255.
    for (size_t b = 0; b < gsr::kAccessoryPlacementCount; ++b)
    {
        const uint32_t o = gsr::kAccessoryPlacements +
                           static_cast<uint32_t>(b * gsr::kAccessoryPlacementSize) +
                           gsr::kAccessoryPlacementDefaults;
        SetF32(o, 1.0f);
        SetF32(o + 4, 1.0f);
        Fill(o + 8, 3, 255);
    }

    SetU8(gsr::kSheathedBodyPartMask, 15);
    SetU8(gsr::kDrawnBodyPartMask, 15);
    SetU8(gsr::kModeByte, 1);
    SetU8(gsr::kShopValue, 6);
    SetI8(gsr::kChestLevel, 2);
}

void GameStateRecord::ResetStateBytes()
{
    Fill(gsr::kStateBytes, gsr::kStateByteCount, 0);
    // Keys 0-17 and 70-87 start at 40, except 4, 16, 74 and 86.
    Fill(gsr::kStateBytes, 18, 40);
    Fill(gsr::kStateBytes + 70, 18, 40);
    for (uint32_t uiKey : {4u, 16u, 74u, 86u})
        SetU8(gsr::kStateBytes + uiKey, 0);
}

void GameStateRecord::ResetChapter()
{
    SetU8(gsr::kDayNumber, 1);
    SetU8(gsr::kClockHour, 8);
    SetU8(gsr::kClockMinute, 0);
    SetU16(gsr::kClockMilliseconds, 0);
    SetI32(gsr::kChapterPlayTime, 0);
    SetI16(gsr::kScenarioProgress, 0);
    SetU8(gsr::kProgressAdvanceRequest, 0);
    SetU8(gsr::kDayStartCounter, 0);

    Fill(gsr::kStateBytes, gsr::kStateByteCount, 0);

    SetU8(gsr::kCurrentArea, 10);
    SetU8(gsr::kPreviousArea, 10);
    SetU8(gsr::kDestinationArea, 10);
    SetI8(gsr::kTravelDestination, -1);
    // This needs the maximum already set; ResetGameData sets it to 1000 before ResetChapter in
    // both the constructor and ResetAll.
    SetU16(gsr::kPlayerHitPoints, U16(gsr::kPlayerMaxHitPoints));

    for (size_t r = 0; r < gsr::kChapterRecordCount; ++r)
        Fill(gsr::kChapterRecords + static_cast<uint32_t>(r * gsr::kChapterRecordSize), 64, 0);

    Fill(gsr::kBladeSoldFlags, 200, 0);
    Fill(gsr::kBladePartSoldFlags, 300, 0);
    SetU8(gsr::kShopByte365996, 0);
    SetU16(gsr::kShopWord365998, 0);
    for (uint32_t i = 0; i < 8; ++i)
        SetF32(gsr::kShopValues + 4 * i, 0.0f);
    SetF32(gsr::kShopFloat366028, 0.0f);
    SetF32(gsr::kShopFloat366032, 0.0f);

    // Clears only the low two bits of byte 4 in every companion entry;
    // ResetCompanionsAndCharacterRecords may set bit 0x02 again for the carried-over companion's
    // group.
    for (size_t e = 0; e < gsr::kCompanionEntryCount; ++e)
        m_aucBytes[gsr::kCompanionEntries + e * gsr::kCompanionEntrySize + 4] &= ~0x03u;
    SetU8(gsr::kDailyFlag, 0);
    SetU8(gsr::kCompanionKept, 0);

    Fill(gsr::kBattleAiState, gsr::kBattleAiStateSize, 0);
    Fill(gsr::kEnvironmentLevels, 4, kEnvironmentLevelDefault);
    ResetStateBytes();

    SetF32(gsr::kStatisticF568, 0.0f);
    SetF32(gsr::kStatisticF572, 0.0f);
    SetI32(gsr::kChapterPlayTime, 0);
    SetI32(gsr::kStatistic592, -1);
    // Zeroes every four-byte word from kStatisticCounters up to kHighestDay, except words whose
    // byte offset o appears in kKeptCounters.
    for (uint32_t o = gsr::kStatisticCounters; o < gsr::kHighestDay; o += 4)
    {
        if (std::find(std::begin(kKeptCounters), std::end(kKeptCounters), o) ==
            std::end(kKeptCounters))
            SetU32(o, 0);
    }

    // Runs last, after the carry-over companion's kept flag has been cleared above, so it alone
    // decides whether that flag is set again.
    ResetCompanionsAndCharacterRecords();
}

// With an action script manager, a current companion with a non-zero id and the kept bit is copied
// into the carried-over block, and the current block is cleared. A carried-over companion survives
// only with an id of at least 1 and the kept bit; otherwise its block is cleared. A survivor's
// character record is saved aside before the character records are cleared, then written back.
void GameStateRecord::ResetCompanionsAndCharacterRecords()
{
    constexpr uint32_t kKept = gsr::kCompanionKeptByteOffset;
    const bool bActionScripts =
        g_kHooks.pfnHasActionScriptManager && g_kHooks.pfnHasActionScriptManager();
    if (bActionScripts)
    {
        if (I32(gsr::kCurrentCompanion) != 0 &&
            (U8(gsr::kCurrentCompanion + kKept) & gsr::kCompanionKeptBit) != 0)
            std::memcpy(&m_aucBytes[gsr::kCarriedOverCompanion],
                        &m_aucBytes[gsr::kCurrentCompanion], gsr::kCompanionBlockSize);
        Fill(gsr::kCurrentCompanion, gsr::kCompanionBlockSize, 0);
    }

    // The copy is needed because the loop below clears the same bytes. The slot stays empty when
    // no record is kept, which skips the restore.
    std::array<uint8_t, gsr::kNpcRecordSize> aucKeptRecord{};
    std::span<uint8_t> kKeptRecordSlot;
    const int32_t iCompanionId = I32(gsr::kCarriedOverCompanion);
    if (iCompanionId < 1 || (U8(gsr::kCarriedOverCompanion + kKept) & gsr::kCompanionKeptBit) == 0)
    {
        Fill(gsr::kCarriedOverCompanion, gsr::kCompanionBlockSize, 0);
    }
    else
    {
        // A save index from the action scripts outside the record table keeps
        // no character record.
        if (bActionScripts && g_kHooks.pfnGetNpcSaveIndex)
        {
            kKeptRecordSlot = NpcRecord(g_kHooks.pfnGetNpcSaveIndex(iCompanionId));
            if (!kKeptRecordSlot.empty())
                std::copy(kKeptRecordSlot.begin(), kKeptRecordSlot.end(), aucKeptRecord.begin());
        }
        SetU32(gsr::kCarriedOverCompanion + 4, U32(gsr::kCarriedOverCompanion + 8));
        SetU8(gsr::kCarriedOverCompanion + kKept, 4);
        Fill(gsr::kCarriedOverCompanion + kKept + 1, 3, 0);
        SetU8(gsr::kCompanionKept, 1);
        if (g_kHooks.pfnGetPartnerGroup)
        {
            const uint16_t usLabel =
                g_kHooks.pfnGetAsLabelValue ? g_kHooks.pfnGetAsLabelValue(kPartnerBaseLabel) : 0;
            // The key is the companion id minus the label's value. Without the label hook the
            // value counts as 0, so the id itself is the key: with a label value of 100, companion
            // 130 gives key 30.
            const uint32_t uiKey =
                static_cast<uint32_t>(iCompanionId - static_cast<int32_t>(usLabel));
            // The group byte comes from data: one outside the 40 entries sets nothing.
            const int32_t iGroup = g_kHooks.pfnGetPartnerGroup(uiKey);
            // A negative group is skipped here, and CompanionEntry returns empty for a group past
            // the table, so neither end is written.
            if (iGroup >= 0)
            {
                std::span<uint8_t> kEntry = CompanionEntry(static_cast<size_t>(iGroup));
                if (!kEntry.empty())
                    kEntry[4] |= 0x02;
            }
        }
    }

    // In every character record, bytes 0 to 7 and 9 to 13 are cleared, byte 8 keeps its value, and
    // bytes 14 and 15 become 255.
    for (size_t n = 0; n < gsr::kNpcRecordCount; ++n)
    {
        uint8_t* pucRecord = &m_aucBytes[gsr::kNpcRecords + n * gsr::kNpcRecordSize];
        std::memset(pucRecord, 0, 8);
        std::memset(pucRecord + 9, 0, 5);
        pucRecord[14] = 255;
        pucRecord[15] = 255;
    }

    if (!kKeptRecordSlot.empty())
    {
        // The whole saved record is written back over the partly cleared one.
        std::copy(aucKeptRecord.begin(), aucKeptRecord.end(), kKeptRecordSlot.begin());
        SetU8(gsr::kCompanionRecordKept, 1);
    }
}

void GameStateRecord::ResetAll(bool bWithOptions)
{
    // Game data is reset before the chapter for the same hit-point reason as in the constructor.
    if (bWithOptions)
        ResetOptions();
    ResetGameData();
    ResetChapter();
}

// Starts day 1 at 12:00, where ResetChapter starts at 8:00. Items, money and records are left
// alone.
void GameStateRecord::ResetClockAndProgress()
{
    SetU8(gsr::kClockHour, 12);
    SetU8(gsr::kClockMinute, 0);
    SetU16(gsr::kClockMilliseconds, 0);
    SetU8(gsr::kDayNumber, 1);
    SetU8(gsr::kAlternateEnvironment, 0);
    SetI16(gsr::kScenarioProgress, 0);
    SetU8(gsr::kProgressAdvanceRequest, 0);
    SetU8(gsr::kDayStartCounter, 0);
    ResetStateBytes();
    Fill(gsr::kEnvironmentLevels, 4, kEnvironmentLevelDefault);
}

void GameStateRecord::ResetRuntimeState()
{
    SetU8(gsr::kClockRate, 0);
    SetU8(gsr::kClockRate + 1, 0);
    SetU16(gsr::kClockRate + 2, 48000);
    // Records the frame step at the time of the reset; a later SetFrameRate does not change it.
    SetF32(gsr::kFrameTime, GetFrameStep());
    SetI8(gsr::kSecondTick, 0);
    SetU8(gsr::kStatusPage, 0);
    SetU8(gsr::kStatusSubPage, 255);
    SetU8(gsr::kPendingMenu, 0);
    SetU8(gsr::kPendingNotice, 0);
    SetI8(gsr::kScriptResult, -1);
    SetU8(gsr::kPendingShop, 0);
    SetU8(gsr::kPendingSata, 0);
    SetI32(gsr::kScriptValue366428, 0);
    SetI32(gsr::kScriptValue366432, 0);
    SetU8(gsr::kWarpState, 0);
    SetU8(gsr::kPreviousArea, 10);
    SetU8(gsr::kDestinationArea, 10);
    SetI8(gsr::kTravelDestination, -1);
    Fill(gsr::kEnvironmentLevelCopy, 4, kEnvironmentLevelDefault);
    SetU16(gsr::kDoorState, 0);
    SetU8(gsr::kStorageScreenFlag, 0);
}

void GameStateRecord::ResetSceneState()
{
    // An unsigned 255 is the same stored byte as the -1 that ResetRuntimeState writes.
    SetU8(gsr::kScriptResult, 255);
    SetU8(gsr::kPendingShop, 0);
    SetU8(gsr::kPendingSata, 0);
    SetI32(gsr::kScriptValue366428, 0);
    SetI32(gsr::kScriptValue366432, 0);
    SetU16(gsr::kDoorState, 0);
    SetU8(gsr::kStorageScreenFlag, 0);
}

void GameStateRecord::CopyEnvironmentLevels()
{
    std::memcpy(&m_aucBytes[gsr::kEnvironmentLevelCopy], &m_aucBytes[gsr::kEnvironmentLevels], 4);
}

// ---------------------------------------------------------------- fields

void GameStateRecord::AddMoney(int32_t iDelta)
{
    // The sum is taken in 64 bits so it cannot overflow, then held to 0..99999: 99990 + 50 gives
    // 99999, and 10 - 30 gives 0.
    const int64_t iSum = static_cast<int64_t>(I32(gsr::kMoney)) + iDelta;
    SetI32(gsr::kMoney, iSum < 1 ? 0 : static_cast<int32_t>(std::min<int64_t>(iSum, 99999)));
}

const char16_t* GameStateRecord::GetHeadingText() const
{
    const uint16_t usId = U16(gsr::kHeadingTextId);
    // An id of 0 means none is set, and the default heading text is used.
    return GetGameText(usId != 0 ? usId : kDefaultHeadingText);
}

std::u16string GameStateRecord::GetPlayerName() const
{
    std::u16string kName;
    // Stops at the first 0 unit or after kPlayerNameUnits units, whichever comes first.
    for (size_t i = 0; i < gsr::kPlayerNameUnits; ++i)
    {
        const char16_t c = U16(gsr::kPlayerName + static_cast<uint32_t>(2 * i));
        if (c == 0)
            break;
        kName.push_back(c);
    }
    return kName;
}

void GameStateRecord::SetPlayerName(std::u16string_view kName)
{
    // The field ends at 224: 16 units and a terminator.
    Fill(gsr::kPlayerName, 2 * gsr::kPlayerNameUnits, 0);
    // At most kPlayerNameUnits - 1 units are kept, so the last unit stays the terminator. Longer
    // names are cut, and an embedded 0 ends the copy early.
    const size_t uiUnits = std::min(kName.size(), gsr::kPlayerNameUnits - 1);
    for (size_t i = 0; i < uiUnits && kName[i] != 0; ++i)
        SetU16(gsr::kPlayerName + static_cast<uint32_t>(2 * i), kName[i]);
}

uint8_t GameStateRecord::GetStateByte(uint32_t uiKey) const
{
    return uiKey < gsr::kStateByteCount ? U8(gsr::kStateBytes + uiKey) : 0;
}

void GameStateRecord::SetStateByte(uint32_t uiKey, uint8_t ucValue)
{
    if (uiKey < gsr::kStateByteCount)
        SetU8(gsr::kStateBytes + uiKey, ucValue);
}

uint32_t GameStateRecord::GetStatisticCounter(size_t uiIndex) const
{
    return uiIndex < gsr::kStatisticCounterCount
               ? U32(gsr::kStatisticCounters + 4 * static_cast<uint32_t>(uiIndex))
               : 0;
}

void GameStateRecord::SetStatisticCounter(size_t uiIndex, uint32_t uiValue)
{
    if (uiIndex < gsr::kStatisticCounterCount)
        SetU32(gsr::kStatisticCounters + 4 * static_cast<uint32_t>(uiIndex), uiValue);
}

int GameStateRecord::GetCharacterTypeIndex(int32_t iTypeId) const
{
    // Without the hook every type id maps to -1, so the flag getter answers 0 and the setter
    // answers -1.
    return g_kHooks.pfnGetCharacterTypeIndex ? g_kHooks.pfnGetCharacterTypeIndex(iTypeId) : -1;
}

uint8_t GameStateRecord::GetCharacterTypeFlag(int32_t iTypeId) const
{
    const int iIndex = GetCharacterTypeIndex(iTypeId);
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= gsr::kCharacterTypeFlagCount)
        return 0;
    return U8(gsr::kCharacterTypeFlags + static_cast<uint32_t>(iIndex));
}

int GameStateRecord::SetCharacterTypeFlag(int32_t iTypeId, uint8_t ucValue)
{
    const int iIndex = GetCharacterTypeIndex(iTypeId);
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= gsr::kCharacterTypeFlagCount)
        return -1;
    SetU8(gsr::kCharacterTypeFlags + static_cast<uint32_t>(iIndex), ucValue);
    // Returns the index written, or -1 when the type has no flag slot.
    return iIndex;
}

bool GameStateRecord::IsModelUnlocked(size_t uiIndex) const
{
    return uiIndex < gsr::kModelFlagCount &&
           U8(gsr::kModelFlags + static_cast<uint32_t>(uiIndex)) != 0;
}

void GameStateRecord::SetModelUnlocked(size_t uiIndex, uint8_t ucValue)
{
    if (uiIndex < gsr::kModelFlagCount)
        SetU8(gsr::kModelFlags + static_cast<uint32_t>(uiIndex), ucValue);
}

bool GameStateRecord::IsModelSetUnlocked(size_t uiIndex) const
{
    return uiIndex < gsr::kModelSetFlagCount &&
           U8(gsr::kModelSetFlags + static_cast<uint32_t>(uiIndex)) != 0;
}

void GameStateRecord::SetModelSetUnlocked(size_t uiIndex, uint8_t ucValue)
{
    if (uiIndex < gsr::kModelSetFlagCount)
        SetU8(gsr::kModelSetFlags + static_cast<uint32_t>(uiIndex), ucValue);
}

// The span views the record's own bytes, so writes through it change the record; outside the range
// it is empty.
std::span<uint8_t> GameStateRecord::CompanionEntry(size_t uiIndex)
{
    if (uiIndex >= gsr::kCompanionEntryCount)
        return {};
    return Block(gsr::kCompanionEntries + static_cast<uint32_t>(uiIndex * gsr::kCompanionEntrySize),
                 gsr::kCompanionEntrySize);
}

uint8_t GameStateRecord::GetCarryOverFlag(size_t uiIndex) const
{
    return uiIndex < 5 ? U8(gsr::kCarryOverFlags + static_cast<uint32_t>(uiIndex)) : 0;
}

bool GameStateRecord::LoadNickNames()
{
    return m_pkNickNames->Load();
}

int32_t GameStateRecord::GetNickNameId() const
{
    return m_pkNickNames->GetNickNameNumber();
}

const char16_t* GameStateRecord::GetNickNameText() const
{
    return m_pkNickNames->GetNickNameText();
}

float GameStateRecord::GetEvaluationScore() const
{
    // Computed from the whole record on every call; nothing is cached.
    return ComputeEvaluationScore(*this);
}

int32_t GameStateRecord::GetNickNameBonus() const
{
    return m_pkNickNames->GetNickNameBonus();
}

uint8_t GameStateRecord::GetNickNameCounter(uint32_t uiNumber) const
{
    return uiNumber < gsr::kNickNameCounterCount ? U8(gsr::kNickNameCounters + uiNumber) : 0;
}

void GameStateRecord::SetNickNameCounter(uint32_t uiNumber, uint8_t ucValue)
{
    if (uiNumber < gsr::kNickNameCounterCount)
        SetU8(gsr::kNickNameCounters + uiNumber, ucValue);
}

std::span<uint8_t> GameStateRecord::CarriedWeaponRecord(size_t uiSlot)
{
    if (uiSlot >= gsr::kCarriedWeaponCount)
        return {};
    return Block(gsr::kCarriedWeapons + static_cast<uint32_t>(uiSlot * gsr::kWeaponRecordSize),
                 gsr::kWeaponRecordSize);
}

std::span<uint8_t> GameStateRecord::ChestWeaponRecord(size_t uiIndex)
{
    if (uiIndex >= gsr::kChestWeaponCount)
        return {};
    return Block(gsr::kChestWeapons + static_cast<uint32_t>(uiIndex * gsr::kWeaponRecordSize),
                 gsr::kWeaponRecordSize);
}

std::span<uint8_t> GameStateRecord::CustomSkillTreeRecord(size_t uiIndex)
{
    if (uiIndex >= gsr::kCustomSkillTreeCapacity)
        return {};
    return Block(gsr::kCustomSkillTrees +
                     static_cast<uint32_t>(uiIndex * gsr::kCustomSkillTreeSize),
                 gsr::kCustomSkillTreeSize);
}

uint8_t GameStateRecord::GetLearnedSkillFlag(size_t uiSlot, int32_t iSkillId) const
{
    if (uiSlot >= gsr::kLearnedSkillSlots || iSkillId < 0 ||
        static_cast<size_t>(iSkillId) >= gsr::kLearnedSkillSlotSize)
        return 0;
    // Slots are laid out one after another: with a slot size S, slot 2 and skill 5 sit at
    // kLearnedSkillFlags + 2S + 5.
    return U8(gsr::kLearnedSkillFlags + static_cast<uint32_t>(uiSlot * gsr::kLearnedSkillSlotSize) +
              static_cast<uint32_t>(iSkillId));
}

void GameStateRecord::SetLearnedSkillFlag(size_t uiSlot, int32_t iSkillId, uint8_t ucValue)
{
    if (uiSlot >= gsr::kLearnedSkillSlots || iSkillId < 0 ||
        static_cast<size_t>(iSkillId) >= gsr::kLearnedSkillSlotSize)
        return;
    SetU8(gsr::kLearnedSkillFlags + static_cast<uint32_t>(uiSlot * gsr::kLearnedSkillSlotSize) +
              static_cast<uint32_t>(iSkillId),
          ucValue);
}

namespace
{
// Pockets follow one another. Pocket 1, entry 3 is at (kItemPocketEntries + 3) times the entry
// size. An entry holds a 16-bit item id, a count byte and a byte that SetPocketEntry sets to 0.
uint32_t PocketEntryOffset(size_t uiPocket, size_t uiEntry)
{
    return gsr::kItemPockets +
           static_cast<uint32_t>((uiPocket * gsr::kItemPocketEntries + uiEntry) *
                                 gsr::kItemPocketEntrySize);
}
} // namespace

uint16_t GameStateRecord::GetPocketItemId(size_t uiPocket, size_t uiEntry) const
{
    if (uiPocket >= gsr::kItemPocketCount || uiEntry >= gsr::kItemPocketEntries)
        return 0xFFFF;
    return U16(PocketEntryOffset(uiPocket, uiEntry));
}

void GameStateRecord::SetPocketEntry(size_t uiPocket, size_t uiEntry, uint16_t usItemId,
                                     uint8_t ucCount)
{
    if (uiPocket >= gsr::kItemPocketCount || uiEntry >= gsr::kItemPocketEntries)
        return;
    const uint32_t uiAt = PocketEntryOffset(uiPocket, uiEntry);
    SetU16(uiAt, usItemId);
    SetU8(uiAt + 2, ucCount);
    SetU8(uiAt + 3, 0);
}

std::span<uint8_t> GameStateRecord::NpcRecord(int32_t iIndex)
{
    // Negative indices are rejected as well, since they can come from the action scripts'
    // save-index hook.
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= gsr::kNpcRecordCount)
        return {};
    return Block(gsr::kNpcRecords + static_cast<uint32_t>(iIndex) * gsr::kNpcRecordSize,
                 gsr::kNpcRecordSize);
}

uint8_t GameStateRecord::GetEnvironmentLevel(size_t uiIndex) const
{
    return uiIndex < 4 ? U8(gsr::kEnvironmentLevels + static_cast<uint32_t>(uiIndex)) : 0;
}

// ---------------------------------------------------------------- live state

void GameStateRecord::StoreLiveStateInRecord()
{
    // Character state is stored before item state; each hook writes into this record.
    if (g_kHooks.pfnStoreCharacterState)
        g_kHooks.pfnStoreCharacterState(*this);
    if (g_kHooks.pfnStoreItemState)
        g_kHooks.pfnStoreItemState(*this);
}

void GameStateRecord::RestoreItemLayoutsFromRecord()
{
    if (g_kHooks.pfnRestoreItemLayouts)
        g_kHooks.pfnRestoreItemLayouts(*this);
}

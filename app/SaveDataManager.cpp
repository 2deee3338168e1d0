/*
 * Implements the Win32 save-data manager. Slot files are numbered 1 to 99 while m_kSlots and the
 * list use indices 0 to 98, so every path lookup adds one. Opening a list sets the operation word,
 * rereads every slot's payload and time into m_kSlots and opens the choice dialog. Update then
 * polls that dialog each frame, steps through the confirm operations and hands the chosen slot to
 * ExecuteSlotOperation, which writes, reads or deletes the file. Saves and loads pass through the
 * shared payload buffer, packed from or unpacked into the game-state record.
 */
#include "app/SaveDataManager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "app/gamedata/FormatWideString.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "sdk/crt/byte_order.h"
#include "sdk/crt/u16.h"
#include "ui/framework/UIDialog.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/UIWindow.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{
// Character count passed to the file system for paths; OptionsPath sizes its folder buffer one
// larger than the capacity it passes.
constexpr size_t kSlotPathCapacity = 255;

std::unique_ptr<CSaveDataWin32Manager> s_pkSaveDataManager;

vyConfigSys* SystemSettings()
{
    return vyGetPlatform().systemSettings;
}

// The slot index last saved or loaded, or -1 without settings; every caller clamps or range-checks
// it.
int32_t LastSaveSlot()
{
    const vyConfigSys* pkSettings = SystemSettings();
    return pkSettings ? pkSettings->lastSaveSlot : -1;
}

void SetLastSaveSlot(int32_t iSlot)
{
    // Without settings the slot is silently not recorded.
    if (vyConfigSys* pkSettings = SystemSettings())
        pkSettings->lastSaveSlot = iSlot;
}

// Characters above 127 become "?": the list's font draws only these.
std::u16string AsciiOnly(const char16_t* pkText)
{
    // A null pkText gives an empty string because the loop tests p before reading it.
    std::u16string kOut;
    for (const char16_t* p = pkText; p && *p; ++p)
        kOut += *p > 127 ? u'?' : *p;
    return kOut;
}
} // namespace

// Both shared buffers get their fixed sizes once here; ApplyLoadedPayload's copy and every write
// rely on these sizes.
CSaveDataManager::CSaveDataManager()
    : m_kPayload(gsr::kSavePayloadSize), m_kOptions(gsr::kOptionBytes)
{
}

CSaveDataManager::~CSaveDataManager()
{
    // Clears the shared operation word so screens that poll it do not see a stale operation once
    // the manager is gone.
    SetSaveOperation(SAVE_OP_IDLE);
}

CSaveDataWin32Manager::CSaveDataWin32Manager() : m_kSlots(kSlotCount)
{
    // uiIndex mirrors the vector position; ReadSlotHeader writes it again on each read.
    for (int32_t i = 0; i < kSlotCount; ++i)
        m_kSlots[static_cast<size_t>(i)].uiIndex = static_cast<uint32_t>(i);
}

CSaveDataWin32Manager::~CSaveDataWin32Manager() = default;

bool CSaveDataWin32Manager::SlotPath(int32_t iSlotNumber, char16_t* pkPath) const
{
    // iSlotNumber is the 1-based file number; fails when the platform has no file system.
    vyFileSystem* pkFiles = vyGetPlatform().fileSystem;
    return pkFiles && pkFiles->GetSaveSlotPath(iSlotNumber, pkPath);
}

bool CSaveDataWin32Manager::OptionsPath(std::u16string& kPath) const
{
    vyFileSystem* pkFiles = vyGetPlatform().fileSystem;
    char16_t akFolder[kSlotPathCapacity + 1];
    if (!pkFiles || !pkFiles->GetSaveFolder(akFolder, kSlotPathCapacity))
        return false;
    // Makes sure the folder ends in a separator so "System.dat" is joined as its own path
    // component.
    vyAddTrailingSeparator(akFolder, kSlotPathCapacity);
    kPath = std::u16string(akFolder) + u"System.dat";
    return true;
}

bool CSaveDataWin32Manager::ReadSlotInto(int32_t iSlot, std::vector<uint8_t>& kBuffer)
{
    char16_t akPath[kSlotPathCapacity];
    // The buffer is sized and zeroed before anything can fail, so callers always get a
    // payload-sized buffer.
    kBuffer.assign(gsr::kSavePayloadSize, 0);
    // On a bad index or missing path the status is set to failed and the operation cleared;
    // callers check GetSaveStatus rather than the return value.
    if (iSlot < 0 || iSlot >= kSlotCount || !SlotPath(iSlot + 1, akPath))
    {
        SetSaveStatus(SAVE_STATUS_FAILED);
        SetSaveOperation(SAVE_OP_IDLE);
        return false;
    }
    return ReadSaveFile(akPath, kBuffer.data(), static_cast<uint32_t>(kBuffer.size()), nullptr);
}

void CSaveDataWin32Manager::ApplyLoadedPayload(const std::vector<uint8_t>& kBuffer)
{
    // Copies at most kBuffer's size; ReadSlotInto sizes it to kSavePayloadSize, matching
    // m_kPayload.
    std::copy(kBuffer.begin(), kBuffer.end(), m_kPayload.begin());
    // Without a record the bytes stay in m_kPayload but nothing is applied to the game.
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->UnpackSavePayload(m_kPayload.data());
}

void CSaveDataWin32Manager::ReadSlotHeader(int32_t iSlot)
{
    if (iSlot < 0 || iSlot >= kSlotCount)
        return;
    SlotEntry& kEntry = m_kSlots[static_cast<size_t>(iSlot)];
    kEntry.uiIndex = static_cast<uint32_t>(iSlot);
    // The operation is saved and restored after the read, so reading headers leaves the list's
    // operation in place whatever the read sets.
    const int32_t iOperation = GetSaveOperation();
    char16_t akPath[kSlotPathCapacity];
    kEntry.kPayload.resize(gsr::kSavePayloadSize);
    win32::SYSTEMTIME kTime{};
    bool bRead = false;
    if (SlotPath(iSlot + 1, akPath))
        bRead = ReadSaveFile(akPath, kEntry.kPayload.data(),
                             static_cast<uint32_t>(kEntry.kPayload.size()), &kTime);
    else
        SetSaveStatus(SAVE_STATUS_FAILED);
    SetSaveOperation(iOperation);
    // Valid only when the read returned true and the status is not failed; invalid slots get a
    // zeroed time.
    kEntry.ucValid = bRead && GetSaveStatus() != SAVE_STATUS_FAILED ? 1 : 0;
    kEntry.kTime = kEntry.ucValid ? kTime : win32::SYSTEMTIME{};
}

CUIDialog* CSaveDataWin32Manager::GetDialog(bool bCreate) const
{
    // An override set through UseDialog always wins over the UI manager's screen.
    if (m_pkDialogOverride)
        return m_pkDialogOverride;
    CUIManager* pkUi = CUIManager::GetInstance();
    if (!pkUi)
        return nullptr;
    // Only BuildSlotList creates the screen; polling callers pass false. The cast yields null when
    // the screen is not a dialog.
    CUIBase* pkScreen =
        bCreate ? pkUi->GetOrCreateScreen(kListScreenId) : pkUi->GetScreen(kListScreenId);
    return dynamic_cast<CUIDialog*>(pkScreen);
}

void CSaveDataWin32Manager::BuildSlotList()
{
    // Every list open rereads all 99 slot files so validity and times are current.
    std::vector<std::u16string> kLabels;
    kLabels.reserve(kSlotCount);
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        ReadSlotHeader(i);
        char16_t akLabel[32];
        // Labels are 1-based and padded to two digits: index 0 shows as "Save  1", index 98 as
        // "Save 99".
        crt::FormatU16(akLabel, 32, u"Save %2d", i + 1);
        kLabels.emplace_back(akLabel);
    }
    if (CUIDialog* pkDialog = GetDialog(true))
    {
        // The cursor starts on the last used slot, clamped into range: -1 (never saved or no
        // settings) becomes 0, and 120 would become 98.
        const int32_t iCursor = std::clamp(LastSaveSlot(), 0, kSlotCount - 1);
        pkDialog->OpenWithChoices(kLabels, u"", 1, false, iCursor, -300.0f, 0.0f);
        pkDialog->SetState(CUIBase::STATE_ACTIVE);
        pkDialog->Open();
    }
    // Frames are made once and reused across opens; their rects are set on every open. Text in
    // DrawSlotInfo at x 875 is the frames' horizontal middle, 600 + 550 / 2.
    if (!m_pkHeadingFrame)
        m_pkHeadingFrame.reset(CUIWindow::Create());
    if (!m_pkInfoFrame)
        m_pkInfoFrame.reset(CUIWindow::Create());
    if (m_pkHeadingFrame)
        m_pkHeadingFrame->SetRect(600.0f, 80.0f, 550.0f, 100.0f);
    if (m_pkInfoFrame)
        m_pkInfoFrame->SetRect(600.0f, 230.0f, 550.0f, 200.0f);
}

void CSaveDataWin32Manager::OpenLoadList()
{
    // The operation is set before BuildSlotList so ReadSlotHeader restores the list operation
    // after each read.
    SetSaveOperation(SAVE_OP_LOAD_LIST);
    BuildSlotList();
}

void CSaveDataWin32Manager::OpenSaveList()
{
    SetSaveOperation(SAVE_OP_SAVE_LIST);
    BuildSlotList();
}

void CSaveDataWin32Manager::OpenDeleteList()
{
    SetSaveOperation(SAVE_OP_DELETE_LIST);
    BuildSlotList();
}

int32_t CSaveDataWin32Manager::GetHighlightedSlot() const
{
    // During confirm operations this returns -1, so the info panel is hidden behind the yes/no
    // question.
    const int32_t iOperation = GetSaveOperation();
    if (iOperation != SAVE_OP_SAVE_LIST && iOperation != SAVE_OP_LOAD_LIST &&
        iOperation != SAVE_OP_DELETE_LIST)
        return -1;
    const CUIDialog* pkDialog = GetDialog(false);
    // The selection means a slot only in choice mode; once answered, Update changes the mode.
    if (!pkDialog || pkDialog->m_iMode != CUIDialog::MODE_CHOICES)
        return -1;
    const int32_t iSlot = pkDialog->m_iSelection;
    // A selection outside 0 to 98 returns -1.
    return iSlot >= 0 && iSlot < kSlotCount ? iSlot : -1;
}

int32_t CSaveDataWin32Manager::DrawSlotInfo(NiRenderer* pkRenderer)
{
    const int32_t iSlot = GetHighlightedSlot();
    CTextRenderer* pkText = GetTextRenderer();
    // Returns 1 on every path, including when there is nothing to draw.
    if (iSlot < 0 || !pkText)
        return 1;
    const int32_t iOperation = GetSaveOperation();
    const SlotEntry& kEntry = m_kSlots[static_cast<size_t>(iSlot)];

    pkText->PushState();
    // The heading text follows the operation; the delete list takes the last entry.
    const int iHeading = iOperation == SAVE_OP_SAVE_LIST   ? 10016
                         : iOperation == SAVE_OP_LOAD_LIST ? 10015
                                                           : 1125;
    if (m_pkHeadingFrame)
        m_pkHeadingFrame->Draw(pkRenderer);
    pkText->SetColor(255, 255, 255);
    pkText->SetScale(1.3f, 1.3f);
    pkText->SetAlignment(1);
    pkText->DrawText(875.0f, 107.0f, GetGameText(iHeading));
    pkText->SetScale(1.0f, 1.0f);
    if (m_pkInfoFrame)
        m_pkInfoFrame->Draw(pkRenderer);

    // Empty slots show only the empty-slot text; PopState before returning keeps the push and pop
    // balanced.
    if (!kEntry.ucValid)
    {
        pkText->SetAlignment(1);
        pkText->DrawText(875.0f, 310.0f, GetGameText(10017));
        pkText->PopState();
        return 1;
    }

    char16_t akDate[64] = {};
    char16_t akClock[64] = {};
    // Windows formats the saved time in the user's locale as a short date and a time without
    // seconds.
    win32::GetDateFormatW(win32::LOCALE_USER_DEFAULT, win32::DATE_SHORTDATE, &kEntry.kTime, nullptr,
                          akDate, 64);
    win32::GetTimeFormatW(win32::LOCALE_USER_DEFAULT, win32::TIME_NOSECONDS, &kEntry.kTime, nullptr,
                          akClock, 64);
    char16_t akWhen[160];
    FormatWideString(akWhen, 160, u"%s %s", {akDate, akClock});

    // Negative play times clamp to 0, then seconds split into hours, minutes and seconds: 3725
    // gives 1, 2 and 5.
    const int32_t iPlay = std::max(GetSavePayloadTotalPlayTime(kEntry.kPayload.data()), 0);
    char16_t akPlay[128];
    FormatWideString(akPlay, 128, GetGameText(2097), {iPlay / 3600, (iPlay / 60) % 60, iPlay % 60});

    const std::u16string kName = GetSavePayloadPlayerName(kEntry.kPayload.data());
    // Three rows 40 units apart; label and value share x 835 and differ only in alignment.
    const struct
    {
        float fY;
        int iLabel;
        std::u16string kValue;
    } akRows[] = {{270.0f, 10018, AsciiOnly(akWhen)}, {310.0f, 114, kName}, {350.0f, 149, akPlay}};
    for (const auto& kRow : akRows)
    {
        char16_t akLabel[128];
        FormatWideString(akLabel, 128, u"%s : ", {GetGameText(kRow.iLabel)});
        pkText->SetAlignment(2);
        pkText->DrawText(835.0f, kRow.fY, akLabel);
        pkText->SetAlignment(0);
        pkText->DrawText(835.0f, kRow.fY, kRow.kValue.c_str());
    }
    pkText->PopState();
    return 1;
}

bool CSaveDataWin32Manager::Update()
{
    // Returns true on every path.
    const int32_t iOperation = GetSaveOperation();
    CUIDialog* pkDialog = GetDialog(false);
    const bool bList = iOperation == SAVE_OP_SAVE_LIST || iOperation == SAVE_OP_LOAD_LIST ||
                       iOperation == SAVE_OP_DELETE_LIST;
    const bool bConfirm = iOperation == SAVE_OP_CONFIRM_LOAD ||
                          iOperation == SAVE_OP_CONFIRM_OVERWRITE ||
                          iOperation == SAVE_OP_CONFIRM_DELETE;
    // The frames animate only while a list is up, not during confirm questions.
    if (bList)
    {
        if (m_pkHeadingFrame)
            m_pkHeadingFrame->Update();
        if (m_pkInfoFrame)
            m_pkInfoFrame->Update();
    }
    // Nothing happens until the dialog reports an answer; export, options and idle operations
    // return here.
    if ((!bList && !bConfirm) || !pkDialog || pkDialog->m_iMode != CUIDialog::MODE_ANSWERED)
        return true;

    const int32_t iChoice = pkDialog->m_iSelection;
    // The mode is reset at once so the same answer is not handled again next frame.
    pkDialog->m_iMode = CUIDialog::MODE_IDLE;
    if (bList)
    {
        // Remembered for the confirm step, whose answer is only yes or no.
        m_iChosen = iChoice;
        // A choice outside the slots, such as a cancel, closes the list and clears the operation.
        if (iChoice < 0 || iChoice >= kSlotCount)
        {
            SetSaveOperation(SAVE_OP_IDLE);
            pkDialog->m_bOpen = false;
            pkDialog->SetState(CUIBase::STATE_OFF);
            return true;
        }
        const bool bValid = m_kSlots[static_cast<size_t>(iChoice)].ucValid != 0;
        // Loading or deleting an empty slot is refused; mode and selection are put back so the
        // list carries on.
        if (iOperation != SAVE_OP_SAVE_LIST && !bValid)
        {
            // Refused: the list stays open where it was.
            pkDialog->m_iMode = CUIDialog::MODE_CHOICES;
            pkDialog->m_iSelection = iChoice;
            pkDialog->m_bOpen = true;
            return true;
        }
        // Saving over an occupied slot asks first. Saving to an empty slot or loading a valid one
        // falls through to run at once.
        if (iOperation == SAVE_OP_SAVE_LIST && bValid)
        {
            SetSaveOperation(SAVE_OP_CONFIRM_OVERWRITE);
            pkDialog->OpenYesNo(GetGameText(487), 1, true, false, 0);
            pkDialog->SetState(CUIBase::STATE_ACTIVE);
            return true;
        }
        if (iOperation == SAVE_OP_DELETE_LIST)
        {
            SetSaveOperation(SAVE_OP_CONFIRM_DELETE);
            pkDialog->OpenYesNo(GetGameText(486), 1, true, false, 0);
            pkDialog->SetState(CUIBase::STATE_ACTIVE);
            return true;
        }
        // Set to done first; ExecuteSlotOperation replaces it with saved, loaded or failed where
        // it gets that far.
        SetSaveStatus(SAVE_STATUS_DONE);
        ExecuteSlotOperation(iChoice);
        return true;
    }

    // Choice 0 goes ahead; any other answer maps the confirm operation back to its list and
    // reopens it.
    if (iChoice != 0)
    {
        SetSaveOperation(iOperation == SAVE_OP_CONFIRM_LOAD        ? SAVE_OP_LOAD_LIST
                         : iOperation == SAVE_OP_CONFIRM_OVERWRITE ? SAVE_OP_SAVE_LIST
                                                                   : SAVE_OP_DELETE_LIST);
        BuildSlotList();
        return true;
    }
    SetSaveStatus(SAVE_STATUS_DONE);
    // Uses the slot remembered when the list answer arrived.
    ExecuteSlotOperation(m_iChosen);
    return true;
}

void CSaveDataWin32Manager::ExecuteSlotOperation(int32_t iSlot)
{
    if (iSlot < 0 || iSlot >= kSlotCount)
        return;
    GameStateRecord* pkRecord = GetGameStateRecord();
    const int32_t iOperation = GetSaveOperation();
    // Covers both a direct save to an empty slot and a confirmed overwrite.
    if (iOperation == SAVE_OP_SAVE_LIST || iOperation == SAVE_OP_CONFIRM_OVERWRITE)
    {
        char16_t akPath[kSlotPathCapacity];
        if (!pkRecord || !SlotPath(iSlot + 1, akPath))
        {
            SetSaveStatus(SAVE_STATUS_FAILED);
            SetSaveOperation(SAVE_OP_IDLE);
            return;
        }
        // The record is packed into the shared payload and a copy of it is written.
        pkRecord->PackSavePayload(m_kPayload.data());
        const std::vector<uint8_t> kFresh = m_kPayload;
        WriteSaveFile(akPath, kFresh.data(), static_cast<uint32_t>(kFresh.size()));
        // Only a write that did not fail records the slot as last used.
        if (GetSaveStatus() != SAVE_STATUS_FAILED)
        {
            SetSaveStatus(SAVE_STATUS_SAVED);
            SetLastSaveSlot(iSlot);
        }
    }
    else if (iOperation == SAVE_OP_LOAD_LIST || iOperation == SAVE_OP_CONFIRM_LOAD)
    {
        std::vector<uint8_t> kFresh;
        // ReadSlotInto reports a bad slot or path through the failed status checked below.
        ReadSlotInto(iSlot, kFresh);
        if (GetSaveStatus() != SAVE_STATUS_FAILED)
        {
            ApplyLoadedPayload(kFresh);
            SetSaveStatus(SAVE_STATUS_LOADED);
            SetLastSaveSlot(iSlot);
            // The settings are saved so LoadLastSlot can find this slot in a later session.
            if (vyConfigSys* pkSettings = SystemSettings())
                pkSettings->Save();
        }
    }
    else if (iOperation == SAVE_OP_DELETE_LIST || iOperation == SAVE_OP_CONFIRM_DELETE)
    {
        char16_t akPath[kSlotPathCapacity];
        // The delete's result is not checked; the status becomes done either way and the rebuilt
        // list shows the slot's current state.
        if (SlotPath(iSlot + 1, akPath))
            win32::DeleteFileW(akPath);
        SetSaveStatus(SAVE_STATUS_DONE);
        BuildSlotList();
        // Puts the operation back to the delete list from confirm-delete so the next answer is
        // handled as a list choice.
        SetSaveOperation(SAVE_OP_DELETE_LIST);
    }
}

void CSaveDataWin32Manager::LoadLastSlot()
{
    const int32_t iSlot = LastSaveSlot();
    // A slot of -1 or out of range fails without touching the operation; a success neither records
    // the slot nor saves settings.
    if (iSlot < 0 || iSlot >= kSlotCount)
    {
        SetSaveStatus(SAVE_STATUS_FAILED);
        return;
    }
    std::vector<uint8_t> kFresh;
    ReadSlotInto(iSlot, kFresh);
    if (GetSaveStatus() != SAVE_STATUS_FAILED)
    {
        ApplyLoadedPayload(kFresh);
        SetSaveStatus(SAVE_STATUS_LOADED);
    }
}

void CSaveDataWin32Manager::ResetStatus()
{
    SetSaveStatus(SAVE_STATUS_RESET);
}

void CSaveDataWin32Manager::ExportToPath(const char16_t* pkPath)
{
    // Export has its own operation and always ends idle.
    SetSaveOperation(SAVE_OP_EXPORT);
    GameStateRecord* pkRecord = GetGameStateRecord();
    // Only an existing file is overwritten.
    if (!pkRecord || !SaveFileExists(pkPath))
    {
        SetSaveOperation(SAVE_OP_IDLE);
        return;
    }
    // Packed the same way as a slot save, but the status is not changed on success.
    pkRecord->PackSavePayload(m_kPayload.data());
    const std::vector<uint8_t> kFresh = m_kPayload;
    WriteSaveFile(pkPath, kFresh.data(), static_cast<uint32_t>(kFresh.size()));
    SetSaveOperation(SAVE_OP_IDLE);
}

GameStateRecord* CSaveDataWin32Manager::BeginOptionsFile(int32_t iOperation, std::u16string& kPath)
{
    // The caller's operation is set first so the failure path can reset it to idle.
    SetSaveOperation(iOperation);
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord || !OptionsPath(kPath))
    {
        SetSaveStatus(SAVE_STATUS_FAILED);
        SetSaveOperation(SAVE_OP_IDLE);
        return nullptr;
    }
    return pkRecord;
}

void CSaveDataWin32Manager::SaveOptions()
{
    std::u16string kPath;
    GameStateRecord* pkRecord = BeginOptionsFile(SAVE_OP_WRITE_OPTIONS, kPath);
    if (!pkRecord)
        return;
    // GetOptions fills the shared option buffer and a copy of it is written.
    pkRecord->GetOptions(m_kOptions.data());
    const std::vector<uint8_t> kFresh = m_kOptions;
    WriteSaveFile(kPath.c_str(), kFresh.data(), static_cast<uint32_t>(kFresh.size()));
    SetSaveOperation(SAVE_OP_IDLE);
}

void CSaveDataWin32Manager::LoadOptions()
{
    std::u16string kPath;
    GameStateRecord* pkRecord = BeginOptionsFile(SAVE_OP_READ_OPTIONS, kPath);
    if (!pkRecord)
        return;
    // Read into a temporary so a failed read leaves the current options untouched.
    std::vector<uint8_t> kFresh(gsr::kOptionBytes);
    ReadSaveFile(kPath.c_str(), kFresh.data(), static_cast<uint32_t>(kFresh.size()), nullptr);
    if (GetSaveStatus() != SAVE_STATUS_FAILED)
    {
        m_kOptions = kFresh;
        pkRecord->SetOptions(m_kOptions.data());
    }
    SetSaveOperation(SAVE_OP_IDLE);
}

void CSaveDataWin32Manager::ProbeSlotFiles()
{
    SetSaveStatus(SAVE_STATUS_PROBING);
    // File numbers here are 1-based; the loop stops at the first file that exists.
    for (int32_t iSlot = 1; iSlot <= kSlotCount; ++iSlot)
    {
        char16_t akPath[kSlotPathCapacity];
        if (SlotPath(iSlot, akPath) && SaveFileExists(akPath))
        {
            SetSaveOperation(SAVE_OP_IDLE);
            SetSaveStatus(SAVE_STATUS_FOUND);
            return;
        }
    }
}

CSaveDataWin32Manager* GetSaveDataManager()
{
    // Created on first use, so callers never get null.
    if (!s_pkSaveDataManager)
        CreateSaveDataManager();
    return s_pkSaveDataManager.get();
}

void CreateSaveDataManager()
{
    // Does nothing when the manager already exists.
    if (!s_pkSaveDataManager)
        s_pkSaveDataManager = std::make_unique<CSaveDataWin32Manager>();
}

void DestroySaveDataManager()
{
    // A later GetSaveDataManager makes a fresh manager with empty slot entries.
    s_pkSaveDataManager.reset();
}

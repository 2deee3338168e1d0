#pragma once
// The save-data manager: writes and reads the game-state record to and from
// 99 numbered slot files in the save folder, the option bytes to and from
// "System.dat", exports a save to a given file, and drives the slot list
// that the save, load and delete screens show (the list dialog, two
// information frames and the confirmation questions). All file work is
// synchronous; progress is published in the operation and status words
// (app/gamedata/SaveFile.h) that the screens poll.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/gamedata/SaveFile.h"

class CUIDialog;
class GameStateRecord;
class CUIWindow;
class NiRenderer;

class CSaveDataManager
{
public:
    CSaveDataManager();
    virtual ~CSaveDataManager();
    CSaveDataManager(const CSaveDataManager&) = delete;
    CSaveDataManager& operator=(const CSaveDataManager&) = delete;

    virtual bool Update() = 0;
    virtual int32_t DrawSlotInfo(NiRenderer* pkRenderer) = 0;
    virtual void OpenLoadList() = 0;
    virtual void OpenSaveList() = 0;
    virtual void LoadLastSlot() = 0;
    virtual void ResetStatus() = 0;
    virtual void ExportToPath(const char16_t* pkPath) = 0;
    virtual void LoadOptions() = 0;
    virtual void SaveOptions() = 0;
    virtual void OpenDeleteList() = 0;
    virtual void ProbeSlotFiles() = 0;
    virtual void ProbeSlotFilesAgain() = 0;

    // The buffers shared by every operation: the payload of a slot and the
    // option bytes.
    uint8_t* GetPayloadBuffer() { return m_kPayload.data(); }
    uint8_t* GetOptionsBuffer() { return m_kOptions.data(); }

protected:
    std::vector<uint8_t> m_kPayload;
    std::vector<uint8_t> m_kOptions;
};

class CSaveDataWin32Manager : public CSaveDataManager
{
public:
    static constexpr int32_t kSlotCount = 99;
    static constexpr int32_t kListScreenId = 42;

    struct SlotEntry
    {
        uint32_t uiIndex = 0;
        uint8_t ucValid = 0;
        win32::SYSTEMTIME kTime{};
        std::vector<uint8_t> kPayload; // the whole payload as read
    };

    CSaveDataWin32Manager();
    ~CSaveDataWin32Manager() override;

    bool Update() override;
    int32_t DrawSlotInfo(NiRenderer* pkRenderer) override;
    void OpenLoadList() override;
    void OpenSaveList() override;
    void LoadLastSlot() override;
    void ResetStatus() override;
    void ExportToPath(const char16_t* pkPath) override;
    void LoadOptions() override;
    void SaveOptions() override;
    void OpenDeleteList() override;
    // Looks for any slot file 1-99; status 18 when one exists, else 19.
    void ProbeSlotFiles() override;
    void ProbeSlotFilesAgain() override { ProbeSlotFiles(); }

    void ReadSlotHeader(int32_t iSlot);
    void BuildSlotList();
    void ExecuteSlotOperation(int32_t iSlot);

    const SlotEntry& GetSlot(int32_t iSlot) const { return m_kSlots[static_cast<size_t>(iSlot)]; }
    int32_t GetChosenIndex() const { return m_iChosen; }
    // The slot under the list's cursor, -1 when no list is shown.
    int32_t GetHighlightedSlot() const;

    // The dialog to drive in place of the UI manager's screen 42 (tools and
    // tests); null goes back to the UI manager's.
    void UseDialog(CUIDialog* pkDialog) { m_pkDialogOverride = pkDialog; }

private:
    bool SlotPath(int32_t iSlotNumber, char16_t* pkPath) const;
    bool OptionsPath(std::u16string& kPath) const;
    // Sets the operation and finds the record and the options file's path;
    // null (status 8, operation 0) when either is missing.
    GameStateRecord* BeginOptionsFile(int32_t iOperation, std::u16string& kPath);
    bool ReadSlotInto(int32_t iSlot, std::vector<uint8_t>& kBuffer);
    void ApplyLoadedPayload(const std::vector<uint8_t>& kBuffer);
    CUIDialog* GetDialog(bool bCreate) const;

    std::unique_ptr<CUIWindow> m_pkHeadingFrame;
    std::unique_ptr<CUIWindow> m_pkInfoFrame;
    std::vector<SlotEntry> m_kSlots;
    int32_t m_iChosen = -1;
    CUIDialog* m_pkDialogOverride = nullptr;
};

// The one manager, made on first use; destroyed by the game task.
CSaveDataWin32Manager* GetSaveDataManager();
void CreateSaveDataManager();
void DestroySaveDataManager();

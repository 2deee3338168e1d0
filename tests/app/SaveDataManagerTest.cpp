/*
 * Drives the Win32 save manager through its save, load, delete, probe, options and export paths
 * against a per-test temporary folder set as the documents folder. The manager opens lists and
 * yes/no questions on FakeListDialog; the test picks a row with Answer and then calls Update. Each
 * Update handles one answer, moving the global save operation between list, question and idle and
 * setting the global save status. Slot files and the options file are then checked on disk, and
 * the GameStateRecord shows what was saved or loaded.
 */
#include "app/SaveDataManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "sdk/crt/u16.h"
#include "sdk/win32/win32_shell.h"
#include "ui/framework/UIDialog.h"

namespace
{
namespace fs = std::filesystem;

// The list dialog as the save screens see it: it records what was opened
// and answers what the test tells it.
class FakeListDialog : public CUIDialog
{
public:
    // Keeps the choices, starting row and position the manager passed and marks the list open in
    // choice mode so the tests can check them; listOpens counts the openings.
    void OpenWithChoices(const std::vector<std::u16string>& kChoices, const char16_t*, int32_t,
                         bool, int32_t iInitialRow, float fX, float fY) override
    {
        choices = kChoices;
        m_iMode = MODE_CHOICES;
        m_iSelection = iInitialRow;
        m_bOpen = true;
        offsetX = fX;
        offsetY = fY;
        ++listOpens;
    }
    void OpenYesNo(const char16_t* pkMessage, int32_t, bool, bool, int32_t) override
    {
        // The question text is kept and the selection reset to 0, which the tests use as "yes"; 1
        // is "no".
        question = pkMessage;
        m_iMode = MODE_YES_NO;
        m_iSelection = 0;
        ++questions;
    }
    void Update() override {}
    bool Draw(NiRenderer*) override { return true; }
    // Never reports finished, so a decision reaches the manager only through Answer.
    bool IsFinished() override { return false; }

    // Sets the picked row, -1 for a cancel, and marks the dialog answered for the next Update.
    void Answer(int32_t iSelection)
    {
        m_iSelection = iSelection;
        m_iMode = MODE_ANSWERED;
    }

    std::vector<std::u16string> choices;
    std::u16string question;
    float offsetX = 0, offsetY = 0;
    int listOpens = 0;
    int questions = 0;
};

class SaveDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per process and test: other programs run these tests at the same time.
        documents = fs::temp_directory_path() /
                    ("save_manager_" + std::to_string(::getpid()) + "_" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Empties any folder left with the same name, so each test starts with no slot or options
        // files.
        fs::remove_all(documents);
        fs::create_directories(documents);
        // The documents folder is redirected before the record and manager are created, and the
        // manager is given the dialog before any list is opened.
        win32::test::SetDocumentsFolder(documents.string());
        saveFolder = documents / "My Games" / "Brimwether Ltd" / "Morvane 3";
        CreateGameStateRecord();
        record = GetGameStateRecord();
        CreateSaveDataManager();
        manager = GetSaveDataManager();
        manager->UseDialog(&dialog);
        // Save operation and status are global, so they are reset here rather than kept from the
        // previous test.
        SetSaveOperation(SAVE_OP_IDLE);
        SetSaveStatus(0);
    }
    void TearDown() override
    {
        DestroySaveDataManager();
        DestroyGameStateRecord();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(documents, ignored);
    }
    fs::path SlotFile(int number) const
    {
        char name[32];
        // Files are numbered from 1 and zero-padded to two digits, so list row 4 is file number 5
        // and row 57 is file 58.
        std::snprintf(name, sizeof(name), "Morvane3_%02d.SAV", number);
        return saveFolder / name;
    }
    // Saves the record with a given name to a slot through the save list.
    void SaveTo(int slot, const std::u16string& name)
    {
        record->SetPlayerName(name);
        manager->OpenSaveList();
        dialog.Answer(slot);
        manager->Update();
        if (GetSaveOperation() == SAVE_OP_CONFIRM_OVERWRITE)
        {
            dialog.Answer(0);
            manager->Update();
        }
    }

    fs::path documents;
    fs::path saveFolder;
    GameStateRecord* record = nullptr;
    CSaveDataWin32Manager* manager = nullptr;
    FakeListDialog dialog;
};
} // namespace

TEST_F(SaveDataManagerTest, SaveListWritesAnEmptySlotAndAsksBeforeOverwriting)
{
    manager->OpenSaveList();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_SAVE_LIST);
    // 99 rows with numbers padded to two characters, so row 0 reads "Save  1" with two spaces.
    ASSERT_EQ(dialog.choices.size(), 99u);
    EXPECT_EQ(dialog.choices[0], u"Save  1");
    EXPECT_EQ(dialog.choices[98], u"Save 99");
    EXPECT_EQ(dialog.m_iSelection, 0) << "no last slot: the cursor at the top";
    EXPECT_EQ(dialog.offsetX, -300.0f);
    EXPECT_EQ(manager->GetHighlightedSlot(), 0);

    manager->Update(); // no decision yet
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_SAVE_LIST);

    record->SetPlayerName(u"Aki");
    dialog.Answer(4);
    // An empty row is written at once: status saved, operation idle, and row 4 becomes file 5 of
    // 366284 bytes.
    manager->Update();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_SAVED);
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    EXPECT_EQ(fs::file_size(SlotFile(5)), 366284u);
    EXPECT_EQ(dialog.questions, 0) << "an empty slot is saved without a question";

    // A valid slot asks; "no" reopens the same list, "yes" overwrites.
    manager->OpenSaveList();
    EXPECT_EQ(manager->GetSlot(4).ucValid, 1);
    // Reopening the list rereads the slots, so row 4 is valid and its payload holds the saved
    // name.
    EXPECT_EQ(GetSavePayloadPlayerName(manager->GetSlot(4).kPayload.data()), u"Aki");
    dialog.Answer(4);
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_CONFIRM_OVERWRITE);
    EXPECT_EQ(dialog.questions, 1);
    // "No" returns to the same list in choice mode without writing.
    dialog.Answer(1);
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_SAVE_LIST);
    EXPECT_EQ(dialog.m_iMode, CUIDialog::MODE_CHOICES);

    record->SetPlayerName(u"Ren");
    dialog.Answer(4);
    manager->Update();
    // This time "yes" overwrites row 4, and the load list then shows "Ren" in place of "Aki".
    dialog.Answer(0);
    manager->Update();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_SAVED);
    manager->OpenLoadList();
    EXPECT_EQ(GetSavePayloadPlayerName(manager->GetSlot(4).kPayload.data()), u"Ren");

    // Cancelling closes the list.
    dialog.Answer(-1);
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
}

TEST_F(SaveDataManagerTest, LoadListLoadsValidSlotsOnlyAndKeepsTheRecordOnFailure)
{
    // Both name and play time are saved and then changed, so a load must restore both.
    record->SetTotalPlayTime(3723);
    SaveTo(2, u"First");
    record->SetPlayerName(u"Changed");
    record->SetTotalPlayTime(0);

    manager->OpenLoadList();
    dialog.Answer(7); // empty: refused, the list stays
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_LOAD_LIST);
    EXPECT_EQ(dialog.m_iMode, CUIDialog::MODE_CHOICES);
    EXPECT_EQ(record->GetPlayerName(), u"Changed");

    dialog.Answer(2);
    // A valid row loads, closing the list and copying the saved name and the play time of 3723
    // back into the record.
    manager->Update();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_LOADED);
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    EXPECT_EQ(record->GetPlayerName(), u"First");
    EXPECT_EQ(record->GetTotalPlayTime(), 3723);

    // A corrupted slot shows as invalid and cannot be loaded.
    {
        // Opened for read and write without truncation, so only the byte at offset 1000 of file 3,
        // row 2's file, changes; the next listing marks row 2 invalid.
        std::fstream f(SlotFile(3), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1000);
        f.put('\x5A');
    }
    record->SetPlayerName(u"Kept");
    manager->OpenLoadList();
    EXPECT_EQ(manager->GetSlot(2).ucValid, 0);
    // Picking the invalid row leaves the record untouched and the list open.
    dialog.Answer(2);
    manager->Update();
    EXPECT_EQ(record->GetPlayerName(), u"Kept");
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_LOAD_LIST);

    // Without a remembered slot, loading the last slot fails.
    manager->LoadLastSlot();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_FAILED);
}

TEST_F(SaveDataManagerTest, DeleteAsksAndKeepsTheListOpen)
{
    // Row 0 is file number 1.
    SaveTo(0, u"Gone");
    manager->OpenDeleteList();
    dialog.Answer(1); // empty: refused
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_DELETE_LIST);
    dialog.Answer(0);
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_CONFIRM_DELETE);
    // "No" keeps the file and returns to the delete list.
    dialog.Answer(1); // no
    manager->Update();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_DELETE_LIST);
    EXPECT_TRUE(fs::exists(SlotFile(1)));
    dialog.Answer(0);
    manager->Update();
    // "Yes" removes the file, keeps the list open and lists row 0 as invalid.
    dialog.Answer(0); // yes
    manager->Update();
    EXPECT_FALSE(fs::exists(SlotFile(1)));
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_DELETE_LIST);
    EXPECT_EQ(manager->GetSlot(0).ucValid, 0);
}

TEST_F(SaveDataManagerTest, ProbeLooksAtEverySlot)
{
    manager->ProbeSlotFiles();
    // With no slot files yet, the first probe leaves the status at PROBING.
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_PROBING);
    SaveTo(57, u"Late");
    // Clearing the status makes FOUND come from the second probe alone; row 57's file is numbered
    // 58.
    SetSaveStatus(0);
    manager->ProbeSlotFilesAgain();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_FOUND) << "slot 58 counts";
}

TEST_F(SaveDataManagerTest, OptionsFileAndExport)
{
    record->SetOptionByte(29, 2);
    manager->SaveOptions();
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    // Options go to their own file of 132 bytes, and a load brings option 29 back from 0 to 2.
    EXPECT_EQ(fs::file_size(saveFolder / "System.dat"), 132u);
    record->SetOptionByte(29, 0);
    manager->LoadOptions();
    EXPECT_EQ(record->GetOption(29), 2);

    fs::remove(saveFolder / "System.dat");
    record->SetOptionByte(29, 1);
    // With the file gone the load fails and leaves option 29 at 1.
    manager->LoadOptions();
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_FAILED);
    EXPECT_EQ(record->GetOption(29), 1) << "a missing file keeps the options";

    // Export overwrites an existing file only.
    const fs::path target = documents / "export.sav";
    // ExportToPath takes UTF-16, so the path is converted.
    const std::u16string targetName = crt::Utf8ToU16(target.string());
    manager->ExportToPath(targetName.c_str());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    std::ofstream(target) << "old";
    manager->ExportToPath(targetName.c_str());
    // Once a file exists at the path it is replaced by a save image the size of a slot file.
    EXPECT_EQ(fs::file_size(target), 366284u);
}

TEST(SaveDataPayload, NameIsBoundedWhateverThePayloadHolds)
{
    // Every byte is nonzero with no terminator, yet the name read back is capped at 16 characters.
    std::vector<uint8_t> payload(gsr::kSavePayloadSize, 0x41); // no terminator anywhere
    EXPECT_EQ(GetSavePayloadPlayerName(payload.data()).size(), 16u);
}

#pragma once
// The game's one modal dialog (screen 42): a message with a list of choices
// or a yes/no pair. An owner fetches it from the UI manager, opens it,
// writes state 2 and polls the mode: 4 means answered, with the chosen row
// in the selection (-1 when the player cancelled a list, 1 when a yes/no
// question was cancelled). The owner then writes mode 0. While the mode is
// 1 the selection is the row under the cursor.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/UIBase.h"

class CUIDialog : public CUIBase
{
public:
    static constexpr int32_t kScreenId = 42;
    enum Mode : int32_t
    {
        MODE_IDLE = 0,
        MODE_CHOICES = 1,
        MODE_NUMBER = 2,
        MODE_YES_NO = 3,
        MODE_ANSWERED = 4,
    };

    // Alignment 0 left, 1 centre, 2 right; offsets move the box from the
    // middle of the screen, in pixels.
    virtual void OpenWithChoices(const std::vector<std::u16string>& kChoices,
                                 const char16_t* pkMessage, int32_t iAlignment, bool bKeepDim,
                                 int32_t iInitialRow, float fOffsetX, float fOffsetY) = 0;
    // The choices are game texts 6 and 7 with the text-set flag, else 15 and 16.
    virtual void OpenYesNo(const char16_t* pkMessage, int32_t iAlignment, bool bTextSet,
                           bool bKeepDim, int32_t iInitialRow) = 0;

    int32_t GetScreenId() const override { return kScreenId; }

    // Polled and written by the owner.
    int32_t m_iMode = MODE_IDLE;
    int32_t m_iSelection = 0;
    bool m_bOpen = false;
};

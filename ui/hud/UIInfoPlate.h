#pragma once
// The message plate (screen 11).
#include "ui/framework/UIManager.h"

class CUIInfoPlate : public CUIBase
{
public:
    static constexpr int kScreenId = 11;

    // Shows a message of a kind; a time limit of -1 keeps it until replaced.
    virtual void ShowMessage(const char16_t* pkText, int iKind, int iTimeLimit) = 0;
};

#pragma once
// The message plate (screen 11).
#include "ui/framework/UIManager.h"

class CUIInfoPlate : public CUIBase
{
public:
    static constexpr int kScreenId = 11;

    // Shows a message of a kind; a time limit of -1 keeps it until replaced.
    virtual void ShowMessage(const char16_t* pkText, int iKind, int iTimeLimit) = 0;

    // The plate's passes until the HUD builds them.
    void Update() override {}
    bool Draw(NiRenderer*) override { return true; }
    bool IsFinished() override { return false; }
    int32_t GetScreenId() const override { return kScreenId; }
};

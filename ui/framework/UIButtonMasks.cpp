/*
 * Keeps the confirm and cancel masks in file-scope globals; the setter replaces both together and
 * the getters read them.
 */
#include "ui/framework/UIButtonMasks.h"

namespace
{
uint32_t g_uiConfirmMask = 0x200;
uint32_t g_uiCancelMask = 0x800;
} // namespace

uint32_t GetUIConfirmButtonMask()
{
    return g_uiConfirmMask;
}

uint32_t GetUICancelButtonMask()
{
    return g_uiCancelMask;
}

void SetUIButtonMasks(uint32_t uiConfirm, uint32_t uiCancel)
{
    g_uiConfirmMask = uiConfirm;
    g_uiCancelMask = uiCancel;
}

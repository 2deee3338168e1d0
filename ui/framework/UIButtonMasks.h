#pragma once
// The buttons the UI takes as confirm and cancel: two masks over the input
// layer's button word (0x200 and 0x800 until the input starts, when the
// game system adds the right mouse button to cancel).
#include <cstdint>

uint32_t GetUIConfirmButtonMask();
uint32_t GetUICancelButtonMask();
void SetUIButtonMasks(uint32_t uiConfirm, uint32_t uiCancel);

/*
 * Defines NiRefObject's shared atomic object counter, starting at zero.
 */
#include "engine/core/NiRefObject.h"

std::atomic<uint32_t> NiRefObject::ms_uiObjects{0};

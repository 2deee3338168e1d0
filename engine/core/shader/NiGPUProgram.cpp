/*
 * Registers the root run-time type information for GPU programs.
 */
#include "engine/core/shader/NiGPUProgram.h"

NiImplementRootRTTI(NiGPUProgram);

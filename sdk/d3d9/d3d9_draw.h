#pragma once
// Direct3D 9 stand-in: which mode the devices run in, and what tests read of
// the drawing back end.
//
// A device either keeps state only, or also draws through Vulkan (on any
// Vulkan device; CI uses the CPU driver).  The choice, for devices made from
// then on: test::SetMode, else the environment variable VY_D3D9_MODE
// ("state", "vulkan"; unset: Vulkan where a device exists).  The first device
// logs one line saying which mode runs.  Frames: with VY_FRAME_DIR set,
// Present writes every frame (every VY_FRAME_EVERY-th) there as
// "frame_NNNNNN.png".  VY_VULKAN_VALIDATION=1 turns the validation layer on;
// VY_VULKAN_SHADER_LOG=1 prints the text of every generated shader.
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::test
{

enum class Mode
{
    Default, // as the environment says
    StateOnly,
    Vulkan,
};
void SetMode(Mode mode);
// Whether the device draws (false: state only).
bool Draws(IDirect3DDevice9* device);
// True when a Vulkan device can be had (starts Vulkan when it has not yet).
bool VulkanAvailable();
// Turns the validation layer on for the Vulkan start that follows (call it
// before the first drawing device).
void RequestValidation(bool on);
// The validation layer's messages since the last call (and clears them).
std::vector<std::string> TakeValidationMessages();
// Ends Vulkan when no device draws any more: every object must be gone by
// then, or the layer reports it (a message).  The next drawing device starts
// it again.
void ShutDownVulkan();

struct DrawStats
{
    uint64_t draws = 0;
    uint64_t pipelinesCreated = 0;
    uint64_t descriptorSetsCreated = 0;
    uint64_t shadersCreated = 0;
    // Resource bytes sent to the GPU (vertices, indices, texels), and the
    // constant bytes of the draws apart.
    uint64_t bytesUploaded = 0;
    uint64_t constantBytes = 0;
    // Draws refused because their programs are not translated.
    uint64_t drawsRefused = 0;
};
DrawStats Stats();
void ResetStats();

} // namespace d3d9::test

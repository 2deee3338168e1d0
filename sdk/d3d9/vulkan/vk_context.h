#pragma once
// The process-wide Vulkan instance and device the drawing back ends share.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include <vulkan/vulkan.h>

#include "sdk/d3d9/d3d9_draw.h"

namespace d3d9::vk
{

struct Context
{
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceFeatures features{};
    bool customBorderColor = false;
    VkFormat depthStencilFormat = VK_FORMAT_UNDEFINED;
    std::string name;

    // A memory type for the bits with the properties; UINT32_MAX for none.
    uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags flags) const;
    bool Supports(VkFormat format, VkFormatFeatureFlags features, bool optimal = true) const;
};

// The shared context, started on first use; null (with the reason in
// `why`) when no Vulkan device can be had.  Each drawing back end holds it.
Context* AcquireContext(std::string* why);
void ReleaseContext();

// Counters of all back ends.
struct Counters
{
    std::atomic<uint64_t> draws{0}, pipelines{0}, descriptorSets{0}, shaders{0}, bytes{0},
        constantBytes{0}, refused{0};
};
Counters& Stats();

// Fails hard on an unexpected Vulkan error: the back end cannot go on.
void Check(VkResult result, const char* what);

} // namespace d3d9::vk

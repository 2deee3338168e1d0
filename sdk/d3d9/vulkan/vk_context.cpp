/*
 * Creates one Vulkan instance and device for the whole process and shares it through
 * AcquireContext and ReleaseContext. The first acquire runs Start under the shared lock. Start
 * takes the validation choice from RequestValidation or an environment variable, picks the first
 * Vulkan 1.1 device with a graphics queue family, enables a few features and custom border colours
 * when usable, and chooses a depth-stencil format. A failed start is remembered with its reason
 * until ShutDownVulkan clears it, and ShutDownVulkan destroys the device only once no users
 * remain. Validation warnings and errors are printed and kept in a list that
 * TakeValidationMessages drains.
 */
#include "sdk/d3d9/vulkan/vk_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The driver keeps a few allocations of its own past its unloading; they are
// not this program's to free, so the leak check looks away while it loads
// and unloads.
struct DriverAllocations
{
    // Leak checking is off for as long as one of these objects lives, so each use is a scoped
    // local around driver calls.
    DriverAllocations() { __lsan_disable(); }
    ~DriverAllocations() { __lsan_enable(); }
};
#else
// Without the address sanitizer the guard is an empty type, so the same scoped declarations still
// compile and do nothing.
struct DriverAllocations
{
};
#endif

namespace d3d9::vk
{
namespace
{

// The lock guards context, users, the validation choice, failed and why, while messageLock guards
// only messages. The callback can fire inside Start while a caller already holds lock, so taking
// lock there would deadlock.
struct Shared
{
    std::mutex lock;
    Context* context = nullptr;
    // Counts successful AcquireContext calls not yet matched by ReleaseContext, and ShutDownVulkan
    // destroys the context only at zero.
    int users = 0;
    bool validation = false;
    // Once set by RequestValidation, validation overrides the environment variable at the next
    // start.
    bool validationAsked = false;
    // Latches a failed Start so that later acquires return why at once without retrying.
    bool failed = false;
    std::string why;
    std::mutex messageLock;
    std::vector<std::string> messages;
};

Shared& Global()
{
    // The object is never deleted, so it stays usable while other static objects are being
    // destroyed.
    static Shared* shared = new Shared;
    return *shared;
}

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                         VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    // The messenger is created with warning and error severities only, so this is a second filter.
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        return VK_FALSE;
    // pMessage may be absent, in which case a placeholder still records that a message came.
    const std::string text = data && data->pMessage ? data->pMessage : "(no text)";
    std::fprintf(stderr, "vulkan validation: %s\n", text.c_str());
    Shared& g = Global();
    std::lock_guard<std::mutex> hold(g.messageLock);
    g.messages.push_back(text);
    // Returning VK_FALSE lets the Vulkan call that raised the message carry on as normal.
    return VK_FALSE;
}

bool HasLayer(const char* name)
{
    // Vulkan's two-call pattern: the first call gets the count and the second fills an array of
    // that size.
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& l : layers)
        if (std::strcmp(l.layerName, name) == 0)
            return true;
    return false;
}

bool HasDeviceExtension(VkPhysicalDevice device, const char* name)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
    for (const VkExtensionProperties& e : list)
        if (std::strcmp(e.extensionName, name) == 0)
            return true;
    return false;
}

// Accepts the partly built contexts from Start's failure paths as well as complete ones.
void Destroy(Context* c)
{
    DriverAllocations driver;
    if (c->device)
    {
        // Lets all queued GPU work finish before the device is freed.
        vkDeviceWaitIdle(c->device);
        vkDestroyDevice(c->device, nullptr);
    }
    // The instance (and its messenger) stay for the rest of the process:
    // destroying it unloads the driver, whose few allocations of its own
    // would then read as leaks of this program.
    if (c->instance && !c->device)
        vkDestroyInstance(c->instance, nullptr);
    // The Context object is deleted even when its instance is kept.
    delete c;
}

// Each failure writes a reason to why, frees what was built through Destroy and returns null.
Context* Start(bool validation, std::string* why)
{
    DriverAllocations driver;
    auto* c = new Context;
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Direct3D 9 stand-in";
    app.apiVersion = VK_API_VERSION_1_1;
    std::vector<const char*> layers, extensions;
    const char* kLayer = "VK_LAYER_KHRONOS_validation";
    if (validation)
    {
        // A missing layer fails the start instead of running silently without validation.
        if (!HasLayer(kLayer))
        {
            *why = "the validation layer was asked for and is not installed";
            Destroy(c);
            return nullptr;
        }
        layers.push_back(kLayer);
        // The messenger created below needs this instance extension, so it is requested only
        // together with the layer.
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledLayerCount = uint32_t(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (vkCreateInstance(&info, nullptr, &c->instance) != VK_SUCCESS)
    {
        *why = "no Vulkan loader or driver";
        // Reset so that Destroy does not act on whatever the failed call left in the handle.
        c->instance = VK_NULL_HANDLE;
        Destroy(c);
        return nullptr;
    }
    if (validation)
    {
        VkDebugUtilsMessengerCreateInfoEXT m{
            VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        m.pfnUserCallback = OnMessage;
        // The loader does not export this extension function directly, so it is fetched from the
        // instance. If it is absent, no messenger exists and no messages are collected.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(c->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create)
            create(c->instance, &m, nullptr, &c->messenger);
    }
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(c->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(c->instance, &count, devices.data());
    // Takes the first device, in enumeration order, that reports Vulkan 1.1 and has a graphics
    // queue family, and within it the lowest-numbered such family.
    for (VkPhysicalDevice d : devices)
    {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.apiVersion < VK_API_VERSION_1_1)
            continue;
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &families, nullptr);
        std::vector<VkQueueFamilyProperties> list(families);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &families, list.data());
        for (uint32_t f = 0; f < families; ++f)
            if (list[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            {
                c->physical = d;
                c->queueFamily = f;
                // This leaves only the family loop, and the check below then ends the device loop.
                break;
            }
        if (c->physical)
            break;
    }
    if (!c->physical)
    {
        *why = "no Vulkan 1.1 device with graphics";
        Destroy(c);
        return nullptr;
    }
    vkGetPhysicalDeviceProperties(c->physical, &c->properties);
    vkGetPhysicalDeviceMemoryProperties(c->physical, &c->memory);
    VkPhysicalDeviceFeatures offered;
    vkGetPhysicalDeviceFeatures(c->physical, &offered);
    c->name = c->properties.deviceName;
    // Only what the Direct3D 9 rules need.
    c->features.fillModeNonSolid = offered.fillModeNonSolid;
    c->features.largePoints = offered.largePoints;
    c->features.shaderClipDistance = offered.shaderClipDistance;
    c->features.samplerAnisotropy = offered.samplerAnisotropy;
    c->features.independentBlend = offered.independentBlend;
    std::vector<const char*> deviceExtensions;
    VkPhysicalDeviceCustomBorderColorFeaturesEXT border{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
    // Queries the extension's features only when the device lists it, because chaining an unknown
    // structure would be invalid.
    if (HasDeviceExtension(c->physical, VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME))
    {
        VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        query.pNext = &border;
        vkGetPhysicalDeviceFeatures2(c->physical, &query);
        // A sampler serves textures of any format: only a border colour that
        // needs none will do.
        c->customBorderColor = border.customBorderColors && border.customBorderColorWithoutFormat;
        if (c->customBorderColor)
            deviceExtensions.push_back(VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME);
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = c->queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo d{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The same structure the query filled is chained here, so exactly the reported features are
    // enabled.
    d.pNext = c->customBorderColor ? &border : nullptr;
    d.queueCreateInfoCount = 1;
    d.pQueueCreateInfos = &queue;
    d.pEnabledFeatures = &c->features;
    d.enabledExtensionCount = uint32_t(deviceExtensions.size());
    d.ppEnabledExtensionNames = deviceExtensions.data();
    if (vkCreateDevice(c->physical, &d, nullptr, &c->device) != VK_SUCCESS)
    {
        *why = "the Vulkan device could not be created";
        c->device = VK_NULL_HANDLE;
        Destroy(c);
        return nullptr;
    }
    vkGetDeviceQueue(c->device, c->queueFamily, 0, &c->queue);
    const VkFormatFeatureFlags depth = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // D24S8 is chosen when Supports reports depth-stencil attachment use for it; otherwise D32
    // float with S8 is used unchecked.
    c->depthStencilFormat = c->Supports(VK_FORMAT_D24_UNORM_S8_UINT, depth)
                                ? VK_FORMAT_D24_UNORM_S8_UINT
                                : VK_FORMAT_D32_SFLOAT_S8_UINT;
    return c;
}

} // namespace

// Returns the lowest index whose bit is set in bits and whose property flags contain every flag
// asked for, or UINT32_MAX if none matches. For example, bits 0b0110 where only type 2 has the
// flags gives 2.
uint32_t Context::MemoryType(uint32_t bits, VkMemoryPropertyFlags flags) const
{
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
            return i;
    return UINT32_MAX;
}

// optimal selects optimal-tiling features, otherwise buffer features. Every wanted bit must be
// present, so an empty wanted returns true.
bool Context::Supports(VkFormat format, VkFormatFeatureFlags wanted, bool optimal) const
{
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physical, format, &p);
    const VkFormatFeatureFlags have = optimal ? p.optimalTilingFeatures : p.bufferFeatures;
    return (have & wanted) == wanted;
}

Context* AcquireContext(std::string* why)
{
    Shared& g = Global();
    std::lock_guard<std::mutex> hold(g.lock);
    // Start is skipped both when a context is live and when a failure is remembered.
    if (!g.context && !g.failed)
    {
        const char* env = std::getenv("VY_VULKAN_VALIDATION");
        // An explicit RequestValidation wins. Otherwise a non-empty value other than "0" turns
        // validation on.
        const bool validation =
            g.validationAsked ? g.validation : (env && std::strcmp(env, "0") != 0 && *env);
        // Start runs while lock is held, so a concurrent acquire waits for it instead of creating
        // a second device.
        g.context = Start(validation, &g.why);
        g.failed = !g.context;
    }
    if (!g.context)
    {
        *why = g.why;
        return nullptr;
    }
    ++g.users;
    return g.context;
}

void ReleaseContext()
{
    Shared& g = Global();
    std::lock_guard<std::mutex> hold(g.lock);
    // Only the count drops here, and the context stays alive until ShutDownVulkan finds zero
    // users.
    --g.users;
}

Counters& Stats()
{
    // Never deleted, for the same reason as Global.
    static Counters* counters = new Counters;
    return *counters;
}

// Any result other than VK_SUCCESS, positive status codes included, prints the call name and
// numeric code and aborts the process.
void Check(VkResult result, const char* what)
{
    if (result == VK_SUCCESS)
        return;
    std::fprintf(stderr, "d3d9 stand-in: Vulkan failed in %s (%d)\n", what, int(result));
    std::abort();
}

} // namespace d3d9::vk

namespace d3d9::test
{

// The probe leaves the user count unchanged but starts the context, which then persists. A failure
// stays latched until ShutDownVulkan.
bool VulkanAvailable()
{
    std::string why;
    vk::Context* c = vk::AcquireContext(&why);
    if (c)
        vk::ReleaseContext();
    return c != nullptr;
}

// Takes effect only at the next Start, and a running context keeps its setting.
void RequestValidation(bool on)
{
    vk::Shared& g = vk::Global();
    std::lock_guard<std::mutex> hold(g.lock);
    g.validationAsked = true;
    g.validation = on;
}

std::vector<std::string> TakeValidationMessages()
{
    vk::Shared& g = vk::Global();
    std::lock_guard<std::mutex> hold(g.messageLock);
    std::vector<std::string> out;
    // Swapping empties the shared list, so each message is returned once.
    out.swap(g.messages);
    return out;
}

void ShutDownVulkan()
{
    vk::Shared& g = vk::Global();
    std::lock_guard<std::mutex> hold(g.lock);
    // While users remain, the context is left alone, but failed is still cleared below.
    if (g.context && g.users == 0)
    {
        vk::Destroy(g.context);
        g.context = nullptr;
    }
    // Clearing failed lets the next acquire retry Start, for instance after RequestValidation
    // changes the choice.
    g.failed = false;
}

DrawStats Stats()
{
    vk::Counters& c = vk::Stats();
    DrawStats s;
    // Copies the counters field by field into the public structure, whose names differ, for
    // example pipelines becomes pipelinesCreated.
    s.draws = c.draws;
    s.pipelinesCreated = c.pipelines;
    s.descriptorSetsCreated = c.descriptorSets;
    s.shadersCreated = c.shaders;
    s.bytesUploaded = c.bytes;
    s.constantBytes = c.constantBytes;
    s.drawsRefused = c.refused;
    return s;
}

void ResetStats()
{
    vk::Counters& c = vk::Stats();
    // Zeroes every counter that Stats copies.
    c.draws = c.pipelines = c.descriptorSets = c.shaders = c.bytes = c.constantBytes = c.refused =
        0;
}

} // namespace d3d9::test

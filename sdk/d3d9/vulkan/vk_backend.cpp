// The Vulkan back end of a device.
//
// Every image stays in the general layout, so the only synchronisation is a
// full memory barrier between transfers and drawing.  Commands are recorded
// into one command buffer that runs (and is waited for) when the program or
// a test needs the results: Present, a read back, or a full upload area.
// Transient data (user-memory vertices, staging texels, constants) goes into
// one host-visible stream buffer that starts again after each run.
//
// Direct3D 9's rules on the Vulkan ones:
// - pixel centres: the viewport is moved by half a pixel, so that integer
//   screen positions land on Vulkan's pixel centres;
// - y down: a viewport of negative height maps Direct3D's clip space as is;
// - front faces are clockwise on screen;
// - the viewport clips: the scissor is always the viewport cut with the
//   scissor rectangle (when its test is on).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

#include "sdk/d3d9/d3d9_backend.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "sdk/d3d9/vulkan/vk_context.h"
#include "sdk/d3d9/vulkan/vk_fixed.h"
#include "sdk/d3d9/vulkan/vk_formats.h"
#include "sdk/d3d9/vulkan/vk_png.h"
#include "sdk/d3d9/vulkan/vk_program.h"
#include "sdk/d3d9/vulkan/vk_spirv.h"
#include "sdk/d3d9/vulkan/vk_spirv_edit.h"
#include "sdk/d3d9/vulkan/vk_window.h"

namespace d3d9::vk
{
namespace
{

using detail::BufferBytes;
using detail::DrawInput;
using detail::GpuResource;
using detail::Image;
using detail::SurfaceRef;

// Render and sampler state DWORDs such as fog start, depth bias and LOD bias hold the bits of a
// float, and this reads them back as that float. memcpy keeps the bit pattern as it is; a cast
// would convert the integer value instead (0x3F800000 would become about 1.06e9 rather than 1.0).
float AsFloat(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A hash of a key's bytes, eight at a time (keys are zero-filled records).
template <class T>
uint64_t HashBytes(const T& value)
{
    // The key is mixed one 8-byte word at a time: each word is XORed in, the result is multiplied
    // by an odd constant, and its high bits are folded down. A tail shorter than 8 bytes is then
    // mixed in byte by byte. Equal byte contents always give equal hashes, which is the contract
    // ByteEqual relies on.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    // The word loop runs while a whole word remains. For a 36-byte key it takes four words (32
    // bytes), and the byte loop below takes the last 4 bytes.
    for (; i + 8 <= sizeof(T); i += 8)
    {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < sizeof(T); ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// ByteHash and ByteEqual let the caches key on plain records, hashing and comparing raw bytes. Two
// keys match only when every byte matches, so each key must be built with all fields set, unused
// array entries included; the callers start every key from {}.
template <class T>
struct ByteHash
{
    size_t operator()(const T& v) const { return size_t(HashBytes(v)); }
};
template <class T>
struct ByteEqual
{
    bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) == 0; }
};
// An unordered_map keyed by a plain record through the byte hash and byte equality above. It is
// used for every cache of Vulkan objects in the backend.
template <class K, class V>
using ByteMap = std::unordered_map<K, V, ByteHash<K>, ByteEqual<K>>;

class VulkanBackend;

// One vertex element (of a declaration, or of a vertex format).
struct Element
{
    // stream is the vertex binding slot the element is read from (kDefaultBinding for the default
    // value) and offset is its byte position within one vertex. type, usage and index are the
    // D3DDECLTYPE value, the D3DDECLUSAGE value and the usage index.
    uint32_t stream, offset;
    BYTE type, usage, index;
};

// The GPU side of a GpuResource, owned through the resource's gpu pointer. Its destructor removes
// cached objects that name its views, then hands its handles to owner->Retire, so they outlive any
// command already recorded against them.
struct GpuTexture final : detail::GpuObject
{
    VulkanBackend* owner = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView sampleView = VK_NULL_HANDLE;
    std::vector<VkImageView> targetViews; // per face and level, made when drawn into
    std::vector<uint64_t> uploaded;       // host version on the GPU, per face and level
    // The Vulkan format chosen by Describe. An expanded format has its texels converted on upload,
    // so its GPU layout differs from the host one; such a texture is never made a render target
    // and is never read back row by row.
    FormatInfo info;
    // The depth aspect (plus stencil when the format has it) for depth formats, and colour
    // otherwise. Layout changes, copies and target views all use it.
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    ~GpuTexture() override;
};

// A vertex or index buffer copy in host-visible, coherent memory that stays mapped for its whole
// life. A memcpy into mapped therefore reaches the GPU without a flush call.
struct GpuBuffer final : detail::GpuObject
{
    VulkanBackend* owner = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // The BufferBytes version that mapped holds; Buffer writes it again when the host version
    // differs.
    uint64_t uploaded = 0;
    uint64_t usedInRun = 0; // the run that last read it
    ~GpuBuffer() override;
};

// A program's translation (or the reason it has none).  A pixel program
// has a module per tail (alpha test and fog, see vk_spirv_edit.h) it was
// drawn with.
struct GpuProgram final : detail::GpuObject
{
    // The backend that made it; the destructor forgets the modules through it.
    VulkanBackend* owner = nullptr;
    Program program;
    VkShaderModule module = VK_NULL_HANDLE;
    // Indexed by (alphaTest ? 1 : 0) | fog << 1, as WithTail fills it. A slot may hold module
    // itself when the tail could not be added, and the destructor skips such slots.
    VkShaderModule tails[16] = {};
    // Translation is tried only once. A failure is kept, so the warning is not repeated and every
    // draw with the program is refused.
    bool failed = false;
    ~GpuProgram() override;
};

// Everything a pipeline is built from, stored as plain numbers so that ByteMap can compare it.
// Topology, polygon mode, cull mode, compare ops and stencil ops already hold the Vulkan enum
// values that Draw converted.
struct PipelineKey
{
    VkShaderModule vertex, pixel;
    VkRenderPass pass;
    uint32_t topology, polygonMode, cull, depthBias;
    uint32_t depthTest, depthWrite, depthCompare;
    uint32_t stencil, twoSided;
    uint32_t stencilOps[2][4]; // fail, pass, depth fail, compare
    // In the order Pipeline reads them: source colour factor, destination colour factor, colour
    // op, source alpha factor, destination alpha factor, alpha op.
    uint32_t blend, blendOps[6];
    // The low four bits of D3DRS_COLORWRITEENABLE through D3DRS_COLORWRITEENABLE3, one per colour
    // target.
    uint32_t writeMask[4];
    // The number of colour attachments in the subpass, taken from passColours_; the blend state
    // must describe exactly that many.
    uint32_t colorCount;
    // One past the highest vertex binding slot used. It is 16 when the default binding is read.
    uint32_t bindings;
    uint32_t strides[16];
    uint32_t attributes;
    uint32_t attribute[16][4]; // location, binding, format, offset
    PixelTailConstants tail;   // a pixel program's alpha test and fog
};

struct PassKey
{
    // The Vulkan format of each colour slot, 0 where the slot is empty or cannot be drawn into,
    // and the depth format or 0. Each distinct key gets one render pass.
    uint32_t formats[4];
    uint32_t depthFormat;
};

struct FramebufferKey
{
    // The views are packed: the colour ones in slot order, then depth, 5 at most. Width and height
    // are the smallest among the attached images.
    VkRenderPass pass;
    VkImageView views[5];
    uint32_t width, height;
};

struct SamplerKey
{
    // The raw D3DSAMP_ values a sampler is built from. border and bias keep their DWORD bits: the
    // bias is a float's bits and the border is an ARGB colour.
    DWORD address[3], mag, min, mip, border, bias, maxLevel, anisotropy;
};

struct TextureSetKey
{
    // A view and a sampler per binding. A null view means the binding reads the white texture
    // through a default sampler.
    VkImageView views[16];
    VkSampler samplers[16];
};

struct ShaderPair
{
    // The vertex and pixel modules for one fixed-function key. They are owned by fixedShaders_ and
    // destroyed only with the backend.
    VkShaderModule vertex = VK_NULL_HANDLE, pixel = VK_NULL_HANDLE;
};

// The mode of the process: decided by the first device.
struct ModeChoice
{
    // asked is what test::SetMode chose, lastLine is the last message MakeBackend printed, and
    // lock guards both.
    test::Mode asked = test::Mode::Default;
    std::string lastLine;
    std::mutex lock;
};

ModeChoice& Choice()
{
    // Allocated once and never deleted, so every device made from any thread shares it, and it
    // stays usable while the process exits.
    static ModeChoice* choice = new ModeChoice;
    return *choice;
}

class VulkanBackend final : public detail::Backend
{
public:
    // Builds everything that no draw depends on: the window, one command pool with one command
    // buffer and one fence, the two descriptor set layouts and the pipeline layout, the descriptor
    // pool, the stream buffer, the white textures and the frame output settings.
    VulkanBackend(Context* context, const D3DPRESENT_PARAMETERS& parameters, HWND window)
        : c_(*context), present_(parameters)
    {
        // Window::Open may give no window; Present and Resize check window_ before they use it.
        window_ = Window::Open(window, parameters.BackBufferWidth, parameters.BackBufferHeight);
        VkDevice d = c_.device;
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // The reset flag is needed because Flush resets the single command buffer with
        // vkResetCommandBuffer after each run.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = c_.queueFamily;
        Check(vkCreateCommandPool(d, &pool, nullptr, &commandPool_), "vkCreateCommandPool");
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = commandPool_;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        Check(vkAllocateCommandBuffers(d, &alloc, &commands_), "vkAllocateCommandBuffers");
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Created unsignalled. Flush signals it through the submit, waits on it, and resets it for
        // the next run.
        Check(vkCreateFence(d, &fence, nullptr, &fence_), "vkCreateFence");

        // Set 0 holds two dynamic uniform buffers, binding 0 for the vertex constant block and
        // binding 1 for the pixel one, each visible to both stages. Their places in the stream
        // buffer are chosen by the dynamic offsets at every bind.
        VkDescriptorSetLayoutBinding blocks[2] = {};
        for (uint32_t i = 0; i < 2; ++i)
        {
            blocks[i].binding = i;
            blocks[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
            blocks[i].descriptorCount = 1;
            blocks[i].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        }
        VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layout.bindingCount = 2;
        layout.pBindings = blocks;
        Check(vkCreateDescriptorSetLayout(d, &layout, nullptr, &blockLayout_), "set layout");
        // Set 1 holds 16 combined image samplers for the pixel stage, one per texture stage or
        // sampler register.
        VkDescriptorSetLayoutBinding samplers[16] = {};
        for (uint32_t i = 0; i < 16; ++i)
        {
            samplers[i].binding = i;
            samplers[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            samplers[i].descriptorCount = 1;
            samplers[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        }
        layout.bindingCount = 16;
        layout.pBindings = samplers;
        Check(vkCreateDescriptorSetLayout(d, &layout, nullptr, &textureLayout_), "set layout");
        VkDescriptorSetLayout sets[2] = {blockLayout_, textureLayout_};
        VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pl.setLayoutCount = 2;
        pl.pSetLayouts = sets;
        Check(vkCreatePipelineLayout(d, &pl, nullptr, &pipelineLayout_), "pipeline layout");
        // 16 × 1024 image samplers allow 1024 texture sets of 16 bindings each. 64 dynamic buffers
        // allow 32 block sets of two, which is where maxSets = 1024 + 32 comes from.
        VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 64},
                                         {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16 * 1024}};
        VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // This flag is needed because Forget and TextureSet free texture sets one at a time.
        dp.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        dp.maxSets = 1024 + 32;
        dp.poolSizeCount = 2;
        dp.pPoolSizes = sizes;
        Check(vkCreateDescriptorPool(d, &dp, nullptr, &descriptorPool_), "descriptor pool");
        // The stream buffer starts at 4 MiB (4 << 20 bytes). Stream replaces it with a larger one
        // when a single request does not fit.
        MakeStream(4u << 20);
        // This only fills host records. The white GPU images are made on their first Ensure.
        MakeWhite();
        const char* dir = std::getenv("VY_FRAME_DIR");
        frameDir_ = dir ? dir : "";
        // The folder is made when missing; where it cannot be, no frames are
        // written (one message instead of one a frame).
        std::error_code made;
        if (!frameDir_.empty() && !std::filesystem::is_directory(frameDir_, made) &&
            !std::filesystem::create_directories(frameDir_, made))
        {
            Warn("frames are not written: the folder %s cannot be made (%s)", frameDir_.c_str(),
                 made.message().c_str());
            frameDir_.clear();
        }
        const char* every = std::getenv("VY_FRAME_EVERY");
        // A value below 1, or one atoi cannot read (giving 0), becomes 1, so every frame is
        // written. With "10", frames 10, 20, 30 and so on are written.
        frameEvery_ = every ? std::max(1, std::atoi(every)) : 1;
    }

    ~VulkanBackend() override
    {
        // Runs and waits for anything recorded, since no object may be destroyed while the GPU
        // uses it. It also leaves recording_ false, so from here on each Retire destroys at once.
        Flush();
        VkDevice d = c_.device;
        // The white textures go while the descriptor pool still exists. Their destructors call
        // Forget, which frees the texture sets that name their views.
        for (auto& w : white_)
            w.reset();
        // Destroys whatever was retired before this point and is still queued.
        RunGarbage();
        for (auto& [key, p] : pipelines_)
            vkDestroyPipeline(d, p, nullptr);
        for (auto& [key, s] : fixedShaders_)
        {
            vkDestroyShaderModule(d, s.vertex, nullptr);
            vkDestroyShaderModule(d, s.pixel, nullptr);
        }
        for (auto& [key, f] : framebuffers_)
            vkDestroyFramebuffer(d, f, nullptr);
        for (auto& [key, p] : passes_)
            vkDestroyRenderPass(d, p, nullptr);
        for (auto& [key, s] : samplers_)
            vkDestroySampler(d, s, nullptr);
        // Destroying the pool frees every set allocated from it, which covers the block set and
        // any cached texture sets.
        vkDestroyDescriptorPool(d, descriptorPool_, nullptr);
        vkDestroyPipelineLayout(d, pipelineLayout_, nullptr);
        vkDestroyDescriptorSetLayout(d, blockLayout_, nullptr);
        vkDestroyDescriptorSetLayout(d, textureLayout_, nullptr);
        DestroyStream();
        vkDestroyFence(d, fence_, nullptr);
        vkDestroyCommandPool(d, commandPool_, nullptr);
        // Hands back the context given by AcquireContext, after every object made on its device is
        // gone.
        ReleaseContext();
    }

    // ------------------------------------------------------------ Backend

    void Clear(const detail::ClearInput& in) override
    {
        // Every surface is prepared before BeginPass. Preparing can record uploads, which must be
        // outside a render pass, and recording them after BeginPass would end the pass again.
        for (const SurfaceRef& t : in.targets)
            if (t)
                Prepare(t);
        if (in.depth)
            Prepare(in.depth);
        if (!BeginPass(in.targets, in.depth))
            return;
        std::vector<VkClearAttachment> attachments;
        // Attachment i is the subpass colour slot i. Pass keeps an empty slot as an unused
        // reference, so slot numbers stay the same even when lower slots are empty.
        for (uint32_t i = 0; i < 4; ++i)
            if (in.targets[i] && (in.flags & D3DCLEAR_TARGET))
            {
                VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, i, {}};
                const D3DCOLOR c = in.color;
                // A D3DCOLOR is ARGB; 0xFF336699 clears to (0.2, 0.4, 0.6, 1.0).
                a.clearValue.color.float32[0] = float((c >> 16) & 0xFF) / 255.0f;
                a.clearValue.color.float32[1] = float((c >> 8) & 0xFF) / 255.0f;
                a.clearValue.color.float32[2] = float(c & 0xFF) / 255.0f;
                a.clearValue.color.float32[3] = float(c >> 24) / 255.0f;
                attachments.push_back(a);
                // Marks that the GPU now holds newer contents. Ensure then never uploads host
                // bytes over them, and ReadBack knows to copy them back.
                in.targets[i].image().gpuNewer = true;
            }
        if (in.depth)
        {
            // The stencil aspect is cleared only when the format has stencil. If neither aspect is
            // asked for, the depth attachment is left out of the clear.
            const FormatInfo info = Describe(in.depth.image().format, c_.depthStencilFormat);
            VkClearAttachment a{0, 0, {}};
            if (in.flags & D3DCLEAR_ZBUFFER)
                a.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
            if ((in.flags & D3DCLEAR_STENCIL) && info.stencil)
                a.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
            // Only the low 8 bits of the stencil value are kept, matching an 8-bit stencil plane.
            a.clearValue.depthStencil = {in.z, in.stencil & 0xFF};
            if (a.aspectMask)
            {
                attachments.push_back(a);
                in.depth.image().gpuNewer = true;
            }
        }
        // Nothing to clear, for example flags that name no surface that is bound.
        if (attachments.empty())
            return;
        std::vector<VkClearRect> rects;
        // Each rectangle is clipped to the pass area, and empty ones are dropped; {-10,-10,100,50}
        // in a 64×64 pass clears 64×50 from (0,0). An empty rectangle list clears nothing.
        for (const D3DRECT& r : in.rects)
        {
            const LONG x1 = std::max<LONG>(r.x1, 0), y1 = std::max<LONG>(r.y1, 0);
            const LONG x2 = std::min<LONG>(r.x2, LONG(passWidth_));
            const LONG y2 = std::min<LONG>(r.y2, LONG(passHeight_));
            if (x1 < x2 && y1 < y2)
                rects.push_back({{{x1, y1}, {uint32_t(x2 - x1), uint32_t(y2 - y1)}}, 0, 1});
        }
        if (!rects.empty())
            vkCmdClearAttachments(commands_, uint32_t(attachments.size()), attachments.data(),
                                  uint32_t(rects.size()), rects.data());
    }

    void Draw(const DrawInput& in) override;

    void Copy(SurfaceRef from, const RECT& fromRect, SurfaceRef to, const RECT& toRect,
              D3DTEXTUREFILTERTYPE filter) override
    {
        // Both surfaces are prepared, so host changes are uploaded before the blit reads or
        // overwrites them. If either one has no GPU image, nothing is copied.
        GpuTexture* a = Prepare(from);
        GpuTexture* b = Prepare(to);
        if (!a || !b)
            return;
        // A blit is a transfer command and cannot be recorded inside a render pass. The barrier
        // before it makes earlier draws into the source finish first, and the barrier after it
        // makes later draws see the result.
        EndPass();
        Barrier();
        // The rectangles are given in pixels, and the blit scales when their sizes differ.
        // Filtering is linear only for D3DTEXF_LINEAR and nearest otherwise.
        VkImageBlit blit{};
        blit.srcSubresource = Layers(*a, from);
        blit.dstSubresource = Layers(*b, to);
        blit.srcOffsets[0] = {fromRect.left, fromRect.top, 0};
        blit.srcOffsets[1] = {fromRect.right, fromRect.bottom, 1};
        blit.dstOffsets[0] = {toRect.left, toRect.top, 0};
        blit.dstOffsets[1] = {toRect.right, toRect.bottom, 1};
        vkCmdBlitImage(commands_, a->image, VK_IMAGE_LAYOUT_GENERAL, b->image,
                       VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                       filter == D3DTEXF_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        Barrier();
        to.image().gpuNewer = true;
    }

    void ReadBack(SurfaceRef surface) override
    {
        Image& image = surface.image();
        GpuTexture* t = Prepare(surface);
        // Nothing is fetched when the host bytes already hold the latest contents, or when the
        // surface has no GPU image.
        if (!t || !image.gpuNewer)
            return;
        EndPass();
        Barrier();
        // Depth surfaces are copied as a plane of 4-byte depth texels, followed by a 1-byte
        // stencil plane when the format has stencil. A 640×480 D24S8 surface needs 1228800 +
        // 307200 bytes.
        const uint32_t w = image.width, h = image.height;
        const bool depthStencil = t->info.depth;
        const uint32_t texel = depthStencil ? 4 : t->info.texelBytes;
        const VkDeviceSize depthBytes = VkDeviceSize(w) * h * texel;
        const VkDeviceSize total = depthBytes + (t->info.stencil ? VkDeviceSize(w) * h : 0);
        // When the stream is full, Stream runs the pending commands first; the copies recorded
        // below then open a new run.
        const VkDeviceSize at = Stream(total, 16, true);
        VkBufferImageCopy copy{};
        copy.bufferOffset = at;
        copy.imageSubresource = Layers(*t, surface);
        copy.imageExtent = {w, h, 1};
        if (depthStencil)
            copy.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        vkCmdCopyImageToBuffer(commands_, t->image, VK_IMAGE_LAYOUT_GENERAL, stream_, 1, &copy);
        if (t->info.stencil)
        {
            copy.bufferOffset = at + depthBytes;
            copy.imageSubresource.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
            vkCmdCopyImageToBuffer(commands_, t->image, VK_IMAGE_LAYOUT_GENERAL, stream_, 1, &copy);
        }
        // Flush waits for the copies, so the mapped stream bytes can be read right after it. It
        // resets streamUsed_, but nothing writes to the stream before these bytes are read.
        Flush();
        const uint8_t* src = static_cast<const uint8_t*>(streamMapped_) + at;
        if (!depthStencil)
        {
            // In the buffer the rows are tightly packed (w × texel bytes each); on the host they
            // are image.pitch bytes apart.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(image.bytes.data() + size_t(y) * image.pitch,
                            src + size_t(y) * w * texel, size_t(w) * texel);
        }
        else
            StoreDepth(image, t->info, src, src + depthBytes);
        // The host bytes are current again, so a later ReadBack does nothing until something
        // draws.
        image.gpuNewer = false;
    }

    void Present(SurfaceRef backBuffer) override
    {
        // frame_ counts from 1, and frame files and the frameEvery_ test use it.
        ++frame_;
        const bool write = !frameDir_.empty() && frame_ % uint64_t(frameEvery_) == 0;
        if ((write || window_) && backBuffer)
        {
            Image& image = backBuffer.image();
            // The back buffer is read back only when draws changed it since the last read.
            if (image.gpuNewer)
                ReadBack(backBuffer);
            if (write)
                WriteFrame(image);
            if (window_)
                window_->Show(image);
        }
        // Flushes on every Present, so recorded work runs once per frame even when there is no
        // window or frame file.
        Flush();
    }

    void Resize(const D3DPRESENT_PARAMETERS& parameters) override
    {
        // Commands recorded against the old back buffer size run before the new parameters are
        // taken.
        Flush();
        present_ = parameters;
        if (window_)
            window_->Resize(parameters.BackBufferWidth, parameters.BackBufferHeight);
    }

    // ------------------------------------------------------------ for the objects

    // Gives back Vulkan objects once the GPU is done with them.
    void Retire(std::function<void()> destroy)
    {
        // While commands are recorded they may still name the object, so destroying it waits for
        // the next Flush. With nothing recorded it happens at once.
        if (recording_)
            garbage_.push_back(std::move(destroy));
        else
            destroy();
    }

    void Forget(GpuTexture& t)
    {
        // Cached framebuffers and texture sets that name its views go too.
        auto names = [&](VkImageView v)
        {
            // A view belongs to the texture when it is the texture's sample view or one of its
            // target views. Null entries never match.
            return v && (v == t.sampleView || std::find(t.targetViews.begin(), t.targetViews.end(),
                                                        v) != t.targetViews.end());
        };
        // Framebuffers are keyed by view handles. A new view could get a destroyed handle and
        // wrongly hit a stale entry, so each framebuffer that names one goes.
        for (auto it = framebuffers_.begin(); it != framebuffers_.end();)
        {
            if (std::any_of(std::begin(it->first.views), std::end(it->first.views), names))
            {
                VkFramebuffer f = it->second;
                Retire([d = c_.device, f] { vkDestroyFramebuffer(d, f, nullptr); });
                // If the pass in progress draws into this framebuffer, it is ended. BeginPass then
                // cannot keep a pass whose framebuffer is gone, even if a new framebuffer later
                // gets the same handle.
                if (currentFramebuffer_ == f)
                    EndPass();
                it = framebuffers_.erase(it);
            }
            else
                ++it;
        }
        // Cached texture sets that name the texture's views are freed the same way, once the GPU
        // is done.
        for (auto it = textureSets_.begin(); it != textureSets_.end();)
        {
            if (std::any_of(std::begin(it->first.views), std::end(it->first.views), names))
            {
                VkDescriptorSet s = it->second;
                Retire([d = c_.device, p = descriptorPool_, s]
                       { vkFreeDescriptorSets(d, p, 1, &s); });
                it = textureSets_.erase(it);
            }
            else
                ++it;
        }
    }

    // A program's module goes, with the pipelines made from it (a new
    // module may get the same handle).
    void Forget(VkShaderModule module)
    {
        for (auto it = pipelines_.begin(); it != pipelines_.end();)
        {
            if (it->first.vertex == module || it->first.pixel == module)
            {
                // Clearing boundPipeline_ and recorded_ makes the next draw bind everything again.
                // A new pipeline could get the destroyed handle, and Draw's equality check would
                // then skip a bind it needs.
                if (boundPipeline_ == it->second)
                {
                    boundPipeline_ = VK_NULL_HANDLE;
                    recorded_ = {};
                }
                Retire([d = c_.device, p = it->second] { vkDestroyPipeline(d, p, nullptr); });
                it = pipelines_.erase(it);
            }
            else
                ++it;
        }
        // The module itself is retired after every pipeline made from it.
        Retire([d = c_.device, module] { vkDestroyShaderModule(d, module, nullptr); });
    }

    // The device the objects' destructors destroy their handles on.
    VkDevice Device() const { return c_.device; }

private:
    // ------------------------------------------------------------ runs

    void Record()
    {
        // Recording begins lazily. Every path that records commands calls this first, directly or
        // through Stream or Barrier.
        if (recording_)
            return;
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        // One-time submit fits because the buffer is reset after each run.
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        Check(vkBeginCommandBuffer(commands_, &begin), "vkBeginCommandBuffer");
        recording_ = true;
    }

    void Flush()
    {
        if (!recording_)
            return;
        // A render pass must be ended before the command buffer can end.
        EndPass();
        Check(vkEndCommandBuffer(commands_), "vkEndCommandBuffer");
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        Check(vkQueueSubmit(c_.queue, 1, &submit, fence_), "vkQueueSubmit");
        // Waits for the GPU. Runs are therefore synchronous, which is why stream space and retired
        // objects can be reused or destroyed right after this.
        Check(vkWaitForFences(c_.device, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
        Check(vkResetFences(c_.device, 1, &fence_), "vkResetFences");
        Check(vkResetCommandBuffer(commands_, 0), "vkResetCommandBuffer");
        recording_ = false;
        // Moving to a new run tells Buffer that no pending command reads copies marked with an
        // earlier run, so they can be written in place.
        ++run_;
        streamUsed_ = 0;
        // The constant blocks' place in the stream may be overwritten from now on, so the next
        // draw writes them again.
        blocksValid_ = false;
        RunGarbage();
    }

    void RunGarbage()
    {
        // The list is swapped out first, so a destroy function that retires more work does not
        // change the list being walked.
        std::vector<std::function<void()>> list;
        list.swap(garbage_);
        for (auto& f : list)
            f();
    }

    void Barrier()
    {
        // The barrier may be the first command of a run, so recording is begun first.
        Record();
        VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        // Every write before the barrier, on any stage, is made visible to every read and write
        // after it. This one form serves transfers, clears and draws alike, so callers need not
        // track which resource changed.
        b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b, 0, nullptr, 0, nullptr);
    }

    // ------------------------------------------------------------ stream buffer

    void MakeStream(VkDeviceSize size)
    {
        VkBufferCreateInfo b{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        b.size = size;
        // Vertex and index use covers draws from user memory, uniform use covers the constant
        // blocks, transfer source covers uploads and transfer destination covers read backs.
        b.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                  VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        Check(vkCreateBuffer(c_.device, &b, nullptr, &stream_), "stream buffer");
        // Host-visible, coherent memory that stays mapped until DestroyStream, so writes through
        // streamMapped_ need no flush call.
        streamMemory_ = Allocate(stream_);
        Check(vkMapMemory(c_.device, streamMemory_, 0, VK_WHOLE_SIZE, 0, &streamMapped_), "map");
        streamSize_ = size;
        streamUsed_ = 0;
        // The constant blocks are read at dynamic offsets of the stream buffer.
        if (!blockSet_)
        {
            // The block set is allocated once. Later calls, after the stream buffer is replaced,
            // only rewrite it to name the new buffer.
            VkDescriptorSetAllocateInfo a{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            a.descriptorPool = descriptorPool_;
            a.descriptorSetCount = 1;
            a.pSetLayouts = &blockLayout_;
            Check(vkAllocateDescriptorSets(c_.device, &a, &blockSet_), "block set");
        }
        // Both bindings name the stream with a range of kBlockRange bytes. The dynamic offsets at
        // bind time put the vertex block at blockOffset_ and the pixel block 4608 bytes after it.
        VkDescriptorBufferInfo info[2] = {{stream_, 0, kBlockRange}, {stream_, 0, kBlockRange}};
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = blockSet_;
        w.dstBinding = 0;
        w.descriptorCount = 2;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        w.pBufferInfo = info;
        vkUpdateDescriptorSets(c_.device, 1, &w, 0, nullptr);
    }

    void DestroyStream()
    {
        // Freeing the memory also unmaps it, by Vulkan's rules, so no vkUnmapMemory call is
        // needed.
        vkDestroyBuffer(c_.device, stream_, nullptr);
        vkFreeMemory(c_.device, streamMemory_, nullptr);
    }

    // Room for `size` bytes in the stream buffer; runs the commands first
    // when it is full (or when `flushFirst` would need more than is left).
    VkDeviceSize Stream(VkDeviceSize size, VkDeviceSize align, bool mayFlush = true)
    {
        // Rounds the next free byte up to the alignment; with 100 bytes used and align 16 the
        // space starts at 112, with align 256 at 256.
        VkDeviceSize at = (streamUsed_ + align - 1) / align * align;
        if (at + size > streamSize_)
        {
            if (mayFlush)
                Flush();
            // After a run, nothing reads the buffer any more, so the request can start at 0.
            at = 0;
            // A request larger than the whole buffer replaces it with one of twice the size, or
            // the request's size if that is larger; 6 MiB asked of a 4 MiB buffer gives an 8 MiB
            // buffer.
            if (size > streamSize_)
            {
                DestroyStream();
                MakeStream(std::max(size, streamSize_ * 2));
            }
        }
        // Recording is begun, so the caller can record commands that read this space in the same
        // run.
        Record();
        streamUsed_ = at + size;
        return at;
    }

    // Host-visible, coherent memory for buffers the host writes through a mapping: the stream
    // buffer and the vertex and index copies.
    VkDeviceMemory Allocate(VkBuffer buffer)
    {
        VkMemoryRequirements r;
        vkGetBufferMemoryRequirements(c_.device, buffer, &r);
        VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        a.allocationSize = r.size;
        a.memoryTypeIndex =
            c_.MemoryType(r.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        VkDeviceMemory m;
        Check(vkAllocateMemory(c_.device, &a, nullptr, &m), "vkAllocateMemory");
        Check(vkBindBufferMemory(c_.device, buffer, m, 0), "vkBindBufferMemory");
        return m;
    }

    // ------------------------------------------------------------ images

    static VkImageSubresourceLayers Layers(const GpuTexture& t, SurfaceRef s)
    {
        // Subresources are numbered face by face: sub = face × levels + level. For a cube with 3
        // levels, sub 7 is level 1 of face 2.
        const UINT levels = s.resource->levels;
        VkImageSubresourceLayers l{};
        l.aspectMask = t.aspect;
        l.mipLevel = s.sub % levels;
        l.baseArrayLayer = s.sub / levels;
        l.layerCount = 1;
        return l;
    }

    // The GPU image of a resource, made when first needed, with every
    // image the host changed uploaded.
    GpuTexture* Ensure(GpuResource& r)
    {
        auto* t = static_cast<GpuTexture*>(r.gpu.get());
        if (!t)
        {
            t = Make(r);
            if (!t)
                return nullptr;
        }
        // Every image whose host version differs from the uploaded one is sent again. An image
        // whose GPU copy is newer is skipped, because uploading it would overwrite what was drawn
        // into it.
        for (size_t i = 0; i < r.images.size(); ++i)
        {
            Image& image = *r.images[i];
            if (t->uploaded[i] != image.version && !image.gpuNewer)
                Upload(r, *t, UINT(i));
        }
        return t;
    }

    // A null reference gives null, which callers treat as nothing to prepare.
    GpuTexture* Prepare(SurfaceRef s) { return s ? Ensure(*s.resource) : nullptr; }

    GpuTexture* Make(GpuResource& r)
    {
        const FormatInfo info = Describe(r.format, c_.depthStencilFormat);
        // Formats Describe cannot map give a warning and null, and the surface is then skipped by
        // Copy, ReadBack, BeginPass and the texture stages.
        if (info.format == VK_FORMAT_UNDEFINED)
        {
            Warn("a resource of format %u is not drawn", unsigned(r.format));
            return nullptr;
        }
        auto t = std::make_unique<GpuTexture>();
        t->owner = this;
        t->info = info;
        t->aspect = info.depth ? VK_IMAGE_ASPECT_DEPTH_BIT |
                                     (info.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)
                               : VK_IMAGE_ASPECT_COLOR_BIT;
        VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        // A volume texture becomes a 3-D image. Others are 2-D images whose faces are array
        // layers: 6 for a cube, 1 otherwise.
        ci.imageType = r.type == D3DRTYPE_VOLUMETEXTURE ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
        ci.format = info.format;
        ci.extent = {r.width, r.height, r.depth};
        ci.mipLevels = r.levels;
        ci.arrayLayers = r.faces;
        ci.samples = VK_SAMPLE_COUNT_1_BIT;
        ci.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Transfer use serves uploads, read backs and Copy's blits.
        ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (r.type == D3DRTYPE_CUBETEXTURE)
            ci.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        // Depth images are only made attachments, never sampled; such an image gets no sampleView.
        if (info.depth)
            ci.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        else
        {
            if (c_.Supports(info.format, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT))
                ci.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
            // A colour image is made a target only when its GPU layout matches the host one (not
            // expanded), when it is not a volume, and when the device can render the format.
            if (!info.expanded && r.type != D3DRTYPE_VOLUMETEXTURE &&
                c_.Supports(info.format, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
                ci.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        }
        ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(c_.device, &ci, nullptr, &t->image) != VK_SUCCESS)
        {
            Warn("an image of format %u could not be made", unsigned(r.format));
            return nullptr;
        }
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(c_.device, t->image, &req);
        VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        a.allocationSize = req.size;
        // Device-local memory is tried first. When no such type fits (MemoryType answers
        // UINT32_MAX), any type the image allows is taken.
        a.memoryTypeIndex = c_.MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (a.memoryTypeIndex == UINT32_MAX)
            a.memoryTypeIndex = c_.MemoryType(req.memoryTypeBits, 0);
        Check(vkAllocateMemory(c_.device, &a, nullptr, &t->memory), "image memory");
        Check(vkBindImageMemory(c_.device, t->image, t->memory, 0), "vkBindImageMemory");
        // The sample view spans every level and face. A cube is viewed as a cube, and info.swizzle
        // maps the Vulkan channels to what the Direct3D format reads.
        if (ci.usage & VK_IMAGE_USAGE_SAMPLED_BIT)
        {
            VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            v.image = t->image;
            v.viewType = r.type == D3DRTYPE_VOLUMETEXTURE ? VK_IMAGE_VIEW_TYPE_3D
                         : r.type == D3DRTYPE_CUBETEXTURE ? VK_IMAGE_VIEW_TYPE_CUBE
                                                          : VK_IMAGE_VIEW_TYPE_2D;
            v.format = info.format;
            v.components = info.swizzle;
            v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, r.levels, 0, r.faces};
            Check(vkCreateImageView(c_.device, &v, nullptr, &t->sampleView), "image view");
        }
        // Target views are made lazily per subresource by TargetView. uploaded starts at 0 for
        // every image.
        t->targetViews.assign(r.images.size(), VK_NULL_HANDLE);
        t->uploaded.assign(r.images.size(), 0);
        // Into the general layout, where every image stays.
        EndPass();
        Record();
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = 0;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = t->image;
        b.subresourceRange = {t->aspect, 0, r.levels, 0, r.faces};
        // Nothing before the new image needs waiting for, hence top of pipe with no source access.
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
        if (info.depth)
        {
            // Defined contents, as the host bytes of a new surface are.
            const VkClearDepthStencilValue zero{0.0f, 0};
            // Cleared to depth 0 and stencil 0 over every level and face.
            vkCmdClearDepthStencilImage(commands_, t->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1,
                                        &b.subresourceRange);
            // The clear must be finished before the image is first drawn into or read back.
            Barrier();
        }
        GpuTexture* raw = t.get();
        // From here the resource owns the texture, and the texture lives as long as r.gpu holds
        // it.
        r.gpu = std::move(t);
        return raw;
    }

    void Upload(GpuResource& r, GpuTexture& t, UINT sub)
    {
        Image& image = *r.images[sub];
        if (t.info.depth)
        {
            // Depth surfaces start cleared; their host bytes never go up.
            t.uploaded[sub] = image.version;
            // Depth images skip the upload; only their version is recorded, so Ensure stops asking
            // for them.
            return;
        }
        // The staged rows are tightly packed: rowBytes = width × the Vulkan texel size. A 256×256
        // four-byte texture stages 1024-byte rows, 262144 bytes in all.
        const uint32_t w = image.width, h = image.height, d = image.depth;
        const VkDeviceSize rowBytes = VkDeviceSize(w) * t.info.texelBytes;
        const VkDeviceSize size = rowBytes * h * d;
        // The copy below cannot be recorded inside a render pass.
        EndPass();
        const VkDeviceSize at = Stream(size, 16);
        uint8_t* out = static_cast<uint8_t*>(streamMapped_) + at;
        // One slice per depth layer of a volume; 2-D images have d = 1. Each slice is read
        // slicePitch bytes apart and staged rowBytes × h apart.
        for (uint32_t z = 0; z < d; ++z)
        {
            const uint8_t* slice = image.bytes.data() + size_t(z) * image.slicePitch;
            uint8_t* o = out + z * rowBytes * h;
            if (t.info.expanded)
                Expand(image.format, slice, image.pitch, w, h, o);
            else
                for (uint32_t y = 0; y < h; ++y)
                    std::memcpy(o + y * rowBytes, slice + size_t(y) * image.pitch, rowBytes);
        }
        // Earlier draws that read or write the image must finish before the copy overwrites it.
        Barrier();
        VkBufferImageCopy copy{};
        copy.bufferOffset = at;
        copy.imageSubresource = Layers(t, {&r, sub});
        copy.imageExtent = {w, h, d};
        vkCmdCopyBufferToImage(commands_, stream_, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
        // The copy must finish before later commands sample or draw into the image.
        Barrier();
        t.uploaded[sub] = image.version;
        Stats().bytes += size;
    }

    // Depth (and stencil) bytes from the GPU in the surface's own layout.
    static void StoreDepth(Image& image, const FormatInfo& info, const uint8_t* depth,
                           const uint8_t* stencil)
    {
        const uint32_t w = image.width, h = image.height;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const size_t i = size_t(y) * w + x;
                double z = 0;
                // The GPU depth is turned into z in [0, 1]. D16 is 16-bit unsigned and D24 is the
                // low 24 bits of each 4-byte texel (the top byte of the copy is dropped); any
                // other format is read as a 32-bit float.
                if (info.format == VK_FORMAT_D16_UNORM)
                    z = double(reinterpret_cast<const uint16_t*>(depth)[i]) / 65535.0;
                else if (info.format == VK_FORMAT_D24_UNORM_S8_UINT)
                    z = double(reinterpret_cast<const uint32_t*>(depth)[i] & 0xFFFFFF) / 16777215.0;
                else
                    z = reinterpret_cast<const float*>(depth)[i];
                const uint32_t s = info.stencil ? stencil[i] : 0;
                uint8_t* at = image.bytes.data() + size_t(y) * image.pitch;
                uint32_t v = 0;
                // z is written in the host format: 16 bits for D16, a float for D32F_LOCKABLE, a
                // full 32-bit integer for D32, and otherwise 24-bit depth in the high bits with
                // stencil in the low byte. z = 1.0 with stencil 3 gives 0xFFFFFF03.
                switch (image.format)
                {
                case D3DFMT_D16:
                case D3DFMT_D16_LOCKABLE:
                {
                    const uint16_t v16 = uint16_t(std::lround(z * 65535.0));
                    std::memcpy(at + x * 2, &v16, 2);
                    // continue skips the shared 4-byte store at the end of the loop body.
                    continue;
                }
                case D3DFMT_D32F_LOCKABLE:
                {
                    const float f = float(z);
                    std::memcpy(at + x * 4, &f, 4);
                    continue;
                }
                case D3DFMT_D32: v = uint32_t(std::llround(z * 4294967295.0)); break;
                default: v = uint32_t(std::lround(z * 16777215.0)) << 8 | (s & 0xFF); break;
                }
                std::memcpy(at + x * 4, &v, 4);
            }
    }

    // ------------------------------------------------------------ passes

    VkImageView TargetView(GpuTexture& t, SurfaceRef s)
    {
        // A 2-D view of one level of one layer, made on first use and cached in targetViews. The
        // texture's destructor destroys it.
        VkImageView& view = t.targetViews[s.sub];
        if (!view)
        {
            VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            v.image = t.image;
            v.viewType = VK_IMAGE_VIEW_TYPE_2D;
            v.format = t.info.format;
            const VkImageSubresourceLayers l = Layers(t, s);
            v.subresourceRange = {t.aspect, l.mipLevel, 1, l.baseArrayLayer, 1};
            Check(vkCreateImageView(c_.device, &v, nullptr, &view), "target view");
        }
        return view;
    }

    // Colour attachments up to the last one used (the ones before it may be unused).
    static uint32_t ColourCount(const PassKey& key)
    {
        // Counts up to the highest used slot, so formats {A, 0, B, 0} give 3 and slot 1 becomes an
        // unused reference.
        uint32_t count = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (key.formats[i])
                count = i + 1;
        return count;
    }

    VkRenderPass Pass(const PassKey& key)
    {
        auto it = passes_.find(key);
        if (it != passes_.end())
            return it->second;
        // Attachments are packed in use order, while colours[i] keeps the slot position, so
        // program output i lands in target i.
        VkAttachmentDescription attachments[5] = {};
        VkAttachmentReference colours[4];
        VkAttachmentReference depth{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
        uint32_t count = 0;
        for (uint32_t i = 0; i < 4; ++i)
        {
            colours[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
            if (!key.formats[i])
                continue;
            VkAttachmentDescription& a = attachments[count];
            a.format = VkFormat(key.formats[i]);
            a.samples = VK_SAMPLE_COUNT_1_BIT;
            // Load and store keep contents across passes. Clears are recorded with
            // vkCmdClearAttachments inside the pass, so no load op clears.
            a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            // Initial and final layouts are both GENERAL, so a pass never changes an image's
            // layout.
            a.initialLayout = a.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
            colours[i].attachment = count++;
        }
        if (key.depthFormat)
        {
            VkAttachmentDescription& a = attachments[count];
            a.format = VkFormat(key.depthFormat);
            a.samples = VK_SAMPLE_COUNT_1_BIT;
            // Depth and stencil are both loaded and stored, so either survives passes that do not
            // touch it.
            a.loadOp = a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            a.storeOp = a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
            a.initialLayout = a.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
            depth.attachment = count++;
        }
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = ColourCount(key);
        sub.pColorAttachments = colours;
        sub.pDepthStencilAttachment = key.depthFormat ? &depth : nullptr;
        VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
        rp.attachmentCount = count;
        rp.pAttachments = attachments;
        rp.subpassCount = 1;
        rp.pSubpasses = &sub;
        VkRenderPass pass;
        Check(vkCreateRenderPass(c_.device, &rp, nullptr, &pass), "vkCreateRenderPass");
        // Cached for the backend's life and destroyed in its destructor.
        passes_[key] = pass;
        return pass;
    }

    // Begins (or keeps) the pass that draws into the targets; false when
    // nothing can be drawn into.
    bool BeginPass(const SurfaceRef (&targets)[4], SurfaceRef depth)
    {
        PassKey key{};
        FramebufferKey fb{};
        // Width and height start at the largest value and shrink to the smallest attached image,
        // so the framebuffer fits every attachment.
        fb.width = UINT32_MAX;
        fb.height = UINT32_MAX;
        uint32_t views = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (!targets[i])
                continue;
            // Only targets that already have a GPU image are used; callers prepare them first.
            // Expanded formats are skipped because they are never colour attachments.
            GpuTexture* t = static_cast<GpuTexture*>(targets[i].resource->gpu.get());
            if (!t || t->info.expanded)
                continue;
            key.formats[i] = t->info.format;
            fb.views[views++] = TargetView(*t, targets[i]);
            fb.width = std::min(fb.width, targets[i].image().width);
            fb.height = std::min(fb.height, targets[i].image().height);
        }
        if (depth)
            if (auto* t = static_cast<GpuTexture*>(depth.resource->gpu.get()); t && t->info.depth)
            {
                key.depthFormat = t->info.format;
                fb.views[views++] = TargetView(*t, depth);
                fb.width = std::min(fb.width, depth.image().width);
                fb.height = std::min(fb.height, depth.image().height);
            }
        // With nothing to attach, no pass begins; Clear and Draw then record nothing.
        if (views == 0)
            return false;
        fb.pass = Pass(key);
        VkFramebuffer framebuffer;
        auto it = framebuffers_.find(fb);
        if (it != framebuffers_.end())
            framebuffer = it->second;
        else
        {
            VkFramebufferCreateInfo f{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
            f.renderPass = fb.pass;
            f.attachmentCount = views;
            f.pAttachments = fb.views;
            f.width = fb.width;
            f.height = fb.height;
            f.layers = 1;
            Check(vkCreateFramebuffer(c_.device, &f, nullptr, &framebuffer), "framebuffer");
            framebuffers_[fb] = framebuffer;
        }
        // The pass in progress already draws into these views, so it is kept with everything bound
        // in it.
        if (inPass_ && framebuffer == currentFramebuffer_)
            return true;
        EndPass();
        // Uploads, copies and the previous pass must finish their writes before this pass loads or
        // draws.
        Barrier();
        VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        begin.renderPass = fb.pass;
        begin.framebuffer = framebuffer;
        begin.renderArea = {{0, 0}, {fb.width, fb.height}};
        vkCmdBeginRenderPass(commands_, &begin, VK_SUBPASS_CONTENTS_INLINE);
        inPass_ = true;
        currentPass_ = fb.pass;
        passColours_ = ColourCount(key);
        currentFramebuffer_ = framebuffer;
        passWidth_ = fb.width;
        passHeight_ = fb.height;
        // Bindings are forgotten when a pass begins. Flush always ends the pass, so this also
        // covers the first pass of a new command buffer.
        boundPipeline_ = VK_NULL_HANDLE;
        recorded_ = {};
        return true;
    }

    void EndPass()
    {
        // Ending a pass leaves currentPass_ set; only BeginPass reads it again, and it replaces
        // it.
        if (!inPass_)
            return;
        vkCmdEndRenderPass(commands_);
        inPass_ = false;
        currentFramebuffer_ = VK_NULL_HANDLE;
    }

    // ------------------------------------------------------------ drawing helpers

    VkSampler Sampler(const DWORD* s)
    {
        // Samplers are keyed on the raw D3DSAMP values and cached for the backend's life, so each
        // distinct combination is created once.
        SamplerKey key{};
        key.address[0] = s[D3DSAMP_ADDRESSU];
        key.address[1] = s[D3DSAMP_ADDRESSV];
        key.address[2] = s[D3DSAMP_ADDRESSW];
        key.mag = s[D3DSAMP_MAGFILTER];
        key.min = s[D3DSAMP_MINFILTER];
        key.mip = s[D3DSAMP_MIPFILTER];
        key.border = s[D3DSAMP_BORDERCOLOR];
        key.bias = s[D3DSAMP_MIPMAPLODBIAS];
        key.maxLevel = s[D3DSAMP_MAXMIPLEVEL];
        key.anisotropy = s[D3DSAMP_MAXANISOTROPY];
        auto it = samplers_.find(key);
        if (it != samplers_.end())
            return it->second;
        // Direct3D addressing modes in Vulkan terms. Wrap, and any value not listed, repeats.
        auto address = [](DWORD a)
        {
            switch (a)
            {
            case D3DTADDRESS_MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
            case D3DTADDRESS_CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
            case D3DTADDRESS_BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
            case D3DTADDRESS_MIRRORONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
            default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
            }
        };
        // Point and none filtering read the nearest texel. Linear, anisotropic and every other
        // filter read linearly.
        auto filter = [](DWORD f)
        { return f == D3DTEXF_POINT || f == D3DTEXF_NONE ? VK_FILTER_NEAREST : VK_FILTER_LINEAR; };
        VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        ci.magFilter = filter(key.mag);
        ci.minFilter = filter(key.min);
        // Only a linear mip filter blends levels. Point and none take the nearest level; none is
        // also pinned to a single level by maxLod below.
        ci.mipmapMode = key.mip == D3DTEXF_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                  : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        ci.addressModeU = address(key.address[0]);
        ci.addressModeV = address(key.address[1]);
        ci.addressModeW = address(key.address[2]);
        // The LOD bias state holds a float's bits.
        ci.mipLodBias = AsFloat(key.bias);
        // D3DSAMP_MAXMIPLEVEL names the most detailed level that may be read, so it becomes
        // minLod. With no mip filter maxLod is the same value, so maxLevel 2 reads level 2 only.
        ci.minLod = float(key.maxLevel);
        ci.maxLod = key.mip == D3DTEXF_NONE ? float(key.maxLevel) : VK_LOD_CLAMP_NONE;
        // Anisotropy is used only when asked for and when the device supports it, and is clamped
        // to 1 up to the device's limit.
        if ((key.min == D3DTEXF_ANISOTROPIC || key.mag == D3DTEXF_ANISOTROPIC) &&
            c_.features.samplerAnisotropy)
        {
            ci.anisotropyEnable = VK_TRUE;
            ci.maxAnisotropy =
                std::clamp(float(key.anisotropy), 1.0f, c_.properties.limits.maxSamplerAnisotropy);
        }
        // Chained into the create info only when a custom border colour is used.
        VkSamplerCustomBorderColorCreateInfoEXT custom{
            VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT};
        const float a = float(key.border >> 24) / 255.0f,
                    r = float((key.border >> 16) & 0xFF) / 255.0f,
                    g = float((key.border >> 8) & 0xFF) / 255.0f,
                    b = float(key.border & 0xFF) / 255.0f;
        const bool border = key.address[0] == D3DTADDRESS_BORDER ||
                            key.address[1] == D3DTADDRESS_BORDER ||
                            key.address[2] == D3DTADDRESS_BORDER;
        // The border colour matters only when some axis uses border addressing. With custom border
        // colours it is exact; otherwise the nearest built-in one is taken: alpha below 0.5 gives
        // transparent black, else an r+g+b sum above 1.5 gives white. So 0xFFC0C0C0 gives white
        // and 0xFF404040 opaque black.
        if (!border)
            ci.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        else if (c_.customBorderColor)
        {
            custom.customBorderColor.float32[0] = r;
            custom.customBorderColor.float32[1] = g;
            custom.customBorderColor.float32[2] = b;
            custom.customBorderColor.float32[3] = a;
            custom.format = VK_FORMAT_UNDEFINED;
            ci.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
            ci.pNext = &custom;
        }
        else
            ci.borderColor = a < 0.5f           ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                             : r + g + b > 1.5f ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                                                : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
        VkSampler sampler;
        Check(vkCreateSampler(c_.device, &ci, nullptr, &sampler), "vkCreateSampler");
        samplers_[key] = sampler;
        return sampler;
    }

    VkDescriptorSet TextureSet(const TextureSetKey& key)
    {
        auto it = textureSets_.find(key);
        if (it != textureSets_.end())
            return it->second;
        VkDescriptorSetAllocateInfo a{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        a.descriptorPool = descriptorPool_;
        a.descriptorSetCount = 1;
        a.pSetLayouts = &textureLayout_;
        VkDescriptorSet set;
        // When the pool is full, allocation fails. The Flush below also ends the pass and starts a
        // new run, so a set made during a draw must be made before BeginPass.
        if (vkAllocateDescriptorSets(c_.device, &a, &set) != VK_SUCCESS)
        {
            // The pool is full: start the cache again once the GPU is done.
            Flush();
            for (auto& [k, s] : textureSets_)
                vkFreeDescriptorSets(c_.device, descriptorPool_, 1, &s);
            textureSets_.clear();
            Check(vkAllocateDescriptorSets(c_.device, &a, &set), "texture set");
        }
        VkDescriptorImageInfo images[16];
        VkWriteDescriptorSet writes[16];
        uint32_t count = 0;
        // Every binding gets a texture (white where the key has none): some
        // drivers read all of a set's descriptors when it is bound.
        GpuTexture* white = Ensure(*white_[0]);
        // Sampler states by D3DSAMP_ index: wrap on all three axes, point filtering, no mip
        // filter, zero bias and level, anisotropy 1. Entry 0 is not a sampler state.
        const DWORD defaults[kSamplerStateCount] = {0,
                                                    D3DTADDRESS_WRAP,
                                                    D3DTADDRESS_WRAP,
                                                    D3DTADDRESS_WRAP,
                                                    0,
                                                    D3DTEXF_POINT,
                                                    D3DTEXF_POINT,
                                                    D3DTEXF_NONE,
                                                    0,
                                                    0,
                                                    1};
        // The plain sampler goes with the white texture on unbound bindings, and Sampler caches it
        // like any other.
        const VkSampler plain = Sampler(defaults);
        for (uint32_t i = 0; i < 16; ++i)
        {
            // An unbound binding reads the 1×1 white 2-D texture through the plain sampler.
            images[count] = {key.views[i] ? key.samplers[i] : plain,
                             key.views[i] ? key.views[i] : white->sampleView,
                             VK_IMAGE_LAYOUT_GENERAL};
            VkWriteDescriptorSet& w = writes[count];
            w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w.dstSet = set;
            w.dstBinding = i;
            w.descriptorCount = 1;
            w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w.pImageInfo = &images[count];
            ++count;
        }
        vkUpdateDescriptorSets(c_.device, count, writes, 0, nullptr);
        // Kept until Forget drops a texture it names, or until the pool fills.
        textureSets_[key] = set;
        ++Stats().descriptorSets;
        return set;
    }

    VkShaderModule Module(const std::vector<uint32_t>& code)
    {
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // Vulkan takes the code size in bytes: 4 per SPIR-V word.
        ci.codeSize = code.size() * 4;
        ci.pCode = code.data();
        VkShaderModule m;
        Check(vkCreateShaderModule(c_.device, &ci, nullptr, &m), "vkCreateShaderModule");
        ++Stats().shaders;
        return m;
    }

    const ShaderPair* Fixed(const FixedKey& key)
    {
        auto it = fixedShaders_.find(key);
        if (it != fixedShaders_.end())
            return &it->second;
        std::vector<uint32_t> vs, ps;
        std::string error;
        const std::string vsText = FixedVertexSource(key), psText = FixedPixelSource(key);
        // Both stages are compiled from the generated sources. Either failure prints the error and
        // both sources, then ends the process.
        if (!CompileGlsl(Stage::Vertex, vsText, vs, error) ||
            !CompileGlsl(Stage::Pixel, psText, ps, error))
        {
            std::fprintf(stderr, "d3d9 stand-in: fixed-function shader failed:\n%s\n%s\n%s\n",
                         error.c_str(), vsText.c_str(), psText.c_str());
            std::abort();
        }
        // With VY_VULKAN_SHADER_LOG set, each pair is printed once, when its key is first
        // compiled.
        if (std::getenv("VY_VULKAN_SHADER_LOG"))
            std::fprintf(stderr, "%s\n%s\n", vsText.c_str(), psText.c_str());
        ShaderPair pair{Module(vs), Module(ps)};
        // unordered_map keeps element addresses across inserts, so the returned pointer stays
        // valid while the cache grows.
        return &(fixedShaders_[key] = pair);
    }

    VkPipeline Pipeline(const PipelineKey& key);

    // The translation of a program, made on its first draw.
    GpuProgram* Translated(detail::ShaderCode& code)
    {
        auto* g = static_cast<GpuProgram*>(code.gpu.get());
        if (!g)
        {
            auto fresh = std::make_unique<GpuProgram>();
            fresh->owner = this;
            std::string error;
            // The translation is attempted once per program, and the result, module or failure, is
            // stored on code.gpu.
            if (TranslateProgram(code.tokens, fresh->program, error))
                fresh->module = Module(fresh->program.spirv);
            else
            {
                fresh->failed = true;
                Warn("a program is not translated and draws nothing: %s", error.c_str());
            }
            g = fresh.get();
            code.gpu = std::move(fresh);
        }
        // A failed translation gives null, and Draw refuses the draw.
        return g->failed ? nullptr : g;
    }

    // A pixel program's module with a tail; null (with a warning, once)
    // when the tail cannot be added.
    VkShaderModule WithTail(GpuProgram& g, const PixelTail& tail)
    {
        // Without alpha test or fog, the translated module is used as it is.
        if (!tail.alphaTest && !tail.fog)
            return g.module;
        // The slot follows from the tail: alpha test with exp table fog (fog 3) is 1 | 6 = slot 7,
        // and the largest, alpha test with fog 4, is slot 9 of 16.
        VkShaderModule& m = g.tails[(tail.alphaTest ? 1 : 0) | tail.fog << 1];
        if (!m)
        {
            std::vector<uint32_t> code;
            std::string error;
            if (!AddPixelTail(g.program.spirv, tail, kOutFog, code, error))
            {
                Warn("a pixel program draws without alpha test and fog: %s", error.c_str());
                // The plain module is cached in the slot, so the warning appears once per program
                // and tail; the destructor skips slots equal to module.
                m = g.module;
            }
            else
                m = Module(code);
        }
        return m;
    }

    // The GPU copy of a vertex or index buffer, sent again when the host
    // changed it; a copy the pending commands still read is left to them and
    // a new one made (as a discarding lock would).
    GpuBuffer* Buffer(BufferBytes& b, VkBufferUsageFlags usage)
    {
        auto* g = static_cast<GpuBuffer*>(b.gpu.get());
        // Up to date: the copy is only marked as read by this run.
        if (g && g->uploaded == b.version)
        {
            g->usedInRun = run_;
            return g;
        }
        // A new copy is made when there is none, or when commands still being recorded read the
        // old one. Replacing b.gpu runs the old GpuBuffer's destructor, which retires it until
        // after the run. Otherwise the earlier run has finished, and the copy is written in place.
        if (!g || (recording_ && g->usedInRun == run_))
        {
            auto fresh = std::make_unique<GpuBuffer>();
            fresh->owner = this;
            VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
            // At least 4 bytes, because Vulkan allows no zero-sized buffer.
            ci.size = std::max<VkDeviceSize>(b.bytes.size(), 4);
            ci.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
            Check(vkCreateBuffer(c_.device, &ci, nullptr, &fresh->buffer), "vkCreateBuffer");
            fresh->memory = Allocate(fresh->buffer);
            Check(vkMapMemory(c_.device, fresh->memory, 0, VK_WHOLE_SIZE, 0, &fresh->mapped),
                  "vkMapMemory");
            g = fresh.get();
            b.gpu = std::move(fresh);
        }
        // Coherent memory makes the memcpy visible to the GPU. Record keeps recording_ true, so
        // usedInRun marks a run that is really being recorded.
        std::memcpy(g->mapped, b.bytes.data(), b.bytes.size());
        g->uploaded = b.version;
        g->usedInRun = run_;
        Record();
        Stats().bytes += b.bytes.size();
        return g;
    }

    void MakeWhite()
    {
        // What a stage reads where no texture is bound: opaque white, as a
        // 2-D, a cube and a volume texture (a program's sampler reads the kind
        // it declares).
        whiteImage_ = Image{};
        // One 1×1 four-byte image filled with 0xFF: white with alpha 1.
        whiteImage_.Allocate(D3DFMT_A8R8G8B8, 1, 1, 1);
        std::fill(whiteImage_.bytes.begin(), whiteImage_.bytes.end(), uint8_t(0xFF));
        const D3DRESOURCETYPE types[3] = {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE,
                                          D3DRTYPE_VOLUMETEXTURE};
        for (int i = 0; i < 3; ++i)
        {
            white_[i] = std::make_unique<GpuResource>();
            white_[i]->type = types[i];
            white_[i]->format = D3DFMT_A8R8G8B8;
            white_[i]->width = white_[i]->height = 1;
            white_[i]->faces = i == 1 ? 6 : 1;
            // Every face points at the same host image, so this one record feeds all six faces of
            // the cube.
            white_[i]->images.assign(white_[i]->faces, &whiteImage_);
        }
    }

    void WriteFrame(const Image& image)
    {
        const uint32_t w = image.width, h = image.height;
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint8_t* p = image.bytes.data() + size_t(y) * image.pitch;
                uint8_t* o = rgb.data() + (size_t(y) * w + x) * 3;
                uint32_t v = 0;
                switch (image.format)
                {
                // R5G6B5 is widened to 8 bits a channel; 0xF800 gives (255, 0, 0).
                case D3DFMT_R5G6B5:
                    v = uint32_t(p[x * 2]) | uint32_t(p[x * 2 + 1]) << 8;
                    o[0] = uint8_t((v >> 11) * 255 / 31);
                    o[1] = uint8_t(((v >> 5) & 63) * 255 / 63);
                    o[2] = uint8_t((v & 31) * 255 / 31);
                    break;
                case D3DFMT_X1R5G5B5:
                case D3DFMT_A1R5G5B5:
                    v = uint32_t(p[x * 2]) | uint32_t(p[x * 2 + 1]) << 8;
                    o[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
                    o[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
                    o[2] = uint8_t((v & 31) * 255 / 31);
                    break;
                // Four-byte formats store bytes in the order B, G, R, A (or X), and alpha is
                // dropped.
                default:
                    o[0] = p[x * 4 + 2];
                    o[1] = p[x * 4 + 1];
                    o[2] = p[x * 4];
                    break;
                }
            }
        char name[64];
        // Frame 42 is written as frameDir_ + "/frame_000042.png".
        std::snprintf(name, sizeof(name), "/frame_%06llu.png", (unsigned long long)frame_);
        if (!WritePng(frameDir_ + name, w, h, rgb.data()))
            Warn("frame %llu could not be written to %s", (unsigned long long)frame_,
                 frameDir_.c_str());
    }

    static void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        // A message is cut to 255 characters.
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        std::fprintf(stderr, "d3d9 stand-in: %s\n", line);
    }

    friend struct DrawBuilder;

    // 288 registers of 16 bytes each: c0–c255 floats, c256–c271 integers, c272–c287 booleans, 4608
    // bytes per block. The fixed-function blocks use only the front of that range.
    static constexpr VkDeviceSize kBlockRange = 4608;
    // The vertex binding that gives inputs no element feeds their default.
    static constexpr uint32_t kDefaultBinding = 15;

    // The shared Vulkan context: device, queue, features and limits. It is handed back in the
    // destructor.
    Context& c_;
    // Kept up to date by Resize.
    D3DPRESENT_PARAMETERS present_;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    // True from the first Record of a run until Flush submits it.
    bool recording_ = false;
    // Starts at 1, so a new GpuBuffer's usedInRun of 0 never matches the run being recorded.
    uint64_t run_ = 1;
    // Destroy functions waiting for the current run to finish. RunGarbage runs them after each
    // Flush.
    std::vector<std::function<void()>> garbage_;

    VkBuffer stream_ = VK_NULL_HANDLE;
    VkDeviceMemory streamMemory_ = VK_NULL_HANDLE;
    void* streamMapped_ = nullptr;
    // streamUsed_ is the first free byte of the stream. Each Flush resets it to 0, once the GPU is
    // done reading.
    VkDeviceSize streamSize_ = 0, streamUsed_ = 0;

    VkDescriptorSetLayout blockLayout_ = VK_NULL_HANDLE, textureLayout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
    // The one block set, rewritten to name the stream buffer each time MakeStream replaces it.
    VkDescriptorSet blockSet_ = VK_NULL_HANDLE;

    bool inPass_ = false;
    // Draw puts the current pass into the pipeline key, so pipelines match the pass they draw in.
    VkRenderPass currentPass_ = VK_NULL_HANDLE;
    VkFramebuffer currentFramebuffer_ = VK_NULL_HANDLE;
    // The pass size clips clear rectangles and the scissor. passColours_ is the colour attachment
    // count of the pass.
    uint32_t passWidth_ = 0, passHeight_ = 0, passColours_ = 0;
    // The pipeline bound in the current pass; a draw binds only when its pipeline differs from
    // this one.
    VkPipeline boundPipeline_ = VK_NULL_HANDLE;
    // What the pass has recorded since it began: a draw records only what
    // differs (the driver keeps every command it is given).
    struct Recorded
    {
        // Each flag is false until its group is first recorded in the pass. The other fields hold
        // what was recorded, for comparison with the next draw.
        bool sets, viewport, dynamic, vertices;
        VkDescriptorSet set[2];
        uint32_t offsets[2];
        VkViewport view;
        VkRect2D scissor;
        float depthBias[2], blendConstants[4];
        uint32_t stencil[3];
        uint32_t bindings;
        VkBuffer buffers[16];
        VkDeviceSize vertexOffsets[16];
    } recorded_{};

    // Caches of Vulkan objects keyed by plain records, destroyed with the backend. Forget also
    // drops framebuffers, texture sets and pipelines that name a destroyed texture or module.
    ByteMap<PassKey, VkRenderPass> passes_;
    ByteMap<FramebufferKey, VkFramebuffer> framebuffers_;
    ByteMap<SamplerKey, VkSampler> samplers_;
    ByteMap<TextureSetKey, VkDescriptorSet> textureSets_;
    ByteMap<FixedKey, ShaderPair> fixedShaders_;
    ByteMap<PipelineKey, VkPipeline> pipelines_;

    // The constant blocks of the last draw, to send only what changed.
    FixedVertexBlock vertexBlock_{};
    // The world-view matrix vertexBlock_'s normal matrix was made from.
    D3DMATRIX normalOf_{};
    // False until the first normal matrix is computed, so the first draw always computes one.
    bool normalValid_ = false;
    FixedPixelBlock pixelBlock_{};
    // blocks_ stages this draw's two blocks; sent_ holds what was last written to the stream, for
    // comparison.
    std::vector<uint8_t> blocks_ = std::vector<uint8_t>(2 * kBlockRange);
    std::vector<uint8_t> sent_ = std::vector<uint8_t>(2 * kBlockRange);
    // True while the stream at blockOffset_ holds sent_ for the run being recorded; Flush clears
    // it.
    bool blocksValid_ = false;
    // Kept between draws so the vector's storage is reused.
    std::vector<Element> elements_;
    // Where the last written blocks start in the stream: the vertex block there, the pixel block
    // kBlockRange after it.
    VkDeviceSize blockOffset_ = 0;

    // The host image behind all three white resources.
    Image whiteImage_;
    std::unique_ptr<GpuResource> white_[3]; // 2-D, cube, volume

    std::unique_ptr<Window> window_;
    std::string frameDir_;
    // Frames are written when frame_ is a multiple of this value.
    int frameEvery_ = 1;
    uint64_t frame_ = 0;
};

GpuTexture::~GpuTexture()
{
    // Forget runs first, while the views still exist, so no cached framebuffer or texture set
    // keeps naming them.
    owner->Forget(*this);
    VkDevice d = owner->Device();
    // The handles are copied into the lambda, because the texture itself is gone by the time the
    // lambda runs.
    owner->Retire(
        [d, image = image, memory = memory, sample = sampleView, views = targetViews]
        {
            for (VkImageView v : views)
                if (v)
                    vkDestroyImageView(d, v, nullptr);
            if (sample)
                vkDestroyImageView(d, sample, nullptr);
            vkDestroyImage(d, image, nullptr);
            vkFreeMemory(d, memory, nullptr);
        });
}

GpuProgram::~GpuProgram()
{
    // Tail slots equal to module are skipped, so module is forgotten exactly once, below.
    for (VkShaderModule m : tails)
        if (m && m != module)
            owner->Forget(m);
    if (module)
        owner->Forget(module);
}

GpuBuffer::~GpuBuffer()
{
    // The buffer may still be read by commands being recorded, so its destruction is retired until
    // the run ends.
    VkDevice d = owner->Device();
    owner->Retire(
        [d, buffer = buffer, memory = memory]
        {
            vkDestroyBuffer(d, buffer, nullptr);
            vkFreeMemory(d, memory, nullptr);
        });
}

} // namespace
} // namespace d3d9::vk

namespace d3d9::vk
{
namespace
{

// The vertex elements of a flexible vertex format (all in stream 0).
void ElementsOfFvf(DWORD fvf, std::vector<Element>& out)
{
    // Elements are laid out in the fixed FVF order at a running offset. XYZ | DIFFUSE | TEX1 puts
    // the position at 0, the colour at 12 and the coordinates at 16, a 24-byte vertex.
    uint32_t at = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW)
    {
        // XYZRHW becomes a transformed position, which Draw later marks as pretransformed.
        out.push_back({0, at, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0});
        at += 16;
    }
    else if (position == D3DFVF_XYZW)
    {
        out.push_back({0, at, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0});
        at += 16;
    }
    else if (position)
    {
        out.push_back({0, at, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0});
        at += 12;
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5)
            at += 4 * ((position - D3DFVF_XYZ) / 2); // blend weights are not drawn
    }
    if (fvf & D3DFVF_NORMAL)
    {
        out.push_back({0, at, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0});
        at += 12;
    }
    if (fvf & D3DFVF_PSIZE)
    {
        out.push_back({0, at, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0});
        at += 4;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        out.push_back({0, at, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0});
        at += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        out.push_back({0, at, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1});
        at += 4;
    }
    // The FVF's texture coordinate count, capped at 8 sets below.
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i)
    {
        static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                       D3DDECLTYPE_FLOAT1};
        // Two bits per set from bit 16 choose its size: 0 gives 2 floats, 1 gives 3, 2 gives 4 and
        // 3 gives 1.
        const BYTE type = kTypes[(fvf >> (16 + 2 * i)) & 3];
        out.push_back({0, at, type, D3DDECLUSAGE_TEXCOORD, BYTE(i)});
        at += DeclTypeSize(type);
    }
}

VkFormat VertexFormat(BYTE type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: return VK_FORMAT_R32_SFLOAT;
    case D3DDECLTYPE_FLOAT2: return VK_FORMAT_R32G32_SFLOAT;
    case D3DDECLTYPE_FLOAT3: return VK_FORMAT_R32G32B32_SFLOAT;
    case D3DDECLTYPE_FLOAT4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    // A D3DCOLOR is stored as bytes B, G, R, A, so this format hands the shader r, g, b, a in
    // order.
    case D3DDECLTYPE_D3DCOLOR: return VK_FORMAT_B8G8R8A8_UNORM;
    case D3DDECLTYPE_UBYTE4: return VK_FORMAT_R8G8B8A8_USCALED;
    case D3DDECLTYPE_SHORT2: return VK_FORMAT_R16G16_SSCALED;
    case D3DDECLTYPE_SHORT4: return VK_FORMAT_R16G16B16A16_SSCALED;
    case D3DDECLTYPE_UBYTE4N: return VK_FORMAT_R8G8B8A8_UNORM;
    case D3DDECLTYPE_SHORT2N: return VK_FORMAT_R16G16_SNORM;
    case D3DDECLTYPE_SHORT4N: return VK_FORMAT_R16G16B16A16_SNORM;
    case D3DDECLTYPE_USHORT2N: return VK_FORMAT_R16G16_UNORM;
    case D3DDECLTYPE_USHORT4N: return VK_FORMAT_R16G16B16A16_UNORM;
    case D3DDECLTYPE_UDEC3: return VK_FORMAT_A2B10G10R10_USCALED_PACK32;
    case D3DDECLTYPE_DEC3N: return VK_FORMAT_A2B10G10R10_SNORM_PACK32;
    case D3DDECLTYPE_FLOAT16_2: return VK_FORMAT_R16G16_SFLOAT;
    case D3DDECLTYPE_FLOAT16_4: return VK_FORMAT_R16G16B16A16_SFLOAT;
    // Unknown types give UNDEFINED, and addAttribute then refuses the element.
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Components of a declaration type as a texture coordinate.
uint8_t Components(BYTE type)
{
    // The number of components a texture coordinate gets from each type. Any type not listed, such
    // as FLOAT4, the colour types or the four-component shorts, counts as 4.
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: return 3;
    default: return 4;
    }
}

VkBlendFactor Factor(DWORD blend, bool alpha)
{
    // With alpha set, colour factors turn into their alpha forms for the alpha channel; unknown
    // values blend as ONE.
    switch (blend)
    {
    case D3DBLEND_ZERO: return VK_BLEND_FACTOR_ZERO;
    case D3DBLEND_ONE: return VK_BLEND_FACTOR_ONE;
    case D3DBLEND_SRCCOLOR: return alpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return alpha ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
    // 12 and 13 are the source side of the "both" factors; Draw sets the matching destination
    // factor itself.
    case 12: return VK_BLEND_FACTOR_SRC_ALPHA; // both source alpha (source side)
    case D3DBLEND_INVSRCALPHA:
    case 13: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return alpha ? VK_BLEND_FACTOR_DST_ALPHA : VK_BLEND_FACTOR_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return alpha ? VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // 14 and 15 read the blend constants that Draw records from D3DRS_BLENDFACTOR.
    case 14: return alpha ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 15:
        return alpha ? VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA
                     : VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

VkBlendOp BlendOp(DWORD op)
{
    // 2 to 5 are subtract, reverse subtract, min and max; every other value adds.
    switch (op)
    {
    case 2: return VK_BLEND_OP_SUBTRACT;
    case 3: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 4: return VK_BLEND_OP_MIN;
    case 5: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

uint32_t Compare(DWORD d3d)
{
    // Direct3D's comparisons 1–8 and Vulkan's 0–7 list the same eight tests in the same order.
    // D3DCMP_LESSEQUAL (4) becomes VK_COMPARE_OP_LESS_OR_EQUAL (3), and out-of-range values test
    // ALWAYS.
    return d3d >= 1 && d3d <= 8 ? d3d - 1 : uint32_t(VK_COMPARE_OP_ALWAYS);
}

uint32_t StencilOp(DWORD d3d)
{
    // The stencil operations line up the same way, one apart. D3DSTENCILOP_INCR (7) becomes
    // VK_STENCIL_OP_INCREMENT_AND_WRAP (6), and out-of-range values keep.
    return d3d >= 1 && d3d <= 8 ? d3d - 1 : uint32_t(VK_STENCIL_OP_KEEP);
}

void Copy16(float* out, const D3DMATRIX& m)
{
    // Copies the 16 floats in their stored row-major order.
    std::memcpy(out, &m.m[0][0], 64);
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // The row-vector product a × b, in which a is applied first; Draw's world × view relies on
    // that order.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// The inverse of a 4x4 matrix (the identity for a singular one).
D3DMATRIX Inverse(const D3DMATRIX& in)
{
    // Gauss–Jordan elimination on [in | I] in double precision, taking in each column the row with
    // the largest magnitude as pivot. The right half ends up as the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            a[i][j] = j < 4 ? in.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // A pivot below 1e-20 counts as singular.
        if (std::fabs(a[pivot][col]) < 1e-20)
        {
            D3DMATRIX id;
            for (int i = 0; i < 4; ++i)
                id.m[i][i] = 1;
            return id;
        }
        std::swap(a[pivot], a[col]);
        const double p = a[col][col];
        for (double& v : a[col])
            v /= p;
        for (int r = 0; r < 4; ++r)
            if (r != col)
            {
                const double f = a[r][col];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[col][j];
            }
    }
    D3DMATRIX out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = float(a[i][j + 4]);
    return out;
}

// A point (w 1) or a direction (w 0) times a row-vector matrix.
void Transform(const float v[4], const D3DMATRIX& m, float out[4])
{
    // The vector is treated as a row multiplied on the left of the matrix, as Direct3D matrices
    // are used.
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

void Colour(float out[4], const D3DCOLORVALUE& c)
{
    // A D3DCOLORVALUE is already in floats and is copied channel for channel.
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

void Colour(float out[4], D3DCOLOR c)
{
    // ARGB bytes become r, g, b, a in [0, 1]; 0x80FF0000 gives (1, 0, 0, 0.502).
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

} // namespace

VkPipeline VulkanBackend::Pipeline(const PipelineKey& key)
{
    // One pipeline per distinct key, created on first use and kept until Forget drops its module.
    auto it = pipelines_.find(key);
    if (it != pipelines_.end())
        return it->second;
    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = key.vertex;
    stages[0].pName = "main";
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = key.pixel;
    // A pixel program's tail reads its numbers as specialisation constants
    // (other modules have none of those ids, and ignore them).
    VkSpecializationMapEntry entries[9];
    // Constant id i reads the 4 bytes at offset 4i, and 9 of them cover the 36 bytes of
    // PixelTailConstants.
    for (uint32_t i = 0; i < 9; ++i)
        entries[i] = {i, i * 4, 4};
    const VkSpecializationInfo specialisation{9, entries, sizeof(PixelTailConstants), &key.tail};
    static_assert(sizeof(PixelTailConstants) == 36);
    stages[1].pSpecializationInfo = &specialisation;
    VkVertexInputBindingDescription bindings[16];
    // Every binding is read per vertex; none is per instance.
    for (uint32_t i = 0; i < key.bindings; ++i)
        bindings[i] = {i, key.strides[i], VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[16];
    for (uint32_t i = 0; i < key.attributes; ++i)
        attributes[i] = {key.attribute[i][0], key.attribute[i][1], VkFormat(key.attribute[i][2]),
                         key.attribute[i][3]};
    VkPipelineVertexInputStateCreateInfo input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = key.bindings;
    input.pVertexBindingDescriptions = bindings;
    input.vertexAttributeDescriptionCount = key.attributes;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VkPrimitiveTopology(key.topology);
    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // One viewport and one scissor, both set dynamically by Draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VkPolygonMode(key.polygonMode);
    raster.cullMode = key.cull;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    // Only whether depth bias is on is baked into the pipeline; its values are dynamic.
    raster.depthBiasEnable = key.depthBias;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = key.depthTest;
    depth.depthWriteEnable = key.depthWrite;
    depth.depthCompareOp = VkCompareOp(key.depthCompare);
    depth.stencilTestEnable = key.stencil;
    auto side = [](const uint32_t ops[4])
    {
        VkStencilOpState s{};
        s.failOp = VkStencilOp(ops[0]);
        s.passOp = VkStencilOp(ops[1]);
        s.depthFailOp = VkStencilOp(ops[2]);
        s.compareOp = VkCompareOp(ops[3]);
        return s;
    };
    depth.front = side(key.stencilOps[0]);
    // In one-sided mode the back faces use the front operations.
    depth.back = side(key.stencilOps[key.twoSided ? 1 : 0]);
    VkPipelineColorBlendAttachmentState blend[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
    {
        blend[i].blendEnable = key.blend;
        blend[i].srcColorBlendFactor = VkBlendFactor(key.blendOps[0]);
        blend[i].dstColorBlendFactor = VkBlendFactor(key.blendOps[1]);
        blend[i].colorBlendOp = VkBlendOp(key.blendOps[2]);
        blend[i].srcAlphaBlendFactor = VkBlendFactor(key.blendOps[3]);
        blend[i].dstAlphaBlendFactor = VkBlendFactor(key.blendOps[4]);
        blend[i].alphaBlendOp = VkBlendOp(key.blendOps[5]);
        // Without independentBlend, Vulkan requires every attachment to have the same state, so
        // all of them take target 0's write mask.
        blend[i].colorWriteMask = key.writeMask[c_.features.independentBlend ? i : 0];
    }
    VkPipelineColorBlendStateCreateInfo colour{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colour.attachmentCount = key.colorCount;
    colour.pAttachments = blend;
    // These states change per draw without a new pipeline; Draw records them only when they
    // change.
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT,
                                       VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_DEPTH_BIAS,
                                       VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                                       VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                                       VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
                                       VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = uint32_t(std::size(dynamics));
    dynamic.pDynamicStates = dynamics;
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &input;
    ci.pInputAssemblyState = &assembly;
    ci.pViewportState = &viewport;
    ci.pRasterizationState = &raster;
    ci.pMultisampleState = &multisample;
    ci.pDepthStencilState = &depth;
    ci.pColorBlendState = &colour;
    ci.pDynamicState = &dynamic;
    ci.layout = pipelineLayout_;
    ci.renderPass = key.pass;
    VkPipeline pipeline;
    Check(vkCreateGraphicsPipelines(c_.device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline),
          "vkCreateGraphicsPipelines");
    ++Stats().pipelines;
    pipelines_[key] = pipeline;
    return pipeline;
}

void VulkanBackend::Draw(const DrawInput& in)
{
    // The device state of the draw, read throughout; rs indexes render states by D3DRS_ value.
    const test::DeviceState& st = *in.state;
    const DWORD* rs = st.renderStates;
    // Programs: a draw whose program has no translation draws nothing (the
    // state stays as the program set it).
    GpuProgram* vsGpu = in.vertexShader ? Translated(*in.vertexShader) : nullptr;
    GpuProgram* psGpu = in.pixelShader ? Translated(*in.pixelShader) : nullptr;
    if ((in.vertexShader && !vsGpu) || (in.pixelShader && !psGpu))
    {
        // A refused draw records nothing and is counted in Stats().refused.
        ++Stats().refused;
        return;
    }
    const Program* vsProgram = vsGpu ? &vsGpu->program : nullptr;
    const Program* psProgram = psGpu ? &psGpu->program : nullptr;

    // ---- vertex layout
    std::vector<Element>& elements = elements_;
    // A declaration, or the FVF when there is none, gives the element list the layout is matched
    // against.
    elements.clear();
    if (in.declaration)
    {
        // An element with stream 0xFF ends a Direct3D declaration and feeds nothing.
        for (const D3DVERTEXELEMENT9& e : *in.declaration)
            if (e.Stream != 0xFF)
                elements.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
    }
    else
        ElementsOfFvf(st.fvf, elements);

    // Both keys start from {} because the caches compare them byte by byte.
    FixedKey key{};
    PipelineKey pk{};
    bool streamUsed[16] = {};
    auto addAttribute = [&](const Element& e, uint32_t location)
    {
        // An attribute is refused for a type with no Vulkan format, or when all 16 attribute slots
        // are full. An accepted one marks its stream as read.
        const VkFormat format = VertexFormat(e.type);
        if (format == VK_FORMAT_UNDEFINED || pk.attributes >= 16)
            return false;
        pk.attribute[pk.attributes][0] = location;
        pk.attribute[pk.attributes][1] = e.stream;
        pk.attribute[pk.attributes][2] = format;
        pk.attribute[pk.attributes][3] = e.offset;
        ++pk.attributes;
        streamUsed[e.stream] = true;
        return true;
    };
    bool needsDefault = false;
    if (vsProgram)
        for (const auto& [location, semantic] : vsProgram->inputs)
        {
            // The element of that usage and index (a transformed position
            // serves a program's position too); none: the default value.
            const Element* found = nullptr;
            // When several elements match, the last one wins.
            for (const Element& e : elements)
                if ((e.usage == semantic.first || (semantic.first == D3DDECLUSAGE_POSITION &&
                                                   e.usage == D3DDECLUSAGE_POSITIONT)) &&
                    e.index == semantic.second)
                    found = &e;
            if (!found || !addAttribute(*found, location))
            {
                // The default binding feeds a zero-stride (0, 0, 0, 1) to an input no element
                // supplies.
                addAttribute({kDefaultBinding, 0, D3DDECLTYPE_FLOAT4, 0, 0}, location);
                needsDefault = true;
            }
        }
    for (const Element& e : elements)
    {
        // Only fixed-function draws map elements by usage; with a vertex program the loop above
        // has done it.
        if (vsProgram)
            break;
        if ((e.usage == D3DDECLUSAGE_POSITION || e.usage == D3DDECLUSAGE_POSITIONT) && e.index == 0)
        {
            // A transformed position is marked pretransformed only when its attribute was
            // accepted. Lighting, clip planes and point scale are then switched off.
            if (addAttribute(e, kInPosition))
                key.pretransformed = e.usage == D3DDECLUSAGE_POSITIONT;
        }
        else if (e.usage == D3DDECLUSAGE_NORMAL && e.index == 0)
            key.hasNormal = addAttribute(e, kInNormal);
        else if (e.usage == D3DDECLUSAGE_PSIZE && e.index == 0)
            key.hasPointSize = addAttribute(e, kInPointSize);
        else if (e.usage == D3DDECLUSAGE_COLOR && e.index == 0)
            key.hasDiffuse = addAttribute(e, kInDiffuse);
        else if (e.usage == D3DDECLUSAGE_COLOR && e.index == 1)
            key.hasSpecular = addAttribute(e, kInSpecular);
        else if (e.usage == D3DDECLUSAGE_TEXCOORD && e.index < 8 &&
                 addAttribute(e, kInTexCoord0 + e.index))
        {
            // The set count is one past the highest index; TEXCOORD3 alone gives 4 sets, and the
            // loop below fills in sets 0 to 2.
            key.texCoordSets = std::max<uint8_t>(key.texCoordSets, e.index + 1);
            key.texCoordSize[e.index] = Components(e.type);
        }
    }
    // Every set below the highest is declared to the shader: give the gaps
    // a place too (they read from the first element of the vertex).
    for (uint8_t i = 0; i < key.texCoordSets; ++i)
        if (!key.texCoordSize[i])
        {
            // A gap is declared as 2 floats at offset 0 of the first element's stream, so the
            // shader's input has a place.
            key.texCoordSize[i] = 2;
            addAttribute({elements.empty() ? 0u : elements[0].stream, 0, D3DDECLTYPE_FLOAT2,
                          D3DDECLUSAGE_TEXCOORD, i},
                         kInTexCoord0 + i);
        }
    const bool user = in.userVertices != nullptr;
    // The default binding is fed from the stream buffer, not from an application stream, so it is
    // left out of the scan.
    streamUsed[kDefaultBinding] = false;
    // Streams 0 and 2 in use give 3 bindings; slot 1 then has stride 0, and below it is pointed at
    // the stream buffer.
    for (uint32_t s = 0; s < 16; ++s)
        if (streamUsed[s])
        {
            pk.bindings = s + 1;
            pk.strides[s] = user ? in.userStride : st.streams[s].stride;
            // The layout reads a stream that has no buffer, so the draw records nothing.
            if (!user && !in.streams[s])
                return; // nothing bound where the layout reads
        }
    // A user-memory draw supplies one stream, so a layout that reads a higher stream is not drawn.
    if (user && pk.bindings > 1)
        return;
    if (needsDefault)
    {
        // Reading slot 15 widens the bindings to 16, and its stride of 0 repeats the same 16 bytes
        // for every vertex.
        pk.bindings = kDefaultBinding + 1;
        pk.strides[kDefaultBinding] = 0;
    }

    // ---- fixed-function key
    const bool lighting = rs[D3DRS_LIGHTING] != 0 && !key.pretransformed;
    key.lighting = lighting;
    // Up to 8 enabled lights, taken in index order; the constants below fill the lights in the
    // same order.
    if (lighting)
        for (size_t i = 0; i < st.lightEnabled.size() && key.lightCount < 8; ++i)
            if (st.lightEnabled[i])
                key.lightTypes[key.lightCount++] = uint8_t(st.lights[i].Type);
    auto source = [&](DWORD state)
    {
        // Without D3DRS_COLORVERTEX, or when the named vertex colour is missing, the material
        // supplies the colour.
        const DWORD v = rs[state];
        if (!rs[D3DRS_COLORVERTEX])
            return uint8_t(D3DMCS_MATERIAL);
        if (v == D3DMCS_COLOR1 && key.hasDiffuse)
            return uint8_t(D3DMCS_COLOR1);
        if (v == D3DMCS_COLOR2 && key.hasSpecular)
            return uint8_t(D3DMCS_COLOR2);
        return uint8_t(D3DMCS_MATERIAL);
    };
    key.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    key.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    key.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
    key.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    key.specular = rs[D3DRS_SPECULARENABLE] != 0;
    key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    key.fog = rs[D3DRS_FOGENABLE] != 0;
    if (key.fog)
    {
        key.fogVertexMode = uint8_t(rs[D3DRS_FOGVERTEXMODE]);
        key.fogTableMode = uint8_t(rs[D3DRS_FOGTABLEMODE]);
        key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
    // Six user clip planes at most (the low 6 bits), used only when the device writes clip
    // distances and the vertices are not transformed.
    key.clipPlanes = c_.features.shaderClipDistance && !key.pretransformed
                         ? uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F)
                         : 0;
    key.points = in.type == D3DPT_POINTLIST;
    if (key.points)
    {
        key.pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0;
        key.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 && !key.pretransformed;
    }
    // 0 means no alpha test. Otherwise the compare value is clamped to 1–8; a GREATER test (5)
    // with the test on gives 5.
    key.alphaFunc = rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS
                        ? uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8))
                        : 0;
    if (vsProgram)
    {
        // The top bit sets this apart from a draw without a vertex program, even when the program
        // writes no outputs.
        key.varyings = uint16_t(vsProgram->outputs | 0x8000);
        for (uint32_t i = 0; i < kVaryingPlaces; ++i)
            key.varyingSize[i] = vsProgram->outputSize[i];
    }
    key.programPixel = psProgram != nullptr;
    TextureSetKey textures{};
    // Without a pixel program, the stage chain stops at the first disabled stage or at an op past
    // D3DTOP_LERP, the last op.
    for (uint32_t s = 0; s < 8; ++s)
    {
        const DWORD* ts = st.stageStates[s];
        // Under a pixel program every stage's coordinate goes out.
        if (!psProgram &&
            (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_LERP))
            break;
        FixedStage& stage = key.stages[s];
        stage.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
        stage.colorArg[0] = uint8_t(ts[D3DTSS_COLORARG0]);
        stage.colorArg[1] = uint8_t(ts[D3DTSS_COLORARG1]);
        stage.colorArg[2] = uint8_t(ts[D3DTSS_COLORARG2]);
        // Alpha ops past LERP are clamped to LERP.
        stage.alphaOp = uint8_t(std::min<DWORD>(ts[D3DTSS_ALPHAOP], D3DTOP_LERP));
        stage.alphaArg[0] = uint8_t(ts[D3DTSS_ALPHAARG0]);
        stage.alphaArg[1] = uint8_t(ts[D3DTSS_ALPHAARG1]);
        stage.alphaArg[2] = uint8_t(ts[D3DTSS_ALPHAARG2]);
        stage.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
        // The low 3 bits choose the coordinate set; bits 16–18 choose how coordinates are
        // generated.
        stage.coordIndex = uint8_t(ts[D3DTSS_TEXCOORDINDEX] & 7);
        stage.coordGen = uint8_t((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 7);
        const DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte of the flags gives the number of transformed components, capped at 4.
        stage.transformCount = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
        stage.projected = (flags & D3DTTFF_PROJECTED) != 0;
        const GpuResource* texture = in.textures[s];
        // An unbound stage reads the white 2-D texture.
        GpuResource* bound = texture ? const_cast<GpuResource*>(texture) : white_[0].get();
        GpuTexture* t = Ensure(*bound);
        // A texture with no GPU image, or one that cannot be sampled, is replaced by white 2-D.
        if (!t || !t->sampleView)
            t = Ensure(*white_[0]);
        // The stage type is 2 for a cube, 3 for a volume and 1 otherwise.
        stage.textureType = bound->type == D3DRTYPE_CUBETEXTURE     ? 2
                            : bound->type == D3DRTYPE_VOLUMETEXTURE ? 3
                                                                    : 1;
        // When white was substituted, the stage reads 2-D whatever was bound; an undrawable cube
        // texture gives type 1.
        if (t != static_cast<GpuTexture*>(bound->gpu.get()))
            stage.textureType = 1;
        textures.views[s] = t->sampleView;
        textures.samplers[s] = Sampler(st.samplerStates[s]);
        key.stageCount = uint8_t(s + 1);
    }
    // A pixel program replaces the stage bindings entirely, so all 16 are reset first.
    if (psProgram)
        for (uint32_t s = 0; s < 16; ++s)
        {
            // Each sampler reads the kind of texture the program declares it
            // for; where that is not bound, white of that kind.
            textures.views[s] = VK_NULL_HANDLE;
            const uint8_t kind = psProgram->samplers[s];
            if (!kind)
                continue;
            const GpuResource* r = in.textures[s];
            const D3DRESOURCETYPE type = kind == 2   ? D3DRTYPE_CUBETEXTURE
                                         : kind == 3 ? D3DRTYPE_VOLUMETEXTURE
                                                     : D3DRTYPE_TEXTURE;
            GpuTexture* t = r && r->type == type ? Ensure(*const_cast<GpuResource*>(r)) : nullptr;
            // A missing texture, one of another kind, or one that cannot be sampled gives white of
            // the declared kind; kind 1–3 picks white_[kind - 1].
            if (!t || !t->sampleView)
                t = Ensure(*white_[kind - 1]);
            textures.views[s] = t->sampleView;
            textures.samplers[s] = Sampler(st.samplerStates[s]);
        }
    // What Direct3D 9 does after a pixel program: the alpha test, and below
    // model 3 the fog blend.
    PixelTail tail;
    if (psProgram)
    {
        // The alpha test runs in the program's tail as a range test on the output alpha.
        tail.alphaTest = key.alphaFunc != 0;
        if (tail.alphaTest)
        {
            // The reference is widened by half a step each way; a reference of 128 gives
            // [127.5/255, 128.5/255), so equality survives float rounding.
            const float r = float(rs[D3DRS_ALPHAREF] & 0xFF);
            const float below = (r - 0.5f) / 255.0f, above = (r + 0.5f) / 255.0f;
            const float inf = INFINITY;
            // The alphas that pass, as the range [from, to) (or outside it).
            const float ranges[9][2] = {{0, 0},         {inf, -inf},   {-inf, below},
                                        {below, above}, {-inf, above}, {above, inf},
                                        {below, above}, {below, inf},  {-inf, inf}};
            pk.tail.alphaFrom = ranges[key.alphaFunc][0];
            pk.tail.alphaTo = ranges[key.alphaFunc][1];
            pk.tail.alphaInvert = key.alphaFunc == D3DCMP_NOTEQUAL;
        }
        if (key.fog && psProgram->major < 3)
        {
            // Table fog picks the tail by mode: 2 linear, 3 exp, any other 4. Without table fog,
            // vertex fog (1) needs a fog value, which only a missing vertex program or one writing
            // the fog output gives.
            if (key.fogTableMode != D3DFOG_NONE)
                tail.fog = key.fogTableMode == D3DFOG_LINEAR ? 2
                           : key.fogTableMode == D3DFOG_EXP  ? 3
                                                             : 4;
            else if (!vsProgram || (vsProgram->outputs & (1u << kOutFog)))
                tail.fog = 1;
        }
        if (tail.fog)
        {
            float colour[4];
            Colour(colour, D3DCOLOR(rs[D3DRS_FOGCOLOR]));
            // Only r, g and b of the fog colour are copied; fog leaves alpha alone.
            std::memcpy(pk.tail.fogColor, colour, 12);
            pk.tail.fogStart = AsFloat(rs[D3DRS_FOGSTART]);
            pk.tail.fogEnd = AsFloat(rs[D3DRS_FOGEND]);
            pk.tail.fogDensity = AsFloat(rs[D3DRS_FOGDENSITY]);
        }
    }

    // ---- targets and resources (uploads run before the pass)
    Ensure(*white_[0]); // what empty texture bindings read
    // Made first: a full descriptor pool makes it run what is recorded.
    const VkDescriptorSet textureSet = TextureSet(textures);
    // Targets and depth are prepared before the pass, because their uploads must be recorded
    // outside it.
    for (const SurfaceRef& t : in.targets)
        if (t)
            Prepare(t);
    if (in.depth)
        Prepare(in.depth);

    GpuBuffer* vertexBuffers[16] = {};
    VkDeviceSize vertexOffsets[16] = {};
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkDeviceSize indexOffset = 0;
    // Indices are 32-bit only for D3DFMT_INDEX32, 16-bit for anything else.
    const uint32_t indexSize = in.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    VkBuffer userBuffer = VK_NULL_HANDLE;
    int32_t vertexBase = in.baseVertex;
    if (user)
    {
        // An indexed draw copies only the vertices from minIndex to minIndex + numVertices; a
        // plain draw copies vertexCount vertices.
        const UINT first = in.indexed ? in.minIndex : 0;
        const UINT count = in.indexed ? in.numVertices : in.vertexCount;
        const VkDeviceSize bytes = VkDeviceSize(count) * in.userStride;
        const VkDeviceSize indexBytes = in.indexed ? VkDeviceSize(in.vertexCount) * indexSize : 0;
        EndPass();
        // 16 spare bytes leave room to round the index offset up to a multiple of 4.
        const VkDeviceSize at = Stream(bytes + indexBytes + 16, 16);
        uint8_t* out = static_cast<uint8_t*>(streamMapped_) + at;
        std::memcpy(out,
                    static_cast<const uint8_t*>(in.userVertices) + size_t(first) * in.userStride,
                    bytes);
        userBuffer = stream_;
        vertexOffsets[0] = at;
        // The negative vertex offset makes index values address the copied range. With minIndex
        // 10, index 12 reads vertex 2 of the copy.
        vertexBase = -int32_t(first);
        if (in.indexed)
        {
            // The indices follow the vertices at the next multiple of 4; vertices ending at byte
            // 98 put them at 100.
            indexOffset = (at + bytes + 3) / 4 * 4;
            std::memcpy(static_cast<uint8_t*>(streamMapped_) + indexOffset, in.userIndices,
                        indexBytes);
            indexBuffer = stream_;
        }
        Stats().bytes += bytes + indexBytes;
    }
    else
    {
        for (uint32_t s = 0; s < pk.bindings; ++s)
            if (streamUsed[s])
            {
                // Each stream that is read gets its GPU copy, offset by the stream source's byte
                // offset.
                vertexBuffers[s] = Buffer(*in.streams[s], VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                vertexOffsets[s] = st.streams[s].offset;
            }
        if (in.indexed)
            indexBuffer = Buffer(*in.indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)->buffer;
    }

    if (needsDefault)
    {
        EndPass();
        // The 16 bytes of (0, 0, 0, 1) that the zero-stride default binding repeats for every
        // vertex.
        const VkDeviceSize at = Stream(16, 16);
        const float zero[4] = {0, 0, 0, 1};
        std::memcpy(static_cast<uint8_t*>(streamMapped_) + at, zero, 16);
        vertexOffsets[kDefaultBinding] = at;
    }

    // ---- constants
    FixedVertexBlock& v = vertexBlock_;
    // With row vectors, world × view applies world first.
    const D3DMATRIX worldView = Multiply(st.world[0], st.view);
    Copy16(v.worldView, worldView);
    Copy16(v.projection, st.projection);
    // The normal matrix is made again only when the matrices change (most
    // draws of a frame share them).
    if (!normalValid_ || std::memcmp(&worldView, &normalOf_, sizeof(worldView)) != 0)
    {
        // Normals are transformed by the inverse transpose of world-view, so a scaled model keeps
        // its normals at right angles to its surfaces.
        const D3DMATRIX normal = Inverse(worldView);
        D3DMATRIX normalT;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                normalT.m[i][j] = normal.m[j][i];
        Copy16(v.normalMatrix, normalT);
        normalOf_ = worldView;
        normalValid_ = true;
    }
    // The texture transform matrix of each of the 8 stages.
    for (int s = 0; s < 8; ++s)
        Copy16(v.texture[s], st.texture[s]);
    Colour(v.materialDiffuse, st.material.Diffuse);
    Colour(v.materialAmbient, st.material.Ambient);
    Colour(v.materialSpecular, st.material.Specular);
    Colour(v.materialEmissive, st.material.Emissive);
    Colour(v.globalAmbient, D3DCOLOR(rs[D3DRS_AMBIENT]));
    v.misc[0] = st.material.Power;
    v.misc[1] = AsFloat(rs[D3DRS_FOGSTART]);
    v.misc[2] = AsFloat(rs[D3DRS_FOGEND]);
    v.misc[3] = AsFloat(rs[D3DRS_FOGDENSITY]);
    v.point[0] = AsFloat(rs[D3DRS_POINTSIZE]);
    v.point[1] = AsFloat(rs[D3DRS_POINTSIZE_MIN]);
    // The largest point size is capped at the device's largest.
    v.point[2] = std::min(AsFloat(rs[D3DRS_POINTSIZE_MAX]), c_.properties.limits.pointSizeRange[1]);
    // Point scaling works in screen terms, so it needs the viewport height.
    v.point[3] = float(st.viewport.Height);
    v.pointScale[0] = AsFloat(rs[D3DRS_POINTSCALE_A]);
    v.pointScale[1] = AsFloat(rs[D3DRS_POINTSCALE_B]);
    v.pointScale[2] = AsFloat(rs[D3DRS_POINTSCALE_C]);
    v.viewport[0] = float(st.viewport.X);
    v.viewport[1] = float(st.viewport.Y);
    // Width and height are at least 1, so a zero-sized viewport still gives no zero here.
    v.viewport[2] = float(std::max<DWORD>(st.viewport.Width, 1));
    v.viewport[3] = float(std::max<DWORD>(st.viewport.Height, 1));
    // n counts the enabled lights, up to key.lightCount, in the same order as key.lightTypes.
    for (int l = 0, n = 0; l < int(st.lightEnabled.size()) && n < key.lightCount; ++l)
    {
        if (!st.lightEnabled[l])
            continue;
        const D3DLIGHT9& light = st.lights[l];
        FixedLight& f = v.lights[n++];
        Colour(f.diffuse, light.Diffuse);
        Colour(f.specular, light.Specular);
        Colour(f.ambient, light.Ambient);
        const float p[4] = {light.Position.x, light.Position.y, light.Position.z, 1};
        const float d[4] = {light.Direction.x, light.Direction.y, light.Direction.z, 0};
        // Light positions and directions go to view space, where the lighting works; a direction
        // has w 0, so the view's translation does not move it.
        Transform(p, st.view, f.position);
        Transform(d, st.view, f.direction);
        f.attenuation[0] = light.Attenuation0;
        f.attenuation[1] = light.Attenuation1;
        f.attenuation[2] = light.Attenuation2;
        // A directional light has no range; 0 is written there.
        f.attenuation[3] = light.Type == D3DLIGHT_DIRECTIONAL ? 0 : light.Range;
        // Theta and Phi are full cone angles, and the spot test compares cosines of the half
        // angles; Theta π/2 gives cos(π/4) ≈ 0.707.
        f.spot[0] = std::cos(light.Theta / 2);
        f.spot[1] = std::cos(light.Phi / 2);
        f.spot[2] = light.Falloff;
    }
    if (key.clipPlanes)
    {
        // Planes are given in world space; the shader tests view-space points.
        const D3DMATRIX toWorld = Inverse(st.view);
        // A world-space plane p becomes the view-space plane (view⁻¹) × p as a column, because a
        // view-space point v is world point v × view⁻¹. An identity view leaves the planes
        // unchanged.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j)
                v.clipPlanes[i][j] =
                    toWorld.m[j][0] * st.clipPlanes[i][0] + toWorld.m[j][1] * st.clipPlanes[i][1] +
                    toWorld.m[j][2] * st.clipPlanes[i][2] + toWorld.m[j][3] * st.clipPlanes[i][3];
    }
    FixedPixelBlock& p = pixelBlock_;
    Colour(p.textureFactor, D3DCOLOR(rs[D3DRS_TEXTUREFACTOR]));
    for (int s = 0; s < 8; ++s)
        Colour(p.stageConstant[s], D3DCOLOR(st.stageStates[s][D3DTSS_CONSTANT]));
    Colour(p.fogColor, D3DCOLOR(rs[D3DRS_FOGCOLOR]));
    p.fog[0] = AsFloat(rs[D3DRS_FOGSTART]);
    p.fog[1] = AsFloat(rs[D3DRS_FOGEND]);
    p.fog[2] = AsFloat(rs[D3DRS_FOGDENSITY]);
    // The alpha reference in [0, 1]; 128 gives 0.502.
    p.fog[3] = float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
    const VkDeviceSize align = c_.properties.limits.minUniformBufferOffsetAlignment;
    uint32_t offsets[2];
    // A program reads its registers: floats from c0, integers from c256,
    // booleans (in x) from c272.
    uint8_t* staged = blocks_.data();
    // The block layout is floats from c0, 16 integer vectors at byte 4096, and 16 booleans at byte
    // 4352 onward, one per 16-byte register with only x set. Bytes not set stay 0.
    auto registers =
        [&](uint8_t* out, const float(*f)[4], UINT floats, const int(*i)[4], const BOOL* b)
    {
        std::memset(out, 0, kBlockRange);
        std::memcpy(out, f, size_t(floats) * 16);
        std::memcpy(out + 256 * 16, i, 16 * 16);
        for (int k = 0; k < 16; ++k)
            std::memcpy(out + (272 + k) * 16, &b[k], 4);
    };
    if (vsProgram)
        registers(staged, st.vertexConstF, 256, st.vertexConstI, st.vertexConstB);
    else
        std::memcpy(staged, &v, sizeof(v));
    // A pixel program gets 224 float registers, a vertex program 256.
    if (psProgram)
        registers(staged + kBlockRange, st.pixelConstF, 224, st.pixelConstI, st.pixelConstB);
    else
        std::memcpy(staged + kBlockRange, &p, sizeof(p));
    // A program block is compared and written in full; a fixed-function block only over its own
    // size.
    const size_t used[2] = {vsProgram ? size_t(kBlockRange) : sizeof(v),
                            psProgram ? size_t(kBlockRange) : sizeof(p)};
    // The blocks are written again when they differ from what was last written, or when that
    // stream copy is gone. The copy is trusted only while its run is still being recorded.
    if (!blocksValid_ || std::memcmp(staged, sent_.data(), used[0]) != 0 ||
        std::memcmp(staged + kBlockRange, sent_.data() + kBlockRange, used[1]) != 0 || !recording_)
    {
        EndPass();
        // Dynamic offsets must be multiples of minUniformBufferOffsetAlignment, and 16 is the
        // least used.
        const VkDeviceSize at = Stream(2 * kBlockRange, std::max<VkDeviceSize>(align, 16));
        std::memcpy(static_cast<uint8_t*>(streamMapped_) + at, staged, used[0]);
        std::memcpy(static_cast<uint8_t*>(streamMapped_) + at + kBlockRange, staged + kBlockRange,
                    used[1]);
        blockOffset_ = at;
        // The whole staged area is remembered, so later draws compare against exactly what the
        // stream holds.
        std::memcpy(sent_.data(), staged, 2 * kBlockRange);
        blocksValid_ = true;
        Stats().constantBytes += used[0] + used[1];
    }
    offsets[0] = uint32_t(blockOffset_);
    offsets[1] = uint32_t(blockOffset_ + kBlockRange);

    // ---- pipeline
    const ShaderPair* shaders = vsProgram && psProgram ? nullptr : Fixed(key);
    // The pass begins only after every upload and stream write of the draw, since those need to be
    // outside it.
    if (!BeginPass(in.targets, in.depth))
        return;
    pk.vertex = vsProgram ? vsGpu->module : shaders->vertex;
    // The pixel module comes with the tail this draw needs, and the tail's numbers travel in
    // pk.tail.
    pk.pixel = psProgram ? WithTail(*psGpu, tail) : shaders->pixel;
    pk.pass = currentPass_;
    pk.colorCount = passColours_;
    switch (in.type)
    {
    case D3DPT_POINTLIST: pk.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case D3DPT_LINELIST: pk.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case D3DPT_LINESTRIP: pk.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case D3DPT_TRIANGLESTRIP: pk.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    case D3DPT_TRIANGLEFAN: pk.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN; break;
    default: pk.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
    }
    const DWORD fill = rs[D3DRS_FILLMODE];
    // Point and wireframe fill need the device's non-solid fill feature; without it everything is
    // filled.
    pk.polygonMode = !c_.features.fillModeNonSolid ? VK_POLYGON_MODE_FILL
                     : fill == D3DFILL_POINT       ? VK_POLYGON_MODE_POINT
                     : fill == D3DFILL_WIREFRAME   ? VK_POLYGON_MODE_LINE
                                                   : VK_POLYGON_MODE_FILL;
    // Front faces are clockwise: culling counter-clockwise ones culls the back.
    pk.cull = rs[D3DRS_CULLMODE] == D3DCULL_CCW  ? VK_CULL_MODE_BACK_BIT
              : rs[D3DRS_CULLMODE] == D3DCULL_CW ? VK_CULL_MODE_FRONT_BIT
                                                 : VK_CULL_MODE_NONE;
    const float depthBias = AsFloat(rs[D3DRS_DEPTHBIAS]);
    const float slopeBias = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // Depth bias is switched on in the pipeline only when either value is non-zero.
    pk.depthBias = depthBias != 0 || slopeBias != 0;
    // Depth and stencil need a depth surface with a GPU image; otherwise both tests are off.
    const bool hasDepth = in.depth && in.depth.resource->gpu;
    const FormatInfo depthInfo =
        hasDepth ? Describe(in.depth.image().format, c_.depthStencilFormat) : FormatInfo{};
    pk.depthTest = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    pk.depthWrite = pk.depthTest && rs[D3DRS_ZWRITEENABLE];
    pk.depthCompare = pk.depthTest ? Compare(rs[D3DRS_ZFUNC]) : uint32_t(VK_COMPARE_OP_ALWAYS);
    // Stencil needs a format that has stencil, besides D3DRS_STENCILENABLE.
    pk.stencil = hasDepth && depthInfo.stencil && rs[D3DRS_STENCILENABLE];
    if (pk.stencil)
    {
        // In two-sided mode, back faces use the CCW stencil states.
        pk.twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        const DWORD front[4] = {D3DRS_STENCILFAIL, D3DRS_STENCILPASS, D3DRS_STENCILZFAIL,
                                D3DRS_STENCILFUNC};
        const DWORD back[4] = {D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILZFAIL,
                               D3DRS_CCW_STENCILFUNC};
        for (int i = 0; i < 3; ++i)
        {
            pk.stencilOps[0][i] = StencilOp(rs[front[i]]);
            pk.stencilOps[1][i] = StencilOp(rs[back[i]]);
        }
        pk.stencilOps[0][3] = Compare(rs[front[3]]);
        pk.stencilOps[1][3] = Compare(rs[back[3]]);
    }
    pk.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    if (pk.blend)
    {
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // "Both" factors set the destination from the source.
        if (src == 12)
            dst = D3DBLEND_INVSRCALPHA;
        else if (src == 13)
            dst = D3DBLEND_SRCALPHA;
        // Without separate alpha blending, the alpha channel uses the colour factors, after the
        // "both" adjustment above.
        DWORD srcA = separate ? rs[D3DRS_SRCBLENDALPHA] : src;
        DWORD dstA = separate ? rs[D3DRS_DESTBLENDALPHA] : dst;
        pk.blendOps[0] = Factor(src, false);
        pk.blendOps[1] = Factor(dst, false);
        pk.blendOps[2] = BlendOp(rs[D3DRS_BLENDOP]);
        pk.blendOps[3] = Factor(srcA, true);
        pk.blendOps[4] = Factor(dstA, true);
        pk.blendOps[5] = BlendOp(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]);
    }
    const DWORD masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                            D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (int i = 0; i < 4; ++i)
        pk.writeMask[i] = rs[masks[i]] & 0xF;
    const VkPipeline pipeline = Pipeline(pk);
    // The pipeline is bound only when it differs from the one bound in this pass.
    if (pipeline != boundPipeline_)
    {
        vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        boundPipeline_ = pipeline;
    }
    const VkDescriptorSet sets[2] = {blockSet_, textureSet};
    // Sets and offsets are rebound only when either differs from what this pass last bound.
    if (!recorded_.sets || std::memcmp(sets, recorded_.set, sizeof(sets)) != 0 ||
        std::memcmp(offsets, recorded_.offsets, sizeof(offsets)) != 0)
    {
        vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout_, 0, 2,
                                sets, 2, offsets);
        std::memcpy(recorded_.set, sets, sizeof(sets));
        std::memcpy(recorded_.offsets, offsets, sizeof(offsets));
        recorded_.sets = true;
    }

    // ---- dynamic state: Direct3D pixel centres and y direction
    const D3DVIEWPORT9& vp = st.viewport;
    // A 640×480 viewport at (0, 0) becomes x 0.5, y 480.5, height −480. Clip y = +1 maps to 0.5,
    // the centre of the top pixel row.
    VkViewport viewport{float(vp.X) + 0.5f,
                        float(vp.Y + vp.Height) + 0.5f,
                        float(vp.Width),
                        -float(vp.Height),
                        vp.MinZ,
                        vp.MaxZ};
    // The scissor starts as the viewport and is cut by the scissor rectangle when that test is on.
    LONG x1 = LONG(vp.X), y1 = LONG(vp.Y), x2 = LONG(vp.X + vp.Width), y2 = LONG(vp.Y + vp.Height);
    if (rs[D3DRS_SCISSORTESTENABLE])
    {
        x1 = std::max(x1, st.scissor.left);
        y1 = std::max(y1, st.scissor.top);
        x2 = std::min(x2, st.scissor.right);
        y2 = std::min(y2, st.scissor.bottom);
    }
    // It is also clipped to the pass area; a viewport 640 wide in a 512-wide pass gives x2 = 512.
    x2 = std::min<LONG>(x2, LONG(passWidth_));
    y2 = std::min<LONG>(y2, LONG(passHeight_));
    // Negative starts become 0. When nothing overlaps, the extent stays 0×0 and nothing is drawn.
    VkRect2D scissor{{std::max<LONG>(x1, 0), std::max<LONG>(y1, 0)}, {0, 0}};
    if (x2 > scissor.offset.x && y2 > scissor.offset.y)
        scissor.extent = {uint32_t(x2 - scissor.offset.x), uint32_t(y2 - scissor.offset.y)};
    if (!recorded_.viewport || std::memcmp(&viewport, &recorded_.view, sizeof(viewport)) != 0 ||
        std::memcmp(&scissor, &recorded_.scissor, sizeof(scissor)) != 0)
    {
        vkCmdSetViewport(commands_, 0, 1, &viewport);
        vkCmdSetScissor(commands_, 0, 1, &scissor);
        recorded_.view = viewport;
        recorded_.scissor = scissor;
        recorded_.viewport = true;
    }
    // Depth bias in units of the smallest difference of the depth format.
    const float unit = depthInfo.format == VK_FORMAT_D16_UNORM ? 65535.0f : 16777215.0f;
    // D3DRS_DEPTHBIAS is a fraction of the depth range, and Vulkan's constant bias counts format
    // steps; 0.0001 is about 6.6 steps in D16 and 1678 in a 24-bit format.
    const float bias[2] = {depthBias * unit, slopeBias};
    float constants[4];
    Colour(constants, D3DCOLOR(rs[D3DRS_BLENDFACTOR]));
    // Compare mask, write mask and reference are set for both faces, each kept to 8 bits.
    const uint32_t stencil[3] = {rs[D3DRS_STENCILMASK] & 0xFF, rs[D3DRS_STENCILWRITEMASK] & 0xFF,
                                 rs[D3DRS_STENCILREF] & 0xFF};
    if (!recorded_.dynamic || std::memcmp(bias, recorded_.depthBias, sizeof(bias)) != 0 ||
        std::memcmp(constants, recorded_.blendConstants, sizeof(constants)) != 0 ||
        std::memcmp(stencil, recorded_.stencil, sizeof(stencil)) != 0)
    {
        vkCmdSetDepthBias(commands_, bias[0], 0.0f, bias[1]);
        vkCmdSetBlendConstants(commands_, constants);
        vkCmdSetStencilCompareMask(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil[0]);
        vkCmdSetStencilWriteMask(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil[1]);
        vkCmdSetStencilReference(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil[2]);
        std::memcpy(recorded_.depthBias, bias, sizeof(bias));
        std::memcpy(recorded_.blendConstants, constants, sizeof(constants));
        std::memcpy(recorded_.stencil, stencil, sizeof(stencil));
        recorded_.dynamic = true;
    }

    // ---- the draw
    VkBuffer buffers[16];
    for (uint32_t s = 0; s < pk.bindings; ++s)
        buffers[s] = user ? userBuffer : vertexBuffers[s] ? vertexBuffers[s]->buffer : stream_;
    if (pk.bindings &&
        (!recorded_.vertices || recorded_.bindings != pk.bindings ||
         std::memcmp(buffers, recorded_.buffers, pk.bindings * sizeof(VkBuffer)) != 0 ||
         std::memcmp(vertexOffsets, recorded_.vertexOffsets, pk.bindings * sizeof(VkDeviceSize)) !=
             0))
    {
        vkCmdBindVertexBuffers(commands_, 0, pk.bindings, buffers, vertexOffsets);
        recorded_.bindings = pk.bindings;
        std::memcpy(recorded_.buffers, buffers, pk.bindings * sizeof(VkBuffer));
        std::memcpy(recorded_.vertexOffsets, vertexOffsets, pk.bindings * sizeof(VkDeviceSize));
        recorded_.vertices = true;
    }
    if (in.indexed)
    {
        vkCmdBindIndexBuffer(commands_, indexBuffer, indexOffset,
                             indexSize == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        // With user memory, the indices were copied starting from their first one, so the draw
        // starts at index 0.
        vkCmdDrawIndexed(commands_, in.vertexCount, 1, user ? 0 : in.startVertex, vertexBase, 0);
    }
    else
        vkCmdDraw(commands_, in.vertexCount, 1, user ? 0 : in.startVertex, 0);
    // The targets are now newer on the GPU, so ReadBack fetches them and Ensure will not overwrite
    // them.
    for (const SurfaceRef& t : in.targets)
        if (t)
            t.image().gpuNewer = true;
    // Depth is marked newer only when this draw could write depth or stencil.
    if (hasDepth && (pk.depthWrite || pk.stencil))
        in.depth.image().gpuNewer = true;
    ++Stats().draws;
}

} // namespace d3d9::vk

namespace d3d9::detail
{

std::unique_ptr<Backend> MakeBackend(const D3DPRESENT_PARAMETERS& parameters, HWND window)
{
    // The mode is chosen under the lock; test::SetMode takes precedence over VY_D3D9_MODE, and
    // only the value "state" selects state-only.
    vk::ModeChoice& choice = vk::Choice();
    std::lock_guard<std::mutex> hold(choice.lock);
    test::Mode mode = choice.asked;
    if (mode == test::Mode::Default)
    {
        const char* env = std::getenv("VY_D3D9_MODE");
        const std::string asked = env ? env : "";
        mode = asked == "state" ? test::Mode::StateOnly : test::Mode::Vulkan;
    }
    std::string line;
    std::unique_ptr<Backend> backend;
    if (mode == test::Mode::StateOnly)
        line = "d3d9: state-only mode (asked for): devices keep state and draw nothing";
    else
    {
        std::string why;
        vk::Context* context = vk::AcquireContext(&why);
        // Without a Vulkan device, the device keeps its state but draws nothing, and the reason is
        // printed.
        if (!context)
            line = "d3d9: state-only mode: no Vulkan device (" + why + ")";
        else
        {
            line = "d3d9: drawing through Vulkan on " + context->name;
            backend = std::make_unique<vk::VulkanBackend>(context, parameters, window);
        }
    }
    // A message is printed only when it differs from the last one, so many devices made alike
    // print it once.
    if (line != choice.lastLine)
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        choice.lastLine = line;
    }
    // A null backend means state-only mode.
    return backend;
}

} // namespace d3d9::detail

namespace d3d9::test
{

void SetMode(Mode mode)
{
    vk::ModeChoice& choice = vk::Choice();
    std::lock_guard<std::mutex> hold(choice.lock);
    // Applies to devices made after this call; backends that already exist keep their mode.
    choice.asked = mode;
}

} // namespace d3d9::test

#include "sdk/xaudio2/xaudio2.h"

#include <atomic>

#include "sdk/win32/win32_shell.h"

namespace xaudio2
{
namespace
{

std::atomic<HRESULT> g_failCreate{0};
std::atomic<HRESULT> g_failInitialize{0};
std::atomic<HRESULT> g_failMastering{0};
std::atomic<int> g_engines{0};
std::atomic<int> g_voices{0};

HRESULT TakeFailure(std::atomic<HRESULT>& slot)
{
    return slot.exchange(0);
}

class MasteringVoice : public IXAudio2MasteringVoice
{
public:
    MasteringVoice() { ++g_voices; }
    ~MasteringVoice() override { --g_voices; }
    void DestroyVoice() override { delete this; }
};

class Engine : public IXAudio2
{
public:
    Engine() { ++g_engines; }
    ~Engine() override { --g_engines; }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Initialize(UINT32, UINT32) override
    {
        if (HRESULT failure = TakeFailure(g_failInitialize))
            return failure;
        if (initialized_)
            return XAUDIO2_E_INVALID_CALL;
        initialized_ = true;
        return win32::S_OK;
    }

    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32, UINT32,
                                 UINT32 deviceIndex, const void*) override
    {
        if (!voice)
            return XAUDIO2_E_INVALID_CALL;
        *voice = nullptr;
        if (!initialized_ || deviceIndex != 0)
            return XAUDIO2_E_INVALID_CALL;
        if (HRESULT failure = TakeFailure(g_failMastering))
            return failure;
        *voice = new MasteringVoice;
        return win32::S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    bool initialized_ = false;
};

} // namespace

HRESULT CreateEngineThroughCom(IXAudio2** engine)
{
    if (!engine)
        return win32::E_INVALIDARG;
    *engine = nullptr;
    if (!win32::detail::IsComInitialized())
        return win32::CO_E_NOTINITIALIZED;
    if (HRESULT failure = TakeFailure(g_failCreate))
        return failure;
    *engine = new Engine;
    return win32::S_OK;
}

namespace test
{
void FailCreate(HRESULT result)
{
    g_failCreate = result;
}
void FailInitialize(HRESULT result)
{
    g_failInitialize = result;
}
void FailMasteringVoice(HRESULT result)
{
    g_failMastering = result;
}
void Reset()
{
    g_failCreate = 0;
    g_failInitialize = 0;
    g_failMastering = 0;
}
int LiveEngines()
{
    return g_engines.load();
}
int LiveVoices()
{
    return g_voices.load();
}
} // namespace test
} // namespace xaudio2

// Compiled-script files through the loader and, when they load, the
// interpreter on a fresh machine, in small scheduler passes.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>

#include "script/vm/VsCode.h"
#include "script/vm/VsMachine.h"

namespace
{
void Silent(const char*) {}
// Scripts may ask for as much memory as they like (a text that doubles
// itself, a list resized to a hundred million elements); that is the
// script's business, not a fault of the loader or the interpreter, so runs
// stop once the heap grows past this.
constexpr size_t kHeapLimit = 256u << 20;
// The same for threads: code that starts two threads from every thread
// multiplies them each pass, and stepping them all is the script's own cost.
constexpr size_t kThreadLimit = 4096;
} // namespace

// Scripts can build reference cycles (a list that holds itself), which
// reference counting never frees by design; this target looks for memory
// errors and hangs, not for those.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VsCode code;
    if (!code.LoadCompiled(data, size))
        return 0;
    VsMachine m;
    m.SetOutput(Silent);
    // One "resize" call can allocate without bound inside a single step.
    VsMachine::GetListPrototype()->RemoveAttr("resize");
    m.StartCode(VsHolder(new VsCodeValue(code)));
    for (int pass = 0; pass < 2000 && !m.Step(16); ++pass)
    {
        if (__sanitizer_get_current_allocated_bytes() > kHeapLimit ||
            m.ThreadCount() > kThreadLimit)
            break;
    }
    m.ClearThreads();
    return 0;
}

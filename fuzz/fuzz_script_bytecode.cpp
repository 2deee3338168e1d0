// Compiled-script files through the loader and, when they load, the
// interpreter: a bounded number of scheduler passes on a fresh machine.
#include <cstddef>
#include <cstdint>

#include "script/vm/VsCode.h"
#include "script/vm/VsMachine.h"

namespace {
void Silent(const char*) {}
}  // namespace

// Scripts can build reference cycles (a list that holds itself), which
// reference counting never frees by design; this target looks for memory
// errors and hangs, not for those.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VsCode code;
    if (!code.LoadCompiled(data, size)) return 0;
    VsMachine m;
    m.SetOutput(Silent);
    m.StartCode(VsHolder(new VsCodeValue(code)));
    for (int pass = 0; pass < 50 && !m.Step(2000); ++pass) {
    }
    m.ClearThreads();
    return 0;
}

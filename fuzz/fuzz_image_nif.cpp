// The reader of NIF files that hold one pixel-data object, on arbitrary
// bytes.
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiNIFFileReader.h"
#include "fuzz/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_bStarted = (NiImageStartup(), true);
    (void)s_bStarted;
    return FuzzImageReader<NiNIFFileReader>(data, size);
}

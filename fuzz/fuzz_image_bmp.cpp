// The BMP reader on arbitrary bytes.
#include "engine/core/image/NiBMPFileReader.h"
#include "fuzz/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageReader<NiBMPFileReader>(data, size);
}

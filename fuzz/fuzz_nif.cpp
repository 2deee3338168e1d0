// Feeds arbitrary bytes to the scene-file reader. Any input must give a
// clean true or false, never a crash, a hang or an out-of-bounds access.
#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiTimeController.h"

#include <cstddef>
#include <cstdint>

namespace
{
class FuzzController : public NiTimeController
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new FuzzController; }
    void Update(float fTime) override { ComputeScaledTime(fTime); }
    bool TargetIsRequiredType() const override { return true; }
};
NiImplementRTTI(FuzzController, NiTimeController);

NiObject* CreateNamed()
{
    return new NiObjectNET;
}

bool Register()
{
    NiRegisterExtraDataLoaders();
    NiStream::RegisterLoader("NiObjectNET", CreateNamed);
    NiStream::RegisterLoader("FuzzController", FuzzController::CreateObject);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    static bool s_bRegistered = Register();
    (void)s_bRegistered;

    NiStream kStream;
    if (kStream.Load(reinterpret_cast<const char*>(pucData), uiSize))
    {
        // What loads must also save and load again.
        char* pcBuffer = nullptr;
        size_t uiSaved = 0;
        NiStream kWriter;
        for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
            if (NiObject* pkObject = kStream.GetObjectAt(i))
                kWriter.InsertObject(pkObject);
        if (kWriter.Save(pcBuffer, uiSaved))
        {
            NiStream kReader;
            kReader.Load(pcBuffer, uiSaved);
            NiFree(pcBuffer);
        }
    }
    return 0;
}

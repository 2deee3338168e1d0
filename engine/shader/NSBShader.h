#pragma once

// What the binary-shader descriptions need here: the callback that makes a
// shader of a class the description names. Nothing in this system supplies
// one, so the default makes nothing and says so.

class NiShader;

class NSBShader
{
public:
    using CreateNiBinaryShader = NiShader* (*)(const char* pcClassName);

    // Null for a null or empty name; otherwise a debug message and null.
    static NiShader* DefaultCreateNiBinaryShader(const char* pcClassName);

    static CreateNiBinaryShader GetClassCreateCallback() { return ms_pfnCreate; }
    static void SetClassCreateCallback(CreateNiBinaryShader pfnCreate)
    {
        ms_pfnCreate = pfnCreate ? pfnCreate : &DefaultCreateNiBinaryShader;
    }

private:
    static inline CreateNiBinaryShader ms_pfnCreate = &DefaultCreateNiBinaryShader;
};

#pragma once
#include <functional>
#include <string>

#include "Src/VeylithLite/vySystem.h"

// Runs `action` and returns the text of the fatal error it raised.
inline std::string FatalText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const vyFatalException& e)
    {
        return e.Text();
    }
    return "<no fatal error>";
}

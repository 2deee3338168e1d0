/*
 * Sets up the base screen so that each new screen resets the shared text renderer and applies the
 * UI text scale.
 */
#include "ui/framework/UIBase.h"

#include "ui/framework/text/TextMeasure.h"
#include "ui/framework/text/TextRenderer.h"

CUIBase::CUIBase()
{
    if (CTextRenderer* pkText = GetTextRenderer())
    {
        pkText->ResetState();
        pkText->SetScale(kUITextScale, kUITextScale);
    }
}

CUIBase::~CUIBase() = default;

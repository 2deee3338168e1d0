/*
 * Keeps one heap-held screen-metrics holder behind create, destroy and get functions.
 * GetScreenMetrics falls back to a static default holder, so callers get a reference whether or
 * not the holder exists.
 */
#include "ui/framework/text/ScreenMetrics.h"

namespace
{
CScreenMetrics* s_pkScreenMetrics = nullptr;
const CScreenMetrics s_kDefaultMetrics;
} // namespace

CSizeRecord::CSizeRecord(float fW, float fH)
    : fWidth(fW), fHeight(fH), fInvWidth(1.0f / fW), fInvHeight(1.0f / fH)
{
    fAspect = fWidth * fInvHeight;
}

CSizeRecord::CSizeRecord(int iWidth, int iHeight)
    : CSizeRecord(static_cast<float>(iWidth), static_cast<float>(iHeight))
{
}

void CreateScreenMetrics()
{
    if (!s_pkScreenMetrics)
        s_pkScreenMetrics = new CScreenMetrics;
}

void DestroyScreenMetrics()
{
    delete s_pkScreenMetrics;
    // Resetting to null makes later calls answer the default holder and HasScreenMetrics false,
    // and lets CreateScreenMetrics allocate again.
    s_pkScreenMetrics = nullptr;
}

const CScreenMetrics& GetScreenMetrics()
{
    return s_pkScreenMetrics ? *s_pkScreenMetrics : s_kDefaultMetrics;
}

bool HasScreenMetrics()
{
    return s_pkScreenMetrics != nullptr;
}

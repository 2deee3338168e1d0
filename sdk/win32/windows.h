#pragma once
// Every part of the Win32 stand-in.
#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_display.h"
#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_profile.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/win32/win32_sync.h"
#include "sdk/win32/win32_time.h"
#include "sdk/win32/win32_window.h"

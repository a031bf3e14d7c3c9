#include "os/ui.h"

#include <windows.h>
#include <commctrl.h>

void InitialiseCommonControls()
{
    INITCOMMONCONTROLSEX init;
    init.dwSize = 8;
    init.dwICC = 0;
    InitCommonControlsEx(&init);
}

void ShowWarningBox(void* owner, const char* text, const char* caption)
{
    const UINT style = MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST;
    // The owner (the splash) may have closed since its handle was taken, and a box whose
    // owner is gone is not shown at all; the user must see the message all the same.
    if (MessageBoxA(static_cast<HWND>(owner), text, caption, style) == 0 && owner)
        MessageBoxA(nullptr, text, caption, style);
}

// Stand-in: the user32/gdi32 subset of windows, classes, messages, cursor, metrics and message
// boxes. Not reproduced: child windows, menus, painting, sent messages across threads, ANSI
// functions.
#pragma once

#include "windef.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXW
{
    // Win32 callers set this to sizeof(WNDCLASSEXW) before they pass the structure to
    // RegisterClassExW.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

// The fields run in exactly the reverse order of CreateWindowExW's parameters, so height (cy)
// comes before width (cx). In Win32, lParam of WM_NCCREATE and WM_CREATE points to this structure,
// which is how a window procedure gets at the creator's lpCreateParams.
typedef struct tagCREATESTRUCTW
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    // Signed, unlike the DWORD style given to CreateWindowExW: with a 32-bit LONG, a style that
    // has WS_POPUP reads as negative here, so test it by bits and not by comparison.
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

// Carries a number in a pointer's place: the WORD cast keeps the low 16 bits, so IDC_ARROW becomes
// the pointer value 0x7F00. Such a name must never be read as a string.
#define MAKEINTRESOURCEW(i) ((LPCWSTR)((ULONG_PTR)((WORD)(i))))

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020

// Window styles.
#define WS_POPUP 0x80000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_EX_APPWINDOW 0x00040000L

// Resources and stock objects.
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define BLACK_BRUSH 4

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// PeekMessage.
#define PM_NOREMOVE 0x0000
// Takes the message off the queue; with PM_NOREMOVE it stays there and the next peek finds it
// again.
#define PM_REMOVE 0x0001

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCACTIVATE 0x0086
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// Each system key message is its plain counterpart plus 4, as in WM_KEYDOWN 0x0100 and
// WM_SYSKEYDOWN 0x0104. ToKeyMessage chooses this set when Alt is held or the key is Alt or F10.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106

#define WA_ACTIVE 1
#define SIZE_RESTORED 0

// Virtual-key codes; letters and digits are their ASCII capitals.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
// The left and right keys share this one code, as they do for VK_CONTROL and VK_MENU, so the code
// alone can't tell the sides apart.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
// Start of a run that keyRuns maps by offset: keypad 5 is four past keypad 1 and gives 0x65.
// Keypad 0 has an entry of its own because SDL numbers it after keypad 9.
#define VK_NUMPAD1 0x61
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F24 0x87
// The punctuation keys of a US keyboard: ;= ,-./ ` [\] '
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// MessageBox.
#define MB_OK 0x00000000L
// Nonzero, so a caller can tell an answered box from the 0 that MessageBoxW returns on failure.
#define IDOK 1

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR iconName);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);
HGDIOBJ WINAPI GetStockObject(int object);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
int WINAPI GetSystemMetrics(int index);
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI SetFocus(HWND window);
int WINAPI ShowCursor(BOOL show);
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Win32 windows, classes, the main thread's message queue, the cursor and screen metrics, on SDL2.
#include <windows.h>

#include "handles.h"
#include "report.h"
#include "sdl_video.h"
#include "wide_text.h"

#include <SDL.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace
{
// What RegisterClassExW keeps of a class. UnregisterClassW demands the same instance again before
// it removes the entry.
struct WindowClass
{
    WNDPROC procedure;
    HINSTANCE instance;
    ATOM atom;
};

// A live window's own copy of its class's procedure, with the class name by which UnregisterClassW
// finds classes still in use.
struct WindowRecord
{
    WNDPROC procedure;
    std::wstring className;
};

std::map<std::wstring, WindowClass> classes;
// The windows that exist, and the test for a valid handle: the functions here look a handle up
// before they pass it to SDL. An entry lives from just before WM_NCCREATE until just after
// WM_NCDESTROY.
std::map<HWND, WindowRecord> windows;
ATOM nextAtom = 0xC000;
HWND focusWindow = nullptr;
// Win32's display count: the cursor shows while it is 0 or more.
int cursorCounter = 0;

// Posted and input messages of the main thread, and the quit flag that WM_QUIT comes from once
// the queue is empty.
std::mutex queueLock;
std::deque<MSG> queue;
// Kept apart from the queue, so the messages already waiting are delivered before WM_QUIT, and
// removing a destroyed window's messages cannot remove the quit.
bool quitPosted = false;
int quitCode = 0;

// Handles that the system only stores: distinct, never dereferenced.
char moduleHandle;
char winlogoIcon;
char arrowCursor;
char blackBrush;

const char* const family = "user32";

// Sends a message straight to the window's procedure, past the queue, and returns its result. An
// unknown or already destroyed window yields 0. The map entry is not touched after the call, so
// the procedure may destroy its own window.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto found = windows.find(window);
    if (found == windows.end())
    {
        return 0;
    }
    return found->second.procedure(window, message, wParam, lParam);
}

// Takes queueLock itself. The mutex is not recursive, so a caller must not hold it already.
void Enqueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_GetTicks();
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back(msg);
}

// Maps an SDL key to its Windows virtual key code, or to 0 for a key without a mapping, which
// EnqueueKey then drops. Left and right Shift, Ctrl and Alt each fold into one code.
UINT VirtualKey(SDL_Keycode key)
{
    // Windows codes for letters are the capital ASCII letters, while SDL's are the small ones:
    // SDLK_c is 'a' + 2 and becomes 'C'.
    if (key >= SDLK_a && key <= SDLK_z)
    {
        return UINT('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9)
    {
        return UINT('0' + (key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12)
    {
        return UINT(VK_F1 + (key - SDLK_F1));
    }
    // SDL numbers keypad 1 to 9 in a row but puts 0 after 9, so 0 has its own case below. Keypad 5
    // gives 0x61 + 4 = 0x65.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
    {
        return UINT(0x61 + (key - SDLK_KP_1));
    }
    switch (key)
    {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    case SDLK_KP_0:
        return 0x60;
    case SDLK_SEMICOLON:
        return 0xBA;
    case SDLK_EQUALS:
        return 0xBB;
    case SDLK_COMMA:
        return 0xBC;
    case SDLK_MINUS:
        return 0xBD;
    case SDLK_PERIOD:
        return 0xBE;
    case SDLK_SLASH:
        return 0xBF;
    case SDLK_BACKQUOTE:
        return 0xC0;
    case SDLK_LEFTBRACKET:
        return 0xDB;
    case SDLK_BACKSLASH:
        return 0xDC;
    case SDLK_RIGHTBRACKET:
        return 0xDD;
    case SDLK_QUOTE:
        return 0xDE;
    default:
        return 0;
    }
}

// Key messages as Windows forms them: Alt held (or F10, or Alt itself) makes a system key message;
// the key data in LPARAM carries the repeat count, scan code, context, previous state and
// transition.
void EnqueueKey(const SDL_KeyboardEvent& key)
{
    const UINT vk = VirtualKey(key.keysym.sym);
    if (vk == 0)
    {
        return;
    }
    const bool down = key.type == SDL_KEYDOWN;
    // The Alt key's own events count as Alt whatever the modifier state says, so its release is a
    // system key message too.
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    UINT message;
    if (down)
    {
        message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    }
    else
    {
        message = system ? WM_SYSKEYUP : WM_KEYUP;
    }
    // Bits 0 to 15 hold a repeat count of 1 and bits 16 to 23 the low byte of SDL's scancode. For
    // scancode 4 without Alt, the first press gives 0x00040001, an auto-repeat 0x40040001 and the
    // release 0xC0040001.
    uint32_t data = 1u | ((uint32_t(key.keysym.scancode) & 0xFFu) << 16);
    if (alt)
    {
        // Bit 29 is the context bit, which DefWindowProcW checks for Alt+F4.
        data |= 1u << 29;
    }
    if (!down || key.repeat != 0)
    {
        // Bit 30 says that the key was already down, which holds for a repeat and for every
        // release.
        data |= 1u << 30;
    }
    if (!down)
    {
        data |= 1u << 31;
    }
    Enqueue(standin::ToHwnd(SDL_GetWindowFromID(key.windowID)), message, vk, LPARAM(data));
}

// Drains SDL's event queue into the message queue, keeping close requests, keys and the quit event
// and discarding the rest. Nothing is dispatched here, so no window procedure runs and the windows
// map stays unchanged during the loop.
void PumpWindowSystem()
{
    // Before the first window or screen query SDL video may not be up, and there is nothing to
    // poll.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
    {
        switch (event.type)
        {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                // Only a request: the window stays until its procedure, or DefWindowProcW on its
                // behalf, calls DestroyWindow.
                Enqueue(standin::ToHwnd(SDL_GetWindowFromID(event.window.windowID)), WM_CLOSE, 0,
                        0);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            EnqueueKey(event.key);
            break;
        case SDL_QUIT:
            // A termination signal: every window is asked to close, as a session end would.
            for (const auto& entry : windows)
            {
                Enqueue(entry.first, WM_CLOSE, 0, 0);
            }
            break;
        default:
            break;
        }
    }
}

// Gives the character for a virtual key, or 0 if it has none here. Letters depend on Shift and
// Caps Lock as they are at the time of the call, not when the key was pressed.
WCHAR CharacterOf(WPARAM vk)
{
    if (vk >= 'A' && vk <= 'Z')
    {
        const bool shift = (SDL_GetModState() & (KMOD_SHIFT | KMOD_CAPS)) != 0;
        // 'Q' (0x51) less 'A' (0x41) plus 'a' (0x61) is 'q' (0x71).
        return WCHAR(shift ? vk : vk - 'A' + 'a');
    }
    // These virtual key codes equal their ASCII characters, such as 0x0D for Return, so the code
    // is returned as it is.
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
        vk == VK_BACK || vk == VK_TAB)
    {
        return WCHAR(vk);
    }
    return 0;
}
} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName != nullptr)
    {
        standin::Report(family, "GetModuleHandleW", "only the executable's own module is known");
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&moduleHandle);
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR iconName)
{
    // Predefined icon names are small integers cast to pointers, so the pointer itself is compared
    // and never read as a string. LoadCursorW does the same.
    if (instance != nullptr || iconName != IDI_WINLOGO)
    {
        standin::Report(family, "LoadIconW", "only the system's IDI_WINLOGO icon is known");
        return nullptr;
    }
    return reinterpret_cast<HICON>(&winlogoIcon);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName)
{
    if (instance != nullptr || cursorName != IDC_ARROW)
    {
        standin::Report(family, "LoadCursorW", "only the system's IDC_ARROW cursor is known");
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(&arrowCursor);
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    if (object != BLACK_BRUSH)
    {
        standin::Report("gdi32", "GetStockObject", "only BLACK_BRUSH is known");
        return nullptr;
    }
    return &blackBrush;
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // A wrong cbSize means the caller was built for another layout of the structure, so it is
    // refused before the other fields are read.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr)
    {
        return 0;
    }
    const std::wstring name = windowClass->lpszClassName;
    // A name can be registered once; a second attempt returns 0 and leaves the first class in
    // force.
    if (classes.count(name) != 0)
    {
        return 0;
    }
    const ATOM atom = nextAtom++;
    classes[name] = WindowClass{windowClass->lpfnWndProc, windowClass->hInstance, atom};
    return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    if (className == nullptr)
    {
        return FALSE;
    }
    const auto found = classes.find(className);
    if (found == classes.end() || found->second.instance != instance)
    {
        return FALSE;
    }
    // A class with a live window cannot be removed; its windows must be destroyed first.
    for (const auto& entry : windows)
    {
        if (entry.second.className == found->first)
        {
            return FALSE;
        }
    }
    classes.erase(found);
    return TRUE;
}

int WINAPI GetSystemMetrics(int index)
{
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
    {
        standin::Report(family, "GetSystemMetrics", "only SM_CXSCREEN and SM_CYSCREEN are known");
        return 0;
    }
    if (!standin::EnsureSdlVideo(family, "GetSystemMetrics"))
    {
        return 0;
    }
    // Display 0 is the one measured, wherever the window may be.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
    {
        standin::Report(family, "GetSystemMetrics", SDL_GetError());
        return 0;
    }
    return index == SM_CXSCREEN ? bounds.w : bounds.h;
}

// Creates the SDL window hidden, records it, then sends the creation messages directly, so the
// procedure has handled them all before the handle is returned. The class must be registered
// first, and only top-level windows are made.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    if (className == nullptr || classes.count(className) == 0)
    {
        standin::Report(family, "CreateWindowExW", "the window class is not registered");
        return nullptr;
    }
    if (parent != nullptr || menu != nullptr)
    {
        standin::Report(family, "CreateWindowExW", "child windows and menus are not supported");
        return nullptr;
    }
    if (!standin::EnsureSdlVideo(family, "CreateWindowExW"))
    {
        return nullptr;
    }
    // SDL needs the OpenGL flag at creation for a GL context to be made on the window later.
    // Hidden, the window does not appear before its procedure has accepted it.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0)
    {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    const std::string title = standin::ToUtf8(windowName);
    SDL_Window* sdlWindow = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (sdlWindow == nullptr)
    {
        standin::Report(family, "CreateWindowExW", SDL_GetError());
        return nullptr;
    }
    const HWND window = standin::ToHwnd(sdlWindow);
    // Must come before WM_NCCREATE, because CallProcedure finds the procedure through this entry.
    // The class is known to exist here, so the lookup adds nothing to classes.
    windows[window] = WindowRecord{classes[className].procedure, className};

    // Lives on the stack, so the pointer in LPARAM is good only during the two creation messages;
    // a procedure must copy what it wants to keep, such as lpCreateParams.
    CREATESTRUCTW create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = LONG(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // The procedure can refuse the window with 0 for WM_NCCREATE or -1 for WM_CREATE. After a
    // refused WM_NCCREATE, WM_CREATE is not sent. DefWindowProcW answers TRUE and 0, so a
    // procedure that defers to it accepts.
    if (CallProcedure(window, WM_NCCREATE, 0, LPARAM(&create)) == 0 ||
        CallProcedure(window, WM_CREATE, 0, LPARAM(&create)) == -1)
    {
        DestroyWindow(window);
        return nullptr;
    }
    // Width goes in the low word and height in the high word: 1280 by 720 is 0x02D00500.
    CallProcedure(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    CallProcedure(window, WM_MOVE, 0, MAKELPARAM(x, y));
    if ((style & WS_VISIBLE) != 0)
    {
        ShowWindow(window, SW_SHOW);
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND window)
{
    if (windows.count(window) == 0)
    {
        return FALSE;
    }
    // The entry is still in the map for both messages, so the procedure receives them and can
    // release what it holds for the window.
    CallProcedure(window, WM_DESTROY, 0, 0);
    CallProcedure(window, WM_NCDESTROY, 0, 0);
    windows.erase(window);
    if (focusWindow == window)
    {
        focusWindow = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // Done after the destroy messages, so anything their handlers posted to this window goes
        // as well. Messages posted with a null window stay.
        std::erase_if(queue, [window](const MSG& msg) { return msg.hwnd == window; });
    }
    SDL_DestroyWindow(standin::ToSdlWindow(window));
    return TRUE;
}

// SW_HIDE hides; every other command shows the window and sends the activation messages, even if
// it was already visible. As in Win32, the result is the earlier visibility, not success.
BOOL WINAPI ShowWindow(HWND window, int command)
{
    if (windows.count(window) == 0)
    {
        return FALSE;
    }
    SDL_Window* sdlWindow = standin::ToSdlWindow(window);
    // Read before the change below, which would overwrite it.
    const BOOL wasVisible = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE)
    {
        SDL_HideWindow(sdlWindow);
        CallProcedure(window, WM_SHOWWINDOW, FALSE, 0);
        return wasVisible;
    }
    SDL_ShowWindow(sdlWindow);
    CallProcedure(window, WM_SHOWWINDOW, TRUE, 0);
    CallProcedure(window, WM_ACTIVATEAPP, TRUE, 0);
    CallProcedure(window, WM_NCACTIVATE, TRUE, 0);
    CallProcedure(window, WM_ACTIVATE, WA_ACTIVE, 0);
    return wasVisible;
}

BOOL WINAPI SetForegroundWindow(HWND window)
{
    if (windows.count(window) == 0)
    {
        return FALSE;
    }
    SDL_RaiseWindow(standin::ToSdlWindow(window));
    return TRUE;
}

HWND WINAPI SetFocus(HWND window)
{
    if (window != nullptr && windows.count(window) == 0)
    {
        return nullptr;
    }
    const HWND previous = focusWindow;
    if (window != nullptr && window != previous)
    {
        SDL_SetWindowInputFocus(standin::ToSdlWindow(window));
        if (previous != nullptr)
        {
            // The old window hears of the loss before the new one hears of the gain, and each
            // message names the other window in WPARAM. Focusing the window that already has the
            // focus sends neither.
            CallProcedure(previous, WM_KILLFOCUS, WPARAM(window), 0);
        }
        focusWindow = window;
        CallProcedure(window, WM_SETFOCUS, WPARAM(previous), 0);
    }
    return previous;
}

int WINAPI ShowCursor(BOOL show)
{
    // Calls nest: after two hides the count is -2, and it takes two shows to bring the cursor
    // back. The count moves even if SDL video cannot start.
    cursorCounter += show ? 1 : -1;
    if (standin::EnsureSdlVideo(family, "ShowCursor"))
    {
        SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCounter;
}

// Returns the oldest queued message, or WM_QUIT once the queue is empty and a quit is posted, or
// FALSE at once; it does not wait. Without PM_REMOVE the same message is found again by the next
// call.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (window != nullptr || filterMin != 0 || filterMax != 0)
    {
        standin::Report(family, "PeekMessageW", "only the unfiltered queue is supported");
        return FALSE;
    }
    // Must run before the lock is taken: it reaches Enqueue, which locks queueLock itself and
    // would deadlock.
    PumpWindowSystem();
    std::lock_guard<std::mutex> guard(queueLock);
    if (!queue.empty())
    {
        *msg = queue.front();
        if ((removeMsg & PM_REMOVE) != 0)
        {
            queue.pop_front();
        }
        return TRUE;
    }
    if (quitPosted)
    {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(quitCode);
        if ((removeMsg & PM_REMOVE) != 0)
        {
            // One quit yields one WM_QUIT; after it is removed, the queue reports empty again.
            quitPosted = false;
        }
        return TRUE;
    }
    return FALSE;
}

// Queues the message and returns without running the procedure. A null window is allowed, but
// DispatchMessageW drops such a message.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr && windows.count(window) == 0)
    {
        return FALSE;
    }
    Enqueue(window, message, wParam, lParam);
    return TRUE;
}

// To be called between PeekMessageW and DispatchMessageW. The key message itself is left
// unchanged, and the character arrives with the next PeekMessageW, carrying the same window and
// key data.
BOOL WINAPI TranslateMessage(const MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
    {
        return FALSE;
    }
    const WCHAR character = CharacterOf(msg->wParam);
    if (character == 0)
    {
        return FALSE;
    }
    // The character message comes next, before anything else in the queue.
    MSG charMsg = *msg;
    charMsg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    charMsg.wParam = WPARAM(character);
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_front(charMsg);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg)
{
    if (msg->hwnd == nullptr)
    {
        return 0;
    }
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// The fallback for messages a window procedure does not handle. Its results matter at creation: 0
// for WM_NCCREATE would make CreateWindowExW give up.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the window to close.
        if (wParam == VK_F1 + 3 && (lParam & (1 << 29)) != 0)
        {
            CallProcedure(window, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}

// Only sets the flag that PeekMessageW turns into WM_QUIT. If called again before that message is
// taken, the last exit code counts.
void WINAPI PostQuitMessage(int exitCode)
{
    std::lock_guard<std::mutex> guard(queueLock);
    quitPosted = true;
    quitCode = exitCode;
}

// Win32 windows, classes, the main thread's message queue, the cursor and screen metrics, on SDL2.
#include <windows.h>

#include "held_keys.h"
#include "out_of_memory.h"
#include "report.h"
#include "sdl_functions.h"
#include "sdl_video.h"
#include "virtual_keys.h"
#include "wide_text.h"
#include "win32_handles.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace
{
// Runs a Win32 program's windows and messages on SDL2. A registered class supplies the procedure
// that each window's record copies. Creation, showing, focus and destruction call that procedure
// directly, while SDL input, close requests and posted messages wait in one queue, which
// PeekMessageW fills and empties and DispatchMessageW passes to the procedure. Only the queue and
// the quit state are guarded by queueLock; the class and window maps, the focus and the cursor
// counter have no lock.
struct WindowClass
{
    WNDPROC procedure;
    HINSTANCE instance;
    ATOM atom;
};

// Holds its own copy of the procedure, so that a message needs no class lookup, and the class
// name, by which UnregisterClassW finds windows that are still open.
struct WindowRecord
{
    WNDPROC procedure;
    std::wstring className;
};

// Looked up by the caller's text as it is, so that finding a class allocates nothing.
std::map<std::wstring, WindowClass, std::less<>> classes;
// A handle counts as a window only while it has an entry here. The calls that show, raise, focus
// or destroy a window test this before they turn the handle into an SDL window.
std::map<HWND, WindowRecord> windows;
ATOM nextAtom = 0xC000;
HWND focusWindow = nullptr;
// The cursor is visible while this is zero or more.
int cursorCounter = 0;
standin::HeldKeys heldKeys;

// Posted and input messages of the main thread, and the quit flag that WM_QUIT comes from once
// the queue is empty.
std::mutex queueLock;
// Input and posted messages join at the back; TranslateMessage puts its character at the front.
std::deque<MSG> queue;
bool quitPosted = false;
int quitCode = 0;

// Handles that the system only stores: distinct, never dereferenced.
char moduleHandle;
char winlogoIcon;
char arrowCursor;
char blackBrush;

const char* const family = "user32";

// The window is looked up for each message, so one that outlives its window yields 0 and reaches
// no procedure.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto found = windows.find(window);
    if (found == windows.end())
    {
        return 0;
    }
    // The procedure may destroy its own window and so erase this record; nothing of the record is
    // read after the call.
    return found->second.procedure(window, message, wParam, lParam);
}

// False when the queue has no room for the message, as a full queue refuses it on Windows.
bool Enqueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    std::lock_guard<std::mutex> guard(queueLock);
    // A failed allocation becomes false and leaves the queue as it was.
    return standin::FailOnBadAlloc(false,
                                   [&msg]
                                   {
                                       queue.push_back(msg);
                                       return true;
                                   });
}

// Input that the queue cannot take is lost, as it is from a full queue.
void EnqueueInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Enqueue(window, message, wParam, lParam))
    {
        // The event has already left SDL and no caller waits for a result, so the report is the
        // only trace. It names PeekMessageW because that call does the pumping.
        standin::Report(family, "PeekMessageW", "out of memory; an input message is lost");
    }
}

// The message goes to the window that SDL names in the event. A key for which ToKeyMessage returns
// false is dropped.
void EnqueueKey(const SDL_KeyboardEvent& key)
{
    standin::KeyMessage message;
    if (standin::ToKeyMessage(key, message))
    {
        EnqueueInput(standin::ToHwnd(standin::sdl::GetWindowFromID(key.windowID)), message.message,
                     message.virtualKey, message.data);
    }
}

void PumpWindowSystem()
{
    // Peeking does not start video, so posted messages can be read before there is any window.
    if (!standin::SdlVideoStarted())
    {
        return;
    }
    SDL_Event event;
    while (standin::sdl::PollEvent(&event) != 0)
    {
        // This comes before the switch because the key-down case asks heldKeys about the event at
        // hand.
        heldKeys.See(event);
        switch (event.type)
        {
        case SDL_WINDOWEVENT:
            // Of SDL's window events only the close request becomes a message. The window stays
            // open until its procedure acts on WM_CLOSE.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                EnqueueInput(standin::ToHwnd(standin::sdl::GetWindowFromID(event.window.windowID)),
                             WM_CLOSE, 0, 0);
            }
            break;
        case SDL_KEYDOWN:
            // A key held since before the window had the keyboard was not pressed for it.
            if (!heldKeys.FromBefore())
            {
                EnqueueKey(event.key);
            }
            break;
        case SDL_KEYUP:
            // Releases skip the held-key test, so a WM_KEYUP can arrive without a WM_KEYDOWN
            // before it.
            EnqueueKey(event.key);
            break;
        case SDL_QUIT:
            // A termination signal: every window is asked to close, as a session end would.
            for (const auto& entry : windows)
            {
                // The message is queued, not sent: a procedure that destroyed its window here
                // would erase from the map during this walk.
                EnqueueInput(entry.first, WM_CLOSE, 0, 0);
            }
            break;
        default:
            break;
        }
    }
}

// The SDL window behind a new window handle, with its record; null when SDL or memory refuses.
HWND OpenWindow(const std::pair<const std::wstring, WindowClass>& windowClass, LPCWSTR windowName,
                DWORD style, int x, int y, int width, int height)
{
    // The window's framebuffer serves as a swap chain's R8G8B8A8 back buffer, with Direct3D's
    // usual depth-stencil format beside it; X chooses it with the window.
    standin::sdl::GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    standin::sdl::GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    standin::sdl::GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // The window starts hidden so that its procedure can handle the creation messages first;
    // CreateWindowExW shows it afterwards if the style has WS_VISIBLE.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0)
    {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    return standin::FailOnBadAlloc(
        HWND(nullptr),
        [&]
        {
            const std::string title = standin::ToUtf8(windowName);
            // The class name is copied before the SDL window exists, so running out of memory here
            // leaves nothing to undo.
            WindowRecord record{windowClass.second.procedure, windowClass.first};
            SDL_Window* sdlWindow =
                standin::sdl::CreateWindow(title.c_str(), x, y, width, height, flags);
            if (sdlWindow == nullptr)
            {
                standin::Report(family, "CreateWindowExW", standin::sdl::GetError());
                return HWND(nullptr);
            }
            // From here on a failure must also destroy the SDL window, since no handle would reach
            // the caller to do it. The rethrow lets FailOnBadAlloc turn the failure into null.
            try
            {
                windows.emplace(standin::ToHwnd(sdlWindow), std::move(record));
            }
            catch (const std::bad_alloc&)
            {
                standin::sdl::DestroyWindow(sdlWindow);
                throw;
            }
            return standin::ToHwnd(sdlWindow);
        });
}
} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    // Null asks for the program's own module. Any name is refused, even the executable's own.
    if (moduleName != nullptr)
    {
        standin::Report(family, "GetModuleHandleW", "only the executable's own module is known");
        return nullptr;
    }
    return standin::ToTokenHandle<HMODULE>(moduleHandle);
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR iconName)
{
    // IDI_WINLOGO is a resource number in the form of a pointer, so the name is compared by value
    // and never read as text.
    if (instance != nullptr || iconName != IDI_WINLOGO)
    {
        standin::Report(family, "LoadIconW", "only the system's IDI_WINLOGO icon is known");
        return nullptr;
    }
    return standin::ToTokenHandle<HICON>(winlogoIcon);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName)
{
    if (instance != nullptr || cursorName != IDC_ARROW)
    {
        standin::Report(family, "LoadCursorW", "only the system's IDC_ARROW cursor is known");
        return nullptr;
    }
    return standin::ToTokenHandle<HCURSOR>(arrowCursor);
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    if (object != BLACK_BRUSH)
    {
        standin::Report("gdi32", "GetStockObject", "only BLACK_BRUSH is known");
        return nullptr;
    }
    return standin::ToTokenHandle<HGDIOBJ>(blackBrush);
}

// Gives 0 for a malformed structure, a name already taken or lack of memory. Of the class only the
// procedure, the instance and the name are kept; its icon, cursor and background have no effect.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr)
    {
        return 0;
    }
    // The name alone decides, so the same name under another instance is also a duplicate.
    if (classes.find(windowClass->lpszClassName) != classes.end())
    {
        return 0;
    }
    return standin::FailOnBadAlloc(ATOM(0),
                                   [windowClass]
                                   {
                                       const WindowClass registered{windowClass->lpfnWndProc,
                                                                    windowClass->hInstance,
                                                                    nextAtom};
                                       classes.emplace(windowClass->lpszClassName, registered);
                                       // The number moves on only after the insertion has
                                       // succeeded: the first class gets 0xC000, the second
                                       // 0xC001, and a failed attempt uses none up.
                                       return nextAtom++;
                                   });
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
    // Classes keep no count of their windows, so every open window is checked. Erasing a class
    // that is in use is refused.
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
    // Programs ask for the screen size before they create a window, so this call may be the one
    // that starts video.
    if (!standin::EnsureSdlVideo(family, "GetSystemMetrics"))
    {
        return 0;
    }
    SDL_Rect bounds{};
    if (standin::sdl::GetDisplayBounds(0, &bounds) != 0)
    {
        standin::Report(family, "GetSystemMetrics", standin::sdl::GetError());
        return 0;
    }
    // With display bounds of 1920 by 1080, SM_CXSCREEN gives 1920 and SM_CYSCREEN 1080.
    return index == SM_CXSCREEN ? bounds.w : bounds.h;
}

// The procedure runs several times before this call returns, so it sees the handle before the
// caller does. The order is WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE and then the messages of
// ShowWindow.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    const auto windowClass = className != nullptr ? classes.find(className) : classes.end();
    if (windowClass == classes.end())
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
    const HWND window = OpenWindow(*windowClass, windowName, style, x, y, width, height);
    if (window == nullptr)
    {
        return nullptr;
    }

    // This lives in the current stack frame, so a procedure may use the pointer in lParam only
    // while it handles the two creation messages.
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
    // WM_NCCREATE refuses with 0 and WM_CREATE with -1. A procedure that neither answers
    // WM_NCCREATE itself nor passes it to DefWindowProcW therefore gets no window.
    if (CallProcedure(window, WM_NCCREATE, 0, LPARAM(&create)) == 0 ||
        CallProcedure(window, WM_CREATE, 0, LPARAM(&create)) == -1)
    {
        DestroyWindow(window);
        return nullptr;
    }
    // The pump forwards no SDL size or move events, so the requested values are sent here.
    // MAKELPARAM puts the first value in the low 16 bits: 800 by 600 gives 600 * 65536 + 800 =
    // 39322400.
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
    CallProcedure(window, WM_DESTROY, 0, 0);
    CallProcedure(window, WM_NCDESTROY, 0, 0);
    // The record goes only after both messages, because CallProcedure finds the procedure through
    // it.
    windows.erase(window);
    if (focusWindow == window)
    {
        focusWindow = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // SDL may give a later window the same handle, which would then receive this window's old
        // messages. Messages posted without a window stay.
        std::erase_if(queue, [window](const MSG& msg) { return msg.hwnd == window; });
    }
    standin::sdl::DestroyWindow(standin::ToSdlWindow(window));
    return TRUE;
}

// Every command except SW_HIDE simply shows the window. The result tells whether it was visible
// before the call, so the flags are read before SDL changes them.
BOOL WINAPI ShowWindow(HWND window, int command)
{
    if (windows.count(window) == 0)
    {
        return FALSE;
    }
    SDL_Window* sdlWindow = standin::ToSdlWindow(window);
    const BOOL wasVisible = (standin::sdl::GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE)
    {
        standin::sdl::HideWindow(sdlWindow);
        CallProcedure(window, WM_SHOWWINDOW, FALSE, 0);
        return wasVisible;
    }
    standin::sdl::ShowWindow(sdlWindow);
    CallProcedure(window, WM_SHOWWINDOW, TRUE, 0);
    // No SDL focus event is forwarded, so a program learns that it is active from these messages,
    // sent each time the window is shown.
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
    standin::sdl::RaiseWindow(standin::ToSdlWindow(window));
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
        standin::sdl::SetWindowInputFocus(standin::ToSdlWindow(window));
        if (previous != nullptr)
        {
            // The old window hears of the loss while focusWindow still names it, and the new one
            // hears of the gain after the change. Each message carries the other window's handle.
            // DestroyWindow clears focusWindow, so no destroyed window is told.
            CallProcedure(previous, WM_KILLFOCUS, WPARAM(window), 0);
        }
        focusWindow = window;
        CallProcedure(window, WM_SETFOCUS, WPARAM(previous), 0);
    }
    return previous;
}

int WINAPI ShowCursor(BOOL show)
{
    // Calls are counted: from 0, two hides give -2, one show gives -1 with the cursor still
    // hidden, and a second gives 0 and shows it. The count is kept even when video cannot start.
    cursorCounter += show ? 1 : -1;
    if (standin::EnsureSdlVideo(family, "ShowCursor"))
    {
        standin::sdl::ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCounter;
}

// Never waits. WM_QUIT is made from the quit flag only when no message is left, so everything
// queued before it is delivered first.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (window != nullptr || filterMin != 0 || filterMax != 0)
    {
        standin::Report(family, "PeekMessageW", "only the unfiltered queue is supported");
        return FALSE;
    }
    // This must come before the guard: pumping locks queueLock for each message, and a std::mutex
    // cannot be locked twice by one thread.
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
            // WM_QUIT is delivered once. A peek without PM_REMOVE leaves the flag set and finds it
            // again.
            quitPosted = false;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window is accepted: PeekMessageW returns such a message, but DispatchMessageW passes
    // it to no procedure.
    if (window != nullptr && windows.count(window) == 0)
    {
        return FALSE;
    }
    return Enqueue(window, message, wParam, lParam) ? TRUE : FALSE;
}

// Belongs between taking a key message and dispatching it. TRUE means that a character message was
// queued; other messages, keys without a character and lack of memory give FALSE.
BOOL WINAPI TranslateMessage(const MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
    {
        return FALSE;
    }
    const WCHAR character = standin::CharacterOf(msg->wParam);
    if (character == 0)
    {
        return FALSE;
    }
    // The character message comes next, before anything else in the queue.
    MSG charMsg = *msg;
    // The copy keeps the key message's window, time and lParam.
    charMsg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    charMsg.wParam = WPARAM(character);
    std::lock_guard<std::mutex> guard(queueLock);
    return standin::FailOnBadAlloc(FALSE,
                                   [&charMsg]
                                   {
                                       queue.push_front(charMsg);
                                       return TRUE;
                                   });
}

LRESULT WINAPI DispatchMessageW(const MSG* msg)
{
    if (msg->hwnd == nullptr)
    {
        return 0;
    }
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Gives the answers that the other calls rely on: TRUE lets CreateWindowExW go past WM_NCCREATE,
// and the 0 of the default case accepts WM_CREATE.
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
        if (wParam == VK_F4 && (lParam & (1 << 29)) != 0)
        {
            // Sent through the window's own procedure, not straight to DestroyWindow, so that a
            // program can handle WM_CLOSE and stay open.
            CallProcedure(window, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}

void WINAPI PostQuitMessage(int exitCode)
{
    std::lock_guard<std::mutex> guard(queueLock);
    // Nothing is queued, so messages already waiting keep their turn. A second call before
    // delivery replaces the exit code.
    quitPosted = true;
    quitCode = exitCode;
}

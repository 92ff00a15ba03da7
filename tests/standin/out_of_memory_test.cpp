// Allocation failure inside the stand-in, family by family: with each allocation that a call
// makes refused in turn (plain new throwing, nothrow new returning null), the call still returns,
// with success or with the failure value that its interface documents, and leaves nothing behind.
#include <windows.h>
#include <d3d10.h>
#include <d3dx10.h>
#include <pdh.h>
#include <winsock2.h>

#include "counting_allocator.h"
#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"
#include "msgbox_test_hooks.h"
#include "pdh_test_hooks.h"
#include "render_test_support.h"
#include "thread_test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
// One call, or a short sequence, that returns whether every result was one that its interface
// documents, and undoes what it made.
struct Attempt
{
    const char* name;
    // True means that the results were documented ones and that the attempt cleaned up. It runs
    // once for the count and again for each refusal, so every run has to find the state the first
    // one found.
    std::function<bool()> run;
    std::function<void()> prepare = nullptr; // before each run, with nothing refused
};

// Runs the attempt once with nothing refused to count its allocations, then once for each of them
// with that one refused; past `most` allocations, at `most` places spread over them.
void RefuseEachAllocation(const Attempt& attempt, int most = 0)
{
    // Kept so that a copy of the process made by a fork inside the attempt can be recognised
    // below.
    const pid_t testProcess = getpid();
    if (attempt.prepare)
    {
        attempt.prepare();
    }
    // Comes after prepare, so that the count read below is that of the attempt alone.
    counting_allocator::RefuseNthOfAny(0);
    // Ends the function on failure, because an attempt that fails with memory at hand says nothing
    // about refusals.
    ASSERT_TRUE(attempt.run()) << attempt.name << " with nothing refused";
    const int total = counting_allocator::CountedOfAny();
    const int runs = most > 0 ? std::min(total, most) : total;
    for (int run = 1; run <= runs; ++run)
    {
        // With 1000 allocations and 200 runs, run 1 refuses number 1, run 2 number 6 and run 200
        // number 1000, so both ends are covered. The product is 64 bits wide to keep it from
        // overflowing. Spreading needs at least two runs.
        const int n = runs == total ? run : 1 + int(int64_t(run - 1) * (total - 1) / (runs - 1));
        if (attempt.prepare)
        {
            attempt.prepare();
        }
        // Set after prepare, whose own allocations must go through.
        counting_allocator::RefuseNthOfAny(n);
        bool documented = false;
        bool escaped = false;
        // An escaped exception is a failure of this one run; catching it lets the remaining
        // allocations still be tried.
        try
        {
            documented = attempt.run();
        }
        catch (...)
        {
            escaped = true;
        }
        // A forked child that came back here instead of ending is a second copy of the program:
        // it ends at once, and its parent sees a child that gave no result.
        if (getpid() != testProcess)
        {
            // Unlike exit, this runs no exit handlers and flushes no buffered output, which the
            // parent still holds and will write itself.
            _exit(1);
        }
        // Comes before the checks, whose messages allocate too.
        counting_allocator::RefuseNthOfAny(0);
        EXPECT_FALSE(escaped) << attempt.name << ": an exception escaped with allocation " << n
                              << " of " << total << " refused";
        // An escaped exception has been reported just above, so it is not reported a second time
        // here.
        EXPECT_TRUE(escaped || documented)
            << attempt.name << " with allocation " << n << " of " << total << " refused";
    }
}

// The children of this process: the shader compiler's helper, where one runs.
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    // Linux lists children under the thread that started them, so the lists of all threads are
    // read.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream list(task.path() / "children");
        // The loop ends when no further number can be read. A thread that has ended in the
        // meantime has no list to open and adds nothing.
        for (pid_t child = 0; list >> child;)
        {
            children.push_back(child);
        }
    }
    return children;
}

// Ends the helper and waits until it can be reaped, so that the next compile starts another.
void EndShaderHelper()
{
    for (const pid_t child : Children())
    {
        kill(child, SIGKILL);
        const std::string statPath = "/proc/" + std::to_string(child) + "/stat";
        // Up to 10000 tries of a millisecond each, so that a child that does not end holds the
        // test up for about ten seconds at least, but not for ever.
        for (int tries = 0; tries < 10000; ++tries)
        {
            std::ifstream stat(statPath);
            std::string line;
            std::getline(stat, line);
            // The process name stands in brackets and may contain a bracket itself, so the last
            // one is the end of the name.
            const size_t close = line.rfind(')');
            // The state letter follows the name, and Z is a process that has ended but is not yet
            // reaped. No bracket at all means that the entry is gone, so the child has been reaped
            // already.
            if (close == std::string::npos || line.compare(close, 3, ") Z") == 0)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// The attempt with a new shader helper each time that refuses its Nth allocation, for N = 1, 2,
// 4, ... until the helper gets through with nothing refused (and is still running): its running
// out of memory is the caller's E_OUTOFMEMORY.
void RefuseEachInShaderHelper(const Attempt& attempt)
{
    bool through = false;
    // Doubling reaches 2 to the 26th in 27 runs, where trying every allocation would start a new
    // helper for each.
    for (int n = 1; n <= (1 << 26) && !through; n *= 2)
    {
        // The refusal is meant for a helper that starts afterwards, so one still running from an
        // earlier compile has to go first.
        EndShaderHelper();
        counting_allocator::RefuseNthOfAnyInChild(n);
        bool documented = false;
        bool escaped = false;
        try
        {
            documented = attempt.run();
        }
        catch (...)
        {
            escaped = true;
        }
        // Lifted before Children and the checks below, which allocate in this process.
        counting_allocator::RefuseNthOfAny(0);
        // A helper that ran out of memory has ended. One that is still there had fewer than n
        // allocations to make.
        through = !Children().empty();
        EXPECT_FALSE(escaped) << attempt.name << ": an exception escaped with allocation " << n
                              << " of the shader helper refused";
        EXPECT_TRUE(escaped || documented)
            << attempt.name << " with allocation " << n << " of the shader helper refused";
    }
    // Fails when the loop stopped at its limit, which would otherwise look like success.
    EXPECT_TRUE(through) << attempt.name << ": the shader helper never got through";
}

const wchar_t* const className = L"OutOfMemory";

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

WNDCLASSEXW WindowClass()
{
    WNDCLASSEXW windowClass{};
    // Windows refuses to register a class whose structure size is not set. The fields not named
    // here stay zero.
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    return windowClass;
}

HWND CreateTestWindow()
{
    // A popup without a border has a client area as large as the window, 64 by 48, the size that
    // SwapChainDesc asks for.
    return CreateWindowExW(0, className, L"Out of memory", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Takes every message off the queue.
void DrainQueue()
{
    MSG msg{};
    // The work is in the condition: PM_REMOVE takes one message each time until none is left. A
    // message left behind would be read by the next attempt in place of its own.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

bool OkOr(HRESULT result, HRESULT failure)
{
    // Success is S_OK alone, so another success code such as S_FALSE counts as undocumented.
    return result == S_OK || result == failure;
}

// PDH's statuses are signed, its codes unsigned.
bool Is(PDH_STATUS status, DWORD code)
{
    // The conversion keeps the bits, so a status that is negative because its top bit is set still
    // equals its code.
    return DWORD(status) == code;
}

// Takes the pointer by reference and sets it to null, so a second call on the same pointer does
// nothing. Renew and TearDown both count on that.
template <class Object> void ReleaseIfSet(Object*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

// Atomic, because the new thread sets it while the test's thread polls it.
std::atomic<bool> threadRan{false};

DWORD WINAPI MarkThreadRan(LPVOID)
{
    threadRan = true;
    return 0;
}

TEST(OutOfMemory, WindowCallsFailAsWindowsDocuments)
{
    const WNDCLASSEXW windowClass = WindowClass();
    const std::vector<Attempt> attempts = {
        {"RegisterClassExW",
         [&]
         {
             const ATOM atom = RegisterClassExW(&windowClass);
             // Zero is the documented failure. After a success the class has to go again, or the
             // next run would fail to register a duplicate and take that for the refusal.
             return atom == 0 || UnregisterClassW(className, windowClass.hInstance) == TRUE;
         }},
        {"CreateWindowExW",
         [&]
         {
             if (RegisterClassExW(&windowClass) == 0)
             {
                 // Registration is refused here as well, since it is part of the run. Nothing has
                 // been made yet, so there is nothing to undo.
                 return true;
             }
             const HWND window = CreateTestWindow();
             const bool destroyed = window == nullptr || DestroyWindow(window) == TRUE;
             // The window goes first, because Windows does not unregister a class that still has
             // windows.
             return destroyed && UnregisterClassW(className, windowClass.hInstance) == TRUE;
         }},
        {"PostMessageW",
         []
         {
             // Without a window the message goes to the calling thread's own queue, where it can
             // be read back.
             if (!PostMessageW(nullptr, WM_CLOSE, 7, 0))
             {
                 return true;
             }
             MSG msg{};
             // The 7 shows that it is the message posted above, and reading it leaves the queue
             // empty for the next run.
             return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_CLOSE &&
                    msg.wParam == 7;
         }},
        {"TranslateMessage",
         []
         {
             MSG key{};
             key.message = WM_KEYDOWN;
             key.wParam = 'A';
             // For a key that gives a character, a true result means that a WM_CHAR was posted, so
             // that message has to be in the queue.
             if (!TranslateMessage(&key))
             {
                 return true;
             }
             MSG msg{};
             return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_CHAR;
         }},
        {"MessageBoxW",
         []
         {
             const int answer = MessageBoxW(nullptr, L"Text", L"Caption", MB_OK);
             // Cleared in each run, so that recorded boxes do not pile up from one refusal to the
             // next.
             standin::ClearRecordedMessageBoxes();
             return answer == 0 || answer == IDOK;
         }},
        {"CreateThread",
         []
         {
             // Still true from the run before, which would end the wait below before the new
             // thread has run.
             threadRan = false;
             const HANDLE thread = CreateThread(nullptr, 0, MarkThreadRan, nullptr, 0, nullptr);
             // The thread sets the flag before it ends. A null handle means that creation failed,
             // and then there is nothing to wait for.
             while (thread != nullptr && !threadRan)
             {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             // A thread that never started is not counted as running: shut-down waits on it.
             const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             // The flag is set while the thread still runs, so the count may take a moment to
             // fall. After ten seconds the run fails instead of hanging.
             while (standin::RunningThreads() > 0 && std::chrono::steady_clock::now() < giveUp)
             {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             return standin::RunningThreads() == 0;
         }},
    };
    // Switched on around all attempts, as the MessageBoxW one would otherwise ask for an answer
    // that nobody gives.
    standin::RecordMessageBoxes(true);
    for (const Attempt& attempt : attempts)
    {
        RefuseEachAllocation(attempt);
        // Creating and destroying windows can leave messages behind, and the next attempt expects
        // to read only its own.
        DrainQueue();
    }
    standin::RecordMessageBoxes(false);
}

TEST(OutOfMemory, SocketCallsFailAsWindowsSocketsDocuments)
{
    const Attempt attempt{
        "a socket's life", []
        {
            // Nothing in this attempt passes as a documented memory failure: whichever allocation
            // is refused, the calls have to give the results they give with memory at hand.
            WSADATA data{};
            if (WSAStartup(MAKEWORD(2, 0), &data) != 0)
            {
                return false;
            }
            DWORD length = 0;
            // With no buffer and a length of 0 the call fails with WSAENOBUFS and writes the
            // length it needs, which is how a program asks for the size.
            const bool sized = WSAEnumProtocolsW(nullptr, nullptr, &length) == SOCKET_ERROR &&
                               WSAGetLastError() == WSAENOBUFS && length > 0;
            const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            u_long nonBlocking = 1;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            to.sin_addr.s_addr = inet_addr("127.0.0.1");
            char byte = 1;
            // The order counts: the socket has to be non-blocking before recvfrom, which would
            // otherwise wait for a datagram that never comes, and the error is read straight after
            // the call that set it.
            const bool used =
                s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &nonBlocking) == 0 &&
                sendto(s, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 1 &&
                recvfrom(s, &byte, 1, 0, nullptr, nullptr) == SOCKET_ERROR &&
                WSAGetLastError() == WSAEWOULDBLOCK;
            // Kept apart from the check above, so that the socket is closed even when one of the
            // calls before failed.
            const bool closed = s != INVALID_SOCKET && closesocket(s) == 0;
            // WSACleanup stands first because && stops at the first false, and the start-up has to
            // be undone whatever the other results are.
            return WSACleanup() == 0 && sized && used && closed;
        }};
    RefuseEachAllocation(attempt);
}

TEST(OutOfMemory, ProcessorTimeCallsFailAsPdhDocuments)
{
    // Each run is compared with this number, so a query already open before the test does not
    // count against it.
    const size_t openBefore = standin::OpenPdhQueries();
    const Attempt attempt{
        "a processor-time query", [openBefore]
        {
            PDH_HQUERY query = nullptr;
            const PDH_STATUS opened = PdhOpenQueryW(nullptr, 0, &query);
            if (opened != ERROR_SUCCESS)
            {
                // Lack of memory is the only failure allowed here, and a failed open must not
                // leave a query behind.
                return Is(opened, PDH_MEMORY_ALLOCATION_FAILURE) &&
                       standin::OpenPdhQueries() == openBefore;
            }
            PDH_HCOUNTER counter = nullptr;
            const PDH_STATUS added =
                PdhAddCounterW(query, L"\\Processor(_Total)\\% Processor Time", 0, &counter);
            bool documented = Is(added, PDH_MEMORY_ALLOCATION_FAILURE);
            if (added == ERROR_SUCCESS)
            {
                PDH_FMT_COUNTERVALUE value{};
                // Processor time is a rate and needs two samples. A collect that fails turns into
                // PDH_NO_DATA, which the check below does not accept, so both collects have to
                // succeed even when an allocation is refused.
                const PDH_STATUS shown =
                    PdhCollectQueryData(query) == ERROR_SUCCESS &&
                            PdhCollectQueryData(query) == ERROR_SUCCESS
                        ? PdhGetFormattedCounterValue(counter, PDH_FMT_LONG, nullptr, &value)
                        : PDH_NO_DATA;
                // PDH_INVALID_DATA is the one failure of the formatting that is let through.
                documented = shown == ERROR_SUCCESS || Is(shown, PDH_INVALID_DATA);
            }
            // Closing comes first in the condition, so that it happens whatever the calls before
            // it gave. It also frees the query's counter.
            return PdhCloseQuery(query) == ERROR_SUCCESS && documented &&
                   standin::OpenPdhQueries() == openBefore;
        }};
    RefuseEachAllocation(attempt);
}

// A shown window with a device and its swap chain, made before any allocation is refused.
class OutOfMemoryOnDevice : public testing::Test
{
  protected:
    void SetUp() override
    {
        const WNDCLASSEXW windowClass = WindowClass();
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        window = CreateTestWindow();
        ASSERT_NE(window, nullptr);
        Renew();
        // Renew only records a failed creation and returns, so this check is what keeps a test
        // from running without a device.
        ASSERT_NE(device, nullptr);
    }

    // A new device in place of the old, with no state objects of its own yet.
    void Renew()
    {
        // The old pair has to be gone before the new one is made, since one device exists at a
        // time.
        ReleaseIfSet(swapChain);
        ReleaseIfSet(device);
        DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc();
        EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                                D3D10_SDK_VERSION, &desc, &swapChain, &device),
                  S_OK);
        // Counts the new device and swap chain themselves, so NothingLeft asks whether an attempt
        // added anything to them.
        liveBefore = standin::LiveObjectCount();
    }

    void TearDown() override
    {
        ReleaseIfSet(swapChain);
        ReleaseIfSet(device);
        EXPECT_EQ(standin::LiveObjectCount(), 0);
        // SetUp may have stopped before there was a window. The class can only be unregistered
        // once the window is gone.
        if (window != nullptr)
        {
            DestroyWindow(window);
        }
        UnregisterClassW(className, GetModuleHandleW(nullptr));
        // Messages from the window's end would otherwise wait in the queue for the next test.
        DrainQueue();
    }

    DXGI_SWAP_CHAIN_DESC SwapChainDesc() const { return WindowedSwapChainDesc(window, 64, 48); }

    // What the attempt made is gone again.
    bool NothingLeft() const { return standin::LiveObjectCount() == liveBefore; }

    // A texture made by the attempt and released again, or refused for want of memory.
    bool TextureMade(const D3D10_TEXTURE2D_DESC& desc, const D3D10_SUBRESOURCE_DATA* data,
                     const std::function<bool(ID3D10Texture2D*)>& use = nullptr)
    {
        ID3D10Texture2D* texture = nullptr;
        const HRESULT created = device->CreateTexture2D(&desc, data, &texture);
        // With no texture, or with nothing to do with it, this part counts as passed, and the
        // result of the creation decides alone.
        const bool used = texture == nullptr || use == nullptr || use(texture);
        // The texture has to be released before NothingLeft counts.
        ReleaseIfSet(texture);
        return OkOr(created, E_OUTOFMEMORY) && used && NothingLeft();
    }

    HWND window = nullptr;
    ID3D10Device* device = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    int liveBefore = 0;
};

// One level, one slice and no multisampling, in default memory. The fields not set stay zero, so
// there is no access for the processor.
D3D10_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT bindFlags)
{
    D3D10_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

TEST_F(OutOfMemoryOnDevice, DxgiAndDirect3DCallsReturnOutOfMemory)
{
    // Rows wider than the pixels, so that the upload repacks them.
    const std::vector<uint8_t> texels(16 * 8, 0x7F);
    const D3D10_SUBRESOURCE_DATA padded{texels.data(), 16, 0};
    const std::vector<standin::d3d10::InputSignatureEntry> inputs = {{"POSITION", 0, 0},
                                                                     {"TEXCOORD", 0, 1}};
    // The signature is encoded without compiling a shader. Its names match the elements below, as
    // CreateInputLayout needs them to.
    const std::vector<unsigned char> signature = standin::d3d10::EncodeInputSignature(inputs);
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };

    const std::vector<Attempt> attempts = {
        {"CreateDXGIFactory and the outputs' modes",
         [&]
         {
             // All three start as null and each step runs only after the one before succeeded, so
             // the releases at the end meet just what was made.
             IDXGIFactory* factory = nullptr;
             IDXGIAdapter* adapter = nullptr;
             IDXGIOutput* output = nullptr;
             HRESULT result =
                 CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
             if (result == S_OK)
             {
                 result = factory->EnumAdapters(0, &adapter);
             }
             if (result == S_OK)
             {
                 result = adapter->EnumOutputs(0, &output);
             }
             UINT count = 0;
             if (result == S_OK)
             {
                 // Without an array the call only gives the number of modes.
                 result =
                     output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr);
             }
             ReleaseIfSet(output);
             ReleaseIfSet(adapter);
             ReleaseIfSet(factory);
             return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
         }},
        {"D3D10CreateDeviceAndSwapChain",
         [&]
         {
             // One device at a time: the fixture's steps aside for this one.
             ReleaseIfSet(swapChain);
             ReleaseIfSet(device);
             DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc();
             // The result goes into the fixture's own members, so a success leaves the later
             // attempts and TearDown a device to use.
             const HRESULT result =
                 D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                               D3D10_SDK_VERSION, &desc, &swapChain, &device);
             // Worked out before the device is made again below: a failed call has to leave both
             // pointers null and no object alive.
             const bool empty = result != S_OK && swapChain == nullptr && device == nullptr &&
                                standin::LiveObjectCount() == 0;
             if (result != S_OK)
             {
                 desc = SwapChainDesc();
                 // The one refusal has been used up by the failed call, so this second call can
                 // succeed and the attempts that follow have a device again.
                 D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                               D3D10_SDK_VERSION, &desc, &swapChain, &device);
             }
             return result == S_OK || (result == E_OUTOFMEMORY && empty);
         }},
        {"CreateTexture2D with rows to repack",
         [&]
         {
             return TextureMade(
                 TextureDesc(4, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE),
                 &padded);
         }},
        {"CreateRenderTargetView",
         [&]
         {
             return TextureMade(
                 TextureDesc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET), nullptr,
                 [&](ID3D10Texture2D* texture)
                 {
                     // The view is judged by its own result here, while TextureMade judges the
                     // texture and counts once both are released.
                     ID3D10RenderTargetView* view = nullptr;
                     const HRESULT result = device->CreateRenderTargetView(texture, nullptr, &view);
                     ReleaseIfSet(view);
                     return OkOr(result, E_OUTOFMEMORY);
                 });
         }},
        {"CreateDepthStencilView",
         [&]
         {
             return TextureMade(
                 TextureDesc(16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL),
                 nullptr,
                 [&](ID3D10Texture2D* texture)
                 {
                     ID3D10DepthStencilView* view = nullptr;
                     const HRESULT result = device->CreateDepthStencilView(texture, nullptr, &view);
                     ReleaseIfSet(view);
                     return OkOr(result, E_OUTOFMEMORY);
                 });
         }},
        {"CreateBuffer and Map",
         [&]
         {
             D3D10_BUFFER_DESC desc{};
             desc.ByteWidth = 64;
             // Mapping with write-discard is allowed only for a dynamic buffer that the processor
             // may write.
             desc.Usage = D3D10_USAGE_DYNAMIC;
             desc.BindFlags = D3D10_BIND_VERTEX_BUFFER;
             desc.CPUAccessFlags = D3D10_CPU_ACCESS_WRITE;
             ID3D10Buffer* buffer = nullptr;
             HRESULT result = device->CreateBuffer(&desc, nullptr, &buffer);
             void* data = nullptr;
             if (result == S_OK)
             {
                 result = buffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &data);
             }
             // Set only by a Map that succeeded, so the buffer is unmapped exactly when it was
             // mapped, and before its release.
             if (data != nullptr)
             {
                 buffer->Unmap();
             }
             ReleaseIfSet(buffer);
             return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
         }},
        {"CreateInputLayout",
         [&]
         {
             ID3D10InputLayout* layout = nullptr;
             const HRESULT result = device->CreateInputLayout(elements, 2, signature.data(),
                                                              signature.size(), &layout);
             ReleaseIfSet(layout);
             return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
         },
         [this] { Renew(); }},
        {"CreateDepthStencilState",
         [&]
         {
             D3D10_DEPTH_STENCIL_DESC desc{};
             desc.DepthEnable = FALSE;
             desc.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO;
             desc.DepthFunc = D3D10_COMPARISON_LESS;
             // Zero is neither a valid stencil operation nor a valid comparison, so both faces are
             // filled in although the stencil test is off.
             desc.FrontFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                               D3D10_COMPARISON_ALWAYS};
             desc.BackFace = desc.FrontFace;
             ID3D10DepthStencilState* state = nullptr;
             // Direct3D 10 can hand back an existing state object for an equal description. Each
             // run therefore starts on a new device from Renew, where this call has to make the
             // object.
             const HRESULT result = device->CreateDepthStencilState(&desc, &state);
             ReleaseIfSet(state);
             return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
         },
         [this] { Renew(); }},
        {"CreateRasterizerState",
         [&]
         {
             D3D10_RASTERIZER_DESC desc{};
             // Wireframe without culling differs from the default state, which is solid with back
             // faces culled.
             desc.FillMode = D3D10_FILL_WIREFRAME;
             desc.CullMode = D3D10_CULL_NONE;
             desc.DepthClipEnable = TRUE;
             ID3D10RasterizerState* state = nullptr;
             const HRESULT result = device->CreateRasterizerState(&desc, &state);
             ReleaseIfSet(state);
             return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
         },
         [this] { Renew(); }},
    };
    for (const Attempt& attempt : attempts)
    {
        RefuseEachAllocation(attempt);
    }
}

std::wstring Asset(const char* name)
{
    const std::string path = std::string(OMBRIX_ASSETS) + "/" + name;
    return std::wstring(path.begin(), path.end());
}

TEST_F(OutOfMemoryOnDevice, D3dx10CallsReturnOutOfMemory)
{
    // Both paths are built outside the attempts, so their allocations are neither counted nor
    // refused.
    const std::wstring effectFile = Asset("shader006.fx");
    const std::wstring textureFile = Asset("data/font.dds");
    const Attempt effect{"D3DX10CreateEffectFromFileW", [&]
                         {
                             ID3D10Effect* created = nullptr;
                             ID3D10Blob* errors = nullptr;
                             const HRESULT result = D3DX10CreateEffectFromFileW(
                                 effectFile.c_str(), nullptr, nullptr, "fx_4_0",
                                 D3D10_SHADER_ENABLE_STRICTNESS, 0, device, nullptr, nullptr,
                                 &created, &errors, nullptr);
                             // Read before the release, which sets the pointer to null. Messages
                             // would mean that lack of memory was reported as a fault in the
                             // effect's source.
                             const bool noMessages = errors == nullptr;
                             ReleaseIfSet(errors);
                             ReleaseIfSet(created);
                             return OkOr(result, E_OUTOFMEMORY) && noMessages && NothingLeft();
                         }};
    const Attempt texture{"D3DX10CreateShaderResourceViewFromFileW", [&]
                          {
                              ID3D10ShaderResourceView* view = nullptr;
                              const HRESULT result = D3DX10CreateShaderResourceViewFromFileW(
                                  device, textureFile.c_str(), nullptr, nullptr, &view, nullptr);
                              ReleaseIfSet(view);
                              return OkOr(result, E_OUTOFMEMORY) && NothingLeft();
                          }};
    // Should the load come to allocate more, a spread of 200 places stands for all of them.
    RefuseEachAllocation(effect, 200);
    // The spread above refuses allocations of this process only. The compiler's helper is a
    // process of its own and gets its refusals here.
    RefuseEachInShaderHelper(effect);
    RefuseEachAllocation(texture);
}
} // namespace

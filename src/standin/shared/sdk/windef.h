// Stand-in: the Win32 base types, handles, COM's IUnknown and GUIDs, sized as on 64-bit Windows.
// Not reproduced: ANSI variants, calling conventions (empty here), wchar_t is 32-bit UTF-32 on
// Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define CONST const

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
// A plain long is 64 bits on 64-bit Linux, so the fixed-width type keeps LONG, and HRESULT with
// it, at 32.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int INT;
typedef unsigned int UINT;
typedef float FLOAT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef LONG HRESULT;
typedef void* HANDLE;

#define TRUE 1
#define FALSE 0

// Each name points to its own struct that is never defined, so passing an HWND where an HINSTANCE
// is wanted does not compile, while either still converts to the untyped HANDLE.
#define DECLARE_HANDLE(name)                                                                       \
    struct name##__;                                                                               \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HMENU);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;

typedef struct tagPOINT
{
    LONG x;
    LONG y;
} POINT;

// For 0x12345678 LOWORD gives 0x5678 and HIWORD 0x1234; bits above the low 32 are dropped.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The first argument is the low byte: MAKEWORD(2, 1) is 0x0102, as the shift binds tighter than
// the or.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
// The high word is widened to DWORD before the shift, and the result passes through DWORD, so a
// high word of 0x8000 is not sign-extended into the upper half of the 64-bit LPARAM.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)((WORD)(l) | ((DWORD)(WORD)(h) << 16)))
typedef ULONG_PTR DWORD_PTR;

// HRESULT codes that the stand-in returns.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast to the signed HRESULT makes codes from 0x80000000 up negative, which is what SUCCEEDED
// and FAILED test; S_FALSE is 1 and so counts as success.
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define ERROR_SUCCESS 0L

// GUIDs and the interface ids that __uuidof names.
typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;

// The members fill 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing raw bytes compares
// exactly the members.
inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

// Declared without a body: only types given a specialization by STANDIN_DECLARE_UUID have an id,
// and using another one fails at link time.
template <class T> const GUID& StandinUuidOf();
#define __uuidof(type) StandinUuidOf<__typeof(type)>()
// Gives an interface its id, in a header beside the interface.
#define STANDIN_DECLARE_UUID(type, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                     \
    template <> inline const GUID& StandinUuidOf<type>()                                           \
    {                                                                                              \
        static const GUID id = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                     \
        return id;                                                                                 \
    }

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

  protected:
    // Protected, so that nobody deletes through an IUnknown pointer, and not virtual, so that it
    // adds no slot to the three-entry method table.
    ~IUnknown() = default;
};
STANDIN_DECLARE_UUID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x46)

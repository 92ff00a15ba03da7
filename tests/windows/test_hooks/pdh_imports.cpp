// The processor-time counter of a Windows test binary: the stand-in's own counter, which its tests
// point at a fixture file, compiled in and put in the import slots of pdh.dll's functions.
#include <windows.h>
#include <pdh.h>

// The stand-in's definitions, by their link names, which the SDK's declarations would only reach
// through the import slots.
extern "C"
{
    PDH_STATUS WINAPI StandinOpenQuery(LPCWSTR, DWORD_PTR, PDH_HQUERY*) __asm__("PdhOpenQueryW");
    PDH_STATUS WINAPI StandinAddCounter(PDH_HQUERY, LPCWSTR, DWORD_PTR,
                                        PDH_HCOUNTER*) __asm__("PdhAddCounterW");
    PDH_STATUS WINAPI StandinCollect(PDH_HQUERY) __asm__("PdhCollectQueryData");
    PDH_STATUS
    WINAPI StandinFormatted(PDH_HCOUNTER, DWORD, LPDWORD,
                            PPDH_FMT_COUNTERVALUE) __asm__("PdhGetFormattedCounterValue");
    PDH_STATUS WINAPI StandinClose(PDH_HQUERY) __asm__("PdhCloseQuery");

    decltype(&StandinOpenQuery) __imp_PdhOpenQueryW = StandinOpenQuery;
    decltype(&StandinAddCounter) __imp_PdhAddCounterW = StandinAddCounter;
    decltype(&StandinCollect) __imp_PdhCollectQueryData = StandinCollect;
    decltype(&StandinFormatted) __imp_PdhGetFormattedCounterValue = StandinFormatted;
    decltype(&StandinClose) __imp_PdhCloseQuery = StandinClose;
}

// Stand-in: PDH's live total processor time, from /proc/stat between two collections of a query.
// Not reproduced: other counters, machine paths, log files, ANSI calls, formats but PDH_FMT_LONG.
#pragma once

#include "windef.h"

typedef LONG PDH_STATUS;
typedef HANDLE PDH_HQUERY;
typedef HANDLE PDH_HCOUNTER;

#define PDH_FMT_LONG ((DWORD)0x00000100)

// Status codes, with the values and types the SDK gives them in <pdhmsg.h>.
#define PDH_CSTATUS_VALID_DATA ((DWORD)0x00000000)
#define PDH_NO_DATA ((DWORD)0x800007D5)
#define PDH_CSTATUS_NO_COUNTER ((DWORD)0xC0000BB9)
#define PDH_CSTATUS_INVALID_DATA ((DWORD)0xC0000BBA)
#define PDH_MEMORY_ALLOCATION_FAILURE ((DWORD)0xC0000BBB)
#define PDH_INVALID_HANDLE ((DWORD)0xC0000BBC)
#define PDH_INVALID_ARGUMENT ((DWORD)0xC0000BBD)
#define PDH_INVALID_DATA ((DWORD)0xC0000BC6)

// The numeric members give the record its Windows size and alignment; only longValue is filled.
typedef struct _PDH_FMT_COUNTERVALUE
{
    DWORD CStatus;
    union
    {
        LONG longValue;
        double doubleValue;
        LONGLONG largeValue;
    };
} PDH_FMT_COUNTERVALUE, *PPDH_FMT_COUNTERVALUE;

PDH_STATUS WINAPI PdhOpenQueryW(LPCWSTR dataSource, DWORD_PTR userData, PDH_HQUERY* query);
PDH_STATUS WINAPI PdhAddCounterW(PDH_HQUERY query, LPCWSTR fullCounterPath, DWORD_PTR userData,
                                 PDH_HCOUNTER* counter);
PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query);
PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, LPDWORD type,
                                              PPDH_FMT_COUNTERVALUE value);
PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query);

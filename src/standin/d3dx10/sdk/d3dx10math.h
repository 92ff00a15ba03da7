// The D3DX10 matrix type and the three matrix functions the system calls, for both builds: exported
// by d3dx10_42.dll on Windows (mingw-w64 has no such header), by the stand-in's GLM functions here.
// Not reproduced: vector, quaternion and plane types, operators, the rest of the maths library.
#pragma once

#include <windows.h>

#define D3DX_PI ((FLOAT)3.141592654f)

typedef struct D3DXVECTOR3
{
    FLOAT x;
    FLOAT y;
    FLOAT z;
} D3DXVECTOR3;

// Sixteen floats row after row, for row vectors: a translation sits in the fourth row.
typedef struct D3DXMATRIX
{
    union
    {
        struct
        {
            FLOAT _11, _12, _13, _14;
            FLOAT _21, _22, _23, _24;
            FLOAT _31, _32, _33, _34;
            FLOAT _41, _42, _43, _44;
        };
        FLOAT m[4][4];
    };
} D3DXMATRIX;

extern "C"
{
    D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect,
                                                  FLOAT zn, FLOAT zf);
    D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
    D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye,
                                          const D3DXVECTOR3* at, const D3DXVECTOR3* up);
}

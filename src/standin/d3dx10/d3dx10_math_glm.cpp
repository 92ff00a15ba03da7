// The D3DX10 matrix functions on GLM's left-handed, depth-zero-to-one functions. GLM's column-major
// matrices for column vectors have the same memory layout as D3DX's row-major matrices for row
// vectors, so the sixteen floats are copied as they are.
#include <d3dx10math.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace
{
D3DXMATRIX* Store(D3DXMATRIX* out, const glm::mat4& matrix)
{
    static_assert(sizeof(D3DXMATRIX) == sizeof(glm::mat4));
    std::memcpy(out->m, glm::value_ptr(matrix), sizeof(D3DXMATRIX));
    return out;
}

glm::vec3 Vector(const D3DXVECTOR3* v)
{
    return glm::vec3(v->x, v->y, v->z);
}
} // namespace

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn,
                                              FLOAT zf)
{
    return Store(out, glm::perspectiveLH_ZO(fovy, aspect, zn, zf));
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    return Store(out, glm::orthoLH_ZO(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, zn, zf));
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye,
                                      const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    return Store(out, glm::lookAtLH(Vector(eye), Vector(at), Vector(up)));
}

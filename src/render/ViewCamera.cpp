/*
 * Keeps an eye position and a rotation and turns them into a view matrix on request. The setters
 * only store values, so a change reaches ViewMatrix after the next UpdateView, which must also run
 * before the first ViewMatrix.
 */
#include "ViewCamera.h"

#include <cmath>

ViewCamera::ViewCamera()
    : positionX(0.0f), positionY(0.0f), positionZ(0.0f), rotationX(0.0f), rotationY(0.0f),
      rotationZ(0.0f)
{
}

ViewCamera::~ViewCamera() {}

void ViewCamera::SetPosition(float x, float y, float z)
{
    positionX = x;
    positionY = y;
    positionZ = z;
}

void ViewCamera::SetRotation(float x, float y, float z)
{
    rotationX = x;
    rotationY = y;
    rotationZ = z;
}

void ViewCamera::UpdateView()
{
    D3DXVECTOR3 up;
    up.x = 0.0f;
    up.y = 1.0f;
    up.z = 0.0f;

    D3DXVECTOR3 position;
    position.x = positionX;
    position.y = positionY;
    position.z = positionZ;

    // Only the yaw turns the camera; it always looks horizontally, one unit ahead of the eye.
    const float radians = rotationY * 0.0174532925f;
    // A yaw of 0 looks along +z; 90 degrees is 1.5708 radians, with sine 1 and cosine 0, so along
    // +x.
    D3DXVECTOR3 lookAt;
    lookAt.x = positionX + static_cast<float>(std::sin(static_cast<double>(radians)));
    lookAt.y = positionY;
    lookAt.z = positionZ + static_cast<float>(std::cos(static_cast<double>(radians)));

    D3DXMatrixLookAtLH(&viewMatrix, &position, &lookAt, &up);
}

void ViewCamera::ViewMatrix(Matrix4& matrix)
{
    matrix = viewMatrix;
}

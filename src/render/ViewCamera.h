#pragma once

#include "Matrix4.h"

// A position and a rotation in degrees, of which only the yaw steers a left-handed look-at view
// matrix that is rebuilt only by UpdateView.
class ViewCamera
{
  public:
    ViewCamera();
    ViewCamera(const ViewCamera&) = delete;
    ViewCamera& operator=(const ViewCamera&) = delete;
    ~ViewCamera();

    void SetPosition(float x, float y, float z);
    void SetRotation(float x, float y, float z);
    void UpdateView();
    void ViewMatrix(Matrix4& matrix);

    Matrix4 viewMatrix;
    float positionX;
    float positionY;
    float positionZ;
    float rotationX;
    float rotationY;
    float rotationZ;
};

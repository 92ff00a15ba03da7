/*
 * Checks the projection functions and ViewCamera against matrices worked out by hand. Vectors are
 * rows multiplied from the left, so translations sit in the last matrix row. One table compares
 * whole matrices element by element, while other tests send points through a matrix and look at
 * where they end up. The camera tests also fix the order of calls: position and rotation take
 * effect in the view matrix only after UpdateView.
 */
#include "Matrix4.h"
#include "ViewCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// The matrix is built by a function so that this happens inside the running test, under the case's
// name, and not while the table is being initialised.
struct MatrixCase
{
    const char* name;
    std::function<Matrix4()> make;
    double expected[16]; // row after row
};

void ExpectMatrix(const Matrix4& actual, const double (&expected)[16])
{
    for (int i = 0; i < 16; ++i)
    {
        // EXPECT_FLOAT_EQ allows a few units in the last place. The message counts from 1: index 6
        // is m[1][2] and is reported as (2,3).
        EXPECT_FLOAT_EQ(actual.m[i / 4][i % 4], float(expected[i]))
            << "element (" << i / 4 + 1 << "," << i % 4 + 1 << ")";
    }
}

// Angles are in degrees. UpdateView has to come before ViewMatrix, which otherwise returns the
// view from before these settings.
Matrix4 Camera(float x, float y, float z, float pitch, float yaw, float roll)
{
    ViewCamera camera;
    camera.SetPosition(x, y, z);
    camera.SetRotation(pitch, yaw, roll);
    camera.UpdateView();
    Matrix4 view;
    camera.ViewMatrix(view);
    return view;
}

// p' = p x M for the row vector (x, y, z, 1).
void Transform(const Matrix4& m, const float (&p)[3], float (&out)[3])
{
    // No division by w takes place, so this suits orthographic and view matrices but not the
    // perspective one.
    for (int column = 0; column < 3; ++column)
    {
        out[column] =
            p[0] * m.m[0][column] + p[1] * m.m[1][column] + p[2] * m.m[2][column] + m.m[3][column];
    }
}

// The cotangent of half the 45 degree field of view, about 2.414. It has to stay above
// matrixCases, which uses it during its own initialisation.
const double cotEighthPi = 1.0 + std::sqrt(2.0);

// Expected values come from the formulas. For the camera at (3, -2, 5) the last row is the negated
// position (-3, 2, -5), because an unrotated view only translates.
const MatrixCase matrixCases[] = {
    {"perspective for 800 x 600, near 0.1, far 1000",
     []
     {
         Matrix4 m;
         // The y scale is the cotangent and the x scale is that times 600 / 800. Depth uses far /
         // (far - near) = 1000 / 999.9 and -near * far / (far - near) = -100 / 999.9.
         D3DXMatrixPerspectiveFovLH(&m, float(D3DX_PI) / 4.0f, 800.0f / 600.0f, 0.1f, 1000.0f);
         return m;
     },
     {0.75 * cotEighthPi, 0, 0, 0, 0, cotEighthPi, 0, 0, 0, 0, 1000.0 / 999.9, 1, 0, 0,
      -100.0 / 999.9, 0}},
    {"orthographic for 800 x 600, near 0.1, far 1000",
     []
     {
         Matrix4 m;
         D3DXMatrixOrthoLH(&m, 800.0f, 600.0f, 0.1f, 1000.0f);
         return m;
     },
     {1.0 / 400, 0, 0, 0, 0, 1.0 / 300, 0, 0, 0, 0, 1.0 / 999.9, 0, 0, 0, -0.1 / 999.9, 1}},
    {"camera at (0, 0, -1) with yaw 0",
     [] { return Camera(0, 0, -1, 0, 0, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}},
    {"camera at (0, 0, -10) with yaw 0",
     [] { return Camera(0, 0, -10, 0, 0, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}},
    {"rotations about x and z are ignored",
     [] { return Camera(0, 0, -10, 45, 0, -30); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}},
    {"a camera off the axis keeps looking along +z",
     [] { return Camera(3, -2, 5, 0, 0, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 2, -5, 1}},
};
} // namespace

TEST(Matrices, MatchTheirTable)
{
    for (const MatrixCase& c : matrixCases)
    {
        SCOPED_TRACE(c.name);
        ExpectMatrix(c.make(), c.expected);
    }
}

TEST(Matrices, OrthographicProjectionCentresTheWindowAndMapsDepthFromNearToFar)
{
    Matrix4 m;
    D3DXMatrixOrthoLH(&m, 800.0f, 600.0f, 0.1f, 1000.0f);
    // Depth 500.05 is halfway between the planes: (500.05 - 0.1) / 999.9 = 0.5. In x, -380 / 400
    // gives -0.95.
    const struct
    {
        float point[3];
        float expected[3];
    } cases[] = {
        {{0, 0, 0.1f}, {0, 0, 0}},
        {{400, 300, 1000}, {1, 1, 1}},
        {{-400, -300, 500.05f}, {-1, -1, 0.5f}},
        {{-380, 280, 0.1f}, {-0.95f, 280.0f / 300.0f, 0}},
    };
    for (const auto& c : cases)
    {
        float out[3];
        Transform(m, c.point, out);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.point[0] << "," << c.point[1];
        }
    }
}

TEST(ViewCamera, YawTurnsTheViewTowardsPlusX)
{
    // At 90 degrees the old forward direction +z ends up at view x = -1, to the camera's left,
    // which tells a right turn from a left one.
    const struct
    {
        float yaw;
        float world[3];
        float view[3];
    } cases[] = {
        // At 90 degrees the camera looks along +x: (1, 0, 0) lies straight ahead.
        {90.0f, {1, 0, 0}, {0, 0, 1}},
        {90.0f, {0, 0, 1}, {-1, 0, 0}},
        {180.0f, {0, 0, -1}, {0, 0, 1}},
        {-90.0f, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        float out[3];
        Transform(Camera(0, 0, 0, 0, c.yaw, 0), c.world, out);
        for (int i = 0; i < 3; ++i)
        {
            // The tolerance is needed because the cosine of 90 degrees is not exactly zero in
            // single precision.
            EXPECT_NEAR(out[i], c.view[i], 1e-6) << "yaw " << c.yaw << " component " << i;
        }
    }
}

TEST(ViewCamera, YawNinetyKeepsTheSinglePrecisionCosine)
{
    // cos of the converted angle is about -4.4e-8, not 0: the look-at point is not exactly on x.
    const Matrix4 view = Camera(0, 0, 0, 0, 90.0f, 0);
    // The third column holds the camera's forward axis, so these elements are its x and z parts.
    EXPECT_FLOAT_EQ(view.m[0][2], 1.0f);
    EXPECT_NE(view.m[2][2], 0.0f);
    EXPECT_NEAR(view.m[2][2], -4.37e-8, 1e-9);
}

TEST(ViewCamera, SetPositionLeavesTheViewUntilUpdateView)
{
    ViewCamera camera;
    camera.SetPosition(0.0f, 0.0f, -1.0f);
    camera.UpdateView();
    camera.SetPosition(0.0f, 0.0f, -10.0f);
    camera.SetRotation(0.0f, 90.0f, 0.0f);
    Matrix4 view;
    camera.ViewMatrix(view);
    // Still the view for z = -1 and yaw 0: neither the new position nor the new rotation shows
    // before the next UpdateView.
    ExpectMatrix(view, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1});
    camera.UpdateView();
    camera.ViewMatrix(view);
    EXPECT_FLOAT_EQ(view.m[3][2], 0.0f); // -zAxis . position with zAxis = +x
    EXPECT_FLOAT_EQ(view.m[0][2], 1.0f);
}

TEST(ViewCamera, StartsAtTheOriginUnrotated)
{
    ViewCamera camera;
    EXPECT_EQ(camera.positionX, 0.0f);
    EXPECT_EQ(camera.positionY, 0.0f);
    EXPECT_EQ(camera.positionZ, 0.0f);
    EXPECT_EQ(camera.rotationX, 0.0f);
    EXPECT_EQ(camera.rotationY, 0.0f);
    EXPECT_EQ(camera.rotationZ, 0.0f);
}

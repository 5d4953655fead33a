// Newlib's sinf and cosf (NewlibMaths.h), from the published Sun algorithm: the reduction of x by pi/2
// to y0 + y1 and n (mod 4), and the two kernel polynomials on y. Every value is single precision and
// every operation stands where the algorithm puts it: reordering, widening or fusing any of them
// changes bits. The constants are the algorithm's own (some a unit off the nearest float, as published).
#include "NewlibMaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace replay {
namespace {

// By copy: the web build's C++ library has no std::bit_cast.
int32_t word(float f) {
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

float fromWord(int32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// sin(x + y) for |x + y| <= pi/4, y the tail of a reduced argument (iy 0: no tail). Odd minimax
// polynomial of degree 13.
constexpr float kS1 = -1.6666667163e-01f;  // 0xbe2aaaab
constexpr float kS2 = 8.3333337680e-03f;   // 0x3c088889
constexpr float kS3 = -1.9841270114e-04f;  // 0xb9500d01
constexpr float kS4 = 2.7557314297e-06f;   // 0x3638ef1b
constexpr float kS5 = -2.5050759689e-08f;  // 0xb2d72f34
constexpr float kS6 = 1.5896910177e-10f;   // 0x2f2ec9d3

float kernelSin(float x, float y, bool tail) {
    const int32_t ix = word(x) & 0x7fffffff;
    if (ix < 0x32000000 && static_cast<int>(x) == 0) return x;  // |x| < 2^-27
    const float z = x * x;
    const float v = z * x;
    const float r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
    if (!tail) return x + v * (kS1 + z * r);
    return x - ((z * (0.5f * y - v * r) - y) - v * kS1);
}

// cos(x + y) for |x + y| <= pi/4: even minimax polynomial of degree 14, with 1 - x^2/2 split so that
// the subtraction loses nothing above 0.3.
constexpr float kC1 = 4.1666667908e-02f;   // 0x3d2aaaab
constexpr float kC2 = -1.3888889225e-03f;  // 0xbab60b61
constexpr float kC3 = 2.4801587642e-05f;   // 0x37d00d01
constexpr float kC4 = -2.7557314297e-07f;  // 0xb493f27c
constexpr float kC5 = 2.0875723372e-09f;   // 0x310f74f6
constexpr float kC6 = -1.1359647598e-11f;  // 0xad47d74e

float kernelCos(float x, float y) {
    const int32_t ix = word(x) & 0x7fffffff;
    if (ix < 0x32000000 && static_cast<int>(x) == 0) return 1.0f;  // |x| < 2^-27
    const float z = x * x;
    const float r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
    if (ix < 0x3e99999a) return 1.0f - (0.5f * z - (z * r - x * y));  // |x| < 0.3
    const float qx = ix > 0x3f480000 ? 0.28125f : fromWord(ix - 0x01000000);  // x/4, at most 0.28125
    const float hz = 0.5f * z - qx;
    const float a = 1.0f - qx;
    return a - (hz - (z * r - x * y));
}

// The binary digits of 2/pi, eight at a time.
constexpr int32_t kTwoOverPi[] = {
    0xA2, 0xF9, 0x83, 0x6E, 0x4E, 0x44, 0x15, 0x29, 0xFC, 0x27, 0x57, 0xD1,
    0xF5, 0x34, 0xDD, 0xC0, 0xDB, 0x62, 0x95, 0x99, 0x3C, 0x43, 0x90, 0x41,
    0xFE, 0x51, 0x63, 0xAB, 0xDE, 0xBB, 0xC5, 0x61, 0xB7, 0x24, 0x6E, 0x3A,
    0x42, 0x4D, 0xD2, 0xE0, 0x06, 0x49, 0x2E, 0xEA, 0x09, 0xD1, 0x92, 0x1C,
    0xFE, 0x1D, 0xEB, 0x1C, 0xB1, 0x29, 0xA7, 0x3E, 0xE8, 0x82, 0x35, 0xF5,
    0x2E, 0xBB, 0x44, 0x84, 0xE9, 0x9C, 0x70, 0x26, 0xB4, 0x5F, 0x7E, 0x41,
    0x39, 0x91, 0xD6, 0x39, 0x83, 0x53, 0x39, 0xF4, 0x9C, 0x84, 0x5F, 0x8B,
    0xBD, 0xF9, 0x28, 0x3B, 0x1F, 0xF8, 0x97, 0xFF, 0xDE, 0x05, 0x98, 0x0F,
    0xEF, 0x2F, 0x11, 0x8B, 0x5A, 0x0A, 0x6D, 0x1F, 0x6D, 0x36, 0x7E, 0xCF,
    0x27, 0xCB, 0x09, 0xB7, 0x4F, 0x46, 0x3F, 0x66, 0x9E, 0x5F, 0xEA, 0x2D,
    0x75, 0x27, 0xBA, 0xC7, 0xEB, 0xE5, 0xF1, 0x7B, 0x3D, 0x07, 0x39, 0xF7,
    0x8A, 0x52, 0x92, 0xEA, 0x6B, 0xFB, 0x5F, 0xB1, 0x1F, 0x8D, 0x5D, 0x08,
    0x56, 0x03, 0x30, 0x46, 0xFC, 0x7B, 0x6B, 0xAB, 0xF0, 0xCF, 0xBC, 0x20,
    0x9A, 0xF4, 0x36, 0x1D, 0xA9, 0xE3, 0x91, 0x61, 0x5E, 0xE6, 0x1B, 0x08,
    0x65, 0x99, 0x85, 0x5F, 0x14, 0xA0, 0x68, 0x40, 0x8D, 0xFF, 0xD8, 0x80,
    0x4D, 0x73, 0x27, 0x31, 0x06, 0x06, 0x15, 0x56, 0xCA, 0x73, 0xA8, 0xC9,
    0x60, 0xE2, 0x7B, 0xC0, 0x8C, 0x6B,
};

// pi/2 in pieces of eight bits: PIo2[i] holds bits 8i .. 8i + 7 of it.
constexpr float kPiOver2Pieces[] = {
    1.5703125000e+00f, 4.5776367188e-04f, 2.5987625122e-05f, 7.5437128544e-08f,
    6.0026650317e-11f, 7.3896444519e-13f, 5.3845816694e-15f, 5.6378512969e-18f,
    8.3009228831e-20f, 3.2756352257e-22f, 6.3331015649e-25f,
};

constexpr float kTwo8 = 2.5600000000e+02f;
constexpr float kTwoN8 = 3.9062500000e-03f;

// Payne-Hanek: x = sum of the nx pieces x[i] * 2^(e0 - 8i) (each a whole number below 2^8), reduced
// by pi/2 to y[0] + y[1] in float-float, using 2/pi's digits from the one at e0's place on. Returns the
// quotient mod 8.
int remPio2Large(const float* x, float* y, int e0, int nx) {
    constexpr int jk = 9;  // terms of x * 2/pi summed at first, for two floats of result
    constexpr int jp = jk;
    int32_t iq[20];
    float f[20], fq[20], q[20];

    const int jx = nx - 1;
    int jv = (e0 - 3) / 8;
    if (jv < 0) jv = 0;
    int q0 = e0 - 8 * (jv + 1);

    int j = jv - jx;
    const int m = jx + jk;
    for (int i = 0; i <= m; i++, j++) f[i] = j < 0 ? 0.0f : static_cast<float>(kTwoOverPi[j]);

    for (int i = 0; i <= jk; i++) {
        float fw = 0.0f;
        for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
        q[i] = fw;
    }

    int jz = jk;
    int n, ih;
    float z;
    for (;;) {
        // The chunks of q, least significant first, into iq.
        int i = 0;
        z = q[jz];
        for (j = jz; j > 0; i++, j--) {
            const float fw = static_cast<float>(static_cast<int32_t>(kTwoN8 * z));
            iq[i] = static_cast<int32_t>(z - kTwo8 * fw);
            z = q[j - 1] + fw;
        }

        z = std::ldexp(z, q0);
        z -= 8.0f * std::floor(z * 0.125f);  // the integer part mod 8
        n = static_cast<int32_t>(z);
        z -= static_cast<float>(n);
        ih = 0;
        if (q0 > 0) {  // iq[jz-1] holds bits of n
            i = iq[jz - 1] >> (8 - q0);
            n += i;
            iq[jz - 1] -= i << (8 - q0);
            ih = iq[jz - 1] >> (7 - q0);
        } else if (q0 == 0) {
            // As the console's library has it: the chunk shifted by eight, so always 0. For exponents
            // 8 apart from 2^15 on, a fraction above one half stays as it is, and the kernels get a
            // reduced argument up to pi/2, a few units off in the last place (the rig shows it).
            ih = iq[jz - 1] >> 8;
        } else if (z >= 0.5f) {
            ih = 2;
        }

        if (ih > 0) {  // fraction above one half: take 1 - fraction, one more quotient
            n += 1;
            int carry = 0;
            for (i = 0; i < jz; i++) {
                j = iq[i];
                if (carry == 0) {
                    if (j != 0) {
                        carry = 1;
                        iq[i] = 0x100 - j;
                    }
                } else {
                    iq[i] = 0xff - j;
                }
            }
            if (q0 == 1) iq[jz - 1] &= 0x7f;
            else if (q0 == 2) iq[jz - 1] &= 0x3f;
            if (ih == 2) {
                z = 1.0f - z;
                if (carry != 0) z -= std::ldexp(1.0f, q0);
            }
        }

        // A fraction that came out zero in the terms summed: take more of 2/pi's digits.
        if (z != 0.0f) break;
        j = 0;
        for (i = jz - 1; i >= jk; i--) j |= iq[i];
        if (j != 0) break;
        int k = 1;
        while (iq[jk - k] == 0) k++;
        for (i = jz + 1; i <= jz + k; i++) {
            f[jx + i] = static_cast<float>(kTwoOverPi[jv + i]);
            float fw = 0.0f;
            for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
            q[i] = fw;
        }
        jz += k;
    }

    if (z == 0.0f) {  // chop off the zero chunks
        jz -= 1;
        q0 -= 8;
        while (iq[jz] == 0) {
            jz--;
            q0 -= 8;
        }
    } else {  // the rest of z as one or two more chunks
        z = std::ldexp(z, -q0);
        if (z >= kTwo8) {
            const float fw = static_cast<float>(static_cast<int32_t>(kTwoN8 * z));
            iq[jz] = static_cast<int32_t>(z - kTwo8 * fw);
            jz += 1;
            q0 += 8;
            iq[jz] = static_cast<int32_t>(fw);
        } else {
            iq[jz] = static_cast<int32_t>(z);
        }
    }

    float fw = std::ldexp(1.0f, q0);
    for (int i = jz; i >= 0; i--) {
        q[i] = fw * static_cast<float>(iq[i]);
        fw *= kTwoN8;
    }

    for (int i = jz; i >= 0; i--) {
        fw = 0.0f;
        for (int k = 0; k <= jp && k <= jz - i; k++) fw += kPiOver2Pieces[k] * q[i + k];
        fq[jz - i] = fw;
    }

    fw = 0.0f;
    for (int i = jz; i >= 0; i--) fw += fq[i];
    y[0] = ih == 0 ? fw : -fw;
    fw = fq[0] - fw;
    for (int i = 1; i <= jz; i++) fw += fq[i];
    y[1] = ih == 0 ? fw : -fw;
    return n & 7;
}

// High bytes of n pi/2 for n = 1 .. 32: an argument this close to one loses bits in the first step.
constexpr int32_t kNPio2High[] = {
    0x3fc90f00, 0x40490f00, 0x4096cb00, 0x40c90f00, 0x40fb5300, 0x4116cb00, 0x412fed00, 0x41490f00,
    0x41623100, 0x417b5300, 0x418a3a00, 0x4196cb00, 0x41a35c00, 0x41afed00, 0x41bc7e00, 0x41c90f00,
    0x41d5a000, 0x41e23100, 0x41eec200, 0x41fb5300, 0x4203f200, 0x420a3a00, 0x42108300, 0x4216cb00,
    0x421d1400, 0x42235c00, 0x4229a500, 0x422fed00, 0x42363600, 0x423c7e00, 0x4242c700, 0x42490f00,
};

constexpr float kInvPio2 = 6.3661980629e-01f;  // 0x3f22f984
// pi/2 in three parts, each with a tail: 17 + 24 bits, then 24 more twice over.
constexpr float kPio2_1 = 1.5707855225e+00f;   // 0x3fc90f80
constexpr float kPio2_1t = 1.0804334124e-05f;  // 0x37354443
constexpr float kPio2_2 = 1.0804273188e-05f;   // 0x37354400
constexpr float kPio2_2t = 6.0770999344e-11f;  // 0x2e85a308
constexpr float kPio2_3 = 6.0770943833e-11f;   // 0x2e85a300
constexpr float kPio2_3t = 6.1232342629e-17f;  // 0x248d3132

// x = n pi/2 + y[0] + y[1], |y[0] + y[1]| <= pi/4; returns n (its low two bits are what matter).
int remPio2(float x, float* y) {
    const int32_t hx = word(x);
    const int32_t ix = hx & 0x7fffffff;
    if (ix <= 0x3f490fd8) {  // |x| <= pi/4
        y[0] = x;
        y[1] = 0.0f;
        return 0;
    }
    if (ix < 0x4016cbe4) {  // |x| < 3pi/4: n = +-1
        if (hx > 0) {
            float z = x - kPio2_1;
            if ((ix & 0x7ffffff0) != 0x3fc90fd0) {
                y[0] = z - kPio2_1t;
                y[1] = (z - y[0]) - kPio2_1t;
            } else {  // near pi/2: 24 bits more
                z -= kPio2_2;
                y[0] = z - kPio2_2t;
                y[1] = (z - y[0]) - kPio2_2t;
            }
            return 1;
        }
        float z = x + kPio2_1;
        if ((ix & 0x7ffffff0) != 0x3fc90fd0) {
            y[0] = z + kPio2_1t;
            y[1] = (z - y[0]) + kPio2_1t;
        } else {
            z += kPio2_2;
            y[0] = z + kPio2_2t;
            y[1] = (z - y[0]) + kPio2_2t;
        }
        return -1;
    }
    if (ix <= 0x43490f80) {  // |x| <= 2^7 pi/2: Cody-Waite
        float t = std::fabs(x);
        const int n = static_cast<int32_t>(t * kInvPio2 + 0.5f);
        const float fn = static_cast<float>(n);
        float r = t - fn * kPio2_1;
        float w = fn * kPio2_1t;  // the first step good to 40 bits
        if (n < 32 && (ix & static_cast<int32_t>(0xffffff00)) != kNPio2High[n - 1]) {
            y[0] = r - w;
        } else {
            const int32_t e = ix >> 23;
            y[0] = r - w;
            int32_t lost = e - ((word(y[0]) >> 23) & 0xff);
            if (lost > 8) {  // a second step, 57 bits
                t = r;
                w = fn * kPio2_2;
                r = t - w;
                w = fn * kPio2_2t - ((t - r) - w);
                y[0] = r - w;
                lost = e - ((word(y[0]) >> 23) & 0xff);
                if (lost > 25) {  // a third, 74 bits
                    t = r;
                    w = fn * kPio2_3;
                    r = t - w;
                    w = fn * kPio2_3t - ((t - r) - w);
                    y[0] = r - w;
                }
            }
        }
        y[1] = (r - y[0]) - w;
        if (hx < 0) {
            y[0] = -y[0];
            y[1] = -y[1];
            return -n;
        }
        return n;
    }
    if (ix >= 0x7f800000) {  // inf or NaN
        y[0] = y[1] = x - x;
        return 0;
    }
    // |x| in pieces of eight bits, the first scaled into [2^7, 2^8).
    const int e0 = (ix >> 23) - 134;
    float z = fromWord(ix - (e0 << 23));
    float tx[3];
    for (int i = 0; i < 2; i++) {
        tx[i] = static_cast<float>(static_cast<int32_t>(z));
        z = (z - tx[i]) * kTwo8;
    }
    tx[2] = z;
    int nx = 3;
    while (tx[nx - 1] == 0.0f) nx--;
    const int n = remPio2Large(tx, y, e0, nx);
    if (hx < 0) {
        y[0] = -y[0];
        y[1] = -y[1];
        return -n;
    }
    return n;
}

bool consoleMode = false;

}  // namespace

float newlibSinf(float x) {
    const int32_t ix = word(x) & 0x7fffffff;
    if (ix <= 0x3f490fd8) return kernelSin(x, 0.0f, false);
    if (ix >= 0x7f800000) return x - x;
    float y[2];
    switch (remPio2(x, y) & 3) {
    case 0: return kernelSin(y[0], y[1], true);
    case 1: return kernelCos(y[0], y[1]);
    case 2: return -kernelSin(y[0], y[1], true);
    default: return -kernelCos(y[0], y[1]);
    }
}

float newlibCosf(float x) {
    const int32_t ix = word(x) & 0x7fffffff;
    if (ix <= 0x3f490fd8) return kernelCos(x, 0.0f);
    if (ix >= 0x7f800000) return x - x;
    float y[2];
    switch (remPio2(x, y) & 3) {
    case 0: return kernelCos(y[0], y[1]);
    case 1: return -kernelSin(y[0], y[1], true);
    case 2: return -kernelCos(y[0], y[1]);
    default: return kernelSin(y[0], y[1], true);
    }
}

void setConsoleMaths(bool on) { consoleMode = on; }
bool consoleMaths() { return consoleMode; }

}  // namespace replay

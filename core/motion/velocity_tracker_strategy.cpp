/*
 * Estimates pointer motion by fitting polynomials to a ring of recent samples. addSample
 * overwrites the oldest slot; estimate walks back from the newest slot, collects one pointer's
 * positions, weights and relative times, and has fit solve x and y separately. The walk ends at
 * the first sample without the pointer, and both reset and dropPointers rely on this to cut off
 * history by clearing id bits instead of erasing samples.
 */
#include "core/motion/velocity_tracker_strategy.h"

#include <cmath>

namespace android {

LeastSquaresVelocityTrackerStrategy::LeastSquaresVelocityTrackerStrategy(int32_t degree, int32_t weighting)
    : m_degree(degree), m_weighting(weighting)
{
    for (PointerSample& sample : m_samples)
        sample.ids = PointerIdBits();
    reset();
}

void LeastSquaresVelocityTrackerStrategy::reset()
{
    // Emptying slot 0 is enough: the next sample goes into slot 1, and a walk back from there
    // stops at slot 0.
    m_index = 0;
    m_samples[0].ids = PointerIdBits();
}

void LeastSquaresVelocityTrackerStrategy::dropPointers(PointerIdBits ids)
{
    // Clearing the newest sample hides all older ones too; if the id returns, the walk back ends
    // here.
    m_samples[m_index].ids.value &= ~ids.value;
}

void LeastSquaresVelocityTrackerStrategy::addSample(int64_t time, PointerIdBits ids, const PointerPosition* positions)
{
    m_index = m_index + 1 == HistorySize ? 0 : m_index + 1;
    PointerSample& sample = m_samples[m_index];
    sample.time = time;
    sample.ids = ids;
    const int count = ids.count();
    // Positions are packed in id order, not indexed by id; a null array records them as (0, 0).
    for (int i = 0; i < count; ++i)
        sample.positions[i] = positions ? positions[i] : PointerPosition();
}

float LeastSquaresVelocityTrackerStrategy::weight(uint32_t slot) const
{
    const PointerSample& newest = m_samples[m_index];
    const PointerSample& sample = m_samples[slot];
    switch (m_weighting) {
    // Weights a sample by the gap to the one after it, so that dense bursts do not dominate: a gap
    // of 4 ms gives 0.7, 10 ms or more gives 1.
    case 1: {
        if (slot == m_index)
            return 1;
        const uint32_t next = (slot + 1) % HistorySize;
        const float d = float(m_samples[next].time - sample.time) * 1e-6f;
        if (d < 0)
            return 0.5f;
        if (d < 10)
            return float(0.5 + 0.05 * d);
        return 1;
    }
    // Weights by age in milliseconds: rising from 0.5 to 1 over the first 10, full until 50, back
    // to 0.5 at 60. An age of 55 gives 0.75.
    case 2: {
        const float d = float(newest.time - sample.time) * 1e-6f;
        if (d < 0)
            return 0.5f;
        if (d < 10)
            return float(0.5 + 0.05 * d);
        if (d < 50)
            return 1;
        if (d < 60)
            return float(0.5 + 0.05 * (60 - d));
        return 0.5f;
    }
    // Full weight below 50 ms of age, then falling to 0.5 at 100 ms; an age of 75 ms gives 0.75.
    case 3: {
        const float d = float(newest.time - sample.time) * 1e-6f;
        if (d < 50)
            return 1;
        if (d < 100)
            return 0.5f + 0.01f * (100 - d);
        return 0.5f;
    }
    default:
        return 1;
    }
}

bool LeastSquaresVelocityTrackerStrategy::fit(
    const float* t, const float* v, const float* w, int m, int n, float* coefficients, float* determination)
{
    // These limits match the fixed array sizes below.
    if (m <= 0 || n <= 0 || n > 5 || m > HistorySize)
        return false;
    float a[5][HistorySize];
    // Each row of a is one power of t over all samples, scaled by the weights: w, w*t, w*t*t.
    for (int k = 0; k < m; ++k) {
        a[0][k] = w[k];
        for (int i = 1; i < n; ++i)
            a[i][k] = a[i - 1][k] * t[k];
    }
    float q[5][HistorySize];
    float r[5][5];
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < m; ++k)
            q[j][k] = a[j][k];
        // Gram-Schmidt: removing the parts along the earlier rows leaves q orthogonal, so that the
        // system becomes triangular.
        for (int l = 0; l < j; ++l) {
            float dot = 0;
            for (int k = 0; k < m; ++k)
                dot += q[j][k] * q[l][k];
            for (int k = 0; k < m; ++k)
                q[j][k] -= dot * q[l][k];
        }
        float norm = 0;
        for (int k = 0; k < m; ++k)
            norm += q[j][k] * q[j][k];
        norm = std::sqrt(norm);
        // Almost nothing left means the row depends on earlier ones, as when two samples share one
        // time and a slope is wanted. Dividing by the norm would then blow up.
        if (norm < 0.000001f)
            return false;
        const float inverse = 1.0f / norm;
        for (int k = 0; k < m; ++k)
            q[j][k] *= inverse;
        for (int l = 0; l < n; ++l) {
            if (l < j) {
                r[j][l] = 0;
                continue;
            }
            float dot = 0;
            for (int k = 0; k < m; ++k)
                dot += q[j][k] * a[l][k];
            r[j][l] = dot;
        }
    }
    float wv[HistorySize];
    for (int k = 0; k < m; ++k)
        wv[k] = v[k] * w[k];
    // Back substitution runs from the highest power down, as each row needs the coefficients above
    // it. r[i][i] is not zero because the norm test passed.
    for (int i = n - 1; i >= 0; --i) {
        float b = 0;
        for (int k = 0; k < m; ++k)
            b += q[i][k] * wv[k];
        for (int j = n - 1; j > i; --j)
            b -= r[i][j] * coefficients[j];
        coefficients[i] = b / r[i][i];
    }

    float mean = 0;
    for (int k = 0; k < m; ++k)
        mean += v[k];
    mean /= float(m);
    // Errors carry the squared weight, as in the sum the fit minimises. Values with almost no
    // spread give a determination of 1 instead of a division by about zero.
    float sse = 0;
    float sst = 0;
    for (int k = 0; k < m; ++k) {
        float value = coefficients[0];
        float power = 1;
        for (int i = 1; i < n; ++i) {
            power *= t[k];
            value += coefficients[i] * power;
        }
        const float err = v[k] - value;
        const float dev = v[k] - mean;
        sse += w[k] * w[k] * err * err;
        sst += w[k] * w[k] * dev * dev;
    }
    *determination = sst > 0.000001f ? 1 - sse / sst : 1;
    return true;
}

bool LeastSquaresVelocityTrackerStrategy::estimate(int32_t id, MotionEstimate* out) const
{
    *out = MotionEstimate();
    float x[HistorySize];
    float y[HistorySize];
    float w[HistorySize];
    float t[HistorySize];
    int m = 0;
    uint32_t slot = m_index;
    const PointerSample& newest = m_samples[m_index];
    while (m < HistorySize) {
        const PointerSample& sample = m_samples[slot];
        if (!sample.ids.has(id))
            break;
        const int64_t age = newest.time - sample.time;
        if (age > Horizon)
            break;
        // With ids 0 and 3 present, id 3 is found at index 1.
        const PointerPosition& position = sample.positions[sample.ids.indexOf(id)];
        x[m] = position.x;
        y[m] = position.y;
        w[m] = weight(slot);
        // Times are zero or negative seconds before the newest sample, which makes coefficient 0
        // the current position and coefficient 1 the current velocity.
        t[m] = float(-age) * 1e-9f;
        ++m;
        slot = slot == 0 ? HistorySize - 1 : slot - 1;
    }
    if (m == 0)
        return false;
    // m samples determine at most degree m - 1: two samples give a line even when degree 2 is
    // configured, and one gives only a position.
    const int degree = m_degree < m - 1 ? m_degree : m - 1;
    float xDetermination = 0;
    float yDetermination = 0;
    if (degree >= 1 && fit(t, x, w, m, degree + 1, out->xCoefficients, &xDetermination) &&
        fit(t, y, w, m, degree + 1, out->yCoefficients, &yDetermination)) {
        out->time = newest.time;
        out->degree = uint32_t(degree);
        out->confidence = xDetermination * yDetermination;
        return true;
    }
    *out = MotionEstimate();
    // A single sample or a failed fit still yields the newest position. The estimate was cleared
    // first because the x fit may already have written its coefficients.
    out->time = newest.time;
    out->xCoefficients[0] = x[0];
    out->yCoefficients[0] = y[0];
    out->degree = 0;
    out->confidence = 1;
    return true;
}

} // namespace android

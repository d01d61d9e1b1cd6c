#pragma once

#include <cstdint>

// A set of pointer ids 0 to 31; id i is bit 31 - i.
struct PointerIdBits {
    uint32_t value = 0;

    static constexpr uint32_t bitFor(int id) { return 0x80000000u >> id; }
    bool isEmpty() const { return value == 0; }
    bool has(int id) const { return id >= 0 && id < 32 && (value & bitFor(id)); }
    int count() const { return __builtin_popcount(value); }
    int firstId() const { return value ? __builtin_clz(value) : -1; }
    // The place of id among the ids of the set: the ids below it that are present.
    int indexOf(int id) const { return id <= 0 ? 0 : __builtin_popcount(value & ~(0xFFFFFFFFu >> id)); }
    void add(int id) { value |= bitFor(id); }
    void remove(int id) { value &= ~bitFor(id); }
    friend bool operator==(PointerIdBits a, PointerIdBits b) { return a.value == b.value; }
};

struct PointerPosition {
    float x = 0;
    float y = 0;
};

struct PointerSample {
    int64_t time = 0; // nanoseconds
    PointerIdBits ids;
    PointerPosition positions[32];
};

// Polynomials of x and y over time in seconds relative to time.
struct MotionEstimate {
    int64_t time = 0;
    float xCoefficients[5] = {};
    float yCoefficients[5] = {};
    uint32_t degree = 0;
    float confidence = 0;
};

namespace android {

class VelocityTrackerStrategy {
public:
    virtual ~VelocityTrackerStrategy() = default;
    virtual void reset() = 0;
    virtual void dropPointers(PointerIdBits ids) = 0;
    virtual void addSample(int64_t time, PointerIdBits ids, const PointerPosition* positions) = 0;
    virtual bool estimate(int32_t id, MotionEstimate* out) const = 0;
};

// Fits each coordinate of the recent samples of a pointer by weighted least
// squares; the history is a ring of 20 samples, no allocation.
class LeastSquaresVelocityTrackerStrategy : public VelocityTrackerStrategy {
public:
    static constexpr int HistorySize = 20;
    static constexpr int64_t Horizon = 100000000; // ns

    LeastSquaresVelocityTrackerStrategy(int32_t degree, int32_t weighting);

    void reset() override;
    void dropPointers(PointerIdBits ids) override;
    void addSample(int64_t time, PointerIdBits ids, const PointerPosition* positions) override;
    bool estimate(int32_t id, MotionEstimate* out) const override;

    // Fits n coefficients of v over t with weights w (m samples); false when
    // the samples do not determine them.
    static bool fit(
        const float* t, const float* v, const float* w, int m, int n, float* coefficients, float* determination);

private:
    float weight(uint32_t slot) const;

    int32_t m_degree;
    int32_t m_weighting;
    uint32_t m_index = 0;
    PointerSample m_samples[HistorySize];
};

} // namespace android

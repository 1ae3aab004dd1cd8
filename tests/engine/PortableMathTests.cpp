#include "engine/PortableMath.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The stand-ins for the C library's exp and log2 (used where that library is slow) must return
// what a careful library returns: the correctly rounded float, the same bits from the single-value
// and the array functions, and the IEEE values at the edges.
namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
const float quietNaN = std::numeric_limits<float>::quiet_NaN();

bool sameFloat (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

/** Every 997th float, both signs, subnormals, infinities and NaNs among them, and a ragged tail
    so that the array functions' single-value remainder runs too. */
std::vector<float> sweep()
{
    std::vector<float> values;

    for (std::uint64_t bits = 0; bits < 0x100000000ULL; bits += 997)
    {
        const auto b = static_cast<std::uint32_t> (bits);
        float x;
        std::memcpy (&x, &b, sizeof x);
        values.push_back (x);
    }

    for (const float x : { 0.0f, -0.0f, inf, -inf, quietNaN, 1.0f, 2.0f })
        values.push_back (x);

    return values;
}

struct EdgeCase
{
    const char* name;
    float x, expected;
};
} // namespace

TEST (PortableMath, ExpAndLog2TakeTheirIeeeValuesAtTheEdges)
{
    const EdgeCase expCases[] = {
        { "e^0", 0.0f, 1.0f }, { "e^-0", -0.0f, 1.0f }, { "e^inf", inf, inf }, { "e^-inf", -inf, 0.0f },
        { "overflow", 89.0f, inf }, { "below the smallest subnormal", -104.0f, 0.0f },
        { "the smallest subnormal", -103.27893f, std::numeric_limits<float>::denorm_min() },
        { "e^1", 1.0f, 2.7182817f }, { "e^-1", -1.0f, 0.36787945f },
    };

    for (const auto& c : expCases)
        EXPECT_TRUE (sameFloat (kx3::portable::exp (c.x), c.expected)) << c.name << ": " << kx3::portable::exp (c.x);

    EXPECT_TRUE (std::isnan (kx3::portable::exp (quietNaN)));

    const EdgeCase log2Cases[] = {
        { "log2 1", 1.0f, 0.0f }, { "log2 0", 0.0f, -inf }, { "log2 -0", -0.0f, -inf }, { "log2 inf", inf, inf },
        { "log2 of the smallest subnormal", std::numeric_limits<float>::denorm_min(), -149.0f },
        { "log2 of the largest float", std::numeric_limits<float>::max(), 128.0f },
        { "log2 10", 10.0f, 3.321928f }, { "log2 3", 3.0f, 1.5849625f },
        { "just above sqrt 2, where the reduction halves", 1.4142137f, 0.50000012f },
    };

    for (const auto& c : log2Cases)
        EXPECT_TRUE (sameFloat (kx3::portable::log2 (c.x), c.expected)) << c.name << ": " << kx3::portable::log2 (c.x);

    for (const float x : { -1.0f, -inf, quietNaN, -std::numeric_limits<float>::denorm_min() })
        EXPECT_TRUE (std::isnan (kx3::portable::log2 (x))) << x;

    // Powers of two come out exact.
    for (int k = -149; k <= 127; ++k)
        EXPECT_EQ (kx3::portable::log2 (std::ldexp (1.0f, k)), (float) k) << k;
}

class PortableMathArrays : public kx3::test::EachInstructionSet
{
};

KX3_FOR_EACH_INSTRUCTION_SET (PortableMathArrays);

TEST_P (PortableMathArrays, EachResultIsTheCorrectlyRoundedFloatAndTheArrayFunctionsGiveTheSameBits)
{
    const auto values = sweep();
    std::vector<float> expOut (values.size()), log2Out = values;
    kx3::portable::exp (values.data(), expOut.data(), (int) values.size());
    kx3::portable::log2 (log2Out.data(), log2Out.data(), (int) log2Out.size());   // in place

    long expMisrounded = 0, log2Misrounded = 0, arraysDiffer = 0;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float x = values[i];
        const float e = kx3::portable::exp (x), l = kx3::portable::log2 (x);

        // The double functions are accurate to well under a float's rounding step, so their
        // rounded result is the correctly rounded float.
        expMisrounded += sameFloat (e, (float) std::exp ((double) x)) ? 0 : 1;
        log2Misrounded += sameFloat (l, (float) std::log2 ((double) x)) ? 0 : 1;
        arraysDiffer += sameFloat (e, expOut[i]) && sameFloat (l, log2Out[i]) ? 0 : 1;
    }

    EXPECT_EQ (expMisrounded, 0) << "of " << values.size();
    EXPECT_EQ (log2Misrounded, 0) << "of " << values.size();
    EXPECT_EQ (arraysDiffer, 0) << "of " << values.size();
}

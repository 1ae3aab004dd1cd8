#pragma once

#include "engine/VectorDispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace kx3::test
{
/** The engine's vector kernels have a baseline and an AVX2 version. A suite derived from this
    runs each case with each version this processor and build can run; a case whose version is
    missing skips and says so. */
enum class InstructionSet
{
    baseline,
    avx2
};

class EachInstructionSet : public ::testing::TestWithParam<InstructionSet>
{
protected:
    void SetUp() override
    {
        if (GetParam() == InstructionSet::avx2 && ! kx3::vector::processorHasAvx2())
            GTEST_SKIP() << "this build or processor has no AVX2 version: the baseline case covers it";

        kx3::vector::allowAvx2 (GetParam() == InstructionSet::avx2);
    }

    void TearDown() override { kx3::vector::allowAvx2 (true); }
};

inline std::string instructionSetName (const ::testing::TestParamInfo<InstructionSet>& info)
{
    return info.param == InstructionSet::avx2 ? "avx2" : "baseline";
}
} // namespace kx3::test

/** Instantiates `suite` (derived from kx3::test::EachInstructionSet) for both instruction sets. */
#define KX3_FOR_EACH_INSTRUCTION_SET(suite)                                                          \
    INSTANTIATE_TEST_SUITE_P (EachInstructionSet, suite,                                             \
                              ::testing::Values (kx3::test::InstructionSet::baseline,                \
                                                 kx3::test::InstructionSet::avx2),                   \
                              kx3::test::instructionSetName)

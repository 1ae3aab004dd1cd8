#include "engine/EngineTables.h"
#include "engine/LookupTables.h"

#include <gtest/gtest.h>

TEST (EngineTables, placeholder)
{
    kx3::buildLookupTables();
    EXPECT_NEAR (kx3::fastLog10 (1024.0f), 3.0103f, 1e-5f);
}

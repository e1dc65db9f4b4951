// Every case of ExchangeCycleTest runs both ways, whichever file holds it.

#include <gtest/gtest.h>

#include "tests/exchange/exchange_cycle_fixture.h"

namespace volmira::test {

INSTANTIATE_TEST_SUITE_P(Ways, ExchangeCycleTest,
                         ::testing::Values(RunWay::kStepByStep, RunWay::kOneJob),
                         [](const auto& info) { return WayName(info.param); });

}  // namespace volmira::test

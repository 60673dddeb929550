/*
 * Registers a QtCoreEnvironment with GoogleTest during static initialisation, before main() runs
 * tests.
 */
#include "area/area_fixture.h"

namespace {

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

}  // namespace

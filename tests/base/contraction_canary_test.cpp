// The golden files hold the bits of a * b + c rounded twice. A build that
// fuses the two (contraction) or widens the product writes other files; the
// canary in the library says so before a single golden case is compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/contraction_canary.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(ContractionCanary, LibraryRoundsProductsSeparately) {
    EXPECT_TRUE(zanfo::products_round_separately())
        << "this build fuses or widens a * b + c: build with -ffp-contract=off and, on 32-bit "
           "x86, -msse2 -mfpmath=sse";
}

#if defined(__x86_64__)
// The canary itself, compiled the way a careless build would compile it,
// must see the fusion: otherwise the test above proves nothing.
TEST(ContractionCanary, SeesAFusedBuild) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this machine has no fused multiply-add";
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("probe.cpp", "#include \"base/contraction_canary.hpp\"\n"
                                         "int main() { return zanfo::products_round_separately() "
                                         "? 0 : 3; }\n");
    const std::string source_dir = ZANFO_SOURCE_DIR;
    const auto built =
        zanfo::test::run_program({ZANFO_CXX_COMPILER, "-std=c++20", "-O2", "-march=x86-64-v3",
                                  "-ffp-contract=fast", "-I" + source_dir + "/src", "probe.cpp",
                                  source_dir + "/src/base/contraction_canary.cpp", "-o", "probe"});
    ASSERT_EQ(built.status, 0) << built.err;
    const auto fused = zanfo::test::run_program({"./probe"});
    EXPECT_EQ(fused.status, 3) << "the canary did not see -ffp-contract=fast";
}
#endif

} // namespace

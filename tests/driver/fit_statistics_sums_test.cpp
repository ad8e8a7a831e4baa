// The sums behind Python's statistics: the spread of Y about its mean comes
// with the second pass, and the inverse of the normal matrix from the
// first pass's sums, so that neither reads the points once more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/progress.hpp"
#include "driver/fit_session.hpp"

namespace zanfo {
namespace {

struct counter final : progress_observer {
    std::vector<pass_progress> seen;
    bool on_progress(const pass_progress& p) override {
        seen.push_back(p);
        return true;
    }
};

// Y far from 0 beside its spread, where the sum of Y^2 less N mean^2 would
// keep few of its digits.
struct points {
    std::vector<double> Y;
    std::vector<double> X;
    point_arrays arrays;
};
points offset_points(std::size_t n) {
    points p;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 0.37 * static_cast<double>(i) - 3.1;
        p.X.push_back(x);
        p.Y.push_back(1.0e6 + 2.385 * x - 0.11 * x * x + 0.01 * std::sin(7.0 * x));
    }
    p.arrays.rows = static_cast<std::int64_t>(n);
    p.arrays.first[0] = reinterpret_cast<const unsigned char*>(p.Y.data());
    p.arrays.first[1] = reinterpret_cast<const unsigned char*>(p.X.data());
    p.arrays.stride[0] = p.arrays.stride[1] = sizeof(double);
    return p;
}

TEST(FitStatisticsSums, CentredSquaresAreTheTwoPassSumInOrder) {
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const points p = offset_points(301);
        fit_session session;
        session.prepare({threads, 0, 64, nullptr});
        session.use_arrays(p.arrays);
        ASSERT_FALSE(session.fit(2, 2));
        double sum = 0.0;
        for (const double y : p.Y) sum += y;
        const double mean = sum / static_cast<double>(p.Y.size());
        double squares = 0.0;
        for (const double y : p.Y) squares += (y - mean) * (y - mean);
        EXPECT_EQ(session.result().centered_tss, squares);
        const double ssr = session.result().ssr;
        const double rms = session.result().rms;
        EXPECT_EQ(std::sqrt(ssr / static_cast<double>(p.Y.size())), rms);
    }
}

// Each pass starts once, and the inverse asks for none.
TEST(FitStatisticsSums, InverseTakesNoPassOverThePoints) {
    const points p = offset_points(200);
    counter passes;
    fit_session session;
    session.prepare({1, 0, 16, &passes});
    session.use_arrays(p.arrays);
    ASSERT_FALSE(session.fit(2, 3));
    const std::size_t reports = passes.seen.size();
    int starts[3] = {0, 0, 0};
    for (const pass_progress& r : passes.seen)
        if (r.done == 0) ++starts[r.pass];
    EXPECT_EQ(starts[1], 1);
    EXPECT_EQ(starts[2], 1);
    const std::vector<double> inverse = session.normal_inverse();
    EXPECT_EQ(inverse.size(), 16u);
    EXPECT_EQ(passes.seen.size(), reports);
}

} // namespace
} // namespace zanfo

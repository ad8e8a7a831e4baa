#include "fit/schedule.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ordered_pipeline.hpp"
#include "fit/block_kernels.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

std::size_t to_size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The room for term values in a piece in flight: a few megabytes in all.
// On the page's threads four times that, so that a first-pass piece is of
// the 1 MiB that the page cuts its pieces at (see src/web/web_main.cpp).
#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr std::size_t term_room = std::size_t{4} << 20;
#else
constexpr std::size_t term_room = std::size_t{1} << 20;
#endif

} // namespace

pass_plan plan_for(const pass_options& options, std::int64_t file_size) {
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(file_size, 0));
    const std::uint64_t piece = std::max<std::size_t>(options.piece_size, 1);
    const std::uint64_t pieces = std::max<std::uint64_t>(size / piece + (size % piece != 0), 1);
    pass_plan plan;
    plan.threads = static_cast<unsigned>(
        std::min<std::uint64_t>({std::max(options.threads, 1u), pieces, most_slots - 2}));
    plan.threads = threads_with_room(plan.threads);
    if (plan.threads > 1)
        plan.slots = static_cast<std::size_t>(std::min<std::uint64_t>(plan.threads + 2, pieces));
    return plan;
}

std::size_t term_capacity(int terms, unsigned threads) {
    if (threads <= 1) return 0;
    const auto stride = (to_size(terms) + lanes - 1) / lanes * lanes;
    return term_room / ((stride + 1) * sizeof(double));
}

pass_options first_pass_options(const pass_options& options, std::size_t capacity, int Nc) {
    pass_options first = options;
    if (capacity > 0) {
        first.piece_size =
            std::min(options.piece_size, capacity * 8 * static_cast<std::size_t>(Nc));
        first.piece_rows = std::min(options.piece_rows, capacity);
    }
    return first;
}

std::vector<row_share> share_rows(int terms, unsigned parts) {
    const std::size_t n = to_size(terms);
    // Work in elements of the padded rows: the products of an observation.
    const auto row_work = [](std::size_t p) { return (p / lanes + 1) * lanes; };
    const std::size_t stride = (n + lanes - 1) / lanes * lanes;
    std::size_t total = stride;
    for (std::size_t p = 0; p < n; ++p) total += row_work(p);
    // The lanes take every piece in order, so a lane's time is the pass's:
    // a share of a few short rows, taken in one loop, is still worth its
    // lane. Below four vectors its own reading of the rows would cost more.
    constexpr std::size_t least_work = 16;
    const std::size_t count =
        std::clamp<std::size_t>(total / least_work, 1, std::max<std::size_t>(parts, 1));
    std::vector<row_share> shares;
    std::size_t first = 0;
    std::size_t done = stride; // the right-hand side goes with the first share
    for (std::size_t p = 0; p < n; p += 2) {
        done += row_work(p) + (p + 1 < n ? row_work(p + 1) : 0);
        const bool full = done * count >= total * (shares.size() + 1);
        if ((full && shares.size() + 1 < count) || p + 2 >= n) {
            shares.push_back({first, std::min(p + 2, n), shares.empty()});
            first = p + 2;
        }
    }
    if (shares.empty()) shares.push_back({0, n, true});
    return shares;
}

term_rows::term_rows(int Nc, int No, std::size_t capacity)
    : Nc_(Nc), No_(No), kernels_(&machine_kernels()),
      stride_((static_cast<std::size_t>(count_terms(Nc, No)) + lanes - 1) / lanes * lanes),
      capacity_((capacity + block - 1) / block * block), staged_(block * stride_, 0.0) {}

void term_rows::make_block() {
    // The whole room is asked for at once and its pages are touched only as
    // rows come: a short run takes little memory, and no row is moved.
    if (terms_.capacity() == 0) {
        terms_.reserve(capacity_ * stride_);
        Ys_.reserve(capacity_);
    }
    if ((rows_ + block) * stride_ > terms_.size()) {
        terms_.resize((rows_ + block) * stride_);
        Ys_.resize(rows_ + block);
    }
    // Made where they stay in the nearest cache, then moved in one sweep:
    // the rows are far apart in memory for the eight stores of each term.
    kernels_->fill_rows(X_.data(), Nc_, No_, staged_.data(), stride_);
    std::copy_n(staged_.begin(), block * stride_,
                terms_.begin() + static_cast<std::ptrdiff_t>(rows_ * stride_));
    std::copy_n(Y_.begin(), count_, Ys_.begin() + static_cast<std::ptrdiff_t>(rows_));
    rows_ += count_;
    count_ = 0;
}

} // namespace zanfo

// Pairs of runs, ours and a baseline's back to back, repeated for a stretch of wall time: the
// ratio of each pair is taken under the same conditions, and the median of those ratios is the
// figure, so one slow wake-up of an idle core (or one busy moment of a shared one) moves a
// single pair and not the figure.
#ifndef BENCH_PAIRED_RUNS_H
#define BENCH_PAIRED_RUNS_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// How long a figure is measured: pairs are run until `seconds` of wall time have passed, but at
// least `min_pairs` and at most `max_pairs` of them.
struct PairBudget {
    double seconds = 3.0;
    int min_pairs = 5;
    int max_pairs = 200;
};

// Calls `pair()` (one run of ours, then one of the baseline) within `budget`; returns the number
// of pairs run.
template <typename Pair>
int run_pairs(const PairBudget& budget, Pair pair) {
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (n < budget.min_pairs || (n < budget.max_pairs && elapsed() < budget.seconds)) {
        pair();
        ++n;
    }
    return n;
}

// Values of one figure, one per pair.
class Samples {
  public:
    void add(double v) { v_.push_back(v); }
    double median() const { return at(0.5); }
    // The quartiles: half of the pairs lie between them.
    double low() const { return at(0.25); }
    double high() const { return at(0.75); }
    double best() const { return v_.empty() ? 0 : *std::max_element(v_.begin(), v_.end()); }
    double least() const { return v_.empty() ? 0 : *std::min_element(v_.begin(), v_.end()); }

  private:
    double at(double q) const {
        if (v_.empty()) return 0;
        std::vector<double> s = v_;
        std::sort(s.begin(), s.end());
        const double pos = q * double(s.size() - 1);
        const auto i = static_cast<size_t>(pos);
        if (i + 1 >= s.size()) return s.back();
        return s[i] + (pos - double(i)) * (s[i + 1] - s[i]);
    }
    std::vector<double> v_;
};

}  // namespace bench

#endif

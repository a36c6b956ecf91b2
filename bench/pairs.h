#pragma once
// Figures measured in pairs: ours, then the reference doing the same work, back to back in one
// loop (A, B, A, B, ...). A change in the machine's speed while the benchmark runs (a build
// starting on the other core, the clock stepping, the page cache being flushed) then falls on both
// halves of a pair alike, and the quotient of each pair keeps its meaning. The goal's ratio is the
// median of those per-pair quotients: the median leaves out a pair that one side lost to an
// interruption, and keeping the pairing leaves out the drift, which a quotient of two medians
// taken over separate runs would not.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrel::bench {

// The middle value (the mean of the two middle values for an even count); 0 when empty.
inline double middle(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

struct Pairs {
    std::vector<double> ours;
    std::vector<double> reference;

    // Keeps one pair; false (and nothing kept) when either side failed, shown as a figure <= 0.
    bool add(double figure, double referenceFigure) {
        if (figure <= 0 || referenceFigure <= 0) {
            return false;
        }
        ours.push_back(figure);
        reference.push_back(referenceFigure);
        return true;
    }
    std::size_t count() const { return ours.size(); }
    std::vector<double> ratios() const {
        std::vector<double> r;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            r.push_back(ours[i] / reference[i]);
        }
        return r;
    }
    double ratio() const { return middle(ratios()); }
    double minRatio() const {
        const auto r = ratios();
        return r.empty() ? 0 : *std::min_element(r.begin(), r.end());
    }
    double maxRatio() const {
        const auto r = ratios();
        return r.empty() ? 0 : *std::max_element(r.begin(), r.end());
    }
};

// Runs `ours()` and `reference()` in turn, `count` times; each returns its figure (milliseconds,
// say), or 0 when it failed. A failed run ends the series: the pairs so far are discarded, since a
// goal measured on part of its runs proves nothing.
template <class Ours, class Reference>
Pairs pairedRuns(int count, Ours&& ours, Reference&& reference) {
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        const double figure = ours();
        if (!pairs.add(figure, figure > 0 ? reference() : 0)) {
            return {};
        }
    }
    return pairs;
}

} // namespace vantrel::bench

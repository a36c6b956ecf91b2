#pragma once
// One line per goal, the same shape in every benchmark, so bench/run.sh can collect them:
//   goal: met     <what>: <figure> vs <reference> = <ratio>x (goal <= <bar>x)
//   goal: MISSED  <what>: <figure> (goal <= <limit>; <how the limit is made>)
//   goal: met     <what>: <figure> vs <reference> = <ratio>x (goal <= <bar>x; median of <n>
//                 pairs, <lowest>x to <highest>x)
// The last is a goal measured in pairs (bench/pairs.h): the figure and the reference are the
// medians of each side, the ratio is the median of the per-pair ratios (so it can differ a little
// from the quotient of the two medians), and the lowest and highest per-pair ratios show how
// steady the machine was.
// A goal whose figure or reference could not be measured is MISSED: a missing figure proves
// nothing.

#include "bench/pairs.h"

#include <cstdio>
#include <string>

namespace vantrel::bench {

// figure / reference <= bar, both in milliseconds (or both in the same unit, named).
inline bool ratioGoal(const std::string& what, double figure, const std::string& referenceName,
                      double reference, double bar, const char* unit = "ms") {
    const bool measured = figure > 0 && reference > 0;
    const double ratio = measured ? figure / reference : 0;
    const bool met = measured && ratio <= bar;
    std::printf("goal: %-7s %s: %.1f %s vs %s %.1f %s = %.2fx (goal <= %.2fx)\n",
                met ? "met" : "MISSED", what.c_str(), figure, unit, referenceName.c_str(),
                reference, unit, ratio, bar);
    std::fflush(stdout);
    return met;
}

// The median per-pair ratio <= bar, for figures measured in pairs.
inline bool pairedRatioGoal(const std::string& what, const Pairs& pairs,
                            const std::string& referenceName, double bar, const char* unit = "ms") {
    const bool measured = pairs.count() > 0;
    const double ratio = pairs.ratio();
    const bool met = measured && ratio <= bar;
    std::printf("goal: %-7s %s: %.1f %s vs %s %.1f %s = %.2fx (goal <= %.2fx; median of %zu "
                "pairs, %.2fx to %.2fx)\n",
                met ? "met" : "MISSED", what.c_str(), middle(pairs.ours), unit,
                referenceName.c_str(), middle(pairs.reference), unit, ratio, bar, pairs.count(),
                pairs.minRatio(), pairs.maxRatio());
    std::fflush(stdout);
    return met;
}

// figure <= limit, where `limitText` says how the limit was made from the reference.
inline bool limitGoal(const std::string& what, double figure, double limit,
                      const std::string& limitText, const char* unit = "ms") {
    const bool met = figure > 0 && figure <= limit;
    std::printf("goal: %-7s %s: %.1f %s (goal <= %.1f %s: %s)\n", met ? "met" : "MISSED",
                what.c_str(), figure, unit, limit, unit, limitText.c_str());
    std::fflush(stdout);
    return met;
}

} // namespace vantrel::bench

// Interleaving: a figure's measurements repeated in rounds, each round taking
// every one of them in turn (launcher, floor, launcher, ...), so that a change
// in the machine's speed hits all of them alike, and a round's values pair
// up for per-round differences.
#pragma once

#include <algorithm>
#include <functional>

namespace Bench {

// Runs `round` until `reps` repetitions are done, at most `perRound` in each
// round; `round` is given the number for its round.
inline void inRounds(int reps, int perRound, const std::function<void(int count)> &round)
{
    for (int done = 0; done < reps; done += perRound)
        round(std::min(perRound, reps - done));
}

// Short blocks of one process's repeated measurements: enough to spread the
// process's start over several values, few enough to interleave often.
constexpr int blockPerRound = 5;

} // namespace Bench
